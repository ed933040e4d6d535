#pragma once
// Walks a node and all its following siblings, writing each through the
// writer of its node type and tag.

#include <string_view>

#include "platform/document.h"
#include "writers/element_node.h"
#include "writers/writer_context.h"

namespace orvessa::convert {

// The row of a tag name (exact, case-sensitive) among the writer families'
// rows; null for a tag without a row, which the walker writes as
// "#unsupported node" and UNKNOWN. Write a row with writers::WriteTag.
const writers::TagWriter* WriterForTag(std::string_view tagName);

// Writes `node` and every node that follows it as a sibling, depth first.
// Runs from an explicit stack: neither long chains nor deep nesting deepen
// the call stack.
void WalkNode(writers::WriterContext& context, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::convert
