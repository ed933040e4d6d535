/*
 * Checks the text, identity, placement and child-list writers and the page author's scene tags
 * against exact scene text. The cases build a small FakeDocument, call one writer on a
 * ConverterHarness and compare what written() returns, which is the text since the previous call
 * with line feeds as LF. Blank lines and tabs in the expected strings therefore count. Children
 * are not walked here: the tests look at the steps that the scene writer has scheduled and clear
 * them before the page goes away.
 */
#include "convert/shared_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/converter_harness.h"

namespace orvessa::convert {
namespace {

using fakes::FakeDocument;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using platform::StyleProperty;
using testing::ConverterHarness;

struct TextCase {
  const char* name;
  std::string text;
  std::string written;
};

// Page text loses its outer C white space, a double quote becomes ' and a backslash becomes /.
// Malformed UTF-8 becomes U+FFFD, the bytes EF BF BD: a cut-off sequence such as E6 97 gives one,
// while C0 AF gives one for each byte. An encoded lone surrogate gives three and also turns off
// the trimming of the whole text.
TEST(WriteTextValueTest, WritesPageText) {
  const TextCase cases[] = {
      {"plain", "Hello", "Hello"},
      {"trimmed, quote and backslash", "  a\"b\\c  ", "a'b/c"},
      {"white space of the C locale", "\t\n\v\f\r x \r\n", "x"},
      {"only blanks", " \n  ", ""},
      {"empty", "", ""},
      {"inner blanks kept", "a  b", "a  b"},
      {"non-ASCII is trimmed too", "\xE6\x97\xA5\xE6\x9C\xAC ", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"no-break space is not C white space", "\xC2\xA0x", "\xC2\xA0x"},
      {"encoded lone surrogate: untrimmed, replaced", " a\xED\xA0\x80\"b ",
       " a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'b "},
      {"truncated sequence", "x\xE6\x97", "x\xEF\xBF\xBD"},
      {"stray continuation byte", "\x80\\", "\xEF\xBF\xBD/"},
      {"overlong encoding", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"long text, broken byte past its first words", "abcdefghijklmnop\x80q", "abcdefghijklmnop\xEF\xBF\xBDq"},
      {"long text, character between ASCII runs", "0123456789\xE6\x97\xA5" "0123456789",
       "0123456789\xE6\x97\xA5" "0123456789"},
      {"quotes and backslashes side by side and at the ends", "\"\\a\\\"b\"", "'/a/'b'"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps one case's output and state out of the next.
    ConverterHarness h;
    WriteTextValue(h.out(), platform::TextView(c.text));
    EXPECT_EQ(h.written(), c.written);
  }
}

// Both forms accept absent text, and the optional one must stay absent and not turn into an empty
// string.
TEST(WriteTextValueTest, AbsentTextWritesNothing) {
  ConverterHarness h;
  WriteTextValue(h.out(), platform::TextView());
  std::optional<std::string> absent;
  WriteTextValue(h.out(), absent);
  EXPECT_EQ(h.written(), "");
  EXPECT_FALSE(absent);
}

// The optional is trimmed in place while the quote is replaced only in the output, so the holder
// keeps a"b where the scene has a'b. Text with an encoded surrogate is left as it was, blanks
// included.
TEST(WriteTextValueTest, HolderFormKeepsTheTrimmedText) {
  ConverterHarness h;
  std::optional<std::string> trimmed = "  a\"b  ";
  WriteTextValue(h.out(), trimmed);
  EXPECT_EQ(trimmed, "a\"b");  // trimmed, not replaced

  std::optional<std::string> invalid = " \xED\xA0\x80 ";
  WriteTextValue(h.out(), invalid);
  EXPECT_EQ(invalid, " \xED\xA0\x80 ");
  // Holds the output of both calls, as written() was not called in between.
  EXPECT_EQ(h.written(), "a'b \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ");
}

// The three bytes of an encoded surrogate become three question marks. Valid UTF-8, quotes and
// backslashes pass through unchanged, so this function alone does not make text fit for a quoted
// string.
TEST(ToAnsiTest, ReplacesInvalidSequencesOnly) {
  EXPECT_EQ(ToAnsi("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(ToAnsi("a\xED\xA0\x80z"), "a???z");
  EXPECT_EQ(ToAnsi("\"\\"), "\"\\");
}

// A quote would end a string and a line feed would end a # comment, so both are replaced. CR and
// LF each become a blank, which is why "\r\n" leaves two.
TEST(WriteRawValueTest, NothingEndsAStringOrCommentEarly) {
  ConverterHarness h;
  WriteRawValue(h.out(), "a\"b\\c\r\nd\xED\xA0\x80");
  EXPECT_EQ(h.written(), "a'b/c  d???");
}

// --- identity ---

struct IdentityCase {
  const char* name;
  const char* tag;
  std::optional<std::string> id;
  std::optional<std::string> className;
  // False takes the Element interface away from the node, in which case neither line may appear
  // even with both attributes set.
  bool element = true;
  std::string written;
};

// An empty id still gets its line and an absent one does not. PARAM writes its id but drops the
// class it was given.
TEST(WriteIdentityTest, WritesIdAndClassLines) {
  const IdentityCase cases[] = {
      {"id only", "DIV", "main", std::nullopt, true, "\n\tid \"main\"\n"},
      {"id and class", "DIV", "a", "wide", true, "\n\tid \"a\"\n\n\tclassName \"wide\"\n"},
      {"class only", "SPAN", std::nullopt, "c", true, "\n\tclassName \"c\"\n"},
      {"trimmed and replaced", "DIV", "  a\"b\\c  ", std::nullopt, true, "\n\tid \"a'b/c\"\n"},
      {"empty id", "DIV", "", std::nullopt, true, "\n\tid \"\"\n"},
      {"PARAM has no class", "PARAM", "p", "c", true, "\n\tid \"p\"\n"},
      {"no element interface", "DIV", "a", "b", false, ""},
      {"neither", "DIV", std::nullopt, std::nullopt, true, ""},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, c.tag);
    if (c.id) page.setAttribute(node, "id", *c.id);
    // Set as the attribute "class" but read by the writer as the property "className", so the case
    // also relies on the fake linking the two.
    if (c.className) page.setAttribute(node, "class", *c.className);
    page.offer(node, ElementInterface::Element, c.element);
    WriteIdentity(*h, page, node);
    EXPECT_EQ(h.written(), c.written);
  }
}

// --- placement ---

// body > parent > child, all sharing the offset parent `body` unless set.
struct PlacementPage {
  // The nesting gives the static, absolute and relative rules a parent to subtract and a body to
  // stop at; each test sets the positions and offsets it needs.
  FakeDocument page;
  NodeId body, parent, child;
  PlacementPage() {
    const NodeId html = page.addElement(kNoNode, "HTML");
    body = page.addElement(html, "BODY");
    parent = page.addElement(body, "TD");
    child = page.addElement(parent, "DIV");
    // Ends the walk over offset parents at the body, so HTML is not subtracted.
    page.setOffsetParent(body, kNoNode);
  }
};

// Leaves out the identity lines, so the expected text starts with the #position line.
std::string PlacementOf(PlacementPage& p, NodeId node, int flags = kAllOffsets) {
  ConverterHarness h;
  WritePlacement(*h, p.page, node, flags, Identity::Without);
  return h.written();
}

// Takes height before width, as the scene writes them, while setOffsets takes width before height:
// setOffsets(..., 200, 50) matches OffsetLines(..., 50, 200).
std::string OffsetLines(int top, int left, int height, int width) {
  return "\toffsetTop " + std::to_string(top) + "\n\toffsetLeft " + std::to_string(left) + "\n\toffsetHeight " +
         std::to_string(height) + "\n\toffsetWidth " + std::to_string(width) + "\n";
}

// The parent is not the offset parent, so its offsets come off once: 120 - 100 = 20 and 30 - 40 =
// -10. The negative left shows that this rule does not clamp.
TEST(WritePlacementTest, StaticElementIsPlacedInsideItsParentElement) {
  PlacementPage p;
  p.page.setOffsetParent(p.child, p.body).setOffsetParent(p.parent, p.body);
  p.page.setStyle(p.child, StyleProperty::position, "static");
  p.page.setOffsets(p.child, 120, 30, 200, 50).setOffsets(p.parent, 100, 40, 300, 80);
  EXPECT_EQ(PlacementOf(p, p.child), "\n\t#position \"static\"\n\t#nodeName \"DIV\"\n" + OffsetLines(20, -10, 50, 200));
}

// No position style is set, so the line reads #position "", which takes the same rule as "static".
TEST(WritePlacementTest, StaticElementWhoseParentIsItsOffsetParentKeepsItsOffsets) {
  PlacementPage p;  // the child's offset parent is its parent element
  p.page.setOffsets(p.child, 120, 30, 200, 50).setOffsets(p.parent, 100, 40, 300, 80);
  EXPECT_EQ(PlacementOf(p, p.child), "\n\t#position \"\"\n\t#nodeName \"DIV\"\n" + OffsetLines(120, 30, 50, 200));
}

// The walk stops at the relative parent before subtracting it, so 50 and 7 stay and not 20 and 4.
TEST(WritePlacementTest, AbsoluteElementInsideRelativeParentKeepsItsOffsets) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute").setStyle(p.parent, StyleProperty::position, "relative");
  p.page.setOffsets(p.child, 50, 7, 1, 1).setOffsets(p.parent, 30, 3, 1, 1);
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 50\n\toffsetLeft 7\n");
}

// With no relative ancestor the walk takes in the body too, and ends there because the body has no
// offset parent.
TEST(WritePlacementTest, AbsoluteElementSubtractsTheStaticChainAndClampsAtZero) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute");
  p.page.setOffsetParent(p.parent, p.body);
  p.page.setOffsets(p.child, 50, 100, 1, 1).setOffsets(p.parent, 30, 60, 1, 1).setOffsets(p.body, 40, 8, 1, 1);
  // top: 50 - 30 = 20, 20 - 40 < 0 -> 0; left: 100 - 60 = 40, 40 - 8 = 32.
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 0\n\toffsetLeft 32\n");
}

// A parent without computed style cannot count as relative, so it does not stop the walk: 50 - 20
// = 30 and 10 - 4 = 6.
TEST(WritePlacementTest, AbsoluteElementSubtractsAParentWithoutComputedStyle) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute");
  p.page.removeCurrentStyle(p.parent);
  p.page.setOffsets(p.child, 50, 10, 1, 1).setOffsets(p.parent, 20, 4, 1, 1);
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 30\n\toffsetLeft 6\n");
}

// The body is the offset parent and is not subtracted itself. Top is 70 - 30 = 40; left is 5 - 9 =
// -4, clamped to 0.
TEST(WritePlacementTest, RelativeElementSubtractsParentsUpToItsOffsetParent) {
  PlacementPage p;
  const NodeId inner = p.page.addElement(p.child, "SPAN");
  p.page.setStyle(inner, StyleProperty::position, "relative");
  p.page.setOffsetParent(inner, p.body);
  // Parents between the span and the body: DIV (0, 0: skipped) and TD.
  p.page.setOffsets(inner, 70, 5, 1, 1).setOffsets(p.child, 0, 0, 1, 1).setOffsets(p.parent, 30, 9, 1, 1);
  EXPECT_EQ(PlacementOf(p, inner, kOffsetTop | kOffsetLeft),
            "\n\t#position \"relative\"\n\t#nodeName \"SPAN\"\n\toffsetTop 40\n\toffsetLeft 0\n");
}

// A missing style is written as "static", here without the blank line that comes before #position
// when there is a style. Top is 120 - 100 = 20.
TEST(WritePlacementTest, ElementWithoutComputedStyleTakesTheStaticRule) {
  PlacementPage p;
  p.page.removeCurrentStyle(p.child).setOffsetParent(p.child, p.body);
  p.page.setOffsets(p.child, 120, 0, 0, 0).setOffsets(p.parent, 100, 0, 0, 0);
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop), "\t#position \"static\"\n\t#nodeName \"DIV\"\n\toffsetTop 20\n");
}

TEST(WritePlacementTest, FlagsChooseTheLines) {
  struct FlagCase {
    int flags;
    std::string lines;
  };
  const FlagCase cases[] = {
      {kOffsetTop, "\toffsetTop 1\n"},
      {kOffsetLeft, "\toffsetLeft 2\n"},
      {kOffsetHeight, "\toffsetHeight 4\n"},
      {kOffsetWidth, "\toffsetWidth 3\n"},
      {kOffsetTop | kOffsetLeft, "\toffsetTop 1\n\toffsetLeft 2\n"},
      {kAllOffsets, OffsetLines(1, 2, 4, 3)},
      {0, ""},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.flags);
    PlacementPage p;
    p.page.setOffsets(p.parent, 1, 2, 3, 4);
    const std::string text = PlacementOf(p, p.parent, c.flags);
    // The searched text is 16 characters long, so the comparison starts just after the #nodeName
    // line, which is written even when flags is 0.
    EXPECT_EQ(text.substr(text.find("\t#nodeName \"TD\"\n") + 16), c.lines);
  }
}

// Identity::With adds nothing here, since a text node does not offer UniqueName; the returned
// identifier is absent for the same reason.
TEST(WritePlacementTest, NodeWithoutElementInterfaceWritesZeros) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const NodeId text = page.addText(div, "x");
  EXPECT_FALSE(WritePlacement(*h, page, text, kOffsetTop | kOffsetLeft, Identity::With));
  EXPECT_EQ(h.written(), "\toffsetTop 0\n\toffsetLeft 0\n");
}

// Flags of 0 leave out the offset lines, so what remains is the identity and the two comment
// lines.
TEST(WritePlacementTest, WithIdentityWritesUniqueIdAndNumber) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const platform::TextView uniqueId = WritePlacement(*h, page, div, 0, Identity::With);
  EXPECT_EQ(uniqueId, platform::TextView("ms__id1"));
  EXPECT_EQ(h.written(), "\tid \"ms__id1\"\n\tuin 1\n\n\t#position \"\"\n\t#nodeName \"DIV\"\n");
  // Without identity the identifier is still returned.
  EXPECT_EQ(WritePlacement(*h, page, div, 0, Identity::Without), platform::TextView("ms__id1"));
}

// The brace is followed directly by the id line, and the blank line before the closing brace comes
// from the last offset line and the "\n}" after it.
TEST(WriteOffsetNodeTest, WrapsThePlacementInAnOffsetNode) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  page.setStyle(div, StyleProperty::position, "static").setOffsets(div, 1, 2, 3, 4);
  WriteOffsetNode(*h, page, div);
  EXPECT_EQ(h.written(),
            "offsetNode OFFSET\n{\tid \"ms__id1\"\n\tuin 1\n\n\t#position \"static\"\n\t#nodeName \"DIV\"\n" +
                OffsetLines(1, 2, 4, 3) + "\n}\n");
}

// An element without children leaves out the whole field, brackets included, and schedules no
// step.
TEST(WriteChildrenTest, NoChildrenWritesNoField) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  WriteChildren(*h, page, div);
  EXPECT_EQ(h.written(), "");
  EXPECT_TRUE(h.out().scheduled().empty());
}

// After the walk is scheduled, text no longer goes straight to the stream. The closing bracket and
// the caller's brace gather in one text step behind the child step, which keeps them after the
// children's text.
TEST(WriteChildrenTest, SchedulesTheChildChainAndDefersWhatFollows) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const NodeId first = page.addText(div, "a");
  WriteChildren(*h, page, div);
  h.out() << "}\n";
  EXPECT_EQ(h.written(), "children\n\t[\n");
  const auto& steps = h.out().scheduled();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].document, &page);
  EXPECT_EQ(steps[0].node, first);
  // A step without a document carries text instead of a node to walk.
  EXPECT_EQ(steps[1].document, nullptr);
  EXPECT_EQ(steps[1].text, "\t]\n}\n");
  // The page is declared after the harness and so destroyed before it; clearing leaves the
  // converter no step that points at a destroyed page.
  h.out().scheduled().clear();
}

// --- the page author's scene tags ---

struct AuthorTagCase {
  const char* name;
  // One signature for the author tag writers lets a single loop run them all.
  void (*writer)(PageConverter&, const platform::Document&, NodeId);
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string expected;  // after the placement lines where the writer has them
};

// The element is named X and has no position or offsets set, so the strings are empty or the tag
// name and the numbers are 0.
constexpr const char* kInlinePlacement =
    "\n\t#position \"\"\n\t#nodeName \"X\"\n\toffsetTop 0\n\toffsetLeft 0\n\toffsetHeight 0\n\toffsetWidth 0\n";

TEST(AuthorTagsTest, WriteTheirNodes) {
  const std::string p = kInlinePlacement;
  const AuthorTagCase cases[] = {
      {"inline, relative url", WriteX3DInline, {{"url", "models/chair.wrl"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"http://h.example/dir/models/chair.wrl\"}\n"},
      {"inline, url with ':'", WriteX3DInline, {{"url", "x:models"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"x:models\"}\n"},
      {"inline, quote in url", WriteX3DInline, {{"url", "http://a/\"b\"\n"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"http://a/'b' \"}\n"},
      {"inline, no url", WriteX3DInline, {}, "DEF theX3DINLINE X3DINLINE\n{\n" + p + "}\n"},
      {"stylesheet inline", WriteStylesheetInline, {{"url", "s.wrl"}},
       "X3DINLINE\n{\n\n\turl \"http://h.example/dir/s.wrl\"}\n"},
      {"string", WriteX3DString, {{"string", "say \"hi\""}},
       "X3DSTRING\n{\n" + p + "\n\tstring \"say 'hi'\"\n}\n"},
      {"string absent", WriteX3DString, {}, "X3DSTRING\n{\n" + p + "}\n"},
      {"transform, translation only", WriteX3DTransform, {{"translation", "0 1 0"}},
       "X3DTRANSFORM\n{\n" + p + "\n\ttranslation 0 1 0\n}\n"},
      {"transform, all three", WriteX3DTransform,
       {{"scale", "2 2 2"}, {"rotation", "0 1 0 1.57"}, {"translation", "-1.5e2, +2 .5"}},
       "X3DTRANSFORM\n{\n" + p + "\n\ttranslation -1.5e2, +2 .5\n\n\trotation 0 1 0 1.57\n\n\tscale 2 2 2\n}\n"},
      {"transform, values that are not numbers are left out", WriteX3DTransform,
       {{"translation", "0 1 0 } DEF X Y {"}, {"rotation", "0 1 0"}, {"scale", "1 1 1 1"}},
       "X3DTRANSFORM\n{\n" + p + "}\n"},
  };
  for (const AuthorTagCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, "X");
    for (const auto& [name, value] : c.attributes) page.setAttribute(node, name, value);
    c.writer(*h, page, node);
    EXPECT_EQ(h.written(), c.expected);
  }
}

// A transform schedules two steps, the child chain and the closing text behind it. The inline and
// string writers leave the DIV out and schedule nothing.
TEST(AuthorTagsTest, TransformWalksItsChildrenButInlineAndStringDoNot) {
  for (auto writer : {WriteX3DTransform, WriteX3DInline, WriteX3DString}) {
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, "X");
    page.addElement(node, "DIV");
    writer(*h, page, node);
    const bool walks = writer == WriteX3DTransform;
    EXPECT_EQ(h.out().scheduled().size(), walks ? 2u : 0u);
    // Cleared while the page still exists, as the scheduled child step refers to it.
    h.out().scheduled().clear();
  }
}

}  // namespace
}  // namespace orvessa::convert
