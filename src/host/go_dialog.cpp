/*
 * Asks the user for an address and loads it into the control, with two history files supplying the
 * completions. The installed command takes the page view's address as the start and hands it to
 * the dialog function; a confirmed text comes back made whole, is put at the front of the typed
 * list and then goes to loadURL. A cancelled dialog changes neither the history nor the page. Each
 * history call reads its file afresh, so no list is held in memory.
 */
#include "host/go_dialog.h"

#include <algorithm>
#include <utility>

#include "host/content_sources.h"
#include "host/ov_online.h"

namespace orvessa::host {

CGoToUrl::CGoToUrl(const std::string& startAddress) : text(startAddress.empty() ? "http://" : startAddress) {}

void CGoToUrl::run(platform::HelperWindows& windows, std::vector<std::string> completions) {
  const platform::GoDialogEnd end =
      windows.runGoDialog({.caption = kGoDialogCaption, .editText = text, .completions = std::move(completions)});
  if (end.action == platform::GoDialogEnd::Action::Ok) onOk(end.editText);
  else onCancel(end.editText);
}

void CGoToUrl::onOk(const std::string& editText) {
  text = editText;
  if (text.starts_with("\\\\")) text = "file:///" + text;
  // A path of this machine names a file, never a host.
  else if (text.starts_with("/")) text = FileAddressOfPath(text);
  else if (text.find("://") == std::string::npos) text = "http://" + text;
  confirmed = true;
}

void CGoToUrl::onCancel(const std::string& editText) {
  text = editText;
  confirmed = false;
}

AddressHistory::AddressHistory(platform::FileSystem& files, std::string dataFolder)
    : files_(files), folder_(std::move(dataFolder) + "/history") {}

std::vector<std::string> AddressHistory::read(const std::string& name) const {
  std::vector<std::string> lines;
  const platform::Result<std::string> text = files_.readFile(folder_ + "/" + name);
  // A file that cannot be read counts as an empty history, which is also how the first add begins.
  if (!text) return lines;
  std::size_t start = 0;
  while (start < text->size() && lines.size() < kKept) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) lines.push_back(text->substr(start, end - start));
    // Steps over the line end; when the last line has none, start passes the size and the loop
    // stops.
    start = end + 1;
  }
  return lines;
}

void AddressHistory::add(const std::string& name, const std::string& address) {
  // Each line of the file is one address, so a line end inside an address would be read back as
  // two entries.
  if (address.empty() || address.find_first_of("\r\n") != std::string::npos) return;
  std::vector<std::string> lines = read(name);
  // Erasing before inserting keeps an address once: adding B to A, B, C gives B, A, C. With 200
  // kept, a new address pushes out the oldest.
  std::erase(lines, address);
  lines.insert(lines.begin(), address);
  if (lines.size() > kKept) lines.resize(kKept);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // The history is a convenience: a folder or file that cannot be written
  // leaves the dialog as it was.
  (void)files_.createFolder(folder_);
  (void)files_.writeWholeFile(folder_ + "/" + name, text);
}

void AddressHistory::addVisited(const std::string& address) { add("visited.txt", address); }

void AddressHistory::addTyped(const std::string& address) { add("typed.txt", address); }

std::vector<std::string> AddressHistory::completions() const {
  std::vector<std::string> all = read("typed.txt");
  for (std::string& visited : read("visited.txt"))
    if (std::find(all.begin(), all.end(), visited) == all.end()) all.push_back(std::move(visited));
  return all;
}

std::optional<std::string> ShowGoDialog(platform::HelperWindows& windows, AddressHistory* history,
                                        const std::string& startAddress) {
  CGoToUrl dialog(startAddress);
  dialog.run(windows, history ? history->completions() : std::vector<std::string>());
  if (!dialog.confirmed) return std::nullopt;
  if (history) history->addTyped(dialog.text);
  return dialog.text;
}

void InstallGoCommand(COVOnline& control, std::function<std::optional<std::string>(const std::string&)> dialog) {
  // The handler holds the control by reference, so the control must outlive it.
  control.commandHandlers()["window.open"] = [&control, dialog = std::move(dialog)](const std::string&) {
    const std::string start = control.pageBrowser() ? control.pageBrowser()->locationUrl() : std::string();
    if (std::optional<std::string> address = dialog(start)) control.loadURL(*address);
  };
}

}  // namespace orvessa::host
