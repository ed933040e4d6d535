/*
 * Checks the text written for text nodes and for elements that fall back to an UNKNOWN node. The
 * text cases call WriteText directly and compare the whole output, while the unknown elements go
 * through WalkNode, so that the choice of the fallback and the walk over the children are covered
 * as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/converter_harness.h"
#include "convert/walker.h"
#include "writers/element_writers.h"

namespace orvessa::writers {
namespace {

using fakes::FakeDocument;
using platform::kNoNode;
using testing::ConverterHarness;

constexpr const char* kTextPlacement =
    "TEXT\n{\n\toffsetTop 0\n\toffsetLeft 0\noffsetNode OFFSET\n{\toffsetTop 0\n\toffsetLeft 0\n"
    "\toffsetHeight 0\n\toffsetWidth 0\n\n}\n";

struct TextCase {
  const char* name;
  std::optional<std::string> value;
  std::string innerHtml;
};

TEST(WriteTextTest, WritesTheTextNode) {
  // Double quotes turn into apostrophes, outer blanks go, and an absent value gives the same
  // output as a blank one. In the last case each of the three bad bytes becomes its own
  // replacement character, and the trailing blank stays.
  const TextCase cases[] = {
      {"plain", "Hello", "Hello"},
      {"quotes become apostrophes", "say \"hi\"", "say 'hi'"},
      {"blanks and line breaks only", "  \n\t ", ""},
      {"trimmed", "\n  two words \n", "two words"},
      {"absent value", std::nullopt, ""},
      {"not valid UTF-8", "a\xED\xA0\x80 ", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterHarness h;
    FakeDocument page;
    const auto div = page.addElement(kNoNode, "DIV");
    const auto text = page.addText(div, c.value);
    WriteText(h.context(), page, text);
    EXPECT_EQ(h.written(), std::string(kTextPlacement) + "\tinnerHtml [\"" + c.innerHtml +
                               "\"]\n\ttexture USE FONTT\n}\n");
    // A text node has no children, so nothing may be left to write later.
    EXPECT_TRUE(h.out().scheduled().empty());
  }
}

TEST(WriteUnknownTest, HasIdentityOffsetNodeAndChildren) {
  ConverterHarness h;
  FakeDocument page;
  const auto center = page.addElement(kNoNode, "CENTER");
  page.setAttribute(center, "id", "c1");
  page.addText(center, "inside");
  convert::WalkNode(h.context(), page, center);
  const std::string text = h.written();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("#unsupported node CENTER\nUNKNOWN\n{\n\n\tid \"c1\"\noffsetNode OFFSET\n{\tid \"ms__id1\"\n", 0),
            0u);
  const std::size_t children = text.find("children\n\t[\nTEXT\n{\n");
  ASSERT_NE(children, std::string::npos);
  EXPECT_NE(text.find("innerHtml [\"inside\"]", children), std::string::npos);
  // These 17 characters close the text node, the children list and the unknown node, in that
  // order.
  EXPECT_EQ(text.substr(text.size() - 17), "USE FONTT\n}\n\t]\n}\n");
}

TEST(WriteUnknownTest, TitleInsideAnUnknownElementCarriesItsText) {
  ConverterHarness h;
  FakeDocument page;
  const auto title = page.addElement(kNoNode, "TITLE");
  page.addText(title, "My page");
  convert::WalkNode(h.context(), page, title);
  const std::string text = h.written();
  EXPECT_EQ(text.rfind("#unsupported node TITLE\nUNKNOWN\n{\n", 0), 0u);
  EXPECT_NE(text.find("innerHtml [\"My page\"]"), std::string::npos);
}

}  // namespace
}  // namespace orvessa::writers
