#include "writers/author_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/converter_harness.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {
namespace {

using fakes::FakeDocument;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using platform::StyleProperty;
using testing::ConverterHarness;

// --- the page author's scene tags ---

struct AuthorTagCase {
  const char* name;
  ElementWriter writer;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string expected;  // after the placement lines where the writer has them
};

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
    c.writer(h.context(), page, node);
    EXPECT_EQ(h.written(), c.expected);
  }
}

TEST(AuthorTagsTest, TransformWalksItsChildrenButInlineAndStringDoNot) {
  for (auto writer : {WriteX3DTransform, WriteX3DInline, WriteX3DString}) {
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, "X");
    page.addElement(node, "DIV");
    writer(h.context(), page, node);
    const bool walks = writer == WriteX3DTransform;
    EXPECT_EQ(h.out().scheduled().size(), walks ? 2u : 0u);
    h.out().scheduled().clear();
  }
}

}  // namespace
}  // namespace orvessa::writers
