#pragma once
// The rules for text taken from the page on its way into the scene file:
// that it is valid UTF-8, and how quotes, backslashes and line breaks are
// kept from ending a string or a comment line early.

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"
#include "scene/scene_writer.h"

namespace orvessa::scene {

// Writes one text taken from the page: valid UTF-8 is trimmed of white space
// at both ends; text that is not valid UTF-8 is written untrimmed with each
// invalid sequence replaced by U+FFFD. In both, '"' becomes '\'' and '\\'
// becomes '/'. Nothing for an absent text. The caller writes the quotes.
void WriteTextValue(SceneWriter& out, platform::TextView text);
// The holder form: also replaces `text` by its trimmed form when it trims.
void WriteTextValue(SceneWriter& out, std::optional<std::string>& text);

// The text as valid UTF-8: invalid sequences become '?'. Used where a value
// is written without WriteTextValue.
std::string ToAnsi(std::string_view text);

// Writes page text that goes into the scene without WriteTextValue, inside
// quotes or on a comment line: as ToAnsi gives it, with '"' written as '\'',
// '\\' as '/' and each CR or LF as a blank, so that no value can end its
// string or its comment line early.
void WriteRawValue(SceneWriter& out, std::string_view text);

// White space as the C locale classifies it.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace orvessa::scene
