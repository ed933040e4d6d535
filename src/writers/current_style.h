#pragma once
// The CURRENTSTYLE node: an element's computed style.

#include "platform/document.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// Writes "currentStyle CURRENTSTYLE { ... }" for the element; nothing when
// it has no computed style.
void WriteCurrentStyle(WriterContext& context, const platform::Document& document,
                       platform::NodeId node);

}  // namespace orvessa::writers
