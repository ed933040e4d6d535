#include "convert/walker.h"

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/tag_names.h"
#include "scene/text_values.h"
#include "writers/element_writers.h"

namespace orvessa::convert {

using platform::Document;
using platform::kNoNode;
using platform::NodeId;
using scene::SceneWriter;
using scene::WriteRawValue;
using writers::TagWriter;
using writers::WriterContext;

namespace {

// A table indexed by tag, built once from all the families' rows. Neither the
// order of the families nor that of their rows matters: no tag has two rows
// (a test holds it).
using TagWriters = std::array<const TagWriter*, model::kTagCount>;

TagWriters CollectTagWriters() {
  TagWriters byTag{};
  for (const std::span<const TagWriter> family : {writers::TableAndBlockTags(), writers::FormTags(),
                                                  writers::MediaTags(), writers::DocumentTags(),
                                                  writers::AuthorTags()})
    for (const TagWriter& row : family) byTag[static_cast<std::size_t>(row.tag)] = &row;
  return byTag;
}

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
  // Looked up as the page reports it: tag names are ASCII, which ToAnsi keeps
  // as it is, and a name that is not valid UTF-8 is no tag name either way.
  const std::string_view tag = document.nodeName(node).value_or(std::string_view());
  if (const TagWriter* row = WriterForTag(tag)) {
    writers::WriteTag(*row, context, document, node);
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
      ++context.nodesWalked;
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

const TagWriter* WriterForTag(std::string_view tagName) {
  static const TagWriters byTag = CollectTagWriters();
  const std::optional<model::Tag> tag = model::TagFromName(tagName);
  return tag ? byTag[static_cast<std::size_t>(*tag)] : nullptr;
}

void WalkNode(WriterContext& context, const Document& document, NodeId node) {
  if (node == kNoNode) return;
  SceneWriter& out = context.out;
  out.walk(document, node);
  if (!IsWalking(out)) Run(context);
}

}  // namespace orvessa::convert
