#include "adapters/chromium/protocol/protocol_json.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/utf8.h"

namespace orvessa::platform::chromium {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const Utf8Step step = NextUtf8(text, at);
  return step.valid ? step.length : 0;
}

}  // namespace

std::string sanitizeProtocolJson(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  // raw[kept, i) is unchanged text not yet copied: copied in runs, since
  // nearly all of a message is.
  std::size_t kept = 0, i = 0;
  auto replace = [&](std::size_t length, std::string_view replacement) {
    out.append(raw.substr(kept, i - kept));
    out.append(replacement);
    i += length;
    kept = i;
  };
  while (i < raw.size()) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80 && c != '\\') {
      ++i;
    } else if (c == '\\') {
      int unit = escapedUnit(raw, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        int next = escapedUnit(raw, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) i += 12;
        else replace(6, kReplacementEscape);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        replace(6, kReplacementEscape);
      } else {
        // Any other escape, "\\" included, is passed whole so that an
        // escaped backslash never starts a new escape; a byte beyond ASCII
        // after the backslash is no escape and is looked at on its own.
        const bool asciiNext = i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) < 0x80;
        i += unit >= 0 ? 6 : asciiNext ? 2 : 1;
      }
    } else if (std::size_t length = utf8Length(raw, i)) {
      i += length;
    } else {
      replace(1, kReplacementUtf8);
    }
  }
  out.append(raw.substr(kept));
  return out;
}

std::int32_t ClampToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  value = std::trunc(value);
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

nlohmann::json parseProtocolMessage(std::string_view raw) {
  std::string clean = sanitizeProtocolJson(raw);
  return nlohmann::json::parse(clean, nullptr, /*allow_exceptions=*/false);
}

std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  int bits = 0, value = 0;
  for (char c : text) {
    if (c == '=') break;
    const int digit = table[static_cast<unsigned char>(c)];
    if (digit < 0) return std::nullopt;
    value = ((value << 6) | digit) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace orvessa::platform::chromium
