#pragma once
// The control's saved properties as a text file, one "NAME = VALUE" a line:
//
//   # the control's extent in HIMETRIC units (0.01 mm), and its address
//   _cx = 27093
//   _cy = 20320
//   SRC = http://example.com/
//
// Names are "_cx", "_cy" (32-bit unsigned) and "SRC" (the rest of the line,
// without the spaces around it), matched without regard to case; blank
// lines and lines starting with "#" are skipped. Any may be left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvessa::host {

struct SavedProperties {
  std::optional<std::uint32_t> cx;  // HIMETRIC
  std::optional<std::uint32_t> cy;
  std::optional<std::string> SRC;
  friend bool operator==(const SavedProperties&, const SavedProperties&) = default;
};

struct SavedPropertiesParse {
  SavedProperties properties;
  std::string error;  // empty when the text was read; else the line and why
};
SavedPropertiesParse ParseSavedProperties(std::string_view text);

// The text of the properties, in the order above; none when SRC holds a
// line end, which the format cannot keep.
std::optional<std::string> FormatSavedProperties(const SavedProperties& properties);

// HIMETRIC units and pixels at 96 pixels an inch, rounded.
int HimetricToPixels(std::uint32_t himetric);
std::uint32_t PixelsToHimetric(int pixels);

}  // namespace orvessa::host
