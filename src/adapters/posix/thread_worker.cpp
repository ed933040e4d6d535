#include "adapters/posix/thread_worker.h"

namespace orvessa::platform::posix {

ThreadWorker::~ThreadWorker() {
  std::list<Running> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(running_);
  }
  for (Running& running : all) running.thread.join();
}

void ThreadWorker::reapDone() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (*it->done) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadWorker::start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  reapDone();
  auto done = std::make_shared<bool>(false);
  running_.push_back({std::thread([this, done, work = std::move(work)] {
                        work();
                        std::lock_guard ended(mutex_);
                        *done = true;
                      }),
                      done});
}

}  // namespace orvessa::platform::posix
