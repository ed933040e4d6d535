#pragma once
// The messenger: the community room of the current scene, normally hidden.
// This form has no window of its own yet; it keeps the room address and the
// show state that the control and the scene commands set.

#include <memory>
#include <string>

#include "platform/document.h"

namespace orvessa::host {

// Show states, as the window's last show command.
inline constexpr int kShowHidden = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimised = 6;

class CMessengerDlg {
 public:
  CMessengerDlg(std::string roomAddress, int showState);
  CMessengerDlg(const CMessengerDlg&) = delete;
  CMessengerDlg& operator=(const CMessengerDlg&) = delete;
  virtual ~CMessengerDlg() = default;

  // Stores the address; true when a page browser was told to go there (never,
  // while the messenger has no browser of its own).
  bool navigate(const std::string& roomAddress);
  // Reloads the room page when there is a browser (none yet: nothing happens).
  void refresh();
  // The room page's document; null without a browser.
  std::shared_ptr<platform::Document> document();

  void setShowState(int showState) { showState_ = showState; }
  int showState() const { return showState_; }
  const std::string& roomAddress() const { return roomAddress_; }

 private:
  std::string roomAddress_;
  int showState_;
};

}  // namespace orvessa::host
