#pragma once
// The control's helper windows: the modal "Go" dialog, the modeless
// messenger with a browser of its own, and the modal message box. The logic
// (what OK, Cancel, Escape and the close box do) is the host's; a window only
// shows itself and reports what the user did.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/document.h"

namespace orvessa::platform {

// What ended a "Go" dialog, with the edit's contents at that moment.
struct GoDialogEnd {
  enum class Action { Ok, Cancel } action = Action::Cancel;  // Escape and the close box cancel
  std::string editText;
};

struct GoDialogContents {
  std::string caption;                  // "Go - Orvessa"
  std::string editText;                 // the starting text
  std::vector<std::string> completions; // offered as the user types, best first; Tab accepts
};

// Show commands of the messenger's window.
inline constexpr int kShowCommandHide = 0;
inline constexpr int kShowCommandNormal = 1;
inline constexpr int kShowCommandMinimise = 6;

class MessengerWindow {
 public:
  MessengerWindow() = default;
  MessengerWindow(const MessengerWindow&) = delete;
  MessengerWindow& operator=(const MessengerWindow&) = delete;
  virtual ~MessengerWindow() = default;  // destroys the window and its browser

  // Sends the window's browser to the address; false when it has no browser.
  virtual bool navigate(const std::string& address) = 0;
  virtual void refresh() = 0;
  // One of the show commands above.
  virtual void show(int showCommand) = 0;
  // The page's document as it is now (its address, title and cookie); null
  // without a browser.
  virtual std::shared_ptr<Document> document() = 0;

  // What the user did, reported on the host's thread: the close box, Escape
  // and Enter.
  std::function<void()> onClose;
  std::function<void()> onCancel;
  std::function<void()> onOk;
};

class HelperWindows {
 public:
  HelperWindows() = default;
  HelperWindows(const HelperWindows&) = delete;
  HelperWindows& operator=(const HelperWindows&) = delete;
  virtual ~HelperWindows() = default;

  // Shows the dialog centred on the screen and returns when the user ends it.
  virtual GoDialogEnd runGoDialog(const GoDialogContents& contents) = 0;
  // A box with the text, the caption and one OK button; returns when closed.
  virtual void messageBox(const std::string& text, const std::string& caption) = 0;
  // The messenger's window, created hidden on the address; null when it
  // cannot be made.
  virtual std::unique_ptr<MessengerWindow> createMessenger(const std::string& caption, const std::string& address) = 0;
};

}  // namespace orvessa::platform
