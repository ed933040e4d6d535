/*
 * Builds a COVOnline on fakes that stand in for windows, files, web, pictures, event loop, worker
 * and views, so that a test calls the control and then reads what the fakes recorded. The
 * constructor makes the cache folder and the windows first, because the control is given their
 * handles. It does not call onInitDialog; a test does so once it has set up what it needs.
 */
#pragma once
// A control wired to in-memory views and files, as a host would wire it.

#include <chrono>
#include <memory>

#include "fakes/fake_event_loop.h"
#include "fakes/fake_files.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_picture_store.h"
#include "fakes/fake_scene_view.h"
#include "fakes/fake_web_client.h"
#include "fakes/fake_window_system.h"
#include "fakes/fake_worker.h"
#include "host/ov_online.h"

namespace orvessa::host {

// A view switched off reaches the control as a null pointer. Without the display window, display
// stays kNoWindow until addDisplayWindow is called.
struct ControlOptions {
  bool sceneView = true;
  bool pageView = true;
  bool displayWindow = true;
  platform::HelperWindows* helperWindows = nullptr;
};

struct ControlFixture {
  explicit ControlFixture(ControlOptions options = {}) {
    files.addFolders("/home/u/.local/share/Orvessa/cache/VisitedSites");
    controlWindow = windows.createWindow(platform::kNoWindow, "");
    sceneHost = windows.createWindow(controlWindow, "Browser - Orvessa");
    if (options.displayWindow) addDisplayWindow();
    pageWindow = windows.createWindow(controlWindow, "");
    scene.setHostWindow(sceneHost);
    control = std::make_unique<COVOnline>(ControlPlatform{
        .windows = windows, .files = files, .web = web, .pictures = pictures,
        .settings = settings, .loop = loop,
        .pageView = options.pageView ? &page : nullptr,
        .sceneView = options.sceneView ? &scene : nullptr,
        .controlWindow = controlWindow, .pageWindow = pageWindow, .siteCategory = {}, .worker = &worker,
        .processes = nullptr, .helperWindows = options.helperWindows, .now = [this] { return time; }});
  }

  // The display window sits two levels below sceneHost, inside an inner window.
  void addDisplayWindow() {
    const platform::WindowHandle inner = windows.createWindow(sceneHost, "X_ITE");
    display = windows.createWindow(inner, "OrvessaBrowserDisplay");
  }

  // Copies, in the order they were posted.
  std::vector<fakes::FakeWindowSystem::Post> postsOf(platform::RegisteredMessage message) const {
    std::vector<fakes::FakeWindowSystem::Post> out;
    for (const auto& post : windows.posts)
      if (post.message == message) out.push_back(post);
    return out;
  }

  fakes::FakeWindowSystem windows;
  fakes::FakeFileSystem files;
  fakes::FakeWebClient web;
  fakes::FakePictureStore pictures;
  fakes::FakeEventLoop loop;
  fakes::FakeWorker worker;
  fakes::FakePageView page;
  platform::Settings settings;
  platform::WindowHandle controlWindow{}, sceneHost{}, display = platform::kNoWindow, pageWindow{};
  fakes::FakeSceneView scene;
  // The control's clock: it moves only when a test moves it.
  std::chrono::steady_clock::time_point time{};
  // Declared last, so it is destroyed before the fakes it refers to.
  std::unique_ptr<COVOnline> control;
};

inline constexpr const char* kStartScene = "urn:inet:orvessa:browser:OrvessaBrowser.wrl";

}  // namespace orvessa::host
