#include "convert/walker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "convert/converter_harness.h"
#include "writers/author_tags.h"
#include "writers/element_writers.h"

namespace orvessa::convert {
namespace {

using fakes::FakeDocument;
using platform::kNoNode;
using platform::NodeId;
using testing::ConverterHarness;

std::size_t Count(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

TEST(WriterForTagTest, EveryTagWordHasItsWriter) {
  struct TagCase {
    const char* tag;
    ElementWriter writer;
  };
  const TagCase cases[] = {
      {"IMG", writers::WriteImg},         {"A", writers::WriteA},
      {"FONT", writers::WriteFont},       {"DIV", writers::WriteDiv},
      {"SPAN", writers::WriteSpan},       {"P", writers::WriteP},
      {"BR", writers::WriteBr},           {"HR", writers::WriteHr},
      {"TD", writers::WriteTd},           {"TR", writers::WriteTr},
      {"TH", writers::WriteTh},           {"TABLE", writers::WriteTable},
      {"TBODY", writers::WriteTbody},     {"LI", writers::WriteLi},
      {"UL", writers::WriteUl},           {"OL", writers::WriteOl},
      {"H1", writers::WriteH1},           {"H2", writers::WriteH2},
      {"H3", writers::WriteH3},           {"H4", writers::WriteH4},
      {"H5", writers::WriteH5},           {"H6", writers::WriteH6},
      {"FRAME", writers::WriteFrame},     {"FRAMESET", writers::WriteFrameSet},
      {"IFRAME", writers::WriteIFrame},   {"LINK", writers::WriteLink},
      {"DT", writers::WriteDt},           {"OBJECT", writers::WriteObject},
      {"EMBED", writers::WriteEmbed},     {"PARAM", writers::WriteParam},
      {"MAP", writers::WriteMap},         {"AREA", writers::WriteArea},
      {"META", writers::WriteMeta},       {"X3D-TRANSFORM", writers::WriteX3DTransform},
      {"X3D-INLINE", writers::WriteX3DInline},     {"X3D-STRING", writers::WriteX3DString},
      {"FORM", writers::WriteForm},       {"INPUT", writers::WriteInput},
      {"TEXTAREA", writers::WriteTextArea}, {"BODY", writers::WriteBody},
      {"HTML", writers::WritePage},       {"BASE", writers::WriteBase},
      {"BASEFONT", writers::WriteBaseFont}, {"BUTTON", writers::WriteButton},
      {"COMMENT", writers::WriteComment}, {"DD", writers::WriteDd},
      {"FIELDSET", writers::WriteFieldSet}, {"HEAD", writers::WriteHead},
      {"LABEL", writers::WriteLabel},     {"LEGEND", writers::WriteLegend},
      {"MARQUEE", writers::WriteMarquee}, {"OPTION", writers::WriteOption},
      {"SCRIPT", writers::WriteScript},   {"SELECT", writers::WriteSelect},
  };
  std::set<std::string_view> tags;
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_TRUE(tags.insert(c.tag).second) << "listed twice";
    EXPECT_EQ(WriterForTag(c.tag), c.writer);
  }
  for (const char* unlisted : {"CENTER", "TITLE", "NOSCRIPT", "div", "Div", "", "X3D-STYLESHEET", "IMG "}) {
    SCOPED_TRACE(unlisted);
    EXPECT_EQ(WriterForTag(unlisted), nullptr);
  }
}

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
  const std::size_t innerEnd = text.find("\t]\n}\n", deep);
  const std::size_t after = text.find("string \"after\"");
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(translation, scale);
  EXPECT_LT(scale, deep);
  EXPECT_LT(innerEnd, after);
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
  EXPECT_LT(text.find("[\"t0\"]"), text.find("[\"t1\"]"));
}

TEST(WalkNodeTest, NestingAHundredThousandDeepDoesNotDeepenTheStack) {
  constexpr int kDepth = 100000;
  ConverterHarness h;
  FakeDocument page;
  NodeId node = page.addElement(kNoNode, "CENTER");
  const NodeId root = node;
  for (int i = 1; i < kDepth; ++i) node = page.addElement(node, "CENTER");
  page.addText(node, "bottom");
  WalkNode(h.context(), page, root);
  const std::string text = h.written();
  EXPECT_EQ(Count(text, "UNKNOWN\n{\n"), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(Count(text, "\t]\n}\n"), static_cast<std::size_t>(kDepth));
  EXPECT_NE(text.find("innerHtml [\"bottom\"]"), std::string::npos);
}

// A writer that walks another chain from inside its own node, as a frame
// writer walks its frame's page.
const FakeDocument* gInnerPage = nullptr;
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
  WriteWithInnerWalk(h.context(), page, node);
  const std::string text = h.written();
  EXPECT_EQ(text.rfind("OUTER\n{\nX3DSTRING\n{\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
}

}  // namespace
}  // namespace orvessa::convert
