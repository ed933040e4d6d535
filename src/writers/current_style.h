#pragma once
// The CURRENTSTYLE node: an element's computed style.

#include "platform/document.h"

namespace orvessa::convert {
class PageConverter;
}

namespace orvessa::writers {

// Writes "currentStyle CURRENTSTYLE { ... }" for the element; nothing when
// it has no computed style.
void WriteCurrentStyle(convert::PageConverter& converter, const platform::Document& document,
                       platform::NodeId node);

}  // namespace orvessa::writers
