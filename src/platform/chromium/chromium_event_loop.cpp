/*
 * Runs posted tasks and browser events on the calling thread until a condition holds, the browser
 * dies or the time is up, asking the condition again after each one and taking tasks before
 * events.
 */
#include "platform/chromium/chromium_event_loop.h"

#include <algorithm>

#include "platform/chromium/chromium_browser.h"

namespace orvessa::platform::chromium {

void ChromiumEventLoop::post(std::function<void()> task) { tasks_.push_back(std::move(task)); }

bool ChromiumEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      continue;
    }
    DevToolsConnection& connection = browser_.connection();
    if (connection.hasEvents()) {
      browser_.dispatchNextEvent();
      continue;
    }
    if (!browser_.alive()) return done();
    // Rounds down to whole milliseconds: with 0.7 ms left the count is 0 and the wait ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return done();
    connection.pump(std::min(left, std::chrono::milliseconds(100)));
  }
}

}  // namespace orvessa::platform::chromium
