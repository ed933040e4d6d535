/*
 * Records what a scene browser would be told, and shows nothing. The constructor makes the host
 * window and, if asked, a display window inside it, whose receiver hands delivered messages to
 * receive(); that stores them and then calls onMessage. Calls towards the scene end in invoke(),
 * and events from it start in raiseEvent().
 */
#include "adapters/headless/headless_scene_view.h"

namespace orvessa::platform::headless {

HeadlessSceneView::HeadlessSceneView(HeadlessWindowSystem& windows, WindowHandle parent, bool withDisplay)
    : windows_(windows), host_(windows.createWindow(parent, "Browser - Orvessa")) {
  if (withDisplay) createDisplayWindow();
}

// The display window goes with its host, and with it the receiver that holds `this`, so a message
// still queued finds no window.
HeadlessSceneView::~HeadlessSceneView() { windows_.destroyWindow(host_); }

void HeadlessSceneView::createDisplayWindow() {
  if (display_ != kNoWindow || host_ == kNoWindow) return;
  display_ = windows_.createWindow(host_, "OrvessaBrowserDisplay");
  windows_.setReceiver(display_, [this](RegisteredMessage message, const std::string& text) { receive(message, text); });
}

bool HeadlessSceneView::invoke(const std::string& name, const std::string& argument) {
  invocations_.emplace_back(name, argument);
  // The call is noted before its name is judged, so invocations() also holds the refused ones.
  if (name != "setUI_URL") return false;
  uiUrl_ = argument;
  return true;
}

void HeadlessSceneView::raiseEvent(const std::string& command, const std::string& argument) {
  if (onEvent) onEvent(command, argument);
}

void HeadlessSceneView::receive(RegisteredMessage message, const std::string& text) {
  if (message == RegisteredMessage::SetOVBrowserURL) currentScene_ = text;
  // With 64 messages kept, the oldest makes room for the new one.
  if (messages_.size() == kKeptMessages) messages_.erase(messages_.begin());
  messages_.push_back({message, text});
  if (onMessage) onMessage(messages_.back());
}

}  // namespace orvessa::platform::headless
