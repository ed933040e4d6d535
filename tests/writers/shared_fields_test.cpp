/*
 * Checks the text that the shared field functions write: identity lines, placement lines, the
 * offset node and the children field. Each test builds a small fake page, calls one function with
 * the context of a ConverterHarness and compares what was written character by character, so tabs,
 * blank lines and field order all count. The placement tests start from a common three-level page
 * and must set styles, offset parents and offsets before the call, since the result is worked out
 * from them. Child nodes are not walked here; the last tests look at the steps left in the
 * output's schedule.
 */
#include "writers/shared_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/converter_harness.h"

namespace orvessa::writers {
namespace {

using fakes::FakeDocument;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using model::StyleProperty;
using testing::ConverterHarness;

// --- identity ---

struct IdentityCase {
  const char* name;
  const char* tag;
  // No value means that the attribute is not set at all, which differs from an empty string: an
  // empty id still writes an id line.
  std::optional<std::string> id;
  std::optional<std::string> className;
  // Whether the node offers the element interface. Without it nothing is expected, even with both
  // attributes set. Cases are filled by position, so each has to spell this out to reach the
  // expected text.
  bool element = true;
  std::string written;
};

// Each field brings its own leading and trailing line feed, hence the blank line between id and
// class. Outer spaces are cut, double quotes become single ones and backslashes become slashes, so
// a"b\c is written as a'b/c.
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
    if (c.className) page.setAttribute(node, "class", *c.className);
    page.offer(node, ElementInterface::Element, c.element);
    WriteIdentity(h.context(), page, node);
    EXPECT_EQ(h.written(), c.written);
  }
}

// --- placement ---

// body > parent > child, all sharing the offset parent `body` unless set.
struct PlacementPage {
  // Only the body's offset parent is set here, to none, which ends a climb along offset parents.
  // The other elements have their parent element as offset parent until a test sets another.
  FakeDocument page;
  NodeId body, parent, child;
  PlacementPage() {
    const NodeId html = page.addElement(kNoNode, "HTML");
    body = page.addElement(html, "BODY");
    parent = page.addElement(body, "TD");
    child = page.addElement(parent, "DIV");
    page.setOffsetParent(body, kNoNode);
  }
};

// Uses a fresh harness for each call, so the text holds one placement alone, without the id and
// uin lines.
std::string PlacementOf(PlacementPage& p, NodeId node, int flags = kAllOffsets) {
  ConverterHarness h;
  WritePlacement(h.context(), p.page, node, flags, Identity::Without);
  return h.written();
}

// Takes height before width, in the order they are written, whereas setOffsets takes top, left,
// width, height: 200, 50 there becomes 50, 200 here.
std::string OffsetLines(int top, int left, int height, int width) {
  return "\toffsetTop " + std::to_string(top) + "\n\toffsetLeft " + std::to_string(left) + "\n\toffsetHeight " +
         std::to_string(height) + "\n\toffsetWidth " + std::to_string(width) + "\n";
}

// Child and parent are both measured from the body, so the parent's offsets are subtracted: 120 -
// 100 = 20 and 30 - 40 = -10. The negative result is kept.
TEST(WritePlacementTest, StaticElementIsPlacedInsideItsParentElement) {
  PlacementPage p;
  p.page.setOffsetParent(p.child, p.body).setOffsetParent(p.parent, p.body);
  p.page.setStyle(p.child, StyleProperty::position, "static");
  p.page.setOffsets(p.child, 120, 30, 200, 50).setOffsets(p.parent, 100, 40, 300, 80);
  EXPECT_EQ(PlacementOf(p, p.child), "\n\t#position \"static\"\n\t#nodeName \"DIV\"\n" + OffsetLines(20, -10, 50, 200));
}

// Offsets already measured from the parent element need no subtraction, so 120 and 30 stay. An
// unset position is written as an empty string.
TEST(WritePlacementTest, StaticElementWhoseParentIsItsOffsetParentKeepsItsOffsets) {
  PlacementPage p;  // the child's offset parent is its parent element
  p.page.setOffsets(p.child, 120, 30, 200, 50).setOffsets(p.parent, 100, 40, 300, 80);
  EXPECT_EQ(PlacementOf(p, p.child), "\n\t#position \"\"\n\t#nodeName \"DIV\"\n" + OffsetLines(120, 30, 50, 200));
}

// A relative parent is itself the origin for the child, so 50 and 7 stay, not 20 and 4.
TEST(WritePlacementTest, AbsoluteElementInsideRelativeParentKeepsItsOffsets) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute").setStyle(p.parent, StyleProperty::position, "relative");
  p.page.setOffsets(p.child, 50, 7, 1, 1).setOffsets(p.parent, 30, 3, 1, 1);
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 50\n\toffsetLeft 7\n");
}

TEST(WritePlacementTest, AbsoluteElementSubtractsTheStaticChainAndClampsAtZero) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute");
  p.page.setOffsetParent(p.parent, p.body);
  p.page.setOffsets(p.child, 50, 100, 1, 1).setOffsets(p.parent, 30, 60, 1, 1).setOffsets(p.body, 40, 8, 1, 1);
  // top: 50 - 30 = 20, 20 - 40 < 0 -> 0; left: 100 - 60 = 40, 40 - 8 = 32.
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 0\n\toffsetLeft 32\n");
}

// A parent with no computed style counts like an unpositioned one: 50 - 20 = 30 and 10 - 4 = 6.
TEST(WritePlacementTest, AbsoluteElementSubtractsAParentWithoutComputedStyle) {
  PlacementPage p;
  p.page.setStyle(p.child, StyleProperty::position, "absolute");
  p.page.removeCurrentStyle(p.parent);
  p.page.setOffsets(p.child, 50, 10, 1, 1).setOffsets(p.parent, 20, 4, 1, 1);
  EXPECT_EQ(PlacementOf(p, p.child, kOffsetTop | kOffsetLeft),
            "\n\t#position \"absolute\"\n\t#nodeName \"DIV\"\n\toffsetTop 30\n\toffsetLeft 6\n");
}

// Top is 70 - 30 = 40. Left would be 5 - 9 = -4 and is written as 0, unlike the static rule, which
// keeps negatives.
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

// The missing style is written as "static", not as an empty position, and the text starts without
// the usual blank line. The offset follows as 120 - 100 = 20.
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
    // Four different values, so that a swapped field shows up; the third is the width and the
    // fourth the height.
    p.page.setOffsets(p.parent, 1, 2, 3, 4);
    const std::string text = PlacementOf(p, p.parent, c.flags);
    // 16 is the length of the nodeName line searched for, so the comparison starts right after it.
    // The two must change together.
    EXPECT_EQ(text.substr(text.find("\t#nodeName \"TD\"\n") + 16), c.lines);
  }
}

// A text node gets no id, position or nodeName lines even with identity asked for, just zeros for
// the chosen offsets, and the returned identifier is empty.
TEST(WritePlacementTest, NodeWithoutElementInterfaceWritesZeros) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const NodeId text = page.addText(div, "x");
  EXPECT_FALSE(WritePlacement(h.context(), page, text, kOffsetTop | kOffsetLeft, Identity::With));
  EXPECT_EQ(h.written(), "\toffsetTop 0\n\toffsetLeft 0\n");
}

TEST(WritePlacementTest, WithIdentityWritesUniqueIdAndNumber) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const platform::TextView uniqueId = WritePlacement(h.context(), page, div, 0, Identity::With);
  EXPECT_EQ(uniqueId, platform::TextView("ms__id1"));
  EXPECT_EQ(h.written(), "\tid \"ms__id1\"\n\tuin 1\n\n\t#position \"\"\n\t#nodeName \"DIV\"\n");
  // Without identity the identifier is still returned.
  EXPECT_EQ(WritePlacement(h.context(), page, div, 0, Identity::Without), platform::TextView("ms__id1"));
}

// The id line follows the opening brace directly, with no line feed between. The element has no
// parent, so its offsets are written unchanged.
TEST(WriteOffsetNodeTest, WrapsThePlacementInAnOffsetNode) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  page.setStyle(div, StyleProperty::position, "static").setOffsets(div, 1, 2, 3, 4);
  WriteOffsetNode(h.context(), page, div);
  EXPECT_EQ(h.written(),
            "offsetNode OFFSET\n{\tid \"ms__id1\"\n\tuin 1\n\n\t#position \"static\"\n\t#nodeName \"DIV\"\n" +
                OffsetLines(1, 2, 4, 3) + "\n}\n");
}

TEST(WriteChildrenTest, NoChildrenWritesNoField) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  WriteChildren(h.context(), page, div);
  EXPECT_EQ(h.written(), "");
  EXPECT_TRUE(h.out().scheduled().empty());
}

// Text written after the call must land behind the children, which are not written yet. So the
// closing bracket and the later brace collect in a second step, which has no document, after the
// step that walks from the first child.
TEST(WriteChildrenTest, SchedulesTheChildChainAndDefersWhatFollows) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId div = page.addElement(kNoNode, "DIV");
  const NodeId first = page.addText(div, "a");
  WriteChildren(h.context(), page, div);
  h.out() << "}\n";
  EXPECT_EQ(h.written(), "children\n\t[\n");
  const auto& steps = h.out().scheduled();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].document, &page);
  EXPECT_EQ(steps[0].node, first);
  EXPECT_EQ(steps[1].document, nullptr);
  EXPECT_EQ(steps[1].text, "\t]\n}\n");
  // The steps are not run here. The first points to the page, which is destroyed before the
  // harness because it is declared after it.
  h.out().scheduled().clear();
}

}  // namespace
}  // namespace orvessa::writers
