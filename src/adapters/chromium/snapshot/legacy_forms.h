#pragma once
// What the legacy engine reported and how it comes out of Chromium: the
// per-tag element properties, the element interfaces, and the computed-style
// properties with their value forms. One table each; the snapshot code loops
// over them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/document.h"
#include "model/style_property.h"
#include "model/tag_names.h"

namespace orvessa::platform::chromium {

// The model's tables, as the snapshot code names them.
using model::kStylePropertyCount;
using model::kStyleTable;
using model::StyleProperty;
using model::StyleRow;
using model::StyleRule;
using model::Tag;
using model::TagFromName;
using model::TagName;
using model::TagSet;

// Where an element property comes from: an attribute's text from the snapshot,
// everything else from the page walk script.
enum class PropertySource : std::uint8_t {
  Attribute,        // the attribute's text; absent when the attribute is not set
  Property,         // the DOM property as it is (string, number or boolean); absent when missing
  Url,              // the DOM property (a resolved address) when the attribute is set
  AttributeNumber,  // the attribute as an integer when it is one, else its text
  Flag,             // the DOM boolean, or whether the attribute is set when there is none
  InnerText,        // innerText
  TextContent,      // textContent
  BaseUrl,          // the document's base address
  ScrollSize,       // the page's scroll size (the scrolling element's)
};

struct TagProperty {
  TagSet tags;            // the tags that have it; TagSet::everyElement(): every element
  std::string_view name;  // the legacy property name
  PropertySource source;
  std::string_view from;  // attribute or DOM property name
};

const std::vector<TagProperty>& tagProperties();
// The distinct legacy names of tagProperties(), indexed by the ids the
// script reports.
const std::vector<std::string_view>& propertyNames();
// The id of a name of tagProperties() in propertyNames().
std::uint16_t propertyId(std::string_view name);

// An element interface offered by instances of a DOM class, or by tag name
// when Chromium has no class for it.
struct InterfaceSource {
  ElementInterface iface;
  std::string_view constructorName;  // e.g. "HTMLTableCellElement"; empty: by tags
  TagSet tags;                       // the tags that offer it when constructorName is empty
};
const std::vector<InterfaceSource>& interfaceSources();

// --- computed styles ---

// The CSS properties read from the browser, in the order the snapshot and
// the script report them.
const std::vector<std::string_view>& cssProperties();

// Legacy style values of one element, computed from its CSS values (indexed
// as cssProperties()). Each legacy value is absent, a text, or (z-index) an
// integer.
struct LegacyStyleValue {
  enum class Kind : std::uint8_t { Empty, Text, Integer } kind = Kind::Empty;
  std::string text;
  std::int32_t number = 0;
};
std::array<LegacyStyleValue, kStylePropertyCount> legacyStyle(const std::vector<std::string_view>& css);

// "#rrggbb" for rgb()/rgba() with alpha 1 (any non-zero alpha), "transparent"
// for alpha 0; other texts unchanged.
std::string legacyColor(std::string_view css);

}  // namespace orvessa::platform::chromium
