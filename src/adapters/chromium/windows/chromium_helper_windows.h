#pragma once
// The helper windows as Chromium app windows on the user's display: each
// window is a browser of its own started with --app (no tabs, no address
// bar; its caption is its page's title), driven over its DevTools pipe. The
// pages are share/windows/ (the "Go" dialog, the message box); the
// messenger's window shows the room page itself, its caption kept by a
// script in a world of its own, which also reports Escape and Enter.
//
// Without a display nothing is shown: the "Go" dialog is answered from an
// option (OK with that text, or cancelled), the message box and those
// answers are reported as lines, and the messenger's room page is a hidden
// page of the headless browser, so its document and cookie are still there.
//
// Modal windows (the dialog, the box) read only their own browser until they
// end; the messenger's reports reach the host through its event loop.
// Hidden windows are moved off the screen: the protocol has no hide.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "adapters/chromium/browser/chromium_browser.h"
#include "platform/event_loop.h"
#include "platform/helper_windows.h"

namespace orvessa::platform::chromium {

struct HelperWindowsOptions {
  // How to start a window's browser (made visible here); its stop request
  // ends a modal window as cancelled.
  LaunchOptions launch;
  // share/windows/: go.html, message.html.
  std::string pagesFolder;
  // False: no display; answered as above.
  bool onDisplay = false;
  // Without a display: the "Go" dialog's text, OK'd; none: cancelled.
  std::optional<std::string> goAnswer;
  // Lines for the user (standard error): answers given without a display.
  std::function<void(const std::string& line)> report;
  // Without a display: the browser whose hidden page is the messenger's.
  ChromiumBrowser* hiddenBrowser = nullptr;
  // Delivers the messenger window's reports on the host's thread.
  EventLoop* loop = nullptr;
  // Called when a window's page is ready ("go", "message", "messenger"),
  // with its browser and session: tests drive the real window through it.
  std::function<void(ChromiumBrowser& browser, const std::string& sessionId, const std::string& kind)> onWindowReady;
};

class ChromiumHelperWindows : public HelperWindows {
 public:
  explicit ChromiumHelperWindows(HelperWindowsOptions options);
  ~ChromiumHelperWindows() override;

  GoDialogEnd runGoDialog(const GoDialogContents& contents) override;
  void messageBox(const std::string& text, const std::string& caption) override;
  std::unique_ptr<MessengerWindow> createMessenger(const std::string& caption, const std::string& address) override;

  const HelperWindowsOptions& options() const { return options_; }

 private:
  HelperWindowsOptions options_;
};

// share/windows/ of the checkout holding `start` (or one of its parents);
// empty when there is none.
std::string HelperWindowPagesNear(const std::string& start);

}  // namespace orvessa::platform::chromium
