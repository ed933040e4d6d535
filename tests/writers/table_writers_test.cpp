/*
 * Checks the scene text that table, block and heading writers produce for one element at a time,
 * plus two helpers that cut the file name out of a background image value. Each case pairs a tag's
 * writer with a deferred builder. RunCases calls the builder on a new fixture, writes the node and
 * looks for ordered and forbidden fragments, many of which include a brace to pin down where a
 * field sits.
 */
#include <gtest/gtest.h>

#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using SP = StyleProperty;

// An element whose computed style holds only the two background properties
// (a colour "transparent" is skipped by CURRENTSTYLE, so the node stays short).
auto Background(std::string tag, std::optional<std::string> colour, std::optional<std::string> image) {
  // Captures by copy, since the arguments are gone by the time RunCases calls the builder.
  return [=](WriterFixture& f) {
    NodeId node = f.bare(kNoNode, tag);
    f.page.setStyle(node, SP::display, std::string("inline"));
    // An absent value leaves the property unset, which differs from "transparent" or "none": with
    // an image and no colour, TD writes neither transparent nor backgroundColor.
    if (colour) f.page.setStyle(node, SP::backgroundColor, *colour);
    if (image) f.page.setStyle(node, SP::backgroundImage, *image);
    return node;
  };
}

// The type held in value matters as well as its content: for bgColor, the string "transparent"
// makes TBODY write a colour, while the number 5 makes it write none.
auto WithProperty(std::string tag, std::string name, fakes::FakeValue value) {
  return Element(tag, [=](fakes::FakeDocument& d, NodeId n) { d.setProperty(n, name, value); });
}

TEST(TableWriters, CellAndTableBackgrounds) {
  // In the first case the next fragment begins with the brace that closes CURRENTSTYLE and ends
  // with the one that closes TD, so transparent 1 must stand in the cell, not in its style.
  const std::string styleEnd = "currentStyle CURRENTSTYLE\n{";
  // The tags differ on similar input. With an image, TABLE writes backgroundColor 1 1 1 although
  // the style says #000000, and its transparent stays 0.25, where TD switches between 1 and 0. For
  // the one-quote value url("bg.gif) TD keeps bg.gif), while TH and TABLE keep it whole with the
  // quote written as an apostrophe. TBODY takes "transparent" as a colour and gets 0.501961, which
  // is 128/255, in each channel.
  RunCases({
      {"TD transparent without image", WriterForTag("TD"), Background("TD", "transparent", std::nullopt),
       {"TD\n{\n", styleEnd, "\n}\ntransparent 1\n}\n"}, {"url \"", "backgroundColor"}},
      {"TD image wins over colour", WriterForTag("TD"), Background("TD", "#ffffff", "url(\"bg.gif\")"),
       {"url \"bg.gif\"\ntransparent 0\nbackgroundColor 1 1 1\n}\n"}},
      {"TD colour", WriterForTag("TD"), Background("TD", "red", "none"), {"\n}\nbackgroundColor 1 0 0\n}\n"}, {"url \""}},
      {"TD image without colour string", WriterForTag("TD"), Background("TD", std::nullopt, "url(\"bg.gif\")"),
       {"url \"bg.gif\"\n}\n"}, {"transparent", "backgroundColor"}},
      {"TH writes a TD node", WriterForTag("TH"), Background("TH", "transparent", std::nullopt),
       {"TD\n{\n", "\ntransparent 1\n}\n"}},
      {"TABLE transparent", WriterForTag("TABLE"), Background("TABLE", "transparent", std::nullopt),
       {"\n}\ntransparent 0.25\n}\n"}, {"backgroundColor"}},
      {"TABLE red", WriterForTag("TABLE"), Background("TABLE", "red", std::nullopt),
       {"transparent 0.25\nbackgroundColor 1 0 0\n}\n"}},
      {"TABLE image", WriterForTag("TABLE"), Background("TABLE", "#000000", "url(\"t.gif\")"),
       {"url \"t.gif\"\ntransparent 0.25\nbackgroundColor 1 1 1\n}\n"}},
      {"TD unquoted image", WriterForTag("TD"), Background("TD", std::nullopt, "url(bg.gif)"), {"url \"url(bg.gif)\"\n"}},
      {"TH unquoted image", WriterForTag("TH"), Background("TH", std::nullopt, "url(bg.gif)"), {"url \"url(bg.gif)\"\n"}},
      {"TABLE unquoted image", WriterForTag("TABLE"), Background("TABLE", std::nullopt, "url(bg.gif)"),
       {"url \"url(bg.gif)\"\n"}},
      {"TD one quote", WriterForTag("TD"), Background("TD", std::nullopt, "url(\"bg.gif)"), {"url \"bg.gif)\"\n"}},
      {"TH one quote kept whole", WriterForTag("TH"), Background("TH", std::nullopt, "url(\"bg.gif)"),
       {"url \"url('bg.gif)\"\n"}},
      {"TABLE one quote kept whole", WriterForTag("TABLE"), Background("TABLE", std::nullopt, "url(\"bg.gif)"),
       {"url \"url('bg.gif)\"\n"}},
      {"cell placement is all four", WriterForTag("TD"), Background("TD", std::nullopt, std::nullopt),
       {"\toffsetTop 0\n\toffsetLeft 0\n\toffsetHeight 0\n\toffsetWidth 0\noffsetNode OFFSET"}},
      {"TBODY does not test for transparent", WriterForTag("TBODY"), WithProperty("TBODY", "bgColor", std::string("transparent")),
       {"TBODY\n{\n", "backgroundColor 0.501961 0.501961 0.501961\n}\n"}},
      {"TBODY colour as a number", WriterForTag("TBODY"), WithProperty("TBODY", "bgColor", std::int32_t{5}), {"TBODY\n{\n"},
       {"backgroundColor"}},
      {"TABLE without its interface", WriterForTag("TABLE"),
       Element("TABLE",
               [](fakes::FakeDocument& d, NodeId n) {
                 d.offer(n, ElementInterface::Table, false);
                 // The row shows that children are dropped too: a walk scheduled for it would add
                 // text to a result that has to be empty.
                 d.addElement(n, "TR");
               }),
       {}, {}, true},
  });
}

TEST(TableWriters, BlocksAndHeadings) {
  // Empty and missing values are kept apart: an empty innerText still gives H1 a headingText "", a
  // missing one gives H2 no such field, and SPAN drops the field when the text is empty. An
  // unreadable noWrap on DD counts as FALSE. The placement fragments run on into offsetNode, so an
  // extra offsetLeft line for BR would fail its case.
  RunCases({
      {"H5 is an H3 after a comment line", WriterForTag("H5"), WithProperty("H5", "innerText", std::string("Title")),
       {"#H5\nH3\n{\n", "headingText \"Title\"\nheadingColor 0 0 0\n}\n"}},
      {"H1 with empty inner text", WriterForTag("H1"), WithProperty("H1", "innerText", std::string("")),
       {"H1\n{\n", "headingText \"\"\n"}},
      {"H2 without inner text", WriterForTag("H2"), Element("H2"), {"H2\n{\n", "headingColor 0 0 0\n}\n"}, {"headingText"}},
      {"OL is a UL", WriterForTag("OL"), Element("OL"), {"UL\n{\n"}},
      {"SPAN with empty inner text", WriterForTag("SPAN"), WithProperty("SPAN", "innerText", std::string("")), {"SPAN\n{\n"},
       {"innerText"}},
      {"SPAN with inner text", WriterForTag("SPAN"), WithProperty("SPAN", "innerText", std::string(" hi ")),
       {"innerText \"hi\"\n}\n"}},
      {"P align and two placement lines", WriterForTag("P"), WithProperty("P", "align", std::string("center")),
       {"P\n{\n", "\toffsetTop 0\n\toffsetLeft 0\noffsetNode OFFSET", "align \"center\"\n}\n"}},
      {"BR top only", WriterForTag("BR"), Element("BR"), {"\toffsetTop 0\noffsetNode OFFSET"}},
      {"LI top and left", WriterForTag("LI"), Element("LI"), {"\toffsetTop 0\n\toffsetLeft 0\noffsetNode OFFSET"}},
      {"DT top and left", WriterForTag("DT"), Element("DT"), {"DT\n{\n", "\toffsetTop 0\n\toffsetLeft 0\noffsetNode OFFSET"}},
      {"DD noWrap", WriterForTag("DD"), WithProperty("DD", "noWrap", true), {"DD\n{\n", "noWrap TRUE\n}\n"}},
      {"DD noWrap unreadable", WriterForTag("DD"), Element("DD"), {"noWrap FALSE\n}\n"}},
      {"HR noShade and fields", WriterForTag("HR"),
       Element("HR",
               [](fakes::FakeDocument& d, NodeId n) {
                 // #00ff00 comes out as 0 1 0. size is a string of digits here and is written as
                 // 2; the later cases with the number 2 or trailing text expect no size field.
                 d.setProperty(n, "align", std::string("left"))
                     .setProperty(n, "color", std::string("#00ff00"))
                     .setProperty(n, "noShade", true)
                     .setProperty(n, "size", std::string("2"));
               }),
       {"align \"left\"\ncolor 0 1 0\nnoShade TRUE\nsize 2\n}\n"}},
      {"HR plain", WriterForTag("HR"), WithProperty("HR", "color", std::string("transparent")), {"noShade FALSE\n}\n"},
       {"color ", "size "}},
      {"HR size as a number", WriterForTag("HR"), WithProperty("HR", "size", std::int32_t{2}), {"noShade FALSE\n"}, {"size "}},
      // An unquoted SFInt32 value that is not a number would break the file.
      {"HR size not a number", WriterForTag("HR"), WithProperty("HR", "size", std::string("2px\" }")), {"noShade FALSE\n"},
       {"size "}},
      {"FONT without its interface", WriterForTag("FONT"),
       Element("FONT", [](fakes::FakeDocument& d, NodeId n) { d.offer(n, ElementInterface::FontElement, false); }),
       {}, {}, true},
      {"DIV identity", WriterForTag("DIV"),
       Element("DIV", [](fakes::FakeDocument& d, NodeId n) { d.setAttribute(n, "id", "main"); }),
       {"DIV\n{\n\n\tid \"main\"\n"}, {"className"}},
      {"TR children inside the node", WriterForTag("TR"),
       Element("TR",
               [](fakes::FakeDocument& d, NodeId n) {
                 // The expected list names TD twice and InOrder continues after each match, so one
                 // cell could not satisfy both. The closing bracket must then follow the second
                 // cell.
                 NodeId cell = d.addElement(n, "TD");
                 d.removeCurrentStyle(cell);
                 d.addElement(n, "TD");
               }),
       {"TR\n{\n", "children\n\t[\nTD\n{\n", "TD\n{\n", "\t]\n}\n"}},
      {"no children field without child nodes", WriterForTag("DIV"), Element("DIV"), {"DIV\n{\n"}, {"children"}},
  });
}

// QuotedPart takes what lies between the first and last double quote, so "a"b" gives a"b, and
// returns the value whole when there are not two. CellImagePart differs on a single quote: it
// takes everything after it, so url("bg.gif) gives bg.gif).
TEST(ElementNode, BackgroundImageParts) {
  struct Case {
    const char* text;
    const char* quotedPart;
    const char* cellPart;
  };
  const Case cases[] = {
      {"url(\"images/cell.gif\")", "images/cell.gif", "images/cell.gif"},
      {"url(bg.gif)", "url(bg.gif)", "url(bg.gif)"},
      {"url(\"bg.gif)", "url(\"bg.gif)", "bg.gif)"},
      {"\"a\"b\"", "a\"b", "a\"b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QuotedPart(c.text), c.quotedPart);
    EXPECT_EQ(CellImagePart(c.text), c.cellPart);
  }
}

}  // namespace
}  // namespace orvessa::writers::testing
