#pragma once
// Shared by the fuzz targets: a failed property aborts, so libFuzzer keeps
// the input as a crash; and a UTF-8 reader written apart from the one under
// test, so the two check each other.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvessa::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property failed: %s\n  got: \"", what);
  for (unsigned char c : detail) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02X", c);
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

inline void Require(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

// Length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
// Decodes the scalar value and rejects overlong forms, surrogates and values
// above U+10FFFF afterwards.
inline std::size_t WellFormedLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  char32_t value;
  if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
  else return 0;
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length]) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  if (value > 0x10FFFF) return 0;
  return length;
}

inline bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = WellFormedLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Length of the ill-formed run at `at` that one replacement stands for: the
// longest prefix of a well-formed sequence, at least one byte (the Unicode
// "maximal subpart" practice).
inline std::size_t MaximalSubpart(std::string_view text, std::size_t at) {
  for (std::size_t length = 3; length >= 2; --length) {
    if (text.size() - at < length) continue;
    // A prefix of a well-formed sequence when some completion is well formed;
    // past the second byte any continuation byte will do.
    std::string probe(text.substr(at, length));
    while (probe.size() < 4) probe += '\x80';
    for (std::size_t full = length + 1; full <= 4; ++full)
      if (WellFormedLength(probe.substr(0, full), 0) == full) return length;
  }
  return 1;
}

// The text with each ill-formed run replaced by `replacement`.
inline std::string Repaired(std::string_view text, std::string_view replacement) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = WellFormedLength(text, at)) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      out.append(replacement);
      at += MaximalSubpart(text, at);
    }
  }
  return out;
}

}  // namespace orvessa::fuzz
