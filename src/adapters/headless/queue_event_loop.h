#pragma once
// The host's event loop when nothing but posted tasks can make progress (no
// browser is running): a queue of tasks run in order.

#include <deque>
#include <functional>

#include "platform/event_loop.h"

namespace orvessa::platform::headless {

class QueueEventLoop : public EventLoop {
 public:
  void post(std::function<void()> task) override;
  // Runs queued tasks, oldest first, until done() holds. False on time-out,
  // and at once when the queue is empty and done() does not hold: nothing
  // could change that.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  // Runs every task queued so far and those they queue; the number run.
  std::size_t runPending();

 private:
  std::deque<std::function<void()>> tasks_;
};

}  // namespace orvessa::platform::headless
