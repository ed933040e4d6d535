#pragma once
// The "view" job of the command line: the control with both of its views,
// the hidden page view (a headless Chromium page target) and the scene view
// (X_ITE), in a window of its own where there is a display, or headless for
// a screenshot of the view.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/settings.h"

namespace orvessa::app {

struct ViewOptions {
  std::optional<std::string> address;     // a page or a scene file; none: the start scene only
  std::optional<std::string> screenshot;  // a PNG of the view goes here, then the job ends
  bool headless = false;                  // no window even where there is a display
  int width = 1024;                       // of the window, or of the headless view
  int height = 768;
  std::optional<std::string> dataFolder;  // instead of the per-user data folder
  std::string hostResolverRules;          // as ConvertOptions'
  // What the built-in server serves as the TemplateHost tree instead of the
  // shipped share/nodeset/ (it runs where scenes name it: TemplateHost not set).
  std::optional<std::string> nodeSetFolder;
  bool quiet = false;                     // no progress lines
  // Without a display, the "Go" dialog is OK'd with this text; none: it is
  // cancelled. Either is said on standard error.
  std::optional<std::string> goAnswer;
  // Local automation on a Unix-domain socket at this path; the job runs
  // until a "quit" request (exit status kViewExitShown) or a stop.
  std::optional<std::string> ipc;
  // The saved properties (host/saved_properties.h): the extent sizes the
  // view unless sizeGiven, SRC is the address when none is given. Written
  // back by an automation "saveProperties" and, with saveProperties, at the
  // end (a file not there yet is then made).
  std::optional<std::string> propertiesFile;
  bool saveProperties = false;
  bool sizeGiven = false;  // width or height came from the command line
  // A stop asked for from outside (adapters/posix/stop_signals.h); `wakeFd`
  // becomes readable when it holds.
  std::function<bool()> stopRequested;
  int wakeFd = -1;
  // Browsers kept warm for convert runs on the same data folder while a
  // view that runs for long (not a screenshot) is open.
  std::size_t warmBrowsers = 0;
};

// Exit statuses of the job (a stop by signal gives 128 + its number).
inline constexpr int kViewExitShown = 0;          // shown (and pictured), or the window was closed
inline constexpr int kViewExitAddressFailed = 1;  // the address (page or scene) failed to load
inline constexpr int kViewExitUsage = 2;          // nothing to show on, or the view could not start

// Whether windows can be shown: DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool HasDisplay();

// Runs the job. Results (the screenshot's path, the scene converted) go to
// `out`; progress, failures and scene commands not handled to `err`.
// Returns the exit status; a stop asked for ends it with tear-down and
// kViewExitShown, the caller turning that into the signal's status.
int RunView(const ViewOptions& options, const platform::Settings& settings, std::ostream& out, std::ostream& err);

}  // namespace orvessa::app
