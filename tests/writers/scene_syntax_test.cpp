// Whole scene files built from pages that use every field of a writer
// family, with awkward values, read by a real VRML reader: each field must be
// declared by its node's prototype with a matching type, and no page value may
// break the file.

#include <gtest/gtest.h>

#include "support/vrml_reader_check.h"
#include "writers/element_writers.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using fakes::FakeDocument;
using fakes::FakeValue;
using platform::FrameAccess;
using Properties = std::vector<std::pair<std::string, FakeValue>>;

// Quotes, backslashes and line breaks where page text goes.
const std::string kAwkward = "a \"b\" \\c\r\nd\\";

// Gives each element an id built from its node number and the awkward text as its class, so the
// identity lines are exercised even for a call with no properties. The new node is returned, which
// lets calls nest: the inner call makes the parent of the outer one.
NodeId Add(FakeDocument& d, NodeId parent, std::string tag, const Properties& properties = {}) {
  NodeId node = d.addElement(parent, std::move(tag));
  d.setAttribute(node, "id", "id" + std::to_string(node)).setAttribute(node, "class", kAwkward);
  for (const auto& [name, value] : properties) d.setProperty(node, name, value);
  return node;
}

// HTML > HEAD, BODY; returns the body.
NodeId Page(FakeDocument& d) {
  // HTML and HEAD are added directly and so carry no id or class; BODY goes through Add and gets
  // both.
  NodeId root = d.addElement(kNoNode, "HTML");
  d.addElement(root, "HEAD");
  return Add(d, root, "BODY");
}

// The first call to scene() runs the conversion, so the page must be complete before this is
// called. Failures here are non-fatal: each reader error is reported on its own, and the scene
// text is printed once after them, with plain line feeds, to give the errors their context.
void ExpectReadable(WriterFixture& f) {
  std::vector<std::string> errors = support::VrmlReaderErrors(f.scene());
  for (const std::string& error : errors) ADD_FAILURE() << error;
  if (!errors.empty()) ADD_FAILURE() << PlainLines(f.scene());
}

TEST(SceneSyntax, TableAndBlockWriters) {
  WriterFixture f;
  FakeDocument& d = f.page;
  NodeId body = Page(d);
  NodeId styled = Add(d, body, "DIV");
  // Fills every style property with the awkward text first. The calls below then replace a few of
  // them with numbers or colour names, so they have to stay after the loop; backgroundColor, for
  // instance, ends as the integer 255.
  for (std::size_t i = 0; i < model::kStylePropertyCount; ++i)
    d.setStyle(styled, static_cast<StyleProperty>(i), kAwkward);
  d.setStyle(styled, StyleProperty::backgroundColor, std::int32_t{255});
  d.setStyle(styled, StyleProperty::color, std::int32_t{0});
  d.setStyle(styled, StyleProperty::borderLeftColor, std::int32_t{0});
  d.setStyle(styled, StyleProperty::borderTopColor, std::string("red"));
  d.setStyle(styled, StyleProperty::zIndex, std::int32_t{3});
  NodeId table = Add(d, body, "TABLE");
  // The table's colour and image come from its style, while the TBODY below takes its colour from
  // the bgColor property, so both sources of a background reach the reader.
  d.setStyle(table, StyleProperty::backgroundColor, std::string("red"))
      .setStyle(table, StyleProperty::backgroundImage, std::string("url(\"t.gif\")"));
  NodeId row = Add(d, Add(d, table, "TBODY", {{"bgColor", std::string("transparent")}}), "TR");
  NodeId cell = Add(d, row, "TD");
  // The awkward text ends in a backslash, so the url here ends in backslash, quote, parenthesis: a
  // backslash stands directly before the closing quote, and more quotes and a line break lie
  // inside the address.
  d.setStyle(cell, StyleProperty::backgroundColor, std::string("transparent"))
      .setStyle(cell, StyleProperty::backgroundImage, "url(\"" + kAwkward + "\")");
  NodeId header = Add(d, row, "TH");
  d.setStyle(header, StyleProperty::backgroundColor, std::string("#abc"));
  d.addText(cell, "cell");
  Add(d, body, "SPAN", {{"innerText", kAwkward}});
  Add(d, body, "P", {{"align", kAwkward}});
  Add(d, body, "BR");
  Add(d, body, "HR",
      {{"align", std::string("left")}, {"color", std::string("red")}, {"noShade", true}, {"size", std::string("3")}});
  // A second rule whose size is not a number, beside the one above whose size is the text "3".
  Add(d, body, "HR", {{"size", kAwkward}});
  Add(d, Add(d, body, "UL"), "LI");
  Add(d, Add(d, body, "OL"), "LI");
  for (const char* heading : {"H1", "H2", "H3", "H4", "H5", "H6"}) Add(d, body, heading, {{"innerText", kAwkward}});
  Add(d, body, "DT");
  Add(d, body, "DD", {{"noWrap", true}});
  d.addText(Add(d, body, "FONT"), "font");
  ExpectReadable(f);
}

TEST(SceneSyntax, DocumentWriters) {
  WriterFixture f;
  FakeDocument& d = f.page;
  // The tree is built by hand because Page returns just the body, and this test needs the head as
  // a parent and with a profile of its own.
  NodeId root = d.addElement(kNoNode, "HTML");
  NodeId head = Add(d, root, "HEAD", {{"profile", kAwkward}});
  Add(d, head, "META",
      {{"charset", kAwkward}, {"content", kAwkward}, {"httpEquiv", kAwkward}, {"name", kAwkward}, {"url", kAwkward}});
  Add(d, head, "LINK",
      {{"title", kAwkward}, {"lang", kAwkward}, {"dir", kAwkward}, {"type", kAwkward}, {"href", kAwkward},
       {"media", kAwkward}, {"rel", kAwkward}, {"rev", kAwkward}});
  Add(d, head, "BASE", {{"href", kAwkward}, {"target", kAwkward}});
  Add(d, head, "BASEFONT", {{"color", std::string("red")}, {"face", kAwkward}, {"size", std::int32_t{3}}});
  Add(d, head, "SCRIPT",
      {{"defer", true}, {"event", kAwkward}, {"htmlFor", kAwkward}, {"readyState", kAwkward}, {"src", kAwkward},
       {"text", kAwkward}, {"type", kAwkward}});
  Add(d, head, "COMMENT", {{"text", kAwkward}});
  // The title is given as a text node under TITLE, not as a property, so the awkward text arrives
  // by way of a child.
  d.addText(Add(d, head, "TITLE"), kAwkward);
  NodeId body = Add(d, root, "BODY",
                    {{"bgColor", std::string("white")}, {"text", std::string("#ff0000")}, {"link", std::string("red")},
                     {"aLink", std::string("red")}, {"vLink", std::string("red")}});
  d.setStyle(body, StyleProperty::backgroundImage, "url(\"" + kAwkward + "\")");
  Add(d, body, "H1", {{"innerText", std::string("heading")}});
  // Asking for the context makes the converter, which runs over the page at once, so all elements
  // must exist by now. The background set here therefore comes too late for that first run and can
  // affect just the write below.
  f.context().recommendedBackground = kAwkward;
  // Appends a second rendering of the HTML element to the same stream. The reader then checks
  // both: the one from the conversion and the one made with the recommended background set.
  f.write(WriterForTag("HTML"), root);
  ExpectReadable(f);
}

TEST(SceneSyntax, MediaAndFrameWriters) {
  // Declared before the fixture so that it is destroyed after it; the fixture's page keeps being
  // handed pointers to this document.
  FakeDocument framePage;
  Page(framePage);
  framePage.addText(framePage.body(), "in the frame");
  framePage.setUrl("http://frame.example/" + kAwkward);

  WriterFixture f;
  FakeDocument& d = f.page;
  NodeId body = Page(d);
  Add(d, body, "IMG",
      {{"src", kAwkward}, {"height", std::int32_t{4}}, {"width", std::int32_t{5}}, {"alt", kAwkward},
       {"loop", std::int32_t{1}}});
  d.addText(Add(d, body, "A", {{"href", kAwkward}, {"innerText", kAwkward}}), "link");
  NodeId map = Add(d, body, "MAP", {{"title", kAwkward}, {"name", kAwkward}, {"lang", kAwkward}, {"dir", kAwkward}});
  // The coords value has a line break between its numbers, so a list of numbers is tried with
  // broken lines as well as the text fields.
  Add(d, map, "AREA",
      {{"title", kAwkward}, {"lang", kAwkward}, {"dir", kAwkward}, {"alt", kAwkward}, {"shape", kAwkward},
       {"href", kAwkward}, {"noHref", true}, {"target", kAwkward}, {"coords", std::string("1,2,\n3,4")}});
  NodeId object = Add(d, body, "OBJECT",
                      {{"classid", kAwkward}, {"codeBase", kAwkward}, {"code", kAwkward}, {"codeType", kAwkward},
                       {"BaseHref", kAwkward}});
  Add(d, object, "PARAM", {{"name", kAwkward}, {"value", kAwkward}});
  NodeId embed = Add(d, body, "EMBED", {{"src", kAwkward}});
  // The type is set as an attribute, unlike src, which is a property. The second EMBED has an
  // ordinary media type, no src and no text, so the element is also read with little to write.
  d.setAttribute(embed, "type", kAwkward);
  d.addText(embed, "embedded");
  NodeId plainEmbed = Add(d, body, "EMBED");
  d.setAttribute(plainEmbed, "type", "video/x-ms-wmv");
  Add(d, body, "MARQUEE",
      {{"behavior", kAwkward}, {"bgColor", std::string("#0000ff")}, {"direction", kAwkward},
       {"hspace", std::int32_t{1}}, {"loop", std::int32_t{2}}, {"scrollAmount", std::int32_t{3}},
       {"scrollDelay", std::int32_t{4}}, {"trueSpeed", true}, {"vspace", std::int32_t{5}}});
  NodeId frame = Add(d, Add(d, body, "FRAMESET"), "FRAME");
  // The same frame document serves the FRAME, the IFRAME and the refused IFRAME below, so its
  // content, including its awkward address, can be met by more than one route.
  d.setFrame(frame, FrameAccess::Reached, &framePage);
  NodeId iframe = Add(d, body, "IFRAME");
  d.setFrame(iframe, FrameAccess::Reached, &framePage);
  NodeId refused = Add(d, body, "IFRAME");
  // Access to this frame is denied and no document comes with it. The frame page is registered
  // instead as an embedded browser under the element's uniqueID, which must match for the two to
  // be linked.
  d.setFrame(refused, FrameAccess::Denied, nullptr);
  d.addEmbeddedBrowser(std::string(*d.property(refused, "uniqueID").text()), &framePage);
  ExpectReadable(f);
}

TEST(SceneSyntax, FormWriters) {
  WriterFixture f;
  FakeDocument& d = f.page;
  NodeId body = Page(d);
  NodeId form = Add(d, body, "FORM", {{"action", kAwkward}});
  // The awkward type matches no real input type, so this covers an input with an unknown type and
  // all the listed fields set.
  Add(d, form, "INPUT",
      {{"type", kAwkward}, {"name", kAwkward}, {"defaultValue", kAwkward}, {"vrml", kAwkward}, {"value", kAwkward},
       {"defaultChecked", true}, {"checked", true}, {"disabled", true}});
  d.addText(Add(d, form, "TEXTAREA", {{"type", kAwkward}, {"value", kAwkward}, {"name", kAwkward}}), "text");
  d.addText(Add(d, form, "BUTTON",
                {{"type", kAwkward}, {"disabled", true}, {"name", kAwkward}, {"value", kAwkward}, {"status", true}}),
            "press");
  Add(d, Add(d, form, "FIELDSET", {{"align", kAwkward}}), "LEGEND", {{"align", kAwkward}});
  Add(d, form, "LABEL", {{"accessKey", kAwkward}, {"htmlFor", kAwkward}});
  // The length of 2 agrees with the two options added below, and selectedIndex 1, counted from
  // zero, names the second. Change them together.
  NodeId select = Add(d, form, "SELECT",
                      {{"disabled", true}, {"length", std::int32_t{2}}, {"multiple", true}, {"name", kAwkward},
                       {"selectedIndex", std::int32_t{1}}, {"size", std::int32_t{0}}, {"type", kAwkward},
                       {"value", kAwkward}});
  for (int i = 0; i < 2; ++i)
    Add(d, select, "OPTION",
        {{"defaultSelected", true}, {"index", std::int32_t{i}}, {"selected", true}, {"text", kAwkward},
         {"value", kAwkward}});
  ExpectReadable(f);
}

}  // namespace
}  // namespace orvessa::writers::testing
