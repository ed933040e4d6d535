/*
 * Checks the writers for the elements that make up a document: PAGE, HEAD and BODY, and small ones
 * such as LINK, META, SCRIPT, BASE and BASEFONT. Most cases are rows that build one fake element,
 * run the writer found for its tag and list texts that must or must not appear. The remaining
 * tests use a WriterFixture directly because they depend on the shared context: BODY stores its
 * colours there for later writers, and PAGE takes its size and recommended background from it.
 */
#include <gtest/gtest.h>

#include "writers/element_writers.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using fakes::FakeDocument;
using SP = StyleProperty;

// The rows also mark where a field is left out. BASEFONT writes size 3 but neither 0 nor -2, and
// no colour for "transparent". SCRIPT writes defer and text even when they are FALSE or empty.
// BODY writes a line only for those colour attributes that are set.
TEST(DocumentWriters, OwnFieldsAndSkeletonItems) {
  RunCases({
      {"LINK fields in order, no children", WriterForTag("LINK"),
       Element("LINK",
               [](FakeDocument& d, NodeId n) {
                 // Set as rel, type, href but expected as type, href, rel: the order comes from
                 // the writer and not from the document.
                 d.setProperty(n, "rel", std::string("stylesheet"))
                     .setProperty(n, "type", std::string("text/css"))
                     .setProperty(n, "href", std::string("site.css"));
                 // A child that must leave no trace, neither a TEXT node nor a children list.
                 d.addText(n, "stray");
               }),
       {"LINK\n{\n", "\ttype \"text/css\"\n\thref \"site.css\"\n\trel \"stylesheet\"\n}\n"},
       {"children", "offsetNode", "currentStyle", "TEXT"}},
      {"LINK identity", WriterForTag("LINK"), Element("LINK", [](FakeDocument& d, NodeId n) { d.setAttribute(n, "id", "l"); }),
       {"LINK\n{\n\n\tid \"l\"\n}\n"}},
      {"LINK without its interface", WriterForTag("LINK"),
       Element("LINK", [](FakeDocument& d, NodeId n) { d.offer(n, ElementInterface::LinkElement, false); }), {}, {},
       true},
      {"META content before name, no identity", WriterForTag("META"),
       Element("META",
               [](FakeDocument& d, NodeId n) {
                 // The id is set only to show that it is not written; the LINK writer, by
                 // contrast, does write one.
                 d.setAttribute(n, "id", "m");
                 // The name is set first, yet content must be written first.
                 d.setProperty(n, "name", std::string("keywords")).setProperty(n, "content", std::string("scenes"));
               }),
       {"META\n{\n\tcontent \"scenes\"\n\tname \"keywords\"\n}\n"}, {"id \"m\"", "offsetNode", "currentStyle"}},
      {"SCRIPT without attributes", WriterForTag("SCRIPT"), Properties("SCRIPT", {{"text", std::string("")}}),
       {"SCRIPT\n{\n", "offsetNode OFFSET", "defer FALSE\ntext \"\"\n}\n"}},
      {"SCRIPT fields", WriterForTag("SCRIPT"),
       Properties("SCRIPT", {{"defer", true}, {"src", std::string("a.js")}, {"type", std::string("text/javascript")}}),
       {"defer TRUE\nsrc \"a.js\"\ntype \"text/javascript\"\n}\n"}},
      {"BASEFONT size 0", WriterForTag("BASEFONT"), Properties("BASEFONT", {{"size", std::int32_t{0}}}), {"BASEFONT\n{\n"},
       {"size "}},
      {"BASEFONT negative size", WriterForTag("BASEFONT"), Properties("BASEFONT", {{"size", std::int32_t{-2}}}), {}, {"size "}},
      {"BASEFONT fields", WriterForTag("BASEFONT"),
       Properties("BASEFONT", {{"color", std::string("red")}, {"face", std::string("Arial")}, {"size", std::int32_t{3}}}),
       {"color 1 0 0\nface \"Arial\"\nsize 3\n}\n"}},
      {"BASEFONT transparent colour", WriterForTag("BASEFONT"), Properties("BASEFONT", {{"color", std::string("transparent")}}),
       {}, {"color "}},
      {"BASE href and target", WriterForTag("BASE"),
       Properties("BASE", {{"href", std::string("http://a/")}, {"target", std::string("_top")}}),
       {"BASE\n{\n", "href \"http://a/\"\ntarget \"_top\"\n}\n"}},
      {"HEAD profile and an unsupported child", WriterForTag("HEAD"),
       Element("HEAD",
               [](FakeDocument& d, NodeId n) {
                 d.setProperty(n, "profile", std::string("p"));
                 // TITLE has no node of its own here, so it becomes an UNKNOWN node that still
                 // carries its text in innerHtml. It stands in the children list after the profile
                 // field.
                 d.addText(d.addElement(n, "TITLE"), "T");
               }),
       {"HEAD\n{\n", "profile \"p\"\nchildren\n\t[\n#unsupported node TITLE\nUNKNOWN\n{\n", "innerHtml [\"T\"]",
        "\t]\n}\n"}},
      {"COMMENT text", WriterForTag("COMMENT"), Properties("COMMENT", {{"text", std::string("note")}}),
       {"COMMENT\n{\n", "text \"note\"\n}\n"}},
      {"BODY colours", WriterForTag("BODY"),
       Properties("BODY", {{"bgColor", std::string("white")}, {"text", std::string("#ff0000")}}),
       {"BODY\n{\n", "\toffsetTop 0\n\toffsetLeft 0\n\toffsetHeight 0\n\toffsetWidth 0\noffsetNode OFFSET",
        "backgroundColor 1 1 1\n#textCol 1 0 0\n}\n"},
       {"#linkCol", "#alinkCol", "#vlinkCol"}},
      {"BODY all colours in order", WriterForTag("BODY"),
       Properties("BODY", {{"vLink", std::string("red")},
                           {"aLink", std::string("red")},
                           {"link", std::string("red")},
                           {"text", std::string("red")},
                           {"bgColor", std::string("red")}}),
       {"backgroundColor 1 0 0\n#textCol 1 0 0\n#linkCol 1 0 0\n#alinkCol 1 0 0\n#vlinkCol 1 0 0\n}\n"}},
      {"BODY background image, no identity", WriterForTag("BODY"),
       Element("BODY",
               [](FakeDocument& d, NodeId n) {
                 // The absent text starts with "\n\t", so it looks for an identity line in the
                 // form LINK uses.
                 d.setAttribute(n, "id", "b");
                 // The url( ) wrapper and its quotes are taken off, which leaves "back.jpg". The
                 // field belongs to BODY itself and follows the closing brace of the node before
                 // it.
                 d.setStyle(n, SP::backgroundImage, std::string("url(\"back.jpg\")"));
               }),
       {"\n}\nbackground \"back.jpg\"\n}\n"}, {"\n\tid \"b\""}},
      {"BODY without the body interface", WriterForTag("BODY"),
       Element("BODY",
               [](FakeDocument& d, NodeId n) {
                 // Both values set below would give a field in an ordinary BODY, so their absence
                 // can only be due to the withdrawn interface.
                 d.offer(n, ElementInterface::BodyElement, false);
                 d.setProperty(n, "bgColor", std::string("red"));
                 d.setStyle(n, SP::backgroundImage, std::string("url(\"back.jpg\")"));
               }),
       {"BODY\n{\n"}, {"\nbackground \"", "backgroundColor 1 0 0"}},
  });
}

// The text colour reaches other writers through the context: BODY stores it before its children
// are written, and a heading reads it from there.
TEST(DocumentWriters, BodyColoursReachLaterWriters) {
  WriterFixture f;
  NodeId body = f.bare(kNoNode, "BODY");
  f.page.setProperty(body, "text", std::string("#ff0000"));
  NodeId heading = f.bare(body, "H1");
  // The starting values differ from what BODY sets, so a colour that was never stored, or one that
  // was overwritten without an attribute, shows up.
  f.context().fgColor = "0 0 0";
  f.context().bgColor = "0 0 1";
  std::string text = f.write(WriterForTag("BODY"), body);
  // The heading inside BODY already has the new colour, so it is set before the children and not
  // after them.
  EXPECT_TRUE(InOrder(text, {"#textCol 1 0 0\n", "H1\n{\n", "headingColor 1 0 0\n"}));
  EXPECT_EQ(f.context().fgColor, "1 0 0");
  EXPECT_EQ(f.context().bgColor, "0 0 1");  // no bgColor attribute: unchanged
  // The same heading written again by itself still gets red, because the colour is not put back
  // when BODY ends.
  EXPECT_TRUE(InOrder(f.write(WriterForTag("H1"), heading), {"headingColor 1 0 0\n"}));
}

// PAGE is written for the HTML element but describes its body: the offset node and the style are
// the body's, while height, width and background come from the context.
TEST(DocumentWriters, PageHoldsTheBodyPlacementAndTheSize) {
  WriterFixture f;
  NodeId root = f.bare(kNoNode, "HTML");
  f.bare(root, "HEAD");
  // Made with addElement and not bare, so that it has a style which PAGE can show.
  NodeId body = f.page.addElement(root, "BODY");
  f.page.setStyle(body, SP::display, std::string("block"));
  f.context().pageHeight = 900;
  f.context().pageWidth = 1200;
  f.context().bgColor = "0.5 0.5 0.5";
  // The fake document assigns this id, so it is read back here to build the expected text.
  std::string bodyId(*f.page.property(body, "uniqueID").text());
  std::string text = f.write(WriterForTag("HTML"), root);
  EXPECT_TRUE(InOrder(text, {"PAGE\n{\noffsetNode OFFSET\n{\tid \"" + bodyId + "\"",
                             "currentStyle CURRENTSTYLE\n{\n\tdisplay \"block\"\n\n}\n",
                             "offsetTop 0\noffsetLeft 0\noffsetHeight 900\noffsetWidth 1200\n"
                             "recommended_backgroundColor 0.5 0.5 0.5\nrecommended_background \"\"\n"
                             "children\n\t[\nHEAD\n{\n",
                             "BODY\n{\n", "\t]\n}\n"}));
  // The root has an id too, and finding it would mean that the placement came from the wrong
  // element.
  EXPECT_TRUE(NoneOf(text, {"\tid \"" + std::string(*f.page.property(root, "uniqueID").text()) + "\""}));
}

TEST(DocumentWriters, PageWithoutBodyHasNoBodyParts) {
  WriterFixture f;
  NodeId root = f.bare(kNoNode, "HTML");
  // With this switched off PAGE starts directly with offsetTop, without an offset node or a style.
  f.page.setHtmlDocument(false);
  // A quote and a line break would end or split the quoted field, so a"b, break, c is expected as
  // a'b c.
  f.context().recommendedBackground = "a\"b\nc";
  std::string text = f.write(WriterForTag("HTML"), root);
  EXPECT_TRUE(InOrder(text, {"PAGE\n{\noffsetTop 0\noffsetLeft 0\n", "recommended_background \"a'b c\"\n}\n"}));
  // The root has no child elements, so the children list is left out altogether and not written
  // empty.
  EXPECT_TRUE(NoneOf(text, {"offsetNode", "currentStyle", "children"}));
}

}  // namespace
}  // namespace orvessa::writers::testing
