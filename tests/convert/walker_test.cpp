/*
 * Drives the walk that writes a document's nodes as scene text, and the lookup that picks a writer
 * by tag. A test fills a fake document, walks it from a chosen node in the harness's context and
 * compares the text written. The walk covers the given node and the siblings after it, with
 * children written inside their parent, so some tests start at a first child. The lookup tests
 * hold writer rows, tag names and node declarations to one another, so a change to one of them has
 * to be matched in the others.
 */
#include "convert/walker.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "convert/converter_harness.h"
#include "platform/settings.h"
#include "model/tag_names.h"
#include "scene/node_declarations.h"
#include "scene/scene_stream.h"
#include "writers/element_writers.h"

namespace orvessa::convert {
namespace {

using fakes::FakeDocument;
using platform::kNoNode;
using platform::NodeId;
using testing::ConverterHarness;
using testing::Lf;

// Counts matches that do not overlap. The word must not be empty, since the search would then stay
// at one position and the loop would not end.
std::size_t Count(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// Every writer family's rows.
std::vector<const writers::TagWriter*> AllRows() {
  // Keeps addresses, not copies, because the tests compare them with the pointer WriterForTag
  // returns. A new family has to join this list to be tested.
  std::vector<const writers::TagWriter*> rows;
  for (const std::span<const writers::TagWriter> family :
       {writers::TableAndBlockTags(), writers::FormTags(), writers::MediaTags(), writers::DocumentTags(),
        writers::AuthorTags()})
    for (const writers::TagWriter& row : family) rows.push_back(&row);
  return rows;
}

// The node type named by the head line of a node: "TD", "PARAM {", "DEF theX3DINLINE X3DINLINE".
std::string_view HeadType(std::string_view text) {
  std::string_view head = text.substr(0, text.find('\n'));
  if (head.ends_with(" {")) head.remove_suffix(2);
  // The last word is the type. For a head of one word rfind gives npos, and npos + 1 wraps to 0,
  // which keeps the whole head.
  return head.substr(head.rfind(' ') + 1);
}

TEST(WriterForTagTest, EveryRowIsTheWriterOfItsTagAlone) {
  std::set<model::Tag> seen;
  for (const writers::TagWriter* row : AllRows()) {
    SCOPED_TRACE(model::TagName(row->tag));
    // insert reports false for a tag already seen, so two families cannot both claim one.
    EXPECT_TRUE(seen.insert(row->tag).second) << "a second row for the tag";
    EXPECT_EQ(WriterForTag(model::TagName(row->tag)), row);
  }
}

TEST(WriterForTagTest, EveryRowWritesADeclaredNodeOfItsType) {
  // The declarations are written once, to a stream of their own, and each row's type is then
  // looked up in that text.
  scene::SceneStream declarations;
  scene::SceneWriter out(declarations);
  scene::WriteNodeDeclarations(out, platform::Settings(), "", "");
  const std::string declared = Lf(declarations.text());
  for (const writers::TagWriter* row : AllRows()) {
    SCOPED_TRACE(model::TagName(row->tag));
    EXPECT_NE(declared.find("EXTERNPROTO " + std::string(row->writtenAs) + "\n[\n"), std::string::npos)
        << row->writtenAs << " is not declared";
    // The fake's element offers its tag's interface, so every row writes its node.
    ConverterHarness h;
    FakeDocument page;
    WalkNode(h.context(), page, page.addElement(kNoNode, std::string(model::TagName(row->tag))));
    const std::string text = h.written();
    // rfind from position 0 can only match at the start. This must be an ASSERT, since the next
    // line skips the comment's length and substr throws if the text is shorter.
    ASSERT_EQ(text.rfind(row->comment, 0), 0u) << text;
    EXPECT_EQ(HeadType(std::string_view(text).substr(row->comment.size())), row->writtenAs) << text;
  }
}

TEST(WriterForTagTest, TagsWithoutARowGetNone) {
  // Tags the document reports properties or interfaces of, or the converter
  // looks for, that the walker writes as unknown elements.
  for (const model::Tag tag : {model::Tag::Caption, model::Tag::Thead, model::Tag::Tfoot,
                                  model::Tag::X3DStylesheet}) {
    SCOPED_TRACE(model::TagName(tag));
    EXPECT_EQ(WriterForTag(model::TagName(tag)), nullptr);
  }
  // Every other declared tag has its row.
  std::size_t withRows = 0;
  for (std::size_t tag = 0; tag < model::kTagCount; ++tag)
    if (WriterForTag(model::kTagNames[tag]) != nullptr) ++withRows;
  // The four tags above and those with a row must add up to the whole list, so a new tag without a
  // writer fails here.
  EXPECT_EQ(withRows, model::kTagCount - 4);
  // The same count from the other side: a row that the lookup misses would make the two differ.
  EXPECT_EQ(AllRows().size(), withRows);
  // Compared exactly, as the page reports its tags.
  for (const char* unlisted : {"CENTER", "TITLE", "NOSCRIPT", "div", "Div", "td", "", "IMG ", " IMG", "X3D"}) {
    SCOPED_TRACE(unlisted);
    EXPECT_EQ(WriterForTag(unlisted), nullptr);
  }
}

// The value follows the mark on the same line, so the line break in "x\ny" must become a space, or
// y would stand outside the scene comment. A node without a value gets the bare mark. The comment
// node writes nothing, hence eight marks for nine nodes.
TEST(WalkNodeTest, NodeTypesWriteTheirMarks) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId root = page.addElement(kNoNode, "CENTER");
  page.addNode(root, platform::kAttributeNode, "a", "v");
  page.addNode(root, platform::kCDataNode, "#cdata", "x\ny");
  page.addNode(root, platform::kEntityReferenceNode, "e", std::nullopt);
  page.addNode(root, platform::kEntityNode, "e", "n");
  page.addNode(root, platform::kProcessingInstructionNode, "pi", std::nullopt);
  page.addNode(root, platform::kCommentNode, "#comment", "hidden");
  page.addNode(root, platform::kDocumentNode, "#document", "d");
  page.addNode(root, 12, "notation", "z");
  page.addNode(root, 0, "unreadable", std::nullopt);
  WalkNode(h.context(), page, page.firstChild(root));
  EXPECT_EQ(h.written(),
            "\n#<NODE_ATTRIBUTE>v\n"
            "\n#<ERROR>x y\n"
            "\n#<ERROR>\n"
            "\n#<ERROR>n\n"
            "\n#<NODE_PROCESSING_INSTRUCTION>\n"
            "\n#<NODE_DOCUMENT>d\n"
            "\n#<ERROR>z\n"
            "\n#<ERROR>\n");
}

TEST(WalkNodeTest, UnlistedTagsBecomeUnknownNodes) {
  for (const char* tag : {"CENTER", "div", "TITLE", ""}) {
    SCOPED_TRACE(tag);
    ConverterHarness h;
    FakeDocument page;
    const NodeId node = page.addElement(kNoNode, tag);
    WalkNode(h.context(), page, node);
    // Only the start is compared. For the empty tag the first line ends right after "node ".
    EXPECT_EQ(h.written().rfind(std::string("#unsupported node ") + tag + "\nUNKNOWN\n{\n", 0), 0u);
  }
}

TEST(WalkNodeTest, CommentBetweenSiblingsWritesNothing) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId root = page.addElement(kNoNode, "X3D-TRANSFORM");
  const NodeId first = page.addElement(root, "X3D-STRING");
  page.addNode(root, platform::kCommentNode, "#comment", "c");
  page.addElement(root, "X3D-STRING");
  WalkNode(h.context(), page, first);
  const std::string text = h.written();
  EXPECT_EQ(Count(text, "X3DSTRING\n{\n"), 2u);
  // The second node follows the first one's brace directly, so the comment leaves not even a blank
  // line.
  EXPECT_NE(text.find("}\nX3DSTRING\n{\n"), std::string::npos);
}

TEST(WalkNodeTest, ChildrenAreWrittenInsideTheirParentBeforeItsSibling) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId outer = page.addElement(kNoNode, "X3D-TRANSFORM");
  page.setAttribute(outer, "translation", "1 2 3");
  const NodeId inner = page.addElement(outer, "X3D-TRANSFORM");
  page.setAttribute(inner, "scale", "4 5 6");
  page.addText(inner, "deep");
  const NodeId sibling = page.addElement(outer, "X3D-STRING");
  page.setAttribute(sibling, "string", "after");
  WalkNode(h.context(), page, outer);
  const std::string text = h.written();
  const std::size_t translation = text.find("translation 1 2 3");
  const std::size_t scale = text.find("scale 4 5 6");
  const std::size_t deep = text.find("innerHtml [\"deep\"]");
  // Searched from the inner text onwards, so that it finds the end of the inner node.
  const std::size_t innerEnd = text.find("\t]\n}\n", deep);
  const std::size_t after = text.find("string \"after\"");
  // One check for npos is enough. npos is the largest value, so a missing text fails one of the
  // comparisons below; if the inner text is missing, innerEnd is npos as well.
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(translation, scale);
  EXPECT_LT(scale, deep);
  EXPECT_LT(innerEnd, after);
  // The sibling's brace, then the end of outer's list and outer's own brace: the parent closes
  // last.
  EXPECT_EQ(text.substr(text.size() - 7), "}\n\t]\n}\n");
}

TEST(WalkNodeTest, TenThousandSiblingsAreWrittenInOrder) {
  ConverterHarness h;
  FakeDocument page;
  const NodeId root = page.addElement(kNoNode, "BODY");
  for (int i = 0; i < 10000; ++i) page.addText(root, "t" + std::to_string(i));
  WalkNode(h.context(), page, page.firstChild(root));
  const std::string text = h.written();
  EXPECT_EQ(Count(text, "TEXT\n{\n"), 10000u);
  EXPECT_LT(text.find("[\"t9998\"]"), text.find("[\"t9999\"]"));
  // The quotes and brackets keep t1 from matching t10 or t100.
  EXPECT_LT(text.find("[\"t0\"]"), text.find("[\"t1\"]"));
}

TEST(WalkNodeTest, NestingAHundredThousandDeepDoesNotDeepenTheStack) {
  // Enough levels that a walk calling itself for each child could run out of stack, so open nodes
  // must be kept track of in another way.
  constexpr int kDepth = 100000;
  ConverterHarness h;
  FakeDocument page;
  NodeId node = page.addElement(kNoNode, "CENTER");
  const NodeId root = node;
  // Starts at 1 because the root is already the first of the 100000 levels.
  for (int i = 1; i < kDepth; ++i) node = page.addElement(node, "CENTER");
  page.addText(node, "bottom");
  WalkNode(h.context(), page, root);
  const std::string text = h.written();
  EXPECT_EQ(Count(text, "UNKNOWN\n{\n"), static_cast<std::size_t>(kDepth));
  // As many ends as beginnings: each level is closed again on the way back up.
  EXPECT_EQ(Count(text, "\t]\n}\n"), static_cast<std::size_t>(kDepth));
  EXPECT_NE(text.find("innerHtml [\"bottom\"]"), std::string::npos);
}

// A writer that walks another chain from inside its own node, as a frame
// writer walks its frame's page.
const FakeDocument* gInnerPage = nullptr;
// Has a writer's parameters, which leave no place for a second page, so that page comes through
// gInnerPage. It must be set before the call.
void WriteWithInnerWalk(writers::WriterContext& context, const platform::Document&, NodeId) {
  context.out << "OUTER\n{\n";
  WalkNode(context, *gInnerPage, gInnerPage->documentElement());
  context.out << "}\n";
}

TEST(WalkNodeTest, AWalkStartedInsideAWriterKeepsItsPlace) {
  ConverterHarness h;
  FakeDocument inner;
  inner.addElement(kNoNode, "X3D-STRING");
  gInnerPage = &inner;
  FakeDocument page;
  const NodeId node = page.addElement(kNoNode, "X");
  // Called directly, not through a walk, since no tag leads to this writer. The page and node
  // passed are not read.
  WriteWithInnerWalk(h.context(), page, node);
  const std::string text = h.written();
  EXPECT_EQ(text.rfind("OUTER\n{\nX3DSTRING\n{\n", 0), 0u);
  // The inner node's brace and then OUTER's, so the inner walk returned to its caller without
  // closing or skipping anything of the outer node.
  EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
}

}  // namespace
}  // namespace orvessa::convert
