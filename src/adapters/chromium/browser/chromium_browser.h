#pragma once
// A Chromium process (headless unless asked otherwise) driven over its DevTools pipe, the event loop
// that serves it, and the factory of page views on it.
//
//   LaunchResult launched = ChromiumBrowser::launch(options);
//   if (!launched) report(launched.reason());
//   auto view = (*launched)->newPageView();
//   view->onDocumentComplete = ...;
//   view->navigate("http://example.org/");
//   (*launched)->eventLoop().runUntil([&] { return done; }, 30s);
//
// The browser runs with a fresh profile folder (removed on shutdown; the
// cookies LaunchOptions::keptCookies names outlive it) and no TCP debugging
// port. A browser elsewhere (connect(): a DevTools WebSocket
// endpoint that something else runs) is reached only when named; its pages
// live in a browser context of their own, gone with the connection, and
// read no file: address. It gets none of this program's ORVESSA_* variables,
// and its home and XDG base folders lie inside the profile, so it leaves
// nothing behind (crash reports, dconf, caches). It downloads nothing: an
// address answered with a download fails its navigation (see
// ChromiumPageView::navigationError). One thread: events reach the page views only while the
// event loop runs (runUntil), one at a time, and a task posted to the loop
// runs after the current handler returns.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "adapters/chromium/browser/kept_cookies.h"
#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/page/file_access_guard.h"
#include "platform/event_loop.h"
#include "platform/settings.h"

namespace orvessa::platform::chromium {

class ChromiumPageView;

struct LaunchOptions {
  // The browser program: a path, or a name looked up on PATH. Empty: the
  // first of "chromium", "chromium-browser" and "google-chrome" on PATH.
  std::string browserPath;
  // Host resolver rules passed as --host-resolver-rules, e.g.
  // "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" so that offline runs fail fast.
  std::string hostResolverRules;
  // False: the browser shows its windows on the user's display (the scene
  // view's window); its GPU is then used as the browser sees fit.
  bool headless = true;
  // More command-line arguments, passed unchanged after the built-in ones.
  std::vector<std::string> extraArguments;
  // Where the browser's standard error goes; empty: discarded.
  std::string browserLogPath;
  // Time allowed for one protocol command.
  std::chrono::milliseconds commandTimeout{30000};
  // Time allowed for snapshotting one frame's document of another process
  // (a frame that never loads must not hold up the page's snapshot).
  std::chrono::milliseconds frameTimeout{5000};
  // A stop asked for from outside (a signal): the event loop returns as
  // soon as it holds, and wakes at once when `wakeFd` becomes readable.
  std::function<bool()> stopRequested;
  int wakeFd = -1;
  // Cookies kept past the browser's profile (kept_cookies.h): none unless
  // a file is named.
  KeptCookiesPlace keptCookies;
  // The socket of a pool of browsers kept ready by a job of this user's
  // (warm_browsers.h): a headless launch without extra arguments or log
  // borrows one of the same kind from it first, and starts its own when
  // there is none. Empty: always its own.
  std::string warmBrowsers;

  // The browser path and time-outs from the control's settings.
  static LaunchOptions fromSettings(const Settings& settings);
};

struct PageViewOptions {
  int width = 1024;
  int height = 768;
  std::string homeUrl = "about:blank";  // where goHome() goes
};

class ChromiumBrowser;

// The browser, or why it could not be had.
using LaunchResult = Result<std::unique_ptr<ChromiumBrowser>>;

// Per-session timings for benchmarks, in milliseconds; the most recent
// document() of any page view of this browser.
struct SnapshotTimings {
  double captureMs = 0;     // DOMSnapshot.captureSnapshot round trips
  double scriptMs = 0;      // the page walk scripts
  double buildMs = 0;       // building the document from both answers
  double totalMs = 0;
  std::size_t nodes = 0;    // nodes of the top document
  bool joined = true;       // the walk lined up with the snapshot
};

class ChromiumBrowser : public Browser {
 public:
  // Finds and starts the browser. On failure the result has no browser and
  // an error that names the setup step when the browser is missing.
  static LaunchResult launch(const LaunchOptions& options);
  // Connects to a browser elsewhere at a ws:// or wss:// DevTools endpoint
  // (its browser target, /devtools/browser/ID) and opens a browser context
  // of its own there. The browser path and resolver rules of `options` do
  // not apply.
  static LaunchResult connect(const std::string& endpoint, const LaunchOptions& options);

  ~ChromiumBrowser() override;  // closes the browser, kills and reaps it, removes its profile

  // A new page target of this browser; null when the browser cannot make one
  // (see failure()).
  std::unique_ptr<ChromiumPageView> newPageView(const PageViewOptions& options = {});
  // The same with the default options, as the interface's page target.
  std::unique_ptr<PageTarget> newPage() override;

  // The loop that pumps the pipe, dispatches page events and runs posted tasks.
  EventLoop& eventLoop() override;

  // False once the browser has exited or its pipe has closed; the host may
  // then launch a new one. failure() says what happened.
  bool alive() override;
  const std::string& failure() const override { return failure_; }
  pid_t pid() const { return pid_; }
  const std::string& profileFolder() const { return profileDir_; }
  // The descriptor the browser's messages arrive on, for waiting on it
  // beside others; reading is the connection's.
  int messageFd() const { return messageFd_; }
  // The descriptor messages to the browser are written to.
  int commandFd() const { return commandFd_; }
  // Whether the browser was lent by a pool of warm browsers: it is not this
  // program's child, and its lender ends it once this side lets it go.
  bool borrowed() const { return leaseFd_ >= 0; }
  const std::string& executable() const { return executable_; }
  const LaunchOptions& options() const { return options_; }
  // The endpoint of a browser elsewhere (shown without its query or user),
  // empty for one this program started.
  const std::string& endpoint() const { return endpoint_; }
  bool localFiles() const override { return endpoint_.empty(); }
  // The context the page views open their targets in; empty: the default.
  const std::string& browserContextId() const { return browserContextId_; }

  // Makes the browser context refuse every download; empty: the default
  // context. Launch does it for the default context; any context made
  // later must be given it too. Throws ProtocolError.
  void denyDownloads(const std::string& browserContextId);
  // Writes the kept cookies now (a page was just given new ones), as the
  // browser's close does; false when the file cannot be written.
  bool saveKeptCookies() { return keptCookies_.save(); }

  DevToolsConnection& connection() { return *connection_; }
  // Decides the file: requests of the page views' sessions.
  FileAccessGuard& fileGuard() { return *fileGuard_; }
  std::shared_ptr<DevToolsConnection> sharedConnection() const { return connection_; }
  SnapshotTimings& lastSnapshot() { return lastSnapshot_; }

  // --- used by page views ---
  using EventHandler = std::function<void(const ProtocolEvent&)>;
  // Routes the events of a session (flattened target session) to a handler.
  void route(const std::string& sessionId, EventHandler handler);
  void unroute(const std::string& sessionId);
  // Delivers the oldest queued protocol event to its session's handler;
  // false when none was queued.
  bool dispatchNextEvent();

 private:
  ChromiumBrowser() = default;
  void noteExit(int status);
  // Speaks to the browser over its pipe: the connection, the refusal of
  // downloads and the kept cookies. A failure says what went wrong.
  Status startConnection(int toBrowser, int fromBrowser);

  LaunchOptions options_;
  std::string endpoint_;
  std::string browserContextId_;
  std::string executable_;
  std::string profileDir_;
  pid_t pid_ = -1;
  int messageFd_ = -1;
  int commandFd_ = -1;
  int leaseFd_ = -1;  // the connection to a lender, held while borrowed
  bool reaped_ = false;
  std::string failure_;
  std::shared_ptr<DevToolsConnection> connection_;
  KeptCookies keptCookies_;
  FileAccessGuard* fileGuard_ = nullptr;  // the connection's transport
  std::unique_ptr<EventLoop> loop_;
  std::map<std::string, EventHandler> routes_;
  SnapshotTimings lastSnapshot_;
};

// Launches a ChromiumBrowser with the same options each time.
class ChromiumLauncher : public BrowserLauncher {
 public:
  explicit ChromiumLauncher(LaunchOptions options) : options_(std::move(options)) {}
  BrowserLaunch launch() override;
  const LaunchOptions& options() const { return options_; }

 private:
  LaunchOptions options_;
};

// Connects to one browser elsewhere each time.
class ChromiumEndpointLauncher : public BrowserLauncher {
 public:
  ChromiumEndpointLauncher(std::string endpoint, LaunchOptions options)
      : endpoint_(std::move(endpoint)), options_(std::move(options)) {}
  BrowserLaunch launch() override;
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  LaunchOptions options_;
};

// Removes the profile folders under `folder` (the temporary folder) whose
// program has died: those named for a pid that is no longer alive, and only
// the user's own. Returns how many went. Launch calls it first.
std::size_t RemoveStaleProfiles(const std::string& folder);

// Where the browser program is: the path when it names an executable file,
// else the first of the candidates found on PATH; empty when none is found.
std::string findBrowser(const std::string& browserPath, const std::string& pathVariable);

}  // namespace orvessa::platform::chromium
