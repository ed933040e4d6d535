#include "apps/view_browsers.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace orvessa::app {

namespace {

using namespace std::chrono_literals;
using platform::chromium::ChromiumBrowser;

// The scene browser's first window: an app window (no tabs, no address bar)
// whose page the scene view takes over; its title is the page's.
constexpr const char* kAppWindowPage = "data:text/html,<title>Orvessa</title>";

// The page target of a browser started with --app, once its window is there.
std::optional<std::string> AppWindowTarget(ChromiumBrowser& browser) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + 15s;
  while (Clock::now() < deadline && browser.alive()) {
    try {
      const nlohmann::json targets = browser.connection().call("Target.getTargets");
      for (const auto& target : targets.at("targetInfos"))
        if (target.value("type", std::string()) == "page") return target.at("targetId").get<std::string>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

}  // namespace

platform::Result<std::unique_ptr<ViewBrowsers>> ViewBrowsers::launch(const ViewBrowsersOptions& options) {
  std::unique_ptr<ViewBrowsers> browsers(new ViewBrowsers());
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch(options.launch);
  if (!launched) return launched.status();
  browsers->page_ = std::move(*launched);
  std::vector<ChromiumBrowser*> all = {browsers->page_.get()};
  if (options.windowed) {
    platform::chromium::LaunchOptions shown = options.launch;
    shown.headless = false;
    shown.extraArguments = {std::string("--app=") + kAppWindowPage,
                            "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
                            "--window-position=0,0",
                            // A Wayland session without X gets a Wayland window.
                            "--ozone-platform-hint=auto",
                            // Where no GPU can draw (a virtual display), WebGL falls back to
                            // software, as the headless browser's does.
                            "--enable-unsafe-swiftshader"};
    launched = ChromiumBrowser::launch(shown);
    if (!launched) return launched.status();
    browsers->scene_ = std::move(*launched);
    std::optional<std::string> target = AppWindowTarget(*browsers->scene_);
    if (!target)
      return platform::Status::Failure("the browser opened no window on the display: " + browsers->scene_->failure());
    browsers->windowTarget_ = *target;
    all.push_back(browsers->scene_.get());
  }
  browsers->loop_ = std::make_unique<platform::chromium::BrowsersEventLoop>(all, options.stopped, options.wakeFd);
  return browsers;
}

ViewBrowsers::~ViewBrowsers() {
  loop_.reset();
  scene_.reset();
  page_.reset();
}

void ViewBrowsers::activateSceneWindow() {
  if (!scene_) return;
  try {
    scene_->connection().call("Target.activateTarget", {{"targetId", windowTarget_}});
  } catch (const std::exception&) {
  }
}

}  // namespace orvessa::app
