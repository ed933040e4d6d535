#pragma once
// A browser that hands out page targets and tells when one has crashed or
// hung or the whole browser has died, and the launcher that starts a new
// browser in place of a dead one.
//
// Threads: a browser and its page targets are used from one thread at a
// time (a batch gives each browser a thread of its own); a launcher is
// called from any thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/page_view.h"
#include "platform/status.h"

namespace orvessa::platform {

// One page target of a Browser: a page view with what a host needs to watch
// over a load and give up on it.
class PageTarget : public PageView {
 public:
  using Clock = std::chrono::steady_clock;

  // Bounds every browser call of document(), drawPage() and resize() by the
  // time left to `deadline`; absent: only the browser's own time-out.
  virtual void setDeadline(std::optional<Clock::time_point> deadline) = 0;
  // Why the last navigate() could not load its address (the browser's error
  // text); absent when it loaded or is still loading.
  virtual const std::optional<std::string>& navigationError() const = 0;
  virtual void clearNavigationError() = 0;
  // True once the page's renderer has crashed or been killed; the target
  // then shows nothing more and should be replaced by a fresh one.
  virtual bool crashed() const = 0;
  // Whether the top document of the latest navigation has been parsed,
  // whether or not its load has finished.
  virtual bool documentParsed() const = 0;
  // Raises DocumentComplete for the top document when it has been parsed but
  // its load has not finished; false when there is no such document.
  virtual bool completeParsedDocument() = 0;
  // Whether the page's scripts answer within `timeout`: false while a page
  // script loops or the renderer is stuck.
  virtual bool responsive(std::chrono::milliseconds timeout) = 0;
};

class Browser {
 public:
  Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  virtual ~Browser() = default;  // closes the browser

  // A new page target; null when the browser cannot make one (see failure()).
  // Targets must go before their browser.
  virtual std::unique_ptr<PageTarget> newPage() = 0;
  // The loop that delivers the page targets' events and runs posted tasks.
  virtual EventLoop& eventLoop() = 0;
  // False once the browser has died; failure() says what happened.
  virtual bool alive() = 0;
  virtual const std::string& failure() const = 0;
  // Whether the browser runs on this machine, so that a file: address names
  // one of this machine's files; false for a browser elsewhere.
  virtual bool localFiles() const { return true; }
};

// A started browser, or why none could be started.
using BrowserLaunch = Result<std::unique_ptr<Browser>>;

// Starts browsers, all alike: the first one and each one in place of one
// that died.
class BrowserLauncher {
 public:
  BrowserLauncher() = default;
  BrowserLauncher(const BrowserLauncher&) = delete;
  BrowserLauncher& operator=(const BrowserLauncher&) = delete;
  virtual ~BrowserLauncher() = default;

  virtual BrowserLaunch launch() = 0;
};

}  // namespace orvessa::platform
