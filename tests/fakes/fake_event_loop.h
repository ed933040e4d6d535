#pragma once
// An event loop for unit tests: a queue of posted tasks, run on request.

#include <deque>
#include <functional>

#include "platform/event_loop.h"

namespace orvessa::fakes {

class FakeEventLoop : public platform::EventLoop {
 public:
  void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Runs queued tasks until done() holds; false when the queue runs dry
  // first. The time-out is not waited for: nothing else can add work.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds) override {
    while (!done()) {
      if (tasks.empty()) return false;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    return true;
  }

  std::deque<std::function<void()>> tasks;
};

}  // namespace orvessa::fakes
