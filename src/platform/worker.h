#pragma once
// Work away from the host's thread, for what would otherwise hold every page
// it serves (downloads).

#include <functional>

namespace orvessa::platform {

class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Waits for all work started: what the work uses must outlive the worker.
  virtual ~Worker() = default;

  // Runs `work` on another thread and returns at once. The work must not
  // touch the host's state except through what it shares under a lock.
  virtual void start(std::function<void()> work) = 0;
};

}  // namespace orvessa::platform
