#pragma once
// The process environment, behind a function so tests can give their own.

#include <functional>
#include <optional>
#include <string>

namespace orvessa::platform::posix {

// The value of a variable; absent when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the real process environment.
Environment SystemEnvironment();

}  // namespace orvessa::platform::posix
