/*
 * Runs posted tasks one after another inside the caller's own call to runUntil or runPending; a
 * task posted by a running task joins the end of the queue.
 */
#include "adapters/headless/queue_event_loop.h"

#include <utility>

namespace orvessa::platform::headless {

void QueueEventLoop::post(std::function<void()> task) { tasks_.push_back(std::move(task)); }

bool QueueEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The time is looked at between tasks, so a long task can overrun the deadline.
    if (tasks_.empty() || std::chrono::steady_clock::now() >= deadline) return false;
    // Taken off the queue before it runs, since the task may itself change the queue.
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
  return true;
}

std::size_t QueueEventLoop::runPending() {
  std::size_t count = 0;
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    ++count;
  }
  return count;
}

}  // namespace orvessa::platform::headless
