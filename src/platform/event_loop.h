#pragma once
// The host's single thread: posted tasks run after the current handler returns.

#include <chrono>
#include <functional>

namespace orvessa::platform {

class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  virtual ~EventLoop() = default;

  virtual void post(std::function<void()> task) = 0;
  // Runs tasks and page events until done() holds or the time-out passes;
  // false on time-out.
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // While runUntil runs, calls onReadable (as one handler) whenever `fd` is
  // readable, until unwatch(fd); the descriptor stays the caller's. False
  // where this loop cannot watch descriptors.
  virtual bool watchReadable(int fd, std::function<void()> onReadable) { return false; }
  virtual void unwatch(int fd) {}
};

}  // namespace orvessa::platform
