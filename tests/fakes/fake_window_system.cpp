/*
 * Keeps the tree as a flat map from handle to window, where each window lists its children by
 * handle. Text look-ups and tree walks give an empty result for an unknown handle, while moves are
 * recorded without checking it.
 */
#include "fakes/fake_window_system.h"

namespace orvessa::fakes {

platform::WindowHandle FakeWindowSystem::createWindow(WindowHandle parent, std::string text) {
  const WindowHandle handle = next_++;
  windows_[handle] = Window{parent, std::move(text), {}};
  // A parent that is not in the map gets no link, which leaves the new window at the top level.
  if (auto it = windows_.find(parent); it != windows_.end()) it->second.children.push_back(handle);
  return handle;
}

void FakeWindowSystem::collect(WindowHandle window, std::vector<WindowHandle>& out) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  for (WindowHandle child : it->second.children) {
    // A child goes in before its own descendants, and those before its next sibling. If 100 holds
    // 101 and 102, and 101 holds 103, the result is 101, 103, 102.
    out.push_back(child);
    collect(child, out);
  }
}

std::vector<platform::WindowHandle> FakeWindowSystem::descendants(WindowHandle window) const {
  std::vector<WindowHandle> out;
  collect(window, out);
  return out;
}

std::string FakeWindowSystem::windowText(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.text;
}

void FakeWindowSystem::setWindowText(WindowHandle window, const std::string& text) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.text = text;
}

void FakeWindowSystem::moveWindow(WindowHandle window, const platform::WindowRect& rect, bool repaint) {
  moves.push_back(Move{window, rect, repaint});
}

bool FakeWindowSystem::postMessage(WindowHandle window, platform::RegisteredMessage message, std::string text) {
  // A refused post leaves no record in `posts`.
  if (failPosts || !windows_.contains(window)) return false;
  posts.push_back(Post{window, message, std::move(text)});
  return true;
}

}  // namespace orvessa::fakes
