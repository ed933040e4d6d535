/*
 * Scans the text once with a stack of the closers still due and returns at the first problem.
 * Braces and brackets in strings and comments are skipped and do not count.
 */
#include "scene/vrml_text_check.h"

#include <vector>

namespace orvessa::scene {

std::optional<std::string> VrmlTextProblem(std::string_view text) {
  std::vector<char> open;  // the closing character each open brace or bracket wants
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    switch (c) {
      case '#':
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        break;
      case '"':
        for (++at; at < text.size() && text[at] != '"'; ++at)
          if (text[at] == '\\') ++at;
        // A backslash as the last character moves the index past the size, hence >= and not ==.
        if (at >= text.size()) return "a string is not closed";
        break;
      case '{': open.push_back('}'); break;
      case '[': open.push_back(']'); break;
      case '}':
      case ']':
        if (open.empty()) return std::string("\"") + c + "\" closes nothing";
        // For "{ [ }" the stack top is ']', so '}' is reported where "]" was due.
        if (open.back() != c) return std::string("\"") + c + "\" where \"" + open.back() + "\" was due";
        open.pop_back();
        break;
      case '\0': return "it holds a NUL byte";
      default: break;
    }
  }
  if (!open.empty()) return std::to_string(open.size()) + " \"{\" or \"[\" not closed";
  return std::nullopt;
}

}  // namespace orvessa::scene
