#pragma once
// Walking UTF-8 text, for the places that must tell valid text from text
// that is not (an unpaired surrogate of a page, a cut sequence).

#include <cstddef>
#include <string_view>

namespace orvessa::platform {

// One step through UTF-8 text: the length of the sequence at `at` and
// whether it is well formed. An invalid step covers the longest prefix of a
// valid sequence (at least one byte), so each broken sequence counts once.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step NextUtf8(std::string_view text, std::size_t at);

// Well-formed UTF-8 throughout (no encoded surrogates, no overlong forms).
bool IsValidUtf8(std::string_view text);

}  // namespace orvessa::platform
