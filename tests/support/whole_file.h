#pragma once
// The whole of a file as the tests read it back; empty when it cannot be read.

#include <fstream>
#include <sstream>
#include <string>

namespace orvessa::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line of a scene's Script that sends one OnEvent (the texts hold no quotes),
// written inside the Script's url string.
inline std::string SendsOnEvent(const std::string& command, const std::string& argument) {
  return "Browser.loadURL(new MFString(\\\"OnEvent('" + command + "','" + argument + "')\\\"), new MFString());\n";
}

}  // namespace orvessa::testing
