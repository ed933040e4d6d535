/*
 * Validates UTF-8 by skipping runs of ASCII in bulk and passing each other lead byte to the strict
 * single-step decoder, until the text ends or a sequence is broken.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvessa::platform {

namespace {

// Page text is mostly ASCII: eight bytes at a time until a byte beyond it.
std::size_t AsciiPrefix(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    // Copying allows any alignment; byte order is irrelevant because the mask is the same in every
    // byte.
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & kHighBits) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

// The caller must keep `at` below text.size(), as the lead byte is read unchecked.
Utf8Step NextUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80..9F would be an overlong form of a code point below U+0800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 90 would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {i, false};
    const unsigned char c = byte(at + i);
    const bool inRange = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    // The offending byte is left for the next step: E2 41 gives length 1, then 41 reads as "A".
    if (!inRange) return {i, false};
  }
  return {length, true};
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = AsciiPrefix(text, 0); at < text.size(); at = AsciiPrefix(text, at)) {
    const Utf8Step step = NextUtf8(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

}  // namespace orvessa::platform
