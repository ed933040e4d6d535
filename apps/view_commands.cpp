/*
 * Connects the control of the view job to its surroundings by filling its command table and its
 * notice and message hooks. The constructor sets the hooks first, then runs the installers, so
 * that the table is complete before a scene command arrives. The save commands get a fresh host
 * description on each run, built from the control's current state. They share the last result, the
 * last new-window answer and the saved space, which live in this object and so carry over from one
 * command to the next.
 */
#include "apps/view_commands.h"

#include <utility>

#include "host/go_dialog.h"
#include "host/messenger.h"
#include "host/page_commands.h"
#include "adapters/posix/posix_file_system.h"
#include "space/drop_store.h"
#include "space/save_commands.h"

namespace orvessa::app {

// The hooks and handlers set here capture `this`, so the object must stay at its address for as
// long as the control may call them.
ViewCommands::ViewCommands(host::COVOnline& control, const ViewCommandsPlatform& platform)
    : control_(control),
      platform_(platform),
      http_({.timeout = control.platform().settings.networkTimeout, .loopbackOnly = platform.loopbackOnly}) {
  control_.setOnNotice([this](const std::string& text) { line(text); });
  // Commands whose handlers are still to come are named, and the view goes
  // on; so does the message for a command no row names, until there are
  // message boxes.
  control_.setUnhandledCommand([this](const std::string& command, const std::string& argument) {
    // The separating space is added only with an argument: "foo" and "bar" give "foo bar", "foo"
    // alone has no trailing space.
    line("scene command not handled yet: " + command + (argument.empty() ? "" : " ") + argument);
  });
  // Message boxes have an empty caption; without a display they are lines.
  control_.setShowMessage([this](const std::string& text) { platform_.helperWindows.messageBox(text, ""); });
  host::InstallMessengerCommands(control_);
  host::InstallGoCommand(control_, platform_.goDialog);
  installDropStoreAndPageCommands();
  host::InstallShowDesktop(control_, platform_.desktop, [this](const std::string& text) { line(text); });
  installSpaceCommands();
}

// std::endl flushes, so a progress line shows at once even when the stream is buffered.
void ViewCommands::line(const std::string& text) { platform_.err << "ovonline: " << text << std::endl; }

void ViewCommands::installDropStoreAndPageCommands() {
  const auto report = [this](const std::string& text) { line(text); };
  const std::string store = space::DropStorePath(control_.dataFolder());
  // The folder is the store path up to its last slash: "/a/b/c" gives "/a/b".
  platform::posix::RemoveStalePartials(store.substr(0, store.rfind('/')));
  const platform::Settings& settings = control_.platform().settings;
  space::DropCommandHandlers handlers;
  space::InstallDropStore(
      handlers, std::make_shared<space::DropStore>(platform_.files, store, settings.urnDomain, settings.objectHost),
      report);
  // Assignment by name replaces a handler already in the table; the local map is left with
  // moved-from handlers.
  for (auto& [command, handler] : handlers) control_.commandHandlers()[command] = std::move(handler);
  host::InstallPageCommands(control_, {.launcher = &platform_.processes, .report = report});
}

void ViewCommands::installSpaceCommands() {
  const platform::Settings& settings = control_.platform().settings;
  newWindow_ = std::make_unique<platform::curl::CurlNewWindow>(platform::curl::CurlNewWindow::Options{
      .timeout = settings.networkTimeout,
      .loopbackOnly = platform_.loopbackOnly,
      .onAnswer = [this](const std::string& address, long status, const std::string& failure) {
        // Kept before it is reported, failures included: status 0 means that no answer came.
        lastAnswer_ = space::NewWindowAnswer{address, status, failure};
        if (status == 0) line("the answer to open in a new window did not come: " + failure);
        else line("the answer opens in a new window: " + address + " (" + std::to_string(status) + ")");
      }});
  // Run per command, not once, so the scene, page view and messenger are those of that moment.
  // `settings` refers to the control's own object, not to a local, and stays valid after this
  // method returns.
  const auto spaceHost = [this, &settings] {
    host::COVOnline& c = control_;
    space::SpaceHost h;
    h.scene = c.sceneDispatch();
    h.pageView = c.pageBrowser();
    // Without a page view there is no new-window navigator either; the pointer is borrowed from
    // newWindow_.
    h.newWindow = c.pageBrowser() ? newWindow_.get() : nullptr;
    h.SRC = [&c] { return c.SRC(); };
    h.messengerDocument = [&c]() -> std::shared_ptr<platform::Document> {
      return c.messenger() ? c.messenger()->document() : nullptr;
    };
    h.postSavePageURL = [&c](const std::string& text) {
      // Looked up anew before each post; with no display window the text is dropped silently.
      c.findDisplayWindow();
      if (c.displayWindow() != platform::kNoWindow)
        c.platform().windows.postMessage(c.displayWindow(), platform::RegisteredMessage::SavePageURL, text);
    };
    h.postSavePageError = [&c](const std::string& text) {
      c.findDisplayWindow();
      if (c.displayWindow() != platform::kNoWindow)
        c.platform().windows.postMessage(c.displayWindow(), platform::RegisteredMessage::SavePageError, text);
    };
    h.setLastResult = [this](std::int32_t status) { lastResult_ = status; };
    h.tell = [this](const std::string& text) { platform_.helperWindows.messageBox(text, "Orvessa"); };
    // The navigator blocks: its answer is in when navigate2 returns.
    h.newWindowAnswer = [this] { return std::exchange(lastAnswer_, std::nullopt); };
    h.savedSpace = &savedSpace_;
    // An address that cannot be split leaves `script` at its default, while `scriptHost` below
    // still carries the raw setting.
    if (const auto script = platform::curl::SplitServerAddress(settings.scriptHost))
      h.script = {.http = &http_, .hostName = script->host, .port = script->port, .path = script->path};
    h.scriptHost = settings.scriptHost;
    h.printHost = settings.printHost;
    h.objectHost = settings.objectHost;
    h.urnDomain = settings.urnDomain;
    return h;
  };
  for (const auto& row : {std::pair{"newsave", &space::NewSave}, std::pair{"giftsave", &space::GiftSave},
                          std::pair{"save", &space::Save}}) {
    // Copied out of the row, because the handler outlives the loop's temporary list.
    const auto command = row.second;
    control_.commandHandlers()[row.first] = [this, spaceHost, command](const std::string&) {
      space::SpaceHost h = spaceHost();
      lastAnswer_.reset();  // an answer read is this command's own
      command(h);
    };
  }
}

}  // namespace orvessa::app
