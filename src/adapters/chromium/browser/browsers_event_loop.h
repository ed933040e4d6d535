#pragma once
// One event loop for the host's thread over several browsers (the hidden
// page view's and the one that shows the scene view in a window): posted
// tasks and every browser's protocol events, one handler at a time.

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "platform/event_loop.h"

namespace orvessa::platform::chromium {

class ChromiumBrowser;

class BrowsersEventLoop : public EventLoop {
 public:
  // The browsers are borrowed and must outlive the loop. `stopRequested`
  // (may be empty) makes runUntil return at once; `wakeFd` (or -1) becomes
  // readable when it holds.
  BrowsersEventLoop(std::vector<ChromiumBrowser*> browsers, std::function<bool()> stopRequested = {},
                    int wakeFd = -1);

  void post(std::function<void()> task) override;
  // As ChromiumEventLoop::runUntil, over all the browsers: returns
  // done() as soon as any browser is gone and no task is queued.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  bool watchReadable(int fd, std::function<void()> onReadable) override;
  void unwatch(int fd) override;

 private:
  std::vector<ChromiumBrowser*> browsers_;
  std::function<bool()> stopRequested_;
  int wakeFd_;
  std::deque<std::function<void()>> tasks_;
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<Watch> watches_;
};

}  // namespace orvessa::platform::chromium
