#pragma once
// What a Result holds, or null: for tests that hold open files and locks as
// the pointers they are.

#include <memory>

#include "platform/status.h"

namespace orvessa::testing {

template <class T>
std::unique_ptr<T> Opened(platform::Result<std::unique_ptr<T>> result) {
  return result ? std::move(*result) : nullptr;
}

}  // namespace orvessa::testing
