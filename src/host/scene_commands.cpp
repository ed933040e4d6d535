#include "host/scene_commands.h"

#include <array>
#include <cctype>
#include <optional>

#include "host/ov_online.h"

namespace orvessa::host {

namespace {

// The text between the first `quote` and the next; none when there is no
// first, the whole text when there is no second.
std::optional<std::string_view> quoted(std::string_view text, char quote) {
  const std::size_t open = text.find(quote);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find(quote, open + 1);
  // An unmatched quote still counts as a result, so DecodeSceneEvent does not go on to try double
  // quotes: it's "x" stays whole.
  if (close == std::string_view::npos) return text;
  // Two quotes side by side give an empty text, which is a value and not "none".
  return text.substr(open + 1, close - open - 1);
}

// Keeps a command known without any effect, so it does not count as unknown.
void nothing(COVOnline&, const std::string&) {}

// Commands whose handlers live in other rooms (the drop store, the saves,
// the helper windows, the page commands) run what whoever hosts the control
// installed for them.
template <const char* Name>
void handedOn(COVOnline& control, const std::string& argument) {
  control.handOn(Name, argument);
}

// These are named arrays because a string literal cannot be a template argument for handedOn.
// Using the same array as the row's name keeps the table and the handler lookup on one spelling.
constexpr char kWindowOpen[] = "window.open";
constexpr char kClearDrop[] = "cleardrop";
constexpr char kLoadDrop[] = "loaddrop";
constexpr char kSaveDrop[] = "savedrop";
constexpr char kUpdateItemPos[] = "updateitempos";
constexpr char kLaunchWebPage2d[] = "launchwebpage2d";
constexpr char kChat[] = "chat";
constexpr char kChatRefresh[] = "chat_refresh";
constexpr char kSave[] = "save";
constexpr char kNewSave[] = "newsave";
constexpr char kGiftSave[] = "giftsave";
constexpr char kShowDesktop[] = "showdesktop";
constexpr char kRequestHtmlImage[] = "requesthtmlimage";

const std::array<SceneCommand, 25> kCommands = {{
    {kWindowOpen, nullptr, handedOn<kWindowOpen>, kAnyScene},
    {"gotourl", nullptr, [](COVOnline& c, const std::string& a) { c.gotourl(a); }, kNamesAddress},
    {"transmogrify", nullptr, [](COVOnline& c, const std::string& a) { c.transmogrify(a); }, kNamesAddress},
    {"chatspace", nullptr, nothing, kAnyScene},
    {kClearDrop, nullptr, handedOn<kClearDrop>, kUsersOwnOnly},
    {kLoadDrop, nullptr, handedOn<kLoadDrop>, kUsersOwnOnly},
    {kSaveDrop, nullptr, handedOn<kSaveDrop>, kUsersOwnOnly},
    {kUpdateItemPos, nullptr, handedOn<kUpdateItemPos>, kUsersOwnOnly},
    {kLaunchWebPage2d, nullptr, handedOn<kLaunchWebPage2d>, kNamesAddress | kStartsProgram},
    {kChat, nullptr, handedOn<kChat>, kAnyScene},
    {kChatRefresh, [](const COVOnline& c, const std::string&) { return c.messenger() != nullptr; },
     handedOn<kChatRefresh>, kAnyScene},
    {"togglewshs", nullptr, nothing, kAnyScene},
    {kSave, nullptr, handedOn<kSave>, kAnyScene},
    {kNewSave, nullptr, handedOn<kNewSave>, kAnyScene},
    {kGiftSave, nullptr, handedOn<kGiftSave>, kAnyScene},
    {"forward", nullptr, [](COVOnline& c, const std::string&) { c.forward(); }, kAnyScene},
    {"back", nullptr, [](COVOnline& c, const std::string&) { c.back(); }, kAnyScene},
    {"home", nullptr, [](COVOnline& c, const std::string&) { c.home(); }, kAnyScene},
    {"stop", nullptr, [](COVOnline& c, const std::string&) { c.stop(); }, kAnyScene},
    {"refresh", nullptr, [](COVOnline& c, const std::string&) { c.refresh(); }, kAnyScene},
    {kShowDesktop, nullptr, handedOn<kShowDesktop>, kAnyScene},
    {"exit:mydocuments", nullptr, [](COVOnline& c, const std::string&) { c.startCompanionApplication(); },
     kUsersOwnOnly | kStartsProgram},
    {"togglesplitscreen", nullptr, [](COVOnline& c, const std::string&) { c.setSplitScreen(!c.splitScreen()); },
     kAnyScene},
    {"domdeletenodeid", [](const COVOnline& c, const std::string&) { return c.heldDocument() != nullptr; },
     [](COVOnline& c, const std::string& a) { c.heldDocument()->emptyElementById(a); }, kAnyScene},
    {kRequestHtmlImage, [](const COVOnline&, const std::string& a) { return !a.empty(); },
     handedOn<kRequestHtmlImage>, kAnyScene},
}};

}  // namespace

// For example, the command Event 'GoToURL' becomes "gotourl", while a bare HOME becomes "home".
SceneEvent DecodeSceneEvent(std::string_view command, std::string_view argument) {
  std::string_view word = command;
  if (auto inApostrophes = quoted(command, '\''))
    word = *inApostrophes;
  else if (auto inQuotes = quoted(command, '"'))
    word = *inQuotes;
  SceneEvent event;
  event.command.reserve(word.size());
  // std::tolower is undefined for negative values, which a plain char above 127 may have, hence
  // the cast.
  for (char c : word) event.command += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // One kind of quote is removed, so the other survives inside: 'say "hi"' becomes say "hi".
  // Apostrophes within the text go too: 'it's' becomes its.
  const char removed = argument.find('\'') != std::string_view::npos ? '\'' : '"';
  for (char c : argument)
    if (c != removed) event.argument += c;
  return event;
}

std::span<const SceneCommand> SceneCommands() { return kCommands; }

std::string UnknownCommandMessage(const std::string& command) { return "Event '" + command + "' NYI"; }

}  // namespace orvessa::host
