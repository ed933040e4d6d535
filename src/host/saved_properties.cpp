/*
 * Reads and writes the control's saved properties as lines of text, and converts extents between
 * HIMETRIC units and pixels. Parsing cuts the text line by line, trims each part and stops at the
 * first bad line; formatting produces lines the parser accepts. The functions share no state.
 */
#include "host/saved_properties.h"

#include <charconv>

namespace orvessa::host {

namespace {

std::string_view Trimmed(std::string_view text) {
  // The carriage return is included so that files with CRLF line ends parse: the split at "\n"
  // leaves it on the line.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One inch is 25.4 mm, or 2540 units of 0.01 mm.
constexpr double kHimetricPerInch = 2540.0;
constexpr double kPixelsPerInch = 96.0;

}  // namespace

// On an error the properties read before the bad line are still in the result, so callers must
// look at the error first.
SavedPropertiesParse ParseSavedProperties(std::string_view text) {
  SavedPropertiesParse parse;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A last line without a line end leaves nothing over, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      parse.error = "line " + std::to_string(number) + ": " + why;
      return parse;
    };
    // Only the first "=" divides the line, so an address may hold more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no \"NAME = VALUE\"");
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (SameName(name, "SRC")) {
      // An empty SRC counts as given too, since the optional then holds an empty text.
      if (parse.properties.SRC) return fail("SRC is given twice");
      parse.properties.SRC = std::string(value);
      continue;
    }
    // Points at the field to fill, so both extents share the checks below; null marks an unknown
    // name.
    std::optional<std::uint32_t>* extent = SameName(name, "_cx")   ? &parse.properties.cx
                                           : SameName(name, "_cy") ? &parse.properties.cy
                                                                   : nullptr;
    if (!extent) return fail("unknown property \"" + std::string(name) + "\" (the names are _cx, _cy and SRC)");
    if (*extent) return fail(std::string(name) + " is given twice");
    std::uint32_t parsed = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The number must use up the whole value: "12x" stops early, "-1" has no digits to start with
    // for an unsigned type, and 4294967296 is out of range.
    if (value.empty() || error != std::errc() || stop != value.data() + value.size())
      return fail(std::string(name) + " must be a whole number from 0 to 4294967295, not \"" + std::string(value) + "\"");
    *extent = parsed;
  }
  return parse;
}

std::optional<std::string> FormatSavedProperties(const SavedProperties& properties) {
  std::string text;
  if (properties.cx) text += "_cx = " + std::to_string(*properties.cx) + "\n";
  if (properties.cy) text += "_cy = " + std::to_string(*properties.cy) + "\n";
  if (properties.SRC) {
    if (properties.SRC->find_first_of("\r\n") != std::string::npos) return std::nullopt;
    text += "SRC = " + *properties.SRC + "\n";
  }
  return text;
}

// The product is formed in double, so it cannot wrap at 32 bits. 27093 units give 1023.99, and
// adding 0.5 before the cut makes that 1024.
int HimetricToPixels(std::uint32_t himetric) {
  return static_cast<int>(himetric * kPixelsPerInch / kHimetricPerInch + 0.5);
}

// Zero and negative sizes give 0, as converting a negative double to an unsigned type is
// undefined. 1024 pixels give 27093.
std::uint32_t PixelsToHimetric(int pixels) {
  return pixels <= 0 ? 0 : static_cast<std::uint32_t>(pixels * kHimetricPerInch / kPixelsPerInch + 0.5);
}

}  // namespace orvessa::host
