/*
 * Copies scene text character by character, either making it fit inside a quoted string or storing
 * its line ends as CR LF.
 */
#include "scene/scene_text.h"

namespace orvessa::scene {

std::string InSceneString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string QuotedSceneString(std::string_view text) { return "\"" + InSceneString(text) + "\""; }

void AppendWithStoredLineEnds(std::string& out, std::string_view text) {
  // Guesses one line feed per 32 bytes; more may only cost a reallocation.
  out.reserve(out.size() + text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

}  // namespace orvessa::scene
