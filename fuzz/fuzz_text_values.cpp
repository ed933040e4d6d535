// The writers of page text into the scene: WriteTextValue (both forms),
// ToAnsi and WriteRawValue on any bytes, checked against the rules the scene
// file's syntax needs and against a reference written apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scene/scene_stream.h"
#include "scene/scene_writer.h"
#include "scene/text_values.h"
#include "fuzz_support.h"

using orvessa::fuzz::IsWellFormedUtf8;
using orvessa::fuzz::Repaired;
using orvessa::fuzz::Require;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// What the memory stream must hold: quotes and backslashes replaced, line
// feeds as CR LF.
std::string Expected(std::string_view text, bool breaksToBlanks) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += '\'';
    else if (c == '\\') out += '/';
    else if (breaksToBlanks && (c == '\r' || c == '\n')) out += ' ';
    else if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

void RequireNoQuoteOrBackslash(const std::string& out, const char* what) {
  Require(out.find_first_of("\"\\") == std::string::npos, what, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scene = orvessa::scene;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool wellFormed = IsWellFormedUtf8(input);

  // WriteTextValue: trimmed when well formed, else untrimmed with U+FFFD.
  std::string viewOut;
  {
    scene::SceneStream stream;
    scene::SceneWriter out(stream);
    scene::WriteTextValue(out, orvessa::platform::TextView(input));
    viewOut = stream.text();
  }
  RequireNoQuoteOrBackslash(viewOut, "text value holds no quote or backslash");
  Require(IsWellFormedUtf8(viewOut), "text value is valid UTF-8", viewOut);
  const std::string valueText = wellFormed ? std::string(Trimmed(input)) : Repaired(input, "\xEF\xBF\xBD");
  Require(viewOut == Expected(valueText, false), "text value as the reference writes it", viewOut);

  // The holder form writes the same and keeps the trimmed text.
  {
    std::optional<std::string> holder{std::string(input)};
    scene::SceneStream stream;
    scene::SceneWriter out(stream);
    scene::WriteTextValue(out, holder);
    Require(stream.text() == viewOut, "holder form writes what the view form writes", stream.text());
    Require(holder.has_value() && *holder == (wellFormed ? Trimmed(input) : input),
            "holder keeps the trimmed text of a valid text only", holder.value_or(""));
  }

  // ToAnsi: valid text unchanged; each ill-formed run one '?'.
  const std::string ansi = scene::ToAnsi(input);
  Require(IsWellFormedUtf8(ansi), "ToAnsi gives valid UTF-8", ansi);
  Require(ansi == (wellFormed ? std::string(input) : Repaired(input, "?")), "ToAnsi as the reference", ansi);

  // WriteRawValue: nothing may end the string or the comment line early.
  {
    scene::SceneStream stream;
    scene::SceneWriter out(stream);
    scene::WriteRawValue(out, input);
    const std::string& raw = stream.text();
    RequireNoQuoteOrBackslash(raw, "raw value holds no quote or backslash");
    Require(raw.find_first_of("\r\n") == std::string::npos, "raw value holds no line break", raw);
    Require(IsWellFormedUtf8(raw), "raw value is valid UTF-8", raw);
    Require(raw == Expected(ansi, true), "raw value as the reference writes it", raw);
  }
  return 0;
}
