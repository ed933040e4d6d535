#pragma once
// Work on threads of its own: one std::thread per piece of work.

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/worker.h"

namespace orvessa::platform::posix {

class ThreadWorker : public Worker {
 public:
  ThreadWorker() = default;
  ~ThreadWorker() override;  // joins every thread

  void start(std::function<void()> work) override;

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<bool> done;  // under mutex_
  };
  // Joins the threads whose work has ended; called with mutex_ held.
  void reapDone();

  std::mutex mutex_;
  std::list<Running> running_;
};

}  // namespace orvessa::platform::posix
