/*
 * Turns page text into text that can stand inside a quoted scene string. Both WriteTextValue forms
 * check the UTF-8 first: valid text is trimmed, other text is repaired, and both then go through
 * the same quote replacement. WriteRawValue takes a separate path through ToAnsi, without
 * trimming, and also blanks line breaks.
 */
#include "scene/text_values.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

namespace orvessa::scene {

using platform::TextView;

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

using platform::IsValidUtf8;
using platform::NextUtf8;
using platform::Utf8Step;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Writes the text with '"' as '\'' and '\\' as '/', in runs between them.
void WriteReplacingQuotes(SceneWriter& out, std::string_view text) {
  // Gives text.size() when nothing is found, so both searches meet at that value once the text is
  // used up.
  const auto next = [&](char c, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* found = std::memchr(text.data() + from, c, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
  };
  std::size_t start = 0;
  std::size_t quote = next('"', 0), backslash = next('\\', 0);
  // For a"b\c the positions are 1 and 3: this writes a, ', b and /, and the tail c follows after
  // the loop. Only the character just replaced is searched for again.
  while (quote != backslash) {  // equal only at the end
    const std::size_t at = std::min(quote, backslash);
    out.write(text.substr(start, at - start));
    out.write(at == quote ? "'" : "/");
    start = at + 1;
    if (at == quote) quote = next('"', start);
    else backslash = next('\\', start);
  }
  out.write(text.substr(start));
}

std::string WithReplacementCharacters(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    if (step.valid) repaired.append(text.substr(at, step.length));
    else repaired.append(kReplacementCharacter);
    // An invalid sequence is skipped as a whole, so it yields one replacement character however
    // many bytes it spans.
    at += step.length;
  }
  return repaired;
}

// Writes the value and tells whether it was trimmed (valid text only).
std::string_view WriteTextValueReturningTrimmed(SceneWriter& out, std::string_view text, bool& trims) {
  if (IsValidUtf8(text)) {
    const std::string_view trimmed = Trimmed(text);
    trims = trimmed.size() != text.size();
    WriteReplacingQuotes(out, trimmed);
    return trimmed;
  }
  // Repaired text is never reported as trimmed, so the holder form leaves its string as it was.
  trims = false;
  WriteReplacingQuotes(out, WithReplacementCharacters(text));
  return text;
}

}  // namespace

void WriteTextValue(SceneWriter& out, TextView text) {
  if (!text) return;
  bool trims = false;
  WriteTextValueReturningTrimmed(out, *text, trims);
}

void WriteTextValue(SceneWriter& out, std::optional<std::string>& text) {
  if (!text) return;
  bool trims = false;
  const std::string_view written = WriteTextValueReturningTrimmed(out, *text, trims);
  // The written view points into the string held by text, so a new string is built before the old
  // one is replaced.
  if (trims) text = std::string(written);
}

std::string ToAnsi(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string converted;
  converted.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    if (step.valid) converted.append(text.substr(at, step.length));
    else converted += '?';
    at += step.length;
  }
  return converted;
}

void WriteRawValue(SceneWriter& out, std::string_view text) {
  std::string value = ToAnsi(text);
  // Changing single bytes is enough: in UTF-8 these ASCII values never occur inside a longer
  // sequence. CR LF becomes two blanks.
  for (char& c : value) {
    if (c == '"') c = '\'';
    else if (c == '\\') c = '/';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  out.write(value);
}

}  // namespace orvessa::scene
