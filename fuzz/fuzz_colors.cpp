// ColorTriple on any bytes: a page's colour attribute or computed style.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "writers/colors.h"

using orvessa::fuzz::Require;

namespace {

constexpr std::string_view kGrey = "0.501961 0.501961 0.501961";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The components a hexadecimal colour must give, or false when it is none.
bool HexComponents(std::string_view text, int (&rgb)[3]) {
  // The empty test comes first because text[0] would be out of range.
  if (text.empty() || text[0] != '#' || (text.size() != 4 && text.size() != 7)) return false;
  const bool shortForm = text.size() == 4;
  for (int i = 0; i < 3; ++i) {
    // The short form reads one digit as both halves: in "#abc" the a gives 16 * 10 + 10 = 170. In
    // the long form, component 1 takes characters 3 and 4.
    const int high = Hex(text[shortForm ? 1 + i : 1 + 2 * i]);
    const int low = Hex(text[shortForm ? 1 + i : 2 + 2 * i]);
    if (high < 0 || low < 0) return false;
    rgb[i] = 16 * high + low;
  }
  return true;
}

// Walks the triple with one cursor, at, so that each character is accounted for, then compares the
// values with what the input calls for.
void Check(std::string_view input, const std::string& triple) {
  Require(triple.size() <= 32, "triple fits a 32-character colour field", triple);
  double values[3];
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      Require(at < triple.size() && triple[at] == ' ', "components separated by one blank", triple);
      ++at;
    }
    const std::size_t end = triple.find(' ', at);
    // Without a further blank the token runs to the end of the text. A fourth component would
    // leave the cursor on its blank and fail the check after the loop.
    const std::string_view token = std::string_view(triple).substr(at, end == std::string::npos ? end : end - at);
    Require(!token.empty(), "component not empty", triple);
    for (char c : token)
      Require((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '-', "component is a plain number", triple);
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), values[i]);
    // Parsing must use up the whole token, or "0.5-1" would pass as 0.5.
    Require(parsed.ec == std::errc() && parsed.ptr == token.data() + token.size(), "component parses", triple);
    Require(values[i] >= 0.0 && values[i] <= 1.0, "component within 0 and 1", triple);
    at += token.size();
  }
  Require(at == triple.size(), "nothing after the third component", triple);

  int rgb[3];
  // The tolerance allows for decimal rounding, yet neighbouring byte values lie about 0.0039
  // apart, so a component off by one fails.
  if (HexComponents(input, rgb)) {
    for (int i = 0; i < 3; ++i)
      Require(std::fabs(values[i] - rgb[i] / 255.0) < 1e-5, "hexadecimal colour read digit by digit", triple);
  } else if (input.empty() || input[0] == '#' || input.size() > 31 ||
             input.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) {
    // No keyword holds anything but lower-case letters.
    Require(triple == kGrey, "unrecognised colour gives the neutral grey", triple);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input, orvessa::writers::ColorTriple(input));
  // Empty input also stands in for an absent colour, which must give the same grey.
  if (size == 0) Check(input, orvessa::writers::ColorTriple(std::nullopt));
  return 0;
}
