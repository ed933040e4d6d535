/*
 * Checks the exact text written for the page author's X3D tags, and which addresses a page may
 * name. The text cases build a fake page of one element, find the tag's row with WriterForTag, run
 * it through WriteTag on a fresh harness and compare all that was written; the stylesheet inline
 * has no tag and is called directly. A second test counts what a tag schedules for its children.
 * The last one needs no page: it puts pairs of page folder and address to AuthorAddressAllowed.
 */
#include "writers/author_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/converter_harness.h"
#include "convert/walker.h"
#include "writers/element_node.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {
namespace {

using fakes::FakeDocument;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using model::StyleProperty;
using testing::ConverterHarness;

// --- the page author's scene tags ---

struct AuthorTagCase {
  const char* name;
  const char* tag;  // the tag whose row writes the node; null: the X3D-STYLESHEET inline
  // Set on the element in this order; an attribute not listed here is absent, which is a case of
  // its own.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string expected;  // after the placement lines where the writer has them
};

// The node name is "X" whatever the tag, because the cases name their element "X" and choose the
// row separately. The position is empty and the offsets are 0 as the cases give the element no
// style or layout.
constexpr const char* kInlinePlacement =
    "\n\t#position \"\"\n\t#nodeName \"X\"\n\toffsetTop 0\n\toffsetLeft 0\n\toffsetHeight 0\n\toffsetWidth 0\n";

TEST(AuthorTagsTest, WriteTheirNodes) {
  // A std::string, because two character literals cannot be joined with + in the table below.
  const std::string p = kInlinePlacement;
  // A relative url is joined to the page's folder, while one with a ':' stays as it is. Inside
  // quoted text a double quote becomes a single one and a line break a blank. The transform's
  // fields come out as translation, rotation, scale whatever the attribute order, with the
  // author's separators kept. A value must be three numbers, or four for rotation, or the field is
  // left out: "0 1 0 } DEF X Y {" would otherwise close the node and open another.
  const AuthorTagCase cases[] = {
      {"inline, relative url", "X3D-INLINE", {{"url", "models/chair.wrl"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"http://h.example/dir/models/chair.wrl\"}\n"},
      {"inline, url with ':'", "X3D-INLINE", {{"url", "x:models"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"x:models\"}\n"},
      {"inline, quote in url", "X3D-INLINE", {{"url", "http://a/\"b\"\n"}},
       "DEF theX3DINLINE X3DINLINE\n{\n" + p + "\n\turl \"http://a/'b' \"}\n"},
      {"inline, no url", "X3D-INLINE", {}, "DEF theX3DINLINE X3DINLINE\n{\n" + p + "}\n"},
      {"stylesheet inline", nullptr, {{"url", "s.wrl"}},
       "X3DINLINE\n{\n\n\turl \"http://h.example/dir/s.wrl\"}\n"},
      {"string", "X3D-STRING", {{"string", "say \"hi\""}},
       "X3DSTRING\n{\n" + p + "\n\tstring \"say 'hi'\"\n}\n"},
      {"string absent", "X3D-STRING", {}, "X3DSTRING\n{\n" + p + "}\n"},
      {"transform, translation only", "X3D-TRANSFORM", {{"translation", "0 1 0"}},
       "X3DTRANSFORM\n{\n" + p + "\n\ttranslation 0 1 0\n}\n"},
      {"transform, all three", "X3D-TRANSFORM",
       {{"scale", "2 2 2"}, {"rotation", "0 1 0 1.57"}, {"translation", "-1.5e2, +2 .5"}},
       "X3DTRANSFORM\n{\n" + p + "\n\ttranslation -1.5e2, +2 .5\n\n\trotation 0 1 0 1.57\n\n\tscale 2 2 2\n}\n"},
      {"transform, values that are not numbers are left out", "X3D-TRANSFORM",
       {{"translation", "0 1 0 } DEF X Y {"}, {"rotation", "0 1 0"}, {"scale", "1 1 1 1"}},
       "X3DTRANSFORM\n{\n" + p + "}\n"},
      // A VRML reader takes neither vertical tab nor form feed between numbers.
      {"transform, numbers apart by vertical tab or form feed are left out", "X3D-TRANSFORM",
       {{"translation", "1\v2\v3"}, {"scale", "1\f1\f1"}, {"rotation", "0\t1\r\n0,1"}},
       "X3DTRANSFORM\n{\n" + p + "\n\trotation 0\t1\r\n0,1\n}\n"},
  };
  for (const AuthorTagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness and page for each case, so the text compared holds nothing of the case before.
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, "X");
    for (const auto& [name, value] : c.attributes) page.setAttribute(node, name, value);
    if (c.tag == nullptr) {
      WriteStylesheetInline(h.context(), page, node);
    } else {
      const TagWriter* row = convert::WriterForTag(c.tag);
      // Stops before the null row is dereferenced; being fatal, it also ends the cases after this
      // one.
      ASSERT_NE(row, nullptr);
      WriteTag(*row, h.context(), page, node);
    }
    // The whole text is compared, so a field left out must leave no stray blank line either.
    EXPECT_EQ(h.written(), c.expected);
  }
}

TEST(AuthorTagsTest, TransformWalksItsChildrenButInlineAndStringDoNot) {
  for (const char* tag : {"X3D-TRANSFORM", "X3D-INLINE", "X3D-STRING"}) {
    SCOPED_TRACE(tag);
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, "X");
    // Gives the walk a child to enter; without one, nothing scheduled would prove nothing.
    page.addElement(node, "DIV");
    const TagWriter* row = convert::WriterForTag(tag);
    ASSERT_NE(row, nullptr);
    WriteTag(*row, h.context(), page, node);
    // Compared as a string_view, since == on two character pointers compares addresses, not text.
    const bool walks = std::string_view(tag) == "X3D-TRANSFORM";
    EXPECT_EQ(h.out().scheduled().size(), walks ? 2u : 0u);
    // The steps are only counted here, so they are dropped without being run.
    h.out().scheduled().clear();
  }
}

}  // namespace
}  // namespace orvessa::writers

namespace orvessa::writers {
namespace {

// Scenes must not make the scene browser read local files a remote page
// names, nor files outside a local page's own folder.
TEST(AuthorAddressAllowed, FileAddressesOnlyFromFilePagesInsideTheirFolder) {
  struct Case {
    const char* pageFolder;
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"http://h.example/dir", "http://s.example/a.wrl", true},
      {"http://h.example/dir", "http://h.example/dir/../a.wrl", true},
      {"http://h.example/dir", "file:///etc/hostname", false},
      {"http://h.example/dir", "FILE:///etc/hostname", false},
      {"http://h.example/dir", " file:///etc/hostname", false},
      {"https://h.example/dir", "file:/etc/hostname", false},
      {"file:///home/u/site", "file:///home/u/site/a.wrl", true},
      {"file:///home/u/site", "file:///home/u/site/sub/b.wrl", true},
      {"file:///home/u/site", "file:///home/u/site/../secret.wrl", false},
      {"file:///home/u/site", "file:///home/u/site/sub/%2e%2e/%2E%2E/secret", false},
      {"file:///home/u/site", "file:///home/u/site/..\\secret", false},
      {"file:///home/u/site", "file:///home/u/sitemap/a.wrl", false},
      {"file:///home/u/site", "file:///etc/hostname", false},
      {"file:///home/u/site", "http://s.example/a.wrl", true},
      {"file:///home/u/site/page.html?a", "file:///home/u/site/a.wrl", true},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the pair itself tells which one failed.
    SCOPED_TRACE(std::string(c.pageFolder) + " " + c.address);
    EXPECT_EQ(AuthorAddressAllowed(c.pageFolder, c.address), c.allowed);
  }
}

}  // namespace
}  // namespace orvessa::writers
