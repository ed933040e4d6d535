#pragma once
// An event loop for unit tests: a queue of posted tasks, run on request.

#include <chrono>
#include <deque>
#include <functional>

#include "platform/event_loop.h"

namespace orvessa::fakes {

class FakeEventLoop : public platform::EventLoop {
 public:
  void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Runs queued tasks until done() holds; false when the queue runs dry
  // first. The time-out is not waited for: nothing else can add work; a
  // test's clock may pass it in onIdle.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    while (!done()) {
      if (tasks.empty()) {
        if (onIdle) onIdle(timeout);
        return false;
      }
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    return true;
  }

  std::deque<std::function<void()>> tasks;
  // Told of the time-out when the queue runs dry before done() holds.
  std::function<void(std::chrono::milliseconds timeout)> onIdle;
};

}  // namespace orvessa::fakes
