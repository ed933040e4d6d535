#pragma once
// The "convert" job of the command line: runs the control without a screen
// on a real browser and converts each address through the control's own
// page-completion path.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/convert_batch.h"
#include "platform/settings.h"

namespace orvessa::platform::chromium {
class ChromiumBrowser;
class ChromiumPageView;
}  // namespace orvessa::platform::chromium
namespace orvessa::platform::headless {
class HeadlessSceneView;
}  // namespace orvessa::platform::headless

namespace orvessa::app {

// Rules that map every name to nowhere but a few loopback ones, as offline
// runs give the browser: downloads outside the browser follow them too.
inline bool ResolvesOnlyLoopback(const std::string& hostResolverRules) {
  return hostResolverRules.starts_with("MAP * ~NOTFOUND");
}

struct ConvertOptions {
  std::vector<std::string> addresses;
  std::optional<std::string> dataFolder;  // instead of the per-user data folder
  std::string hostResolverRules;          // e.g. offline runs: "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"
  bool quiet = false;                     // no progress lines
  // The steps of a single page on the progress stream as they begin
  // (loading, reading, writing, the picture): for a user at a terminal.
  bool steps = false;
  int jobs = 1;                           // pages converted side by side
  // Browsers the jobs are spread over, each driven from its own thread;
  // 0: one per job. One browser runs every page on one renderer process per
  // site and one host thread, so its jobs barely overlap.
  int browsers = 0;
  // DevTools WebSocket endpoints (ws:// or wss://) of browsers that
  // something else runs: when given, the jobs are spread over them instead
  // of browsers of this program's own. File addresses then fail.
  std::vector<std::string> browserEndpoints;
  // A stop asked for from outside (adapters/posix/stop_signals.h): the
  // session stops converting at once; the pages not done fail with "not
  // converted". `wakeFd` becomes readable when it holds.
  std::function<bool()> stopRequested;
  int wakeFd = -1;
  // Also writes each page as a glTF 2.0 model, NAME.glb beside its scene.
  bool gltf = false;
};

// The outcome of one address.
using PageResult = host::PageResult;

struct ConvertSummary {
  std::vector<PageResult> pages;
  std::optional<std::string> setupError;  // nothing could be converted
  std::size_t failures() const;
};

// An address as the browser should load it: URLs unchanged, an existing
// local file as a file:// URL of its absolute path; a failure saying why
// for a name that is neither.
platform::Result<std::string> AddressToUrl(const std::string& address);

// One browser with headless controls on it (one per job), converting
// addresses through the control's own page-completion path: a
// host::ConvertBatch on Chromium and screenless windows.
class ConvertSession {
 public:
  // Starts the browser and the controls, after removing what dead runs left
  // behind (browser profiles, temporary files in the cache), or why it
  // could not.
  static platform::Result<std::unique_ptr<ConvertSession>> start(const ConvertOptions& options,
                                                                 const platform::Settings& settings);
  ~ConvertSession();
  ConvertSession(const ConvertSession&) = delete;
  ConvertSession& operator=(const ConvertSession&) = delete;

  // As host::ConvertBatch::convert: one address within the page time-out.
  PageResult convert(const std::string& address);
  // As host::ConvertBatch::convertAll: up to `options.jobs` pages side by
  // side; the results come in the order given.
  std::vector<PageResult> convertAll(const std::vector<std::string>& addresses,
                                     const std::function<void(std::size_t index)>& onProgress = {});

  // Told of events worth a line on the progress stream (a browser restart).
  std::function<void(const std::string& line)> onNotice;
  // As host::ConvertBatch::onStep.
  host::COVOnline::StepListener onStep;
  std::size_t restarts() const;
  std::size_t renewedSlots() const;
  // Why the related-site search cannot work as set, when it cannot.
  const std::optional<std::string>& searchWarning() const;
  // Browsers the jobs run on (own or elsewhere).
  std::size_t browserCount() const;

  // Inside the session, for tests that look (apps/convert_session_parts.h
  // has the types): the settings every control reads, the browser now, and
  // the control, scene view and page target of the first slot.
  platform::Settings& settings();
  platform::chromium::ChromiumBrowser& browser();
  host::COVOnline& control();
  platform::headless::HeadlessSceneView& scene();
  platform::chromium::ChromiumPageView& pageView();

  struct Parts;

 private:
  explicit ConvertSession(std::unique_ptr<Parts> parts);
  host::BatchSlot& first();
  std::unique_ptr<Parts> parts_;
};

// Converts every address in turn. Progress goes to `progress` (one line per
// page when there are several), results are returned.
ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress);

}  // namespace orvessa::app
