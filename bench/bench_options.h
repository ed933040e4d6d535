#pragma once
// The benchmarks' command lines: "--name value" pairs, --help, and one
// message for an option without its value or unknown.

#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace orvessa::bench {

// Hands each pair to `take`, which is false for an option it does not know.
// An exit status when the run ends here (0 after --help, 2 for a bad
// option, the usage printed), none to go on.
inline std::optional<int> ReadOptions(
    int argc, char** argv, const char* program, const char* usage,
    const std::function<bool(const std::string& option, const std::string& value)>& take) {
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << usage;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << program << ": " << option << " needs a value\n" << usage;
      return 2;
    }
    if (!take(option, argv[i + 1])) {
      std::cerr << program << ": unknown option " << option << "\n" << usage;
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace orvessa::bench
