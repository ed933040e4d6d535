/*
 * Serves several browsers from one thread. Each round of runUntil runs at most one handler: a
 * queued task first, then a protocol event already received, then a watched descriptor that poll
 * reports ready. It sleeps only when no task or event waits. Handlers may post, watch or unwatch,
 * as no reference into those lists is held across a call.
 */
#include "adapters/chromium/browser/browsers_event_loop.h"

#include <poll.h>

#include <algorithm>

#include "adapters/chromium/browser/chromium_browser.h"

namespace orvessa::platform::chromium {

BrowsersEventLoop::BrowsersEventLoop(std::vector<ChromiumBrowser*> browsers, std::function<bool()> stopRequested,
                                     int wakeFd)
    : browsers_(std::move(browsers)), stopRequested_(std::move(stopRequested)), wakeFd_(wakeFd) {}

void BrowsersEventLoop::post(std::function<void()> task) { tasks_.push_back(std::move(task)); }

bool BrowsersEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
  // A second watch of the same descriptor replaces the first, so each has one handler.
  unwatch(fd);
  watches_.push_back({fd, std::move(onReadable)});
  return true;
}

void BrowsersEventLoop::unwatch(int fd) {
  std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
}

bool BrowsersEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (stopRequested_ && stopRequested_()) return false;
    if (!tasks_.empty()) {
      // Taken off the queue before it runs, so a task that runs the loop again does not meet
      // itself.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      continue;
    }
    bool dispatched = false;
    for (ChromiumBrowser* browser : browsers_)
      if (browser->connection().hasEvents()) {
        browser->dispatchNextEvent();
        dispatched = true;
        break;  // done() is asked again after every handler
      }
    if (dispatched) continue;
    // Asked only once the queues are empty, so events received before a browser went still reach
    // their handlers.
    if (std::any_of(browsers_.begin(), browsers_.end(), [](ChromiumBrowser* b) { return !b->alive(); }))
      return done();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A zero timeout still drains queued tasks and events before ending here.
    if (left.count() <= 0) return done();
    // Bounds how late a stop or a browser's exit is noticed when no descriptor wakes: 250 ms left
    // sleeps at most 100, 100, then 50.
    const auto slice = std::min(left, std::chrono::milliseconds(100));
    // Waits on every browser's pipe, the watched descriptors and the stop at once.
    std::vector<pollfd> waits;
    for (ChromiumBrowser* browser : browsers_) waits.push_back({browser->messageFd(), POLLIN, 0});
    // With two browsers and one watch, entries 0 and 1 are browsers, 2 the watch, 3 the wake
    // descriptor.
    const std::size_t firstWatch = waits.size();
    for (const Watch& watch : watches_) waits.push_back({watch.fd, POLLIN, 0});
    // Its readiness only ends the poll; the next round asks stopRequested_.
    if (wakeFd_ >= 0) waits.push_back({wakeFd_, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), static_cast<int>(slice.count())) <= 0) continue;
    for (std::size_t i = 0; i < browsers_.size(); ++i)
      if (waits[i].revents != 0) browsers_[i]->connection().pump(std::chrono::milliseconds(0));
    // One ready descriptor per round, so done() is asked after its handler;
    // the handler may unwatch, so it is found again by its descriptor.
    for (std::size_t i = firstWatch; i < firstWatch + watches_.size() && i < waits.size(); ++i) {
      if (waits[i].revents == 0) continue;
      const int fd = waits[i].fd;
      const auto found = std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
      if (found == watches_.end()) continue;
      std::function<void()> handler = found->onReadable;  // a copy: it may unwatch itself
      handler();
      break;
    }
  }
}

}  // namespace orvessa::platform::chromium
