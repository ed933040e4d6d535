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
// - the running scene's nodes are read and changed through getNode();
// - what a scene may do follows from whose content it is (ContentSource):
//   the host names the source of each scene it loads (setSceneSource), and
//   asks the source of the content that raised the event it handles
//   (eventSource) and which local files that content may read (mayRead).
// An adapter (a headless one for tests, X_ITE in a browser page) fills these.
// Threads: the host's one thread; events are raised on it, from its loop.

#include <functional>
#include <optional>
#include <string>

#include "platform/scene_node.h"
#include "platform/window_system.h"

namespace orvessa::platform {

// Whose content a scene is, from the most trusted down. Only the first two
// may read local files, use the drop store, start programs or call the
// scripting interface.
enum class ContentSource {
  Own,   // the program's own files: the start scene, the overlay, the node set
  User,  // a local file the user opened (command line, Go dialog, automation, desktop)
  Web,   // everything else: the web, uploads, and whatever web content leads to
};

// The less trusted of two sources.
constexpr ContentSource LessTrusted(ContentSource a, ContentSource b) { return a > b ? a : b; }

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

  // The next "SetOVBrowserURL" of `sceneAddress` is content of `source`
  // (the host knows who led to it); without one the view judges by the
  // address alone, local files counting as the user's.
  virtual void setSceneSource(const std::string& sceneAddress, ContentSource source) {}
  // Whose content raised the OnEvent being handled: the least trusted
  // content of the scene shown when it was raised. Unknown content is web
  // content.
  virtual ContentSource eventSource() const { return ContentSource::Web; }
  // Whether that content may read the local file at `address` (a path or
  // file: URL).
  virtual bool mayRead(const std::string& address) const { return false; }

  // Raised when scene content calls OnEvent(command, argument).
  std::function<void(const std::string& command, const std::string& argument)> onEvent;
};

}  // namespace orvessa::platform
