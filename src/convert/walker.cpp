#include "convert/walker.h"

#include <string>
#include <utility>
#include <vector>

#include "scene/text_values.h"
#include "writers/author_tags.h"
#include "writers/element_writers.h"

namespace orvessa::convert {

using platform::Document;
using platform::kNoNode;
using platform::NodeId;
using scene::SceneWriter;
using scene::WriteRawValue;
using writers::WriterContext;

namespace {

struct TagRow {
  std::string_view tag;
  ElementWriter writer;
};

// First equal row wins; compared exactly, as the page reports its tags.
constexpr TagRow kTagTable[] = {
    {"IMG", writers::WriteImg},
    {"A", writers::WriteA},
    {"FONT", writers::WriteFont},
    {"DIV", writers::WriteDiv},
    {"SPAN", writers::WriteSpan},
    {"P", writers::WriteP},
    {"BR", writers::WriteBr},
    {"HR", writers::WriteHr},
    {"TD", writers::WriteTd},
    {"TR", writers::WriteTr},
    {"TH", writers::WriteTh},
    {"TABLE", writers::WriteTable},
    {"TBODY", writers::WriteTbody},
    {"LI", writers::WriteLi},
    {"UL", writers::WriteUl},
    {"OL", writers::WriteOl},
    {"H1", writers::WriteH1},
    {"H2", writers::WriteH2},
    {"H3", writers::WriteH3},
    {"H4", writers::WriteH4},
    {"H5", writers::WriteH5},
    {"H6", writers::WriteH6},
    {"FRAME", writers::WriteFrame},
    {"FRAMESET", writers::WriteFrameSet},
    {"IFRAME", writers::WriteIFrame},
    {"LINK", writers::WriteLink},
    {"DT", writers::WriteDt},
    {"OBJECT", writers::WriteObject},
    {"EMBED", writers::WriteEmbed},
    {"PARAM", writers::WriteParam},
    {"MAP", writers::WriteMap},
    {"AREA", writers::WriteArea},
    {"META", writers::WriteMeta},
    {"X3D-TRANSFORM", writers::WriteX3DTransform},
    {"X3D-INLINE", writers::WriteX3DInline},
    {"X3D-STRING", writers::WriteX3DString},
    {"FORM", writers::WriteForm},
    {"INPUT", writers::WriteInput},
    {"TEXTAREA", writers::WriteTextArea},
    {"BODY", writers::WriteBody},
    {"HTML", writers::WritePage},
    {"BASE", writers::WriteBase},
    {"BASEFONT", writers::WriteBaseFont},
    {"BUTTON", writers::WriteButton},
    {"COMMENT", writers::WriteComment},
    {"DD", writers::WriteDd},
    {"FIELDSET", writers::WriteFieldSet},
    {"HEAD", writers::WriteHead},
    {"LABEL", writers::WriteLabel},
    {"LEGEND", writers::WriteLegend},
    {"MARQUEE", writers::WriteMarquee},
    {"OPTION", writers::WriteOption},
    {"SCRIPT", writers::WriteScript},
    {"SELECT", writers::WriteSelect},
};
static_assert(std::size(kTagTable) == 54);

enum class NodeAction { Element, Text, Mark, Nothing };

struct NodeTypeRow {
  int type;
  NodeAction action;
  std::string_view mark;  // the comment mark of NodeAction::Mark
};

constexpr std::string_view kErrorMark = "\n#<ERROR>";

constexpr NodeTypeRow kNodeTypes[] = {
    {platform::kElementNode, NodeAction::Element, {}},
    {platform::kAttributeNode, NodeAction::Mark, "\n#<NODE_ATTRIBUTE>"},
    {platform::kTextNode, NodeAction::Text, {}},
    {platform::kCDataNode, NodeAction::Mark, kErrorMark},
    {platform::kEntityReferenceNode, NodeAction::Mark, kErrorMark},
    {platform::kEntityNode, NodeAction::Mark, kErrorMark},
    {platform::kProcessingInstructionNode, NodeAction::Mark, "\n#<NODE_PROCESSING_INSTRUCTION>"},
    {platform::kCommentNode, NodeAction::Nothing, {}},
    {platform::kDocumentNode, NodeAction::Mark, "\n#<NODE_DOCUMENT>"},
};
// Any other type, and a type that cannot be read (0).
constexpr NodeTypeRow kOtherNodeType = {0, NodeAction::Mark, kErrorMark};

const NodeTypeRow& RowForType(int type) {
  for (const NodeTypeRow& row : kNodeTypes)
    if (row.type == type) return row;
  return kOtherNodeType;
}

void WriteElement(WriterContext& context, const Document& document, NodeId node) {
  const std::string tag = scene::ToAnsi(document.nodeName(node).value_or(std::string_view()));
  if (const ElementWriter writer = WriterForTag(tag)) {
    writer(context, document, node);
    return;
  }
  SceneWriter& out = context.out;
  out << "#unsupported node ";
  WriteRawValue(out, tag);
  out << "\n";
  writers::WriteUnknown(context, document, node);
}

void WriteOne(WriterContext& context, const Document& document, NodeId node) {
  const NodeTypeRow& row = RowForType(document.nodeType(node));
  switch (row.action) {
    case NodeAction::Element:
      WriteElement(context, document, node);
      break;
    case NodeAction::Text:
      writers::WriteText(context, document, node);
      break;
    case NodeAction::Mark: {
      SceneWriter& out = context.out;
      out << row.mark;
      // A value with a line break would end the comment line early.
      if (const platform::TextView value = document.nodeValue(node)) WriteRawValue(out, *value);
      out << "\n";
      break;
    }
    case NodeAction::Nothing:
      break;
  }
}

// The scene writers whose walk is running; a WalkNode from inside a writer
// only schedules its chain, and the running walk takes it up in order.
thread_local std::vector<const SceneWriter*> activeWalks;

bool IsWalking(const SceneWriter& out) {
  for (const SceneWriter* walking : activeWalks)
    if (walking == &out) return true;
  return false;
}

void Run(WriterContext& context) {
  SceneWriter& out = context.out;
  activeWalks.push_back(&out);
  std::vector<SceneWriter::Step> stack;
  const auto takeScheduled = [&] {
    std::vector<SceneWriter::Step>& scheduled = out.scheduled();
    for (auto it = scheduled.rbegin(); it != scheduled.rend(); ++it) stack.push_back(std::move(*it));
    scheduled.clear();
  };
  takeScheduled();
  while (!stack.empty()) {
    SceneWriter::Step step = std::move(stack.back());
    stack.pop_back();
    if (step.document == nullptr) {
      out.write(step.text);  // nothing is scheduled here, so this reaches the stream
      continue;
    }
    const Document& document = *step.document;
    for (NodeId node = step.node; node != kNoNode;) {
      WriteOne(context, document, node);
      const NodeId next = document.nextSibling(node);
      if (!out.scheduled().empty()) {
        // The writer's children and its closing text come before the sibling.
        if (next != kNoNode) stack.push_back(SceneWriter::Step{&document, next, {}});
        takeScheduled();
        break;
      }
      node = next;
    }
  }
  activeWalks.pop_back();
}

}  // namespace

ElementWriter WriterForTag(std::string_view tagName) {
  for (const TagRow& row : kTagTable)
    if (row.tag == tagName) return row.writer;
  return nullptr;
}

void WalkNode(WriterContext& context, const Document& document, NodeId node) {
  if (node == kNoNode) return;
  SceneWriter& out = context.out;
  out.walk(document, node);
  if (!IsWalking(out)) Run(context);
}

}  // namespace orvessa::convert
