#pragma once
// Windows without a screen: a tree of windows kept in the process, with
// their text, place, focus and invalidations. Posted messages reach the
// receiver registered for the window through the event loop, so they arrive
// after the current handler returns.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/window_system.h"

namespace orvessa::platform::headless {

class HeadlessWindowSystem : public WindowSystem {
 public:
  using Receiver = std::function<void(RegisteredMessage message, const std::string& text)>;

  // The loop is borrowed and must outlive this object; messages still queued
  // when this object is destroyed must not be delivered.
  explicit HeadlessWindowSystem(EventLoop& loop);

  // A new window under `parent` (kNoWindow: a top-level window); kNoWindow
  // when the parent does not exist.
  WindowHandle createWindow(WindowHandle parent, std::string text);
  // Destroys the window and its descendants; messages still on their way to
  // them are dropped.
  void destroyWindow(WindowHandle window);
  bool isWindow(WindowHandle window) const { return windows_.contains(window); }
  WindowHandle parent(WindowHandle window) const;
  // Messages posted to the window go to the receiver; one per window.
  void setReceiver(WindowHandle window, Receiver receiver);

  WindowRect rect(WindowHandle window) const;
  WindowHandle focus() const { return focus_; }
  int invalidations(WindowHandle window) const;
  void setScrollBarMetrics(int horizontalHeight, int verticalWidth);

  std::vector<WindowHandle> descendants(WindowHandle window) const override;
  std::string windowText(WindowHandle window) const override;
  void setWindowText(WindowHandle window, const std::string& text) override;
  void moveWindow(WindowHandle window, const WindowRect& rect, bool repaint) override;
  void setFocus(WindowHandle window) override;
  void invalidate(WindowHandle window, bool erase) override;
  // False when the window does not exist.
  bool postMessage(WindowHandle window, RegisteredMessage message, std::string text) override;
  int horizontalScrollBarHeight() const override { return horizontalScrollBar_; }
  int verticalScrollBarWidth() const override { return verticalScrollBar_; }

 private:
  struct Window {
    WindowHandle parent = kNoWindow;
    std::string text;
    std::vector<WindowHandle> children;
    WindowRect rect;
    int invalidations = 0;
    Receiver receiver;
  };
  void collect(WindowHandle window, std::vector<WindowHandle>& out) const;

  EventLoop& loop_;
  std::map<WindowHandle, Window> windows_;
  WindowHandle next_ = 0x10;
  WindowHandle focus_ = kNoWindow;
  int horizontalScrollBar_ = 15;
  int verticalScrollBar_ = 15;
};

}  // namespace orvessa::platform::headless
