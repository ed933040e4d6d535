/*
 * Keeps the address and show state of one room window and drives the window when there is one.
 * createWindow points the window's callbacks at the object; the close box and Escape both end in
 * show(), which records the state that Chat later reads to decide its toggle. Scene commands
 * arrive through the handlers that InstallMessengerCommands stores in the control.
 */
#include "host/messenger.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/ov_online.h"

namespace orvessa::host {

namespace {

// The four-iterator std::equal also compares lengths, so "tru" does not match "true"; the casts
// keep std::tolower defined for bytes above 0x7F.
bool EqualsIgnoringCase(const std::string& text, std::string_view word) {
  return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

CMessengerDlg::CMessengerDlg(std::string roomAddress, int showState)
    : roomAddress_(std::move(roomAddress)), showState_(showState) {}

CMessengerDlg::~CMessengerDlg() = default;

bool CMessengerDlg::createWindow(platform::HelperWindows* windows) {
  // A second call makes no second window and returns true, even with a null `windows`.
  if (!windows || window_) return window_ != nullptr;
  window_ = windows->createMessenger(kMessengerCaption, roomAddress_);
  if (!window_) return false;
  // The window reports on the host's thread, while this object lives.
  window_->onClose = [this] { onClose(); };
  window_->onCancel = [this] { onCancel(); };
  window_->onOk = [this] { onOk(); };
  window_->show(showState_);
  return true;
}

bool CMessengerDlg::navigate(const std::string& roomAddress) {
  roomAddress_ = roomAddress;
  return window_ && window_->navigate(roomAddress_);
}

void CMessengerDlg::refresh() {
  if (window_) window_->refresh();
}

std::shared_ptr<platform::Document> CMessengerDlg::document() { return window_ ? window_->document() : nullptr; }

void CMessengerDlg::show(int showState) {
  showState_ = showState;
  if (window_) window_->show(showState);
}

void CMessengerDlg::onClose() { show(kShowHidden); }

void CMessengerDlg::onCancel() { show(kShowMinimised); }

void Chat(COVOnline& control, const std::string& argument) {
  // The toggle follows what the user sees: a messenger that Escape
  // minimised or the close box hid is shown by the next "chat", not hidden.
  const bool onScreen =
      control.messengerVisible() && control.messenger() && control.messenger()->showState() == kShowNormal;
  if (argument.empty()) control.showMessenger(!onScreen);
  else if (EqualsIgnoringCase(argument, "true")) control.showMessenger(true);
  else if (EqualsIgnoringCase(argument, "false")) control.showMessenger(false);
}

void InstallMessengerCommands(COVOnline& control) {
  // The handlers look the messenger up when they run, not here, so they can be installed before
  // the first loadScene makes one.
  control.commandHandlers()["chat"] = [&control](const std::string& argument) { Chat(control, argument); };
  control.commandHandlers()["chat_refresh"] = [&control](const std::string&) {
    if (control.messenger()) control.messenger()->refresh();
  };
}

}  // namespace orvessa::host
