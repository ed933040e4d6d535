#pragma once
// The fields every element node shares: identity, placement, the OFFSET
// sub-node and children.

#include "platform/document.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// Placement flags.
enum PlacementFlags : int { kOffsetTop = 1, kOffsetLeft = 2, kOffsetHeight = 4, kOffsetWidth = 8, kAllOffsets = 15 };
enum class Identity { Without, With };

// The id and className lines of an element.
void WriteIdentity(WriterContext& context, const platform::Document& document, platform::NodeId node);
// The placement lines; returns the element's unique identifier, if any.
platform::TextView WritePlacement(WriterContext& context, const platform::Document& document,
                                  platform::NodeId node, int flags, Identity identity);
// "offsetNode OFFSET { ... }".
void WriteOffsetNode(WriterContext& context, const platform::Document& document, platform::NodeId node);
// "children [ ... ]" holding the walk of the node's child chain; nothing
// without children. Text written after it follows the children's text.
void WriteChildren(WriterContext& context, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::writers
