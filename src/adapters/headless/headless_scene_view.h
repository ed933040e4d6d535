#pragma once
// A scene view without a scene browser: it keeps the scene it was last told
// to load and the latest messages it was sent, and raises OnEvent on request;
// it shows no scene, so getNode() finds no node. The command-line host runs
// with it where no scene browser is wanted.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/headless/headless_window_system.h"
#include "platform/scene_view.h"

namespace orvessa::platform::headless {

class HeadlessSceneView : public SceneView {
 public:
  struct Message {
    RegisteredMessage message;
    std::string text;
    bool operator==(const Message&) const = default;
  };

  // Creates the host window under `parent`, titled "Browser - Orvessa", and,
  // when `withDisplay`, its display window "OrvessaBrowserDisplay". The
  // window system is borrowed.
  HeadlessSceneView(HeadlessWindowSystem& windows, WindowHandle parent, bool withDisplay = true);
  ~HeadlessSceneView() override;

  // Creates the display window when there is none yet (a browser that
  // finished starting).
  void createDisplayWindow();
  WindowHandle displayWindow() const { return display_; }

  // Knows "setUI_URL"; any other name cannot be resolved.
  bool invoke(const std::string& name, const std::string& argument) override;
  WindowHandle hostWindow() const override { return host_; }
  // Always none: no scene runs here.
  SceneNodeRef getNode(const std::string& name) override { return nullptr; }

  // Raises OnEvent as scene content would.
  void raiseEvent(const std::string& command, const std::string& argument);

  const std::string& userInterfaceUrl() const { return uiUrl_; }
  // The scene of the last "SetOVBrowserURL"; empty before the first.
  const std::string& currentScene() const { return currentScene_; }
  const std::vector<std::pair<std::string, std::string>>& invocations() const { return invocations_; }
  // The registered messages received, in order: the last kKeptMessages of
  // them (a long run sends a few for every page).
  static constexpr std::size_t kKeptMessages = 64;
  const std::vector<Message>& messages() const { return messages_; }

  // Called after each registered message has been taken in.
  std::function<void(const Message&)> onMessage;

 private:
  void receive(RegisteredMessage message, const std::string& text);

  HeadlessWindowSystem& windows_;
  WindowHandle host_;
  WindowHandle display_ = kNoWindow;
  std::string uiUrl_;
  std::string currentScene_;
  std::vector<std::pair<std::string, std::string>> invocations_;
  std::vector<Message> messages_;
};

}  // namespace orvessa::platform::headless
