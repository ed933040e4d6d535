#pragma once
// What a Result holds, or null: for tests that hold open files and locks as
// the pointers they are.

#include <memory>
#include <string>

#include "platform/status.h"

namespace orvessa::testing {

template <class T>
std::unique_ptr<T> Opened(platform::Result<std::unique_ptr<T>> result) {
  return result ? std::move(*result) : nullptr;
}

}  // namespace orvessa::testing

namespace orvessa::testing {

// The same, keeping the reason of a failure in `why`.
template <class T>
std::unique_ptr<T> Opened(platform::Result<std::unique_ptr<T>> result, std::string& why) {
  if (result) return std::move(*result);
  why = result.reason();
  return nullptr;
}

}  // namespace orvessa::testing
