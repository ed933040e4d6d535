/*
 * Checks a scene by writing it to a temporary file, running an external reader on it through the
 * shell and filtering what that prints on standard error. The text first passes through a small
 * scanner that renames one reserved word. The exit status is looked at after the messages, so a
 * failure without an error line is still reported. Both temporary files are removed once the
 * status and messages have been read.
 */
#include "support/vrml_reader_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvessa::support {

namespace {

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

// Decides where a name ends: METADATA and META-1 are names of their own and stay as they are.
bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The reader takes META as the X3D header keyword even in a VRML 2.0 file,
// while our scenes use it as a node name: rename it outside strings and
// comments so the rest of the file is still checked.
std::string WithoutReservedNames(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 64);
  bool inString = false, inComment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inComment) {
      if (c == '\n' || c == '\r') inComment = false;
    } else if (inString) {
      // An escaped character is copied together with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < text.size()) {
        out += c;
        out += text[++i];
        continue;
      }
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '#') {
      inComment = true;
    } else if (c == 'M' && text.compare(i, 4, "META") == 0 && (i == 0 || !IsNameCharacter(text[i - 1])) &&
               (i + 4 >= text.size() || !IsNameCharacter(text[i + 4]))) {
      out += "META_";
      // Three here and one from the loop step over the four letters: "DEF META Group" becomes "DEF
      // META_ Group".
      i += 3;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> VrmlReaderErrors(const std::string& sceneText) {
  std::string scenePath = TempFolder() + "/orvessa-scene-XXXXXX.wrl";
  // The 4 is the length of ".wrl", which mkstemps keeps while it replaces the X's in place.
  const int descriptor = mkstemps(scenePath.data(), 4);
  if (descriptor < 0) return {"cannot create a temporary scene file"};
  close(descriptor);
  const std::string errorPath = scenePath + ".err";
  {
    std::ofstream scene(scenePath, std::ios::binary);
    scene << WithoutReservedNames(sceneText);
  }
  // Paths come from mkstemps: letters, digits and '-' only.
  const std::string command =
      "tovrmlx3d '" + scenePath + "' --encoding classic > /dev/null 2> '" + errorPath + "'";
  const int status = std::system(command.c_str());

  std::vector<std::string> errors;
  std::ifstream messages(errorPath);
  for (std::string line; std::getline(messages, line);) {
    if (line.find("Error") == std::string::npos && line.find("error") == std::string::npos) continue;
    if (line.find("Cannot load external prototype") != std::string::npos) continue;
    errors.push_back(line);
  }
  // 127 is the shell's status for a command it cannot find.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
    errors.push_back("tovrmlx3d could not be run");
  else if (WEXITSTATUS(status) != 0 && errors.empty())
    errors.push_back("tovrmlx3d ended with status " + std::to_string(WEXITSTATUS(status)));
  std::remove(scenePath.c_str());
  std::remove(errorPath.c_str());
  return errors;
}

}  // namespace orvessa::support
