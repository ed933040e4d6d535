#pragma once
// The windows of the control and its views, and the registered messages
// posted between them.
//
// Threads: the host's one thread, whose loop delivers the posted messages.

#include <cstdint>
#include <string>
#include <vector>

namespace orvessa::platform {

using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;

// The messages posted to the scene view's display window: the four the
// scenes of other hosts know, and "SavePageError", why a "newsave" stored
// nothing, for the scene that asked.
enum class RegisteredMessage { SetOVBrowserURL, NotifyTransmogStart, HTMLElementImageURL, SavePageURL, SavePageError };

const char* registeredMessageName(RegisteredMessage message);

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

class WindowSystem {
 public:
  WindowSystem() = default;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
  virtual ~WindowSystem() = default;

  // All descendants of the window, in the system's order (depth first).
  virtual std::vector<WindowHandle> descendants(WindowHandle window) const = 0;
  virtual std::string windowText(WindowHandle window) const = 0;
  virtual void setWindowText(WindowHandle window, const std::string& text) = 0;
  virtual void moveWindow(WindowHandle window, const WindowRect& rect, bool repaint) = 0;
  virtual void setFocus(WindowHandle window) = 0;
  virtual void invalidate(WindowHandle window, bool erase) = 0;
  // Posts a message whose text becomes the receiver's; it is delivered after
  // the current handler returns. False when the post fails.
  virtual bool postMessage(WindowHandle window, RegisteredMessage message, std::string text) = 0;

  // System metrics: the height of a horizontal and the width of a vertical scroll bar.
  virtual int horizontalScrollBarHeight() const = 0;
  virtual int verticalScrollBarWidth() const = 0;
};

}  // namespace orvessa::platform
