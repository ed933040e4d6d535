#pragma once
// The view's scripting interface: ZEVOvozer on the control, answering the
// scene view page's own ZEVOvozer object (its members only) and, when asked,
// local automation's JSON lines on a Unix-domain socket.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/automation_requests.h"
#include "host/ov_online.h"
#include "host/scripting.h"
#include "platform/event_loop.h"
#include "adapters/posix/unix_line_server.h"
#include "platform/registry.h"
#include "adapters/xite/xite_scene_view.h"

namespace orvessa::app {

// The installation settings on `registry`, read and written anew on every
// call (an installer may change them while the view runs); the lines that
// tell a failure go to `out`. Both borrowed.
host::InstallationSettingsHooks InstallationSettingsOn(platform::Registry& registry, std::ostream& out);

class ViewScripting {
 public:
  // The interface on `control`, with the installation settings of
  // `registry` (their lines on `out`) and the Go dialog `goDialog` shows;
  // answers the calls of `scene`'s page from now on. All borrowed; the
  // scene view and the control must outlive this object.
  ViewScripting(host::COVOnline& control, platform::Registry& registry, std::ostream& out,
                std::function<std::optional<std::string>(const std::string& start)> goDialog,
                platform::xite::XiteSceneView& scene);
  // Automation first, then the page's calls: no request reaches a control
  // being torn down.
  ~ViewScripting();
  ViewScripting(const ViewScripting&) = delete;
  ViewScripting& operator=(const ViewScripting&) = delete;

  // Serves automation on a socket at `path`, from `loop` (borrowed): "quit"
  // calls `onQuit`; "saveProperties" calls `saveProperties` (empty: it is
  // not offered); "load" calls `load`, which runs the loop until the address
  // is shown or failed; "waitForLoad" calls `loads.wait` likewise for the
  // latest load, whose start by a member call `loads.started` is told. False
  // with `error` set when the socket cannot be opened.
  struct LoadWatch {
    std::function<host::AutomationLoad()> wait;
    std::function<void()> started;
  };
  bool startAutomation(const std::string& path, platform::EventLoop& loop, std::function<void()> onQuit,
                       std::function<std::string()> saveProperties,
                       std::function<host::AutomationLoad(const std::string& address)> load, LoadWatch loads,
                       std::string& error);

  // The SRC property as the scripting interface reads it.
  std::string SRC() const { return script_.getSRC(); }

 private:
  platform::xite::XiteSceneView& scene_;
  host::ZEVOvozer script_;
  host::AutomationRequests pageRequests_;
  std::unique_ptr<host::AutomationRequests> requests_;
  std::unique_ptr<platform::posix::UnixLineServer> automation_;  // last: goes first
};

}  // namespace orvessa::app
