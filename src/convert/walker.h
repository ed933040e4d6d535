#pragma once
// Walks a node and all its following siblings, writing each through the
// writer of its node type and tag.

#include <string_view>

#include "platform/document.h"

namespace orvessa::convert {

class PageConverter;

// An element writer: writes one node for the element (and schedules the walk
// of its children through WriteChildren).
using ElementWriter = void (*)(PageConverter& converter, const platform::Document& document,
                               platform::NodeId node);

// The writer of a tag name (exact, case-sensitive); null for a tag without
// a row, which the walker writes as "#unsupported node" and UNKNOWN.
ElementWriter WriterForTag(std::string_view tagName);

// Writes `node` and every node that follows it as a sibling, depth first.
// Runs from an explicit stack: neither long chains nor deep nesting deepen
// the call stack.
void WalkNode(PageConverter& converter, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::convert
