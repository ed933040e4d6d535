/*
 * Each call of the returned function asks std::getenv again and copies the value; a variable set
 * to nothing gives an empty string, not an absent one.
 */
#include "adapters/posix/environment.h"

#include <cstdlib>

namespace orvessa::platform::posix {

Environment SystemEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
}

}  // namespace orvessa::platform::posix
