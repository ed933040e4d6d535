#pragma once
// Browsers started ahead of need by a job that runs for long (serve, view)
// and lent to a conversion of the same user, which then skips the browser's
// start-up.
//
// The pool listens on a Unix-domain socket of the user's alone (mode 0600 in
// a folder of mode 0700; a peer of another user is closed unanswered). A
// borrower sends one line naming the kind of browser it would start itself
// and is answered, with the two descriptors of an idle browser's DevTools
// pipe attached, or told that none is ready. The browser is the borrower's
// until it closes that connection (or dies); the pool then ends it and
// starts a fresh one in its place, so a browser is lent once: nothing of
// one conversion (cookies, cache, pages) reaches the next.
//
//   auto pool = WarmBrowserPool::open(WarmBrowsersSocketIn(dataFolder), options, 2);
//   ... LaunchOptions::warmBrowsers = the same path: launch() borrows first.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "platform/status.h"

namespace orvessa::platform::chromium {

// What makes two browsers interchangeable for a conversion: the program and
// the host resolver rules it was started with (offline runs differ).
struct WarmBrowserKind {
  std::string executable;
  std::string hostResolverRules;
  bool operator==(const WarmBrowserKind&) const = default;
};

// The pool's socket for a data folder: "run/browsers.sock" inside it.
std::string WarmBrowsersSocketIn(const std::string& dataFolder);

class WarmBrowserPool {
 public:
  // Most browsers a pool keeps ready.
  static constexpr std::size_t kMostBrowsers = 16;

  // Listens at `socketPath` (its folder made, mode 0700; a stale socket no
  // one listens on is replaced) and starts `size` browsers with `options`
  // (headless, with their resolver rules at first) in the background. The
  // pool keeps `size` browsers of the kind last asked for ready: a borrower
  // of another kind is told none is ready, and the pool turns to that kind.
  static Result<std::unique_ptr<WarmBrowserPool>> open(const std::string& socketPath, const LaunchOptions& options,
                                                       std::size_t size);
  // Stops lending and ends every browser it holds, lent or not; removes the
  // socket.
  ~WarmBrowserPool();
  WarmBrowserPool(const WarmBrowserPool&) = delete;
  WarmBrowserPool& operator=(const WarmBrowserPool&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  // Browsers ready to lend now, and lent now.
  std::size_t ready() const;
  std::size_t lent() const;
  // Why the last start of a browser failed; empty when it did not.
  std::string lastFailure() const;

 private:
  struct Ready {
    WarmBrowserKind kind;
    std::unique_ptr<ChromiumBrowser> browser;
  };

  WarmBrowserPool(std::string socketPath, LaunchOptions options, std::size_t size, int listenFd, ino_t inode,
                  int wakeRead, int wakeWrite);
  void serve();     // the socket: requests and the end of leases
  void keepWarm();  // starts and ends browsers
  void answer(int client);
  void endLease(int client);
  WarmBrowserKind defaultKind() const;

  const std::string socketPath_;
  const LaunchOptions options_;
  const std::size_t size_;
  const int listenFd_;
  const ino_t inode_;
  const int wakeRead_, wakeWrite_;  // wakes the serving thread to stop

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  WarmBrowserKind wanted_;
  std::size_t starting_ = 0;
  std::deque<Ready> ready_;
  std::map<int, std::unique_ptr<ChromiumBrowser>> lent_;  // by the borrower's connection
  std::vector<std::unique_ptr<ChromiumBrowser>> ending_;
  std::string lastFailure_;

  std::thread server_;
  std::thread keeper_;
};

// A browser lent by a pool: its pipe (written to, read from) and the
// connection that holds the lease while it stays open.
struct BorrowedBrowser {
  int toBrowser = -1;
  int fromBrowser = -1;
  int lease = -1;
  pid_t pid = -1;  // the browser's process (the pool's child)
};

// Asks the pool at `socketPath` for a ready browser of `kind`. A failure
// says why not (no pool, none ready, a socket or peer that is not the
// user's own); the caller then starts its own.
Result<BorrowedBrowser> BorrowWarmBrowser(const std::string& socketPath, const WarmBrowserKind& kind);

// How many browsers of `kind` the pool at `socketPath` has ready now (for
// those who wait for it to warm up: benchmarks), the pool turning to that
// kind; a failure as BorrowWarmBrowser's.
Result<std::size_t> WarmBrowsersReady(const std::string& socketPath, const WarmBrowserKind& kind);

}  // namespace orvessa::platform::chromium
