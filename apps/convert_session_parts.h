#pragma once
// What a ConvertSession is made of, for the session itself and for tests
// that look inside it: one browser with the services every control shares,
// and one slot (a page target with its own headless control) per job.

#include <memory>
#include <vector>

#include "apps/convert_command.h"
#include "host/ov_online.h"
#include "platform/chromium/chromium_browser.h"
#include "platform/chromium/chromium_page_view.h"
#include "platform/curl/curl_web_client.h"
#include "platform/freeimage/freeimage_picture_store.h"
#include "platform/headless/headless_scene_view.h"
#include "platform/headless/headless_window_system.h"
#include "platform/posix/posix_file_system.h"

namespace orvessa::app {

// One control on one page target of the session's browser.
struct ConvertSlot {
  ConvertSlot(platform::headless::HeadlessWindowSystem& windows)
      : controlWindow(windows.createWindow(platform::kNoWindow, "")),
        pageWindow(windows.createWindow(controlWindow, "")),
        scene(windows, controlWindow) {}

  platform::WindowHandle controlWindow;
  platform::WindowHandle pageWindow;
  platform::headless::HeadlessSceneView scene;
  std::unique_ptr<platform::chromium::ChromiumPageView> pageView;
  std::unique_ptr<host::COVOnline> control;  // last: goes first

  // The page this slot is converting, while it is.
  struct Job {
    std::size_t index = 0;
    PageResult result;
    std::uint64_t conversionsBefore = 0;
    std::chrono::steady_clock::time_point deadline;
    // When a parsed page whose load has not finished is converted as it is.
    std::chrono::steady_clock::time_point convertBy;
    bool forced = false;
  };
  std::optional<Job> job;
};

struct ConvertSession::Parts {
  Parts(const platform::Settings& s, const ConvertOptions& o,
        std::unique_ptr<platform::chromium::ChromiumBrowser> b)
      : settings(s), options(o), browser(std::move(b)), windows(browser->eventLoop()), web(settings.networkTimeout) {}

  platform::Settings settings;
  ConvertOptions options;
  std::unique_ptr<platform::chromium::ChromiumBrowser> browser;
  platform::headless::HeadlessWindowSystem windows;
  platform::posix::PosixFileSystem files;
  platform::curl::CurlWebClient web;
  platform::freeimage::FreeImagePictureStore pictures;
  std::vector<std::unique_ptr<ConvertSlot>> slots;  // last: goes first

  ConvertSlot& first() { return *slots.front(); }
};

}  // namespace orvessa::app
