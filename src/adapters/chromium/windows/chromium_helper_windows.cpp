/*
 * Shows a Go dialog, a message box and a messenger as browser windows driven over the DevTools
 * protocol. The two dialogs are modal: the page is loaded from a data URL, its start function gets
 * the contents as JSON, and the caller pumps events until the page reports an action through a
 * binding. The messenger stays open beside the host, and its events reach the callbacks through
 * routes and the event loop. Without a display the messenger becomes a page of the hidden browser,
 * the Go dialog is answered from the options, and the message text goes to the report callback.
 */
#include "adapters/chromium/windows/chromium_helper_windows.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

namespace orvessa::platform::chromium {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The name is used both to add the binding and to filter the events in report(), so a page is
// heard when it calls exactly this function.
constexpr char kReportBinding[] = "orvessaWindow";
// The world of the messenger's own script: the room page cannot see its
// binding or change what it does.
constexpr char kMessengerWorld[] = "orvessa-messenger";

// Pixels of the dialogs: the dialog units of their templates at the size
// of the classic dialog font, plus the frame and caption the browser draws
// where no window manager does.
constexpr int kGoWidth = 660, kGoHeight = 140;
// With the width and height given to centre(), a box on a 1920 x 1080 screen lands at left (1920 -
// 380) / 2 = 770 and top (1080 - 190) / 2 = 445.
constexpr int kBoxWidth = 380, kBoxHeight = 190;
constexpr int kMessengerWidth = 550, kMessengerHeight = 390;
// The room show() leaves above the messenger at the top of the screen.
constexpr int kCaptionButtonHeight = 22;
// Windows are opened at this position on both axes and stay out of sight until centre() or show()
// moves them, so a page still loading is not seen.
constexpr int kOffScreen = -32000;

// None means the file could not be opened. An empty file gives an empty string, which callers take
// as a page that was found.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Percent-encodes every byte outside the unreserved characters, so quotes, '#' and '%' in the page
// cannot end or change the URL. '<' (0x3C) becomes %3C, and a two-byte UTF-8 character such as C3
// A9 becomes %C3%A9.
std::string DataUrl(const std::string& html) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "data:text/html;charset=utf-8,";
  // The bytes are taken unsigned: as a signed char, a byte from 0x80 up would be negative, which
  // isalnum() does not accept and which would index outside kHex.
  for (unsigned char c : html) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// A window of its own: one browser started with --app on the page.
struct AppWindow {
  std::unique_ptr<ChromiumBrowser> browser;
  std::string targetId;
  std::string sessionId;
  int windowId = -1;

  DevToolsConnection& connection() { return browser->connection(); }

  // Starts the browser, finds its page, attaches a session and learns the window's id, in that
  // order, as each step needs the one before. On failure it returns null with the reason in
  // `error`, and the half-made window is destroyed with the browser it owns.
  static std::unique_ptr<AppWindow> open(const LaunchOptions& base, const std::string& url, int width, int height,
                                         std::string& error) {
    LaunchOptions launch = base;
    launch.headless = false;
    // This assignment replaces any extra arguments that came with `base`.
    launch.extraArguments = {"--app=" + url,
                             "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                             "--window-position=" + std::to_string(kOffScreen) + "," + std::to_string(kOffScreen),
                             "--ozone-platform-hint=auto"};
    LaunchResult launched = ChromiumBrowser::launch(launch);
    if (!launched) {
      error = launched.reason();
      return nullptr;
    }
    auto window = std::make_unique<AppWindow>();
    window->browser = std::move(*launched);
    try {
      const auto deadline = Clock::now() + 15s;
      // The page may not be listed yet when the launch returns, so the list is asked for again
      // every 50 ms, until 15 seconds have passed or the browser has died.
      while (window->targetId.empty() && Clock::now() < deadline && window->browser->alive()) {
        const json targets = window->connection().call("Target.getTargets");
        // The first page with an address other than about:blank is taken as the app window; blank
        // pages are passed over because they are not the URL given to --app.
        for (const json& target : targets.at("targetInfos"))
          if (target.value("type", std::string()) == "page" && target.value("url", std::string()) != "about:blank") {
            window->targetId = target.at("targetId").get<std::string>();
            break;
          }
        if (window->targetId.empty()) std::this_thread::sleep_for(50ms);
      }
      if (window->targetId.empty()) {
        error = "the browser opened no window on the display: " + window->browser->failure();
        return nullptr;
      }
      // Without discovery the browser sends no Target.targetDestroyed, one of the signs ends()
      // goes by.
      window->connection().call("Target.setDiscoverTargets", {{"discover", true}});
      // A flattened session shares the browser's connection: its commands and events are told
      // apart by the session id, which is what call() adds and report() checks.
      const json attached =
          window->connection().call("Target.attachToTarget", {{"targetId", window->targetId}, {"flatten", true}});
      window->sessionId = attached.at("sessionId").get<std::string>();
      window->call("Runtime.enable");
      window->call("Page.enable");
      window->windowId =
          window->connection().call("Browser.getWindowForTarget", {{"targetId", window->targetId}}).at("windowId");
    } catch (const std::exception& failure) {
      error = std::string("cannot drive the window: ") + failure.what();
      return nullptr;
    }
    return window;
  }

  // For commands to the page. Target and Browser commands concern the whole browser and go through
  // connection() without the session.
  json call(std::string_view method, json params = json::object()) {
    return connection().call(method, std::move(params), sessionId);
  }

  // The result comes back as JSON by value. An expression that gives undefined has no "value" in
  // the answer and yields null here; one that throws in the page becomes a ProtocolError.
  json evaluate(const std::string& expression) {
    const json answer = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    if (answer.contains("exceptionDetails")) throw ProtocolError("the window's page threw");
    return answer["result"].value("value", json());
  }

  // Waits for the page's start function.
  bool waitForPage(const std::string& function) {
    // False after 15 seconds or when the browser has died. The name is pasted into the script as
    // it is, so it must be a plain identifier; an error from evaluate() passes on to the caller.
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline && browser->alive()) {
      if (evaluate("typeof window." + function + " === 'function'") == json(true)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Fields left out of `bounds` stay as they are. The protocol refuses a position or size together
  // with the minimized, maximized or fullscreen state, so such changes take two calls.
  void setBounds(const json& bounds) {
    connection().call("Browser.setWindowBounds", {{"windowId", windowId}, {"bounds", bounds}});
  }

  // Waits a little for the window manager to carry out a state change (an
  // iconified window comes back in its own time, and takes no bounds until
  // it has).
  void settleInto(const std::string& state) {
    // Running out of the two seconds is not reported: the caller goes on either way.
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline && browser->alive()) {
      const json window = connection().call("Browser.getWindowBounds", {{"windowId", windowId}});
      if (window.at("bounds").value("windowState", std::string()) == state) return;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Read from the page itself, so the session must be attached and able to run scripts.
  std::pair<int, int> screenSize() {
    const json size = evaluate("[screen.width, screen.height]");
    return {size.at(0).get<int>(), size.at(1).get<int>()};
  }

  // A 660 x 140 dialog on a 1920 x 1080 screen goes to left 630, top 470. On a screen smaller than
  // the window the halves are negative and become 0, which keeps the top left corner visible.
  void centre(int width, int height) {
    const auto [screenWidth, screenHeight] = screenSize();
    setBounds({{"left", std::max(0, (screenWidth - width) / 2)},
               {"top", std::max(0, (screenHeight - height) / 2)},
               {"width", width},
               {"height", height}});
  }

  // Whether the event says the window is gone.
  bool ends(const ProtocolEvent& event) const {
    // Each event names the window in its own way: a destroyed target by its target id, a detached
    // session by the session id among the parameters, and Inspector.detached by the session it
    // arrives in. Other targets of the same browser raise the first two as well, hence the
    // comparisons.
    if (event.method == "Target.targetDestroyed") return event.params.value("targetId", std::string()) == targetId;
    if (event.method == "Target.detachedFromTarget")
      return event.params.value("sessionId", std::string()) == sessionId;
    if (event.method == "Inspector.detached") return event.sessionId == sessionId;
    return false;
  }

  // A report of the page's binding, when the event is one.
  std::optional<json> report(const ProtocolEvent& event) const {
    if (event.method != "Runtime.bindingCalled" || event.sessionId != sessionId ||
        event.params.value("name", std::string()) != kReportBinding)
      return std::nullopt;
    const std::string text = event.params.value("payload", std::string());
    // Our pages send JSON; the messenger's key script a bare action word.
    json payload = json::parse(text, nullptr, false);
    // The payload cancel is not JSON, so it becomes {"action": "cancel"} and callers can read both
    // kinds alike.
    if (payload.is_discarded()) payload = json{{"action", text}};
    // Text such as 12 or true parses as JSON without being an object; it is dropped, since callers
    // look up members by name.
    if (!payload.is_object()) return std::nullopt;
    return payload;
  }

  // Runs the window modally until a report `done` takes; none when the
  // window was closed or a stop was asked for.
  std::optional<json> runModal(const std::function<bool(const json&)>& done, const std::function<bool()>& stop) {
    // `stop` may be empty and is asked once per round, so a stop is noticed between pumps. Events
    // that are neither the window's end nor an accepted report are taken from the queue and
    // dropped.
    while (browser->alive() && !(stop && stop())) {
      connection().pump(100ms);
      while (std::optional<ProtocolEvent> event = connection().nextEvent()) {
        // Events are handled in order of arrival, so an accepted report queued before the window's
        // end still counts.
        if (ends(*event)) return std::nullopt;
        if (std::optional<json> payload = report(*event); payload && done(*payload)) return payload;
      }
    }
    return std::nullopt;
  }
};

// The room page's document as the messenger read it.
class RoomDocument : public Document {
 public:
  // Holds copies of three texts read at one moment; what the room page changes later does not show
  // here.
  RoomDocument(std::string url, std::string title, std::string cookie)
      : url_(std::move(url)), title_(std::move(title)), cookie_(std::move(cookie)) {}
  // There is no tree behind this document: questions about nodes, attributes, styles and frames
  // get the empty answer, while hasHtmlDocument() still says yes so that title, address and cookie
  // can be read.
  NodeId documentElement() const override { return kNoNode; }
  std::vector<NodeId> elementsByTagName(std::string_view) const override { return {}; }
  bool hasHtmlDocument() const override { return true; }
  TextView title() const override { return title_; }
  NodeId body() const override { return kNoNode; }
  TextView url() const override { return url_; }
  TextView cookie() const override { return cookie_; }
  int nodeType(NodeId) const override { return 0; }
  TextView nodeName(NodeId) const override { return std::nullopt; }
  TextView nodeValue(NodeId) const override { return std::nullopt; }
  NodeId firstChild(NodeId) const override { return kNoNode; }
  NodeId nextSibling(NodeId) const override { return kNoNode; }
  NodeId parentElement(NodeId) const override { return kNoNode; }
  NodeId offsetParent(NodeId) const override { return kNoNode; }
  TextView attribute(NodeId, std::string_view) const override { return std::nullopt; }
  bool offers(NodeId, ElementInterface) const override { return false; }
  Value property(NodeId, std::string_view) const override { return {}; }
  bool hasCurrentStyle(NodeId) const override { return false; }
  Value currentStyle(NodeId, model::StyleProperty) const override { return {}; }
  FrameDocument frameDocument(NodeId) const override { return {}; }
  const Document* frameBrowserDocument(NodeId) const override { return nullptr; }
  std::vector<EmbeddedBrowser> embeddedBrowsers() const override { return {}; }
  // With no nodes there is nothing to change, so the editing methods do nothing.
  void removeElement(NodeId) override {}
  void setBodyScroll(std::string_view) override {}
  bool emptyElementById(std::string_view) override { return false; }

 private:
  std::string url_, title_, cookie_;
};

// The caption goes in as a JSON string, which escapes quotes and backslashes for the script.
// Setting the title wakes the observer again, but then the text matches and it stops there. While
// the document has no head yet the assignment has no effect, and the next change to the tree tries
// again. The key listener runs in the capture phase, ahead of handlers on the page's elements.
std::string MessengerScript(const std::string& caption) {
  return "(() => {\n"
         "  const caption = " + json(caption).dump() + ";\n"
         // The title's getter trims blanks the caption keeps: compare the element's text.
         "  const keep = () => {\n"
         "    const title = document.querySelector('title');\n"
         "    if (!title || title.text !== caption) document.title = caption;\n"
         "  };\n"
         "  new MutationObserver(keep).observe(document, {subtree: true, childList: true, characterData: true});\n"
         "  document.addEventListener('DOMContentLoaded', keep);\n"
         "  keep();\n"
         "  document.addEventListener('keydown', e => {\n"
         "    if (e.key === 'Escape') " + kReportBinding + "('cancel');\n"
         "    else if (e.key === 'Enter') " + kReportBinding + "('ok');\n"
         "  }, true);\n"
         "})();";
}

// Lives in one of two ways: on a display it owns a browser through window_, otherwise it is a page
// in the hidden browser, which it does not own. targetId_ and sessionId_ name the page in both, so
// navigate(), refresh() and document() need no distinction beyond browser().
class ChromiumMessengerWindow : public MessengerWindow {
 public:
  ChromiumMessengerWindow(const HelperWindowsOptions& options, std::string caption, std::string address)
      : options_(options), caption_(std::move(caption)), address_(std::move(address)) {}

  // The flag goes down before the window is closed, so a handler or posted task that still runs
  // finds it false, or the pointer expired, and leaves the object alone.
  ~ChromiumMessengerWindow() override {
    *alive_ = false;
    closeWindow();
  }

  // Errors thrown while the page is set up, in either mode, end here as false with a reason.
  bool open(std::string& error) {
    try {
      if (options_.onDisplay) return openWindow(error);
      if (!options_.hiddenBrowser) {
        error = "no browser for the messenger";
        return false;
      }
      ChromiumBrowser& browser = *options_.hiddenBrowser;
      // A window of its own, behind: a page put in front of the scene view's
      // in the same window would take its animation frames.
      targetId_ = browser.connection()
                      .call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}, {"background", true}})
                      .at("targetId");
      sessionId_ = browser.connection()
                       .call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}})
                       .at("sessionId");
      // Routed before the page is navigated, so that cookies of the very first response are
      // noticed. The handler holds the browser and not this object.
      browser.route(sessionId_, [&browser](const ProtocolEvent& event) { keepNewCookies(browser, event); });
      prepare(browser.connection());
      browser.connection().call("Page.navigate", {{"url", address_}}, sessionId_);
      ready("messenger", browser);
      return true;
    } catch (const std::exception& failure) {
      error = std::string("the messenger's page could not be made: ") + failure.what();
      return false;
    }
  }

  bool navigate(const std::string& address) override {
    // Kept before anything can fail: if the user has closed the window, the next one opened by
    // show() goes to this address.
    address_ = address;
    ChromiumBrowser* current = browser();
    if (!current) return false;
    try {
      current->connection().call("Page.navigate", {{"url", address_}}, sessionId_);
      deliverQueued();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void refresh() override {
    if (ChromiumBrowser* current = browser()) try {
        // Bypasses the cache, so the room is fetched again from its server.
        current->connection().call("Page.reload", {{"ignoreCache", true}}, sessionId_);
        deliverQueued();
      } catch (const std::exception&) {
      }
  }

  void show(int showCommand) override {
    state_ = showCommand;
    // Without a display there is no window to move; the page in the hidden browser just goes on
    // running.
    if (!options_.onDisplay) return;
    try {
      // A hide request does not open a window merely to hide it.
      if (!window_ && showCommand != kShowCommandHide) {
        // Closed by the user: a new window on the same room.
        std::string error;
        if (!openWindow(error)) {
          if (options_.report) options_.report("the messenger cannot be shown: " + error);
          return;
        }
      }
      if (!window_) return;
      if (showCommand == kShowCommandMinimise) {
        window_->setBounds({{"windowState", "normal"}});
        window_->setBounds({{"windowState", "minimized"}});
        return;
      }
      // The browser takes a new position only for a window in the normal state, so the state is
      // restored and waited for before any bounds are sent.
      window_->setBounds({{"windowState", "normal"}});
      window_->settleInto("normal");
      if (showCommand == kShowCommandHide) {
        // Off the screen, and iconified: a window manager keeps a corner of
        // a window on the screen (openbox leaves 55 x 37 pixels of it, the
        // room's Send button), but shows nothing of an iconified one.
        window_->setBounds({{"left", kOffScreen}, {"top", kOffScreen}});
        // A call of its own, as a position cannot be combined with the minimized state.
        window_->setBounds({{"windowState", "minimized"}});
      } else {
        // Against the right edge: on a screen 1920 wide the left side is 1920 - 550 = 1370. On one
        // narrower than the window it is 0.
        const int screenWidth = window_->screenSize().first;
        window_->setBounds({{"left", std::max(0, screenWidth - kMessengerWidth)},
                            {"top", kCaptionButtonHeight},
                            {"width", kMessengerWidth},
                            {"height", kMessengerHeight}});
        window_->connection().call("Page.bringToFront", json::object(), sessionId_);
      }
    } catch (const std::exception& failure) {
      if (options_.report) options_.report(std::string("the messenger's window did not follow: ") + failure.what());
    }
    deliverQueued();
  }

  // Reads the page through a fresh isolated world and returns a copy that does not depend on the
  // window. Null when there is no browser or a call fails, for instance because the page went away
  // in between.
  std::shared_ptr<Document> document() override {
    ChromiumBrowser* current = browser();
    if (!current) return nullptr;
    try {
      DevToolsConnection& connection = current->connection();
      // The frame and its world are asked for on each read, since a navigation ends the execution
      // contexts of the document before it.
      const std::string frame =
          connection.call("Page.getFrameTree", json::object(), sessionId_).at("frameTree").at("frame").at("id");
      // The page's own script cannot stand in for what it reads.
      const int context = connection
                              .call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", "orvessa-read"}},
                                    sessionId_)
                              .at("executionContextId");
      // The outer parentheses make the braces an object literal instead of a block.
      // document.cookie leaves out HttpOnly cookies.
      const json answer = connection.call(
          "Runtime.evaluate",
          {{"expression", "({url: location.href, title: document.title, cookie: document.cookie})"},
           {"contextId", context},
           {"returnByValue", true}},
          sessionId_);
      const json value = answer.at("result").value("value", json::object());
      deliverQueued();
      return std::make_shared<RoomDocument>(value.value("url", std::string()), value.value("title", std::string()),
                                            value.value("cookie", std::string()));
    } catch (const std::exception&) {
      return nullptr;
    }
  }

 private:
  // On a display this is null once the window is closed or its browser has died, and callers then
  // skip their commands.
  ChromiumBrowser* browser() {
    if (options_.onDisplay) return window_ && window_->browser->alive() ? window_->browser.get() : nullptr;
    return options_.hiddenBrowser;
  }

  // A name picked in the room comes as cookies: kept at once, since the
  // user may close the window (and its browser) any time.
  static void keepNewCookies(ChromiumBrowser& browser, const ProtocolEvent& event) {
    // This event carries the raw response headers with Set-Cookie among them. It is sent because
    // prepare() enables the Network domain.
    if (event.method != "Network.responseReceivedExtraInfo") return;
    const json headers = event.params.value("headers", json::object());
    // Header names come in any case, so Set-Cookie and set-cookie both match. The first match
    // saves and returns, so a response with several cookies is saved once.
    for (const auto& [name, value] : headers.items())
      if (name.size() == 10 && strncasecmp(name.c_str(), "set-cookie", 10) == 0) {
        browser.saveKeptCookies();
        return;
      }
  }

  // Must run before the room's address is navigated to: a script added for new documents does not
  // run in one that is already loaded.
  void prepare(DevToolsConnection& connection) {
    connection.call("Network.enable", json::object(), sessionId_);
    connection.call("Page.enable", json::object(), sessionId_);
    connection.call("Runtime.enable", json::object(), sessionId_);
    connection.call("Page.addScriptToEvaluateOnNewDocument",
                    {{"source", MessengerScript(caption_)}, {"worldName", kMessengerWorld}}, sessionId_);
    // The binding exists just in the messenger's world, the same one the script above runs in;
    // with different names the keys would reach nothing.
    connection.call("Runtime.addBinding", {{"name", kReportBinding}, {"executionContextName", kMessengerWorld}},
                    sessionId_);
  }

  // Called once navigation has been requested, so the page may still be loading when the callback
  // runs.
  void ready(const char* kind, ChromiumBrowser& browser) {
    if (options_.onWindowReady) options_.onWindowReady(browser, sessionId_, kind);
  }

  // Used for the first window and again by show() after the user closed one, so everything tied to
  // a window is set anew: ids, scripts, routes and the watched descriptor.
  bool openWindow(std::string& error) {
    // The caption from the first frame on; the room page follows at once.
    const std::string first = DataUrl("<!DOCTYPE html><title>" + caption_ + "</title>");
    window_ = AppWindow::open(options_.launch, first, kMessengerWidth, kMessengerHeight, error);
    if (!window_) return false;
    targetId_ = window_->targetId;
    sessionId_ = window_->sessionId;
    ChromiumBrowser& browser = *window_->browser;
    prepare(browser.connection());
    // The handlers hold the flag weakly: they can outlast this object without keeping the flag
    // alive, and check it before they touch a member.
    std::weak_ptr<bool> alive = alive_;
    browser.route(sessionId_, [this, alive](const ProtocolEvent& event) {
      if (alive.expired() || !*alive.lock() || !window_) return;
      // The end is looked for first, since a window that is gone has no cookies or keys to handle.
      if (window_->ends(event)) return userClosed();
      keepNewCookies(*window_->browser, event);
      if (std::optional<json> payload = window_->report(event)) {
        const std::string action = payload->value("action", std::string());
        if (action == "cancel" && onCancel) onCancel();
        if (action == "ok" && onOk) onOk();
      }
    });
    // Target events belong to the browser's connection and not to the page's session, so the
    // window's end needs this route as well.
    browser.route("", [this, alive](const ProtocolEvent& event) {
      if (!alive.expired() && *alive.lock() && window_ && window_->ends(event)) userClosed();
    });
    // Remembered so that closeWindow() can stop the watch even after the browser is gone.
    watchedFd_ = browser.messageFd();
    if (options_.loop)
      options_.loop->watchReadable(watchedFd_, [this, alive] {
        if (alive.expired() || !*alive.lock() || !window_) return;
        // No waiting: the loop calls this when the descriptor is readable. A false answer is
        // treated below like a window the user closed.
        const bool open = window_->connection().pump(0ms);
        // window_ is tested again each round because a handler may have closed the window.
        while (window_ && window_->browser->dispatchNextEvent()) {
        }
        if (!open) userClosed();
      });
    browser.connection().call("Page.navigate", {{"url", address_}}, sessionId_);
    ready("messenger", browser);
    return true;
  }

  // The close box: the window is gone; the host hears it after this handler.
  // Events that arrived while this side waited for an answer are queued,
  // and the pipe then wakes nobody: they are delivered after the handler.
  void deliverQueued() {
    // Nothing is posted without a loop, or for the page in the hidden browser, which has no
    // window_.
    if (!options_.loop || !window_) return;
    std::weak_ptr<bool> alive = alive_;
    options_.loop->post([this, alive] {
      if (alive.expired() || !*alive.lock()) return;
      while (window_ && window_->browser->dispatchNextEvent()) {
      }
    });
  }

  // Both routes and the loop's watch can notice the same end; closing_ lets the first through, so
  // onClose runs once per window. With a loop the work is posted because closeWindow() destroys
  // the browser whose handler may be running now.
  void userClosed() {
    if (closing_) return;
    closing_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto closed = [this, alive] {
      if (alive.expired() || !*alive.lock()) return;
      // The window is dropped and the flag cleared before onClose, so a show() from that callback
      // can open a new window.
      closeWindow();
      closing_ = false;
      if (onClose) onClose();
    };
    if (options_.loop) options_.loop->post(closed);
    else closed();
  }

  // Can be called repeatedly: watchedFd_ back at -1, an empty window_ or a cleared targetId_ make
  // the next call do nothing, as when the destructor follows a close by the user.
  void closeWindow() {
    // Before the browser is destroyed, because the descriptor is the browser's and the loop must
    // not watch a closed one.
    if (options_.loop && watchedFd_ >= 0) options_.loop->unwatch(watchedFd_);
    watchedFd_ = -1;
    if (window_) {
      window_.reset();
    } else if (!options_.onDisplay && options_.hiddenBrowser && !targetId_.empty()) {
      // The route goes first, so that events raised by closing the page find no handler.
      options_.hiddenBrowser->unroute(sessionId_);
      try {
        if (options_.hiddenBrowser->alive())
          options_.hiddenBrowser->connection().call("Target.closeTarget", {{"targetId", targetId_}});
      } catch (const std::exception&) {
      }
      targetId_.clear();
    }
  }

  // A reference to the options inside ChromiumHelperWindows, which must therefore outlive every
  // messenger it made.
  const HelperWindowsOptions& options_;
  std::string caption_;
  std::string address_;
  int state_ = kShowCommandHide;
  std::unique_ptr<AppWindow> window_;
  std::string targetId_, sessionId_;
  int watchedFd_ = -1;
  bool closing_ = false;
  // True while the object lives. Tasks and handlers keep weak pointers to it and capture `this`
  // beside them.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

ChromiumHelperWindows::ChromiumHelperWindows(HelperWindowsOptions options) : options_(std::move(options)) {}

ChromiumHelperWindows::~ChromiumHelperWindows() = default;

// Returns the action with the text as last edited. Closing the window, a stop request or an error
// counts as Cancel.
GoDialogEnd ChromiumHelperWindows::runGoDialog(const GoDialogContents& contents) {
  // Shared by each case in which the dialog cannot be shown: the prepared answer is given as Ok if
  // there is one, otherwise the dialog is cancelled with its text unchanged.
  const auto answerWithoutWindow = [&](const std::string& why) {
    if (options_.goAnswer) {
      if (options_.report) options_.report("the Go dialog (" + why + ") was answered from --go-answer: " + *options_.goAnswer);
      return GoDialogEnd{GoDialogEnd::Action::Ok, *options_.goAnswer};
    }
    if (options_.report)
      options_.report("the Go dialog (" + why + ") was cancelled; give --go-answer ADDRESS to answer it");
    return GoDialogEnd{GoDialogEnd::Action::Cancel, contents.editText};
  };
  if (!options_.onDisplay) return answerWithoutWindow("no display");
  const std::optional<std::string> page = ReadWholeFile(options_.pagesFolder + "/go.html");
  if (!page) return answerWithoutWindow("its page " + options_.pagesFolder + "/go.html is missing");
  std::string error;
  std::unique_ptr<AppWindow> window = AppWindow::open(options_.launch, DataUrl(*page), kGoWidth, kGoHeight, error);
  if (!window) return answerWithoutWindow(error);
  // Starts as the given text, so a window closed before its first report returns what it was
  // opened with.
  std::string edited = contents.editText;
  try {
    // Added before startDialog runs, so the page can report from its first action on.
    window->call("Runtime.addBinding", {{"name", kReportBinding}});
    if (!window->waitForPage("startDialog")) return answerWithoutWindow("its page did not start");
    window->centre(kGoWidth, kGoHeight);
    // The dump of a JSON object is also a valid script argument, so quotes in the text or
    // completions need no further escaping.
    window->evaluate("startDialog(" + json{{"text", contents.editText}, {"completions", contents.completions}}.dump() +
                     ")");
    if (options_.onWindowReady) options_.onWindowReady(*window->browser, window->sessionId, "go");
    const std::optional<json> end = window->runModal(
        [&](const json& report) {
          // Taken from every report, also those that do not end the dialog; a report without a
          // text leaves the last one standing.
          edited = report.value("text", edited);
          const std::string action = report.value("action", std::string());
          return action == "ok" || action == "cancel";
        },
        options_.launch.stopRequested);
    if (end && end->value("action", std::string()) == "ok") return {GoDialogEnd::Action::Ok, edited};
  } catch (const std::exception& failure) {
    if (options_.report) options_.report(std::string("the Go dialog failed: ") + failure.what());
  }
  return {GoDialogEnd::Action::Cancel, edited};
}

// The text is not lost when no box can be shown: without a display, page or window, or after an
// error, it goes to the report callback.
void ChromiumHelperWindows::messageBox(const std::string& text, const std::string& caption) {
  if (!options_.onDisplay) {
    if (options_.report) options_.report(text);
    return;
  }
  const std::optional<std::string> page = ReadWholeFile(options_.pagesFolder + "/message.html");
  std::string error;
  std::unique_ptr<AppWindow> window =
      page ? AppWindow::open(options_.launch, DataUrl(*page), kBoxWidth, kBoxHeight, error) : nullptr;
  if (!window) {
    if (options_.report) options_.report(text);
    return;
  }
  try {
    window->call("Runtime.addBinding", {{"name", kReportBinding}});
    // Thrown to reach the handler below, which reports the text instead.
    if (!window->waitForPage("startBox")) throw ProtocolError("its page did not start");
    window->centre(kBoxWidth, kBoxHeight);
    window->evaluate("startBox(" + json{{"text", text}, {"caption", caption}}.dump() + ")");
    if (options_.onWindowReady) options_.onWindowReady(*window->browser, window->sessionId, "message");
    // Blocks until the page reports ok, the window is closed or a stop is asked for; the last two
    // end it without a report.
    window->runModal([](const json& report) { return report.value("action", std::string()) == "ok"; },
                     options_.launch.stopRequested);
  } catch (const std::exception&) {
    if (options_.report) options_.report(text);
  }
}

// Null, with a report, when neither a window nor a hidden page could be made. A new messenger on a
// display is still off the screen until show() is called.
std::unique_ptr<MessengerWindow> ChromiumHelperWindows::createMessenger(const std::string& caption,
                                                                        const std::string& address) {
  auto window = std::make_unique<ChromiumMessengerWindow>(options_, caption, address);
  std::string error;
  if (!window->open(error)) {
    if (options_.report) options_.report("the messenger has no window: " + error);
    return nullptr;
  }
  return window;
}

// Looks for share/windows in `start` and then in each folder above it: from /opt/app/bin it tries
// /opt/app/bin, /opt/app, /opt and /. The nearest match wins, and the result is empty when there
// is none.
std::string HelperWindowPagesNear(const std::string& start) {
  std::error_code ignored;
  for (fs::path folder = start; !folder.empty(); folder = folder.parent_path()) {
    const fs::path pages = folder / "share/windows";
    // go.html alone marks the folder. With the error code passed in, a folder that cannot be read
    // counts as no match instead of throwing.
    if (fs::is_regular_file(pages / "go.html", ignored)) return pages.string();
    // The root is its own parent, so without this the loop would never end. A relative path runs
    // out into an empty one and ends by the loop's condition.
    if (folder == folder.parent_path()) break;
  }
  return {};
}

}  // namespace orvessa::platform::chromium
