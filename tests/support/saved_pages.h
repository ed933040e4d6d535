#pragma once
// Where the saved real-world pages are: ORVESSA_PAGES in the environment, the
// folder the build names, or the team's shared copy; empty when none is on
// this machine (the tests that need them are then skipped).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvessa::testing {

inline std::string RealPagesFolder() {
  const char* candidates[] = {std::getenv("ORVESSA_PAGES"), ORVESSA_PAGES, "/work/shared/pages"};
  for (const char* candidate : candidates)
    if (candidate && *candidate && std::filesystem::is_directory(candidate)) return candidate;
  return {};
}

}  // namespace orvessa::testing
