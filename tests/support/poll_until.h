#pragma once
// Waiting for what another thread or process does: the condition is checked
// again every little while until it holds or the time is up.

#include <chrono>
#include <thread>

namespace orvessa::testing {

// Whether `condition` held within `timeout`, checked every `interval`.
template <class Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace orvessa::testing
