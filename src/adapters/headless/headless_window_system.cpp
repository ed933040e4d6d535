/*
 * Keeps the window tree as a map from handle to record; a record names its parent and lists its
 * children, so creating and destroying a window must change both sides. Asking about a handle that
 * is not in the map gives an empty answer, and changing it does nothing. A posted message waits as
 * a task on the borrowed event loop and is matched to its window when the task runs.
 */
#include "adapters/headless/headless_window_system.h"

#include <algorithm>
#include <utility>

namespace orvessa::platform::headless {

HeadlessWindowSystem::HeadlessWindowSystem(EventLoop& loop) : loop_(loop) {}

WindowHandle HeadlessWindowSystem::createWindow(WindowHandle parent, std::string text) {
  if (parent != kNoWindow && !isWindow(parent)) return kNoWindow;
  // Handles count up from 0x10 and are not handed out again, so a message meant for a destroyed
  // window cannot reach a newer one.
  const WindowHandle handle = next_++;
  Window& window = windows_[handle];
  window.parent = parent;
  window.text = std::move(text);
  // The parent was checked above, so operator[] finds its record and does not add one.
  if (parent != kNoWindow) windows_[parent].children.push_back(handle);
  return handle;
}

void HeadlessWindowSystem::destroyWindow(WindowHandle window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Gathered before anything is erased, because the walk reads the child lists of records that are
  // about to go.
  std::vector<WindowHandle> doomed = descendants(window);
  doomed.push_back(window);
  // Only the topmost window has to leave a child list; the lists that name its descendants
  // disappear with their own records.
  if (auto parent = windows_.find(it->second.parent); parent != windows_.end())
    std::erase(parent->second.children, window);
  for (WindowHandle handle : doomed) {
    // Focus must not stay on a handle that no longer names a window.
    if (focus_ == handle) focus_ = kNoWindow;
    windows_.erase(handle);
  }
}

WindowHandle HeadlessWindowSystem::parent(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? kNoWindow : it->second.parent;
}

void HeadlessWindowSystem::setReceiver(WindowHandle window, Receiver receiver) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.receiver = std::move(receiver);
}

WindowRect HeadlessWindowSystem::rect(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? WindowRect{} : it->second.rect;
}

int HeadlessWindowSystem::invalidations(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.invalidations;
}

void HeadlessWindowSystem::setScrollBarMetrics(int horizontalHeight, int verticalWidth) {
  horizontalScrollBar_ = horizontalHeight;
  verticalScrollBar_ = verticalWidth;
}

void HeadlessWindowSystem::collect(WindowHandle window, std::vector<WindowHandle>& out) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // A child comes directly before its own descendants: if A holds B and C, and B holds D, the walk
  // from A gives B, D, C.
  for (WindowHandle child : it->second.children) {
    out.push_back(child);
    collect(child, out);
  }
}

std::vector<WindowHandle> HeadlessWindowSystem::descendants(WindowHandle window) const {
  std::vector<WindowHandle> out;
  collect(window, out);
  return out;
}

std::string HeadlessWindowSystem::windowText(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.text;
}

void HeadlessWindowSystem::setWindowText(WindowHandle window, const std::string& text) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.text = text;
}

void HeadlessWindowSystem::moveWindow(WindowHandle window, const WindowRect& rect, bool repaint) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.rect = rect;
  if (repaint) ++it->second.invalidations;
}

void HeadlessWindowSystem::setFocus(WindowHandle window) {
  if (isWindow(window)) focus_ = window;
}

void HeadlessWindowSystem::invalidate(WindowHandle window, bool erase) {
  if (auto it = windows_.find(window); it != windows_.end()) ++it->second.invalidations;
}

bool HeadlessWindowSystem::postMessage(WindowHandle window, RegisteredMessage message, std::string text) {
  if (!isWindow(window)) return false;
  // Looked up again on delivery: the window may be gone by then.
  loop_.post([this, window, message, text = std::move(text)] {
    auto it = windows_.find(window);
    if (it != windows_.end() && it->second.receiver) it->second.receiver(message, text);
  });
  // True means queued, not received: on delivery the window may be gone or have no receiver.
  return true;
}

}  // namespace orvessa::platform::headless
