/*
 * Gives the code under test windows that exist just as map entries, built with createWindow() and
 * walked through descendants(). Requests collect in public vectors in call order, for a test to
 * compare or clear. A recorded move changes no stored position, but setWindowText() does change
 * what windowText() returns next.
 */
#pragma once
// A window tree for unit tests that records every move, focus, invalidation
// and posted message instead of delivering it.

#include <map>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace orvessa::fakes {

class FakeWindowSystem : public platform::WindowSystem {
 public:
  using WindowHandle = platform::WindowHandle;

  // The defaulted comparison lets a test match a whole record, `repaint` included.
  struct Move {
    WindowHandle window;
    platform::WindowRect rect;
    bool repaint;
    bool operator==(const Move&) const = default;
  };
  struct Post {
    WindowHandle window;
    platform::RegisteredMessage message;
    std::string text;
    bool operator==(const Post&) const = default;
  };

  // A new window under `parent` (kNoWindow: a top-level window).
  WindowHandle createWindow(WindowHandle parent, std::string text);

  std::vector<Move> moves;
  std::vector<WindowHandle> focused;
  std::vector<WindowHandle> invalidated;
  std::vector<Post> posts;
  bool failPosts = false;

  // Leaves out the window itself.
  std::vector<WindowHandle> descendants(WindowHandle window) const override;
  std::string windowText(WindowHandle window) const override;
  void setWindowText(WindowHandle window, const std::string& text) override;
  void moveWindow(WindowHandle window, const platform::WindowRect& rect, bool repaint) override;
  void setFocus(WindowHandle window) override { focused.push_back(window); }
  // Records the window but not the `erase` flag.
  void invalidate(WindowHandle window, bool erase) override { invalidated.push_back(window); }
  bool postMessage(WindowHandle window, platform::RegisteredMessage message, std::string text) override;
  // A fixed size keeps expected layouts the same on every desktop.
  int horizontalScrollBarHeight() const override { return 15; }
  int verticalScrollBarWidth() const override { return 15; }

 private:
  struct Window {
    WindowHandle parent;
    std::string text;
    std::vector<WindowHandle> children;
  };
  // Appends to `out` without clearing it, which the recursion relies on.
  void collect(WindowHandle window, std::vector<WindowHandle>& out) const;

  std::map<WindowHandle, Window> windows_;
  // Handles count up from 100 in order of creation and are not reused.
  WindowHandle next_ = 100;
};

}  // namespace orvessa::fakes
