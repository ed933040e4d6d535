#pragma once
// The X_ITE scene view in real headless Chromium, wired as the host wires
// it: one browser for the test suite, and for each test a view under a host
// window whose "OrvessaBrowserDisplay" window hands registered messages to
// it. Scene loads and OnEvent calls are recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/xite/xite_scene_view.h"

namespace orvessa::testing {

class XiteViewFixture : public ::testing::Test {
 protected:
  using XiteSceneView = platform::xite::XiteSceneView;
  using SceneLoad = XiteSceneView::SceneLoad;

  static void SetUpTestSuite() {
    launched_ = new platform::chromium::LaunchResult(platform::chromium::ChromiumBrowser::launch({}));
  }
  static void TearDownTestSuite() {
    delete launched_;
    launched_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(*launched_) << launched_->reason();
    windows_ = std::make_unique<platform::headless::HeadlessWindowSystem>(loop());
  }
  void TearDown() override {
    view_.reset();
    windows_.reset();
  }

  // The options every view of the tests starts from.
  static platform::xite::XiteSceneViewOptions defaultOptions() {
    platform::xite::XiteSceneViewOptions options;
    options.files = platform::xite::SceneViewFiles::Under(ORVESSA_SOURCE_DIR);
    return options;
  }

  // Opens the view and waits until X_ITE has started in its page; a fatal
  // failure of the test when it does not.
  void openView(const platform::xite::XiteSceneViewOptions& options = defaultOptions()) {
    host_ = windows_->createWindow(platform::kNoWindow, "Browser - Orvessa");
    display_ = windows_->createWindow(host_, "OrvessaBrowserDisplay");
    auto opened = XiteSceneView::open(browser(), host_, options);
    ASSERT_TRUE(opened) << opened.reason();
    view_ = std::move(*opened);
    windows_->setReceiver(display_, [this](platform::RegisteredMessage message, const std::string& text) {
      view_->receive(message, text);
    });
    view_->onSceneLoaded = [this](const SceneLoad& load) { loads_.push_back(load); };
    view_->onEvent = [this](const std::string& command, const std::string& argument) {
      events_.emplace_back(command, argument);
    };
    using namespace std::chrono_literals;
    ASSERT_TRUE(loop().runUntil([&] { return view_->ready() || !view_->pageFailure().empty(); }, 30s));
    ASSERT_TRUE(view_->ready()) << view_->pageFailure();
  }

  platform::chromium::ChromiumBrowser& browser() { return *(**launched_); }
  platform::EventLoop& loop() { return browser().eventLoop(); }

  // Posts to the display window found under the view's host window, as the host does.
  bool post(platform::RegisteredMessage message, const std::string& text) {
    for (platform::WindowHandle window : windows_->descendants(view_->hostWindow()))
      if (windows_->windowText(window) == "OrvessaBrowserDisplay") return windows_->postMessage(window, message, text);
    return false;
  }
  // Runs the loop until the layer has reported `url` (a part of its address)
  // loaded or failed; the report, or null when none came in 40 s.
  const SceneLoad* waitForReport(const std::string& layer, const std::string& url) {
    const SceneLoad* found = nullptr;
    using namespace std::chrono_literals;
    loop().runUntil(
        [&] {
          for (const auto& load : loads_)
            if (load.layer == layer && load.url.find(url) != std::string::npos) found = &load;
          return found != nullptr;
        },
        40s);
    return found;
  }
  // As waitForReport; whether it loaded, a failure of the test when it failed.
  bool waitForLoad(const std::string& layer, const std::string& url) {
    const SceneLoad* found = waitForReport(layer, url);
    if (found && !found->ok) ADD_FAILURE() << url << ": " << found->error;
    return found && found->ok;
  }
  // Runs the loop until the page's expression is true; whether it became so in 40 s.
  bool waitUntilTrue(const std::string& expression) {
    using namespace std::chrono_literals;
    return loop().runUntil([&] { return view_->evaluate(expression) == true; }, 40s);
  }

  static inline platform::chromium::LaunchResult* launched_ = nullptr;
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_;
  platform::WindowHandle host_ = platform::kNoWindow;
  platform::WindowHandle display_ = platform::kNoWindow;
  std::unique_ptr<XiteSceneView> view_;
  std::vector<SceneLoad> loads_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace orvessa::testing
