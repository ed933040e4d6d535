#pragma once
// The hosted 3D scene browser, as the host uses it:
// - by-name calls with one text argument ("setUI_URL" gives it the overlay
//   scene), through invoke();
// - scenes to load and replies to scenes go as registered messages
//   ("SetOVBrowserURL", "NotifyTransmogStart", "HTMLElementImageURL",
//   "SavePageURL") that the host posts, through the WindowSystem, to the
//   descendant of hostWindow() titled "OrvessaBrowserDisplay"; the scene view
//   handles each after the host's current handler has returned;
// - scene content talks back through onEvent(command, argument);
// - the running scene's nodes are read and changed through getNode().
// An adapter (a headless one for tests, X_ITE in a browser page) fills these.

#include <functional>
#include <optional>
#include <string>

#include "platform/scene_node.h"
#include "platform/window_system.h"

namespace orvessa::platform {

class SceneView {
 public:
  SceneView() = default;
  SceneView(const SceneView&) = delete;
  SceneView& operator=(const SceneView&) = delete;
  virtual ~SceneView() = default;

  // A by-name method with one text argument ("setUI_URL"); false when the
  // name cannot be resolved or the call fails.
  virtual bool invoke(const std::string& name, const std::string& argument) = 0;

  // The node of the shown scenes whose DEF name is `name`; none for an
  // unknown name, a call that fails or an answer that is no node.
  virtual SceneNodeRef getNode(const std::string& name) = 0;

  // The window that hosts the scene browser; its descendant titled
  // "OrvessaBrowserDisplay" receives the registered messages.
  virtual WindowHandle hostWindow() const = 0;

  // Raised when scene content calls OnEvent(command, argument).
  std::function<void(const std::string& command, const std::string& argument)> onEvent;
};

}  // namespace orvessa::platform
