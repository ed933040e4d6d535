#pragma once
// Reading the DevTools protocol's JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvessa::platform::chromium {

// The text made acceptable to a strict JSON parser without changing valid
// text: an escaped UTF-16 surrogate that is not part of a pair ("\ud800"
// alone, as a page's broken text comes out of the browser) becomes "\ufffd",
// and a byte that does not belong to a well-formed UTF-8 sequence becomes the
// UTF-8 form of U+FFFD.
std::string sanitizeProtocolJson(std::string_view raw);

// Parses one protocol message after sanitizing it; a discarded value when the
// text is still not JSON. Never recurses per nesting level beyond what the
// parser itself does (protocol answers are shallow).
nlohmann::json parseProtocolMessage(std::string_view raw);

// A number of the protocol's (a JavaScript number) as a 32-bit integer:
// truncated, clamped to the range, 0 when not finite.
std::int32_t ClampToInt32(double value);

// The bytes of a base64 text as the protocol sends binary data (screenshots);
// none when a character is not of the alphabet.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text);

}  // namespace orvessa::platform::chromium
