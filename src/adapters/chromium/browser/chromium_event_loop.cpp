/*
 * Runs posted tasks and browser events on the caller's thread until a condition holds. A turn
 * takes one step, by preference a posted task, then a buffered protocol event, then a wait on the
 * pipe, and returns to the top so that done() and the stop are tested between handlers.
 */
#include "adapters/chromium/browser/chromium_event_loop.h"

#include <poll.h>

#include <algorithm>

#include "adapters/chromium/browser/chromium_browser.h"

namespace orvessa::platform::chromium {

void ChromiumEventLoop::post(std::function<void()> task) { tasks_.push_back(std::move(task)); }

bool ChromiumEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout;
  const LaunchOptions& options = browser_.options();
  const auto stopped = [&] { return options.stopRequested && options.stopRequested(); };
  for (;;) {
    if (done()) return true;
    if (stopped()) return false;
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      // Off the queue before it runs, so a task that calls runUntil() itself does not meet itself
      // again.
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
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return done();
    // Bounds one wait, so a stop without a wakeFd is still noticed: 250 ms left are waited as 100,
    // 100 and 50.
    const auto slice = std::min(left, std::chrono::milliseconds(100));
    if (options.wakeFd < 0 || !options.stopRequested || browser_.messageFd() < 0) {
      connection.pump(slice);
      continue;
    }
    // Wait on the browser and the stop at once, so that a stop is seen now.
    pollfd waits[2] = {{browser_.messageFd(), POLLIN, 0}, {options.wakeFd, POLLIN, 0}};
    if (::poll(waits, 2, static_cast<int>(slice.count())) > 0 && waits[0].revents != 0)
      connection.pump(std::chrono::milliseconds(0));
  }
}

}  // namespace orvessa::platform::chromium
