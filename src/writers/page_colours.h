#pragma once
// The five page colours: where the page gives them and where the scene
// writes them. One row per colour, in the order the ThisDocument node writes
// them.

#include <optional>
#include <string>
#include <string_view>

#include "model/style_property.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

struct PageColour {
  std::string_view documentField;   // the ThisDocument field
  std::string_view bodyAttribute;   // the body property that sets it
  std::optional<model::StyleProperty> bodyStyle;  // the body's computed style, which wins in ThisDocument
  std::string_view bodyLine;        // the BODY node's line
  std::string WriterContext::*colour;
};

inline constexpr PageColour kPageColours[] = {
    {"bgColor", "bgColor", model::StyleProperty::backgroundColor, "backgroundColor ", &WriterContext::bgColor},
    {"fgColor", "text", model::StyleProperty::color, "#textCol ", &WriterContext::fgColor},
    {"linkColor", "link", std::nullopt, "#linkCol ", &WriterContext::linkColor},
    {"alinkColor", "aLink", std::nullopt, "#alinkCol ", &WriterContext::alinkColor},
    {"vlinkColor", "vLink", std::nullopt, "#vlinkCol ", &WriterContext::vlinkColor},
};

}  // namespace orvessa::writers
