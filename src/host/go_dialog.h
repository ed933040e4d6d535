#pragma once
// The "Go" dialog (CGoToUrl): the user types an address. OK makes a typed
// address whole ("\\\\server\\share" a file: address, a bare name an http:
// one); Cancel, Escape and the close box give nothing. Completion offers the
// addresses typed before and those the control has shown, most recent first.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/helper_windows.h"

namespace orvessa::host {

class COVOnline;

inline constexpr char kGoDialogCaption[] = "Go - Orvessa";

class CGoToUrl {
 public:
  // text = startAddress, or "http://" when it is empty.
  explicit CGoToUrl(const std::string& startAddress);

  // Runs the dialog modally; afterwards read confirmed and text.
  void run(platform::HelperWindows& windows, std::vector<std::string> completions);
  // OK with the edit's contents: text made whole, confirmed.
  void onOk(const std::string& editText);
  // Cancel, Escape, the close box: text is the edit's, not confirmed.
  void onCancel(const std::string& editText);

  std::string text;
  bool confirmed = false;
};

// The addresses the control has shown and those typed into the dialog, each
// in a file of the data folder ("history/visited.txt", "history/typed.txt"),
// one a line, most recent first, at most `kKept` each.
class AddressHistory {
 public:
  static constexpr std::size_t kKept = 200;
  AddressHistory(platform::FileSystem& files, std::string dataFolder);

  // Moves the address to the front; an address with a line end, or empty,
  // is not kept. A write failure is ignored (the history is a convenience).
  void addVisited(const std::string& address);
  void addTyped(const std::string& address);
  // Typed addresses, then visited ones, most recent first, each once.
  std::vector<std::string> completions() const;

 private:
  std::vector<std::string> read(const std::string& name) const;
  void add(const std::string& name, const std::string& address);

  platform::FileSystem& files_;
  std::string folder_;
};

// Runs the dialog as Go does: the confirmed address (remembered as typed),
// none when cancelled. `history` may be null.
std::optional<std::string> ShowGoDialog(platform::HelperWindows& windows, AddressHistory* history,
                                        const std::string& startAddress);

// "window.open": the dialog starts at the page view's address and a
// confirmed address is loaded (loadURL); `dialog` is ShowGoDialog bound to
// the control's windows.
void InstallGoCommand(COVOnline& control, std::function<std::optional<std::string>(const std::string&)> dialog);

}  // namespace orvessa::host
