#pragma once
// What a ConvertSession is made of, for the session itself and for tests
// that look inside it.

#include <memory>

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

struct ConvertSession::Parts {
  Parts(const platform::Settings& s, std::unique_ptr<platform::chromium::ChromiumBrowser> b)
      : settings(s),
        browser(std::move(b)),
        windows(browser->eventLoop()),
        controlWindow(windows.createWindow(platform::kNoWindow, "")),
        pageWindow(windows.createWindow(controlWindow, "")),
        scene(windows, controlWindow),
        web(settings.networkTimeout) {}

  platform::Settings settings;
  std::unique_ptr<platform::chromium::ChromiumBrowser> browser;
  platform::headless::HeadlessWindowSystem windows;
  platform::WindowHandle controlWindow;
  platform::WindowHandle pageWindow;
  platform::headless::HeadlessSceneView scene;
  platform::posix::PosixFileSystem files;
  platform::curl::CurlWebClient web;
  platform::freeimage::FreeImagePictureStore pictures;
  std::unique_ptr<platform::chromium::ChromiumPageView> pageView;
  std::unique_ptr<host::COVOnline> control;  // last: goes first
};

}  // namespace orvessa::app
