#pragma once
// The hosted 3D scene browser.

#include <functional>
#include <optional>
#include <string>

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

  // The window that hosts the scene browser; its descendant titled
  // "OrvessaBrowserDisplay" receives the registered messages.
  virtual WindowHandle hostWindow() const = 0;

  // Raised when scene content calls OnEvent(command, argument).
  std::function<void(const std::string& command, const std::string& argument)> onEvent;
};

}  // namespace orvessa::platform
