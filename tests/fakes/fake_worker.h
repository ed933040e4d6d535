#pragma once
// A worker for unit tests: work runs on the caller's thread, at once or,
// when held, on runHeld().

#include <functional>
#include <vector>

#include "platform/worker.h"

namespace orvessa::fakes {

class FakeWorker : public platform::Worker {
 public:
  void start(std::function<void()> work) override {
    if (hold) held.push_back(std::move(work));
    else work();
  }
  void runHeld() {
    std::vector<std::function<void()>> work;
    work.swap(held);
    for (auto& w : work) w();
  }

  bool hold = false;
  std::vector<std::function<void()>> held;
};

}  // namespace orvessa::fakes
