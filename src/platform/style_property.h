/*
 * Expands one list of property names three times, into an enum, a count and a table of name texts.
 * As all three come from the same list in the same order, an enumerator's value is also its index
 * in the table, which is what styleName relies on.
 */
#pragma once
// The computed-style properties the converter reads, named as the legacy
// engine named them. The page engine adapter translates its own computed
// style into these names and value forms.

#include <array>
#include <cstddef>
#include <string_view>

namespace orvessa::platform {

// Add or remove a property here only; the enum, count and table follow. Each line but the last
// needs its trailing backslash, and a new entry in the middle shifts the values of those after it.
#define ORVESSA_STYLE_PROPERTIES(X)                                                   \
  X(accelerator) X(backgroundAttachment) X(backgroundColor) X(backgroundImage)         \
  X(backgroundPositionX) X(backgroundPositionY) X(backgroundRepeat) X(behavior)        \
  X(blockDirection) X(borderBottomColor) X(borderBottomStyle) X(borderBottomWidth)     \
  X(borderCollapse) X(borderColor) X(borderLeftColor) X(borderLeftStyle)               \
  X(borderLeftWidth) X(borderRightColor) X(borderRightStyle) X(borderRightWidth)       \
  X(borderStyle) X(borderTopColor) X(borderTopStyle) X(borderTopWidth) X(borderWidth)  \
  X(bottom) X(clear) X(clipBottom) X(clipLeft) X(clipRight) X(clipTop) X(color)        \
  X(cursor) X(direction) X(display) X(fontFamily) X(fontSize) X(fontStyle)             \
  X(fontVariant) X(fontWeight) X(height) X(imeMode) X(layoutGridChar)                  \
  X(layoutGridLine) X(layoutGridMode) X(layoutGridType) X(left) X(letterSpacing)       \
  X(lineBreak) X(lineHeight) X(listStyleImage) X(listStylePosition) X(listStyleType)   \
  X(margin) X(marginBottom) X(marginLeft) X(marginRight) X(marginTop) X(overflow)      \
  X(overflowX) X(overflowY) X(padding) X(paddingBottom) X(paddingLeft)                 \
  X(paddingRight) X(paddingTop) X(pageBreakAfter) X(pageBreakBefore) X(position)       \
  X(right) X(rubyAlign) X(rubyOverhang) X(rubyPosition) X(styleFloat) X(tableLayout)   \
  X(textAlign) X(textAutospace) X(textDecoration) X(textIndent) X(textJustify)         \
  X(textTransform) X(top) X(unicodeBidi) X(verticalAlign) X(visibility) X(width)       \
  X(wordBreak) X(zIndex)

// Values run from 0 in list order: accelerator is 0, backgroundAttachment 1. The unsigned char
// base leaves room for 256 entries.
enum class StyleProperty : unsigned char {
#define ORVESSA_STYLE_ENUM(name) name,
  ORVESSA_STYLE_PROPERTIES(ORVESSA_STYLE_ENUM)
#undef ORVESSA_STYLE_ENUM
};

// Each entry adds "+1" to the leading 0, so a list of three would give 0 +1 +1 +1 = 3.
inline constexpr std::size_t kStylePropertyCount = 0
#define ORVESSA_STYLE_COUNT(name) +1
    ORVESSA_STYLE_PROPERTIES(ORVESSA_STYLE_COUNT)
#undef ORVESSA_STYLE_COUNT
    ;

// The # operator turns each entry into its own spelling as a string, so the texts match the
// enumerators letter for letter.
inline constexpr std::array<std::string_view, kStylePropertyCount> kStylePropertyNames = {
#define ORVESSA_STYLE_NAME(name) #name,
    ORVESSA_STYLE_PROPERTIES(ORVESSA_STYLE_NAME)
#undef ORVESSA_STYLE_NAME
};

// Indexes without a range check, so p must be one of the enumerators; backgroundColor, value 2,
// gives "backgroundColor".
constexpr std::string_view styleName(StyleProperty p) { return kStylePropertyNames[static_cast<std::size_t>(p)]; }

}  // namespace orvessa::platform
