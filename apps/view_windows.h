#pragma once
// The control's windows in the view, without a screen of their own: the
// control's window, the page view's and the scene view's under it, and the
// scene view's display window, which takes the registered messages.

#include "platform/event_loop.h"
#include "adapters/headless/headless_window_system.h"

namespace orvessa::app {

class ViewWindows {
 public:
  // The windows on `loop`, borrowed: it must outlive them.
  explicit ViewWindows(platform::EventLoop& loop)
      : system_(loop),
        control_(system_.createWindow(platform::kNoWindow, "")),
        page_(system_.createWindow(control_, "")),
        scene_(system_.createWindow(control_, "Browser - Orvessa")),
        display_(system_.createWindow(scene_, "OrvessaBrowserDisplay")) {}
  ViewWindows(const ViewWindows&) = delete;
  ViewWindows& operator=(const ViewWindows&) = delete;

  platform::headless::HeadlessWindowSystem& system() { return system_; }
  platform::WindowHandle control() const { return control_; }
  platform::WindowHandle page() const { return page_; }
  // The scene view's host window.
  platform::WindowHandle scene() const { return scene_; }
  // The messages posted to the display window go to `receiver`.
  void deliverTo(platform::headless::HeadlessWindowSystem::Receiver receiver) {
    system_.setReceiver(display_, std::move(receiver));
  }

 private:
  platform::headless::HeadlessWindowSystem system_;
  platform::WindowHandle control_;
  platform::WindowHandle page_;
  platform::WindowHandle scene_;
  platform::WindowHandle display_;
};

}  // namespace orvessa::app
