#pragma once
// The messenger (CMessengerDlg): a modeless window, normally hidden, whose
// own browser shows the community room of the current scene. Closing it
// hides it, Escape minimises it, Enter does nothing; the scene commands
// "chat" and "chat_refresh" show, hide and reload it.

#include <memory>
#include <string>

#include "platform/document.h"
#include "platform/helper_windows.h"

namespace orvessa::host {

class COVOnline;

// Show states, as the window's last show command.
inline constexpr int kShowHidden = platform::kShowCommandHide;
inline constexpr int kShowNormal = platform::kShowCommandNormal;
inline constexpr int kShowMinimised = platform::kShowCommandMinimise;

inline constexpr char kMessengerCaption[] = "Messenger - Orvessa ";

class CMessengerDlg {
 public:
  CMessengerDlg(std::string roomAddress, int showState);
  CMessengerDlg(const CMessengerDlg&) = delete;
  CMessengerDlg& operator=(const CMessengerDlg&) = delete;
  virtual ~CMessengerDlg();  // destroys the window

  // Creates the window on the room address with the stored show state;
  // false when `windows` is null or makes none (the messenger then only
  // keeps its address and state).
  bool createWindow(platform::HelperWindows* windows);

  // Stores the address; true when the window's browser was told to go there.
  bool navigate(const std::string& roomAddress);
  // Reloads the room page when there is a window.
  void refresh();
  // The room page's document (address, title, cookie); null without a window.
  std::shared_ptr<platform::Document> document();

  // Stores the show state and shows the window so.
  void show(int showState);
  // What the window reports: the close box hides, Escape minimises, Enter
  // is taken and does nothing.
  void onClose();
  void onCancel();
  void onOk() {}

  void setShowState(int showState) { showState_ = showState; }
  int showState() const { return showState_; }
  const std::string& roomAddress() const { return roomAddress_; }
  bool hasWindow() const { return window_ != nullptr; }

 private:
  std::string roomAddress_;
  int showState_;
  std::unique_ptr<platform::MessengerWindow> window_;
};

// "chat" (argument: empty toggles, "true" shows, "false" hides, without
// regard to case; anything else does nothing) and "chat_refresh", for the
// control's messenger; nothing while there is none. The toggle shows a
// messenger that is not shown normally (hidden, or minimised by Escape).
void Chat(COVOnline& control, const std::string& argument);
void InstallMessengerCommands(COVOnline& control);

}  // namespace orvessa::host
