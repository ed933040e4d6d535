#pragma once
// The host's event loop while a browser runs: posted tasks, the browser's
// protocol events for the page views, and the pipe.

#include <deque>
#include <functional>

#include "platform/event_loop.h"

namespace orvessa::platform::chromium {

class ChromiumBrowser;

class ChromiumEventLoop : public EventLoop {
 public:
  explicit ChromiumEventLoop(ChromiumBrowser& browser) : browser_(browser) {}

  void post(std::function<void()> task) override;
  // Runs posted tasks (oldest first) and delivers page events, one handler
  // at a time, checking done() after each, until done() holds (true) or the
  // time-out passes (false). Returns false at once when the browser is gone
  // and no task is queued: nothing could change done() then, and at once
  // (false) when the browser's options say a stop has been asked for.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;

 private:
  ChromiumBrowser& browser_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace orvessa::platform::chromium
