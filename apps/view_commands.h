#pragma once
// The view's handlers of the scene commands whose rooms lie outside the
// control, and its lines for the user: the messenger's and the Go dialog's
// commands, the drop store and the page commands, "showdesktop", the saves
// of the personal space, the message box, the notices and the commands with
// no handler yet. Installed once on the control; they must go after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/ov_online.h"
#include "adapters/curl/curl_http_transport.h"
#include "adapters/curl/curl_new_window.h"
#include "platform/desktop.h"
#include "platform/helper_windows.h"
#include "platform/process_launcher.h"
#include "space/save_commands.h"

namespace orvessa::app {

// What the handlers use; all borrowed, they must outlive the handlers.
struct ViewCommandsPlatform {
  platform::FileSystem& files;
  platform::ProcessLauncher& processes;
  platform::Desktop& desktop;
  platform::HelperWindows& helperWindows;
  // Shows the Go dialog from a starting text: the address confirmed, or none.
  std::function<std::optional<std::string>(const std::string& start)> goDialog;
  bool loopbackOnly = false;  // the saves' transfers reach this machine only (offline)
  std::ostream& err;          // the lines for the user
};

class ViewCommands {
 public:
  // Installs every handler on `control`, which must outlive this object's
  // use by them; a drop store left half written by a run that died is
  // cleared away first.
  ViewCommands(host::COVOnline& control, const ViewCommandsPlatform& platform);
  ViewCommands(const ViewCommands&) = delete;
  ViewCommands& operator=(const ViewCommands&) = delete;

 private:
  // A line for the user on the error stream.
  void line(const std::string& text);
  void installDropStoreAndPageCommands();
  // "newsave", "giftsave" and "save". Their answers' new windows are
  // fetched here and named on the error stream (no second window yet).
  void installSpaceCommands();

  host::COVOnline& control_;
  ViewCommandsPlatform platform_;
  platform::curl::CurlHttpPlatform http_;
  std::unique_ptr<platform::curl::CurlNewWindow> newWindow_;
  std::int32_t lastResult_ = 0;  // of the last "save"
  std::optional<space::NewWindowAnswer> lastAnswer_;  // of the last new window, until read
  space::SavedSpace savedSpace_;
};

}  // namespace orvessa::app
