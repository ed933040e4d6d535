#pragma once
// The view's browsers and the one loop over them: the hidden page view's
// browser (headless) and, where the view has a window, the scene view's own
// browser, an app window on the display whose page the scene view takes
// over. Headless, the scene view runs in the page view's browser.

#include <functional>
#include <memory>
#include <string>

#include "adapters/chromium/browser/browsers_event_loop.h"
#include "adapters/chromium/browser/chromium_browser.h"

namespace orvessa::app {

struct ViewBrowsersOptions {
  platform::chromium::LaunchOptions launch;  // of the page view's browser
  bool windowed = false;                     // the scene view in a window of its own
  int width = 1024;                          // of that window
  int height = 768;
  // A stop asked for; the loop returns soon after it holds, and at once when
  // `wakeFd` (or -1) becomes readable.
  std::function<bool()> stopped;
  int wakeFd = -1;
};

class ViewBrowsers {
 public:
  // Launches the browsers, or says why one cannot be started or the window
  // does not appear on the display.
  static platform::Result<std::unique_ptr<ViewBrowsers>> launch(const ViewBrowsersOptions& options);
  ~ViewBrowsers();  // the loop first, then the browsers
  ViewBrowsers(const ViewBrowsers&) = delete;
  ViewBrowsers& operator=(const ViewBrowsers&) = delete;

  platform::chromium::ChromiumBrowser& pageBrowser() { return *page_; }
  // The scene view's: the page view's browser when there is no window.
  platform::chromium::ChromiumBrowser& sceneBrowser() { return scene_ ? *scene_ : *page_; }
  // The app window's page target, for the scene view; empty without a window.
  const std::string& windowTarget() const { return windowTarget_; }
  platform::chromium::BrowsersEventLoop& loop() { return *loop_; }
  // Gives the app window the keyboard again, after windows were made behind
  // it (the messenger's); nothing without a window.
  void activateSceneWindow();

 private:
  ViewBrowsers() = default;

  std::unique_ptr<platform::chromium::ChromiumBrowser> page_;
  std::unique_ptr<platform::chromium::ChromiumBrowser> scene_;  // with a window; none headless
  std::string windowTarget_;
  std::unique_ptr<platform::chromium::BrowsersEventLoop> loop_;
};

}  // namespace orvessa::app
