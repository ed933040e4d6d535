/*
 * Hosts an X_ITE scene in a Chromium page and drives it over the DevTools protocol. Host calls
 * become JavaScript expressions; the page answers through a binding, whose reports handle() passes
 * to take() or, for calls from scripts, to answerScriptCall(). open() attaches and routes events
 * before it navigates, and page calls made before the page reports ready wait in waiting_.
 * pageAddress() decides per layer which local folders the page server gives out, and notes content
 * from elsewhere, after which script calls are refused.
 */
#include "platform/xite/xite_scene_view.h"

#include <cctype>
#include <filesystem>
#include <utility>

#include "platform/chromium/protocol_json.h"

namespace orvessa::platform::xite {

using json = nlohmann::json;
using chromium::ProtocolError;
using chromium::ProtocolEvent;
namespace fs = std::filesystem;

namespace {

// The page reports through this binding (Runtime.bindingCalled).
constexpr const char* kReportBinding = "orvessaSceneViewReport";
constexpr std::string_view kOnEventPrefix = "OnEvent(";

// A JavaScript string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string scriptString(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A scheme is a letter, then letters, digits, "+", "-" or ".", up to a colon. "urn:inet:x" has
// one; "/a/b:c" fails at its first character and "a/b:c" at the slash, so both are taken as paths.
bool hasScheme(const std::string& address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  for (char c : address) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// Only the text is lowered, so the prefix must be given in lower case or it cannot match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A "%" not followed by two hex digits stays as it is: "a%20b%" gives "a b%". The digit test also
// keeps std::stoi from throwing.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The local path of a file: URL (its host, query and fragment left out).
std::string filePath(std::string_view url) {
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // With no slash after the host, find() gives npos; the minimum turns that into removing
    // everything, which leaves an empty path.
    rest.remove_prefix(std::min(rest.find('/'), rest.size()));
  }
  // Cut before decoding, so that a "%3F" in a file name becomes a "?" of the name and does not
  // start a query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percentDecoded(rest);
}

// The program's own addresses: its shipped scene files and its built-in
// server's node set.
bool isOwnAddress(const std::string& address, const std::string& urnDomain) {
  for (const char* kind : {":browser:", ":basepath_proto:", ":templates:"}) {
    std::string prefix = "urn:inet:" + urnDomain + kind;
    // The domain may contain capitals, and startsWithNoCase() needs a lower-case prefix.
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (startsWithNoCase(address, prefix)) return true;
  }
  return false;
}

}  // namespace

// Splits at the first comma outside quotes and keeps quotes and spaces as they are:
// "OnEvent('a,b', 'c')" gives "'a,b'" and " 'c'". Without such a comma the whole body is the first
// part and the second is empty.
std::optional<std::pair<std::string, std::string>> SplitOnEventUrl(const std::string& url) {
  if (!url.starts_with(kOnEventPrefix)) return std::nullopt;
  std::string_view body(url);
  body.remove_prefix(kOnEventPrefix.size());
  // Drops one closing parenthesis and any white space after it; a text without one is still split.
  if (std::size_t close = body.find_last_not_of(" \t\r\n"); close != std::string_view::npos && body[close] == ')')
    body = body.substr(0, close);
  char quote = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      return std::make_pair(std::string(body.substr(0, i)), std::string(body.substr(i + 1)));
    }
  }
  return std::make_pair(std::string(body), std::string());
}

std::pair<std::string, std::string> GotoUrlEvent(const std::string& address) {
  std::string quoted = "'";
  for (char c : address) quoted += c == '\'' ? std::string("%27") : std::string(1, c);
  return {"'gotourl'", quoted + "'"};
}

// Gives either a view or an error text. On a failure after the target is known, the view's
// destructor removes the route and closes the target, so nothing is undone by hand here.
XiteSceneView::Opening XiteSceneView::open(chromium::ChromiumBrowser& browser, WindowHandle hostWindow,
                                           const XiteSceneViewOptions& options) {
  if (std::string missing = options.files.missing(); !missing.empty()) return {nullptr, missing};
  std::unique_ptr<XiteSceneView> view(new XiteSceneView(browser, hostWindow, options));
  if (!view->server_->start()) return {nullptr, "Cannot start the scene view's page server on 127.0.0.1."};
  try {
    chromium::DevToolsConnection& connection = view->connection_;
    // A window of its own: X_ITE draws (and finishes loading) on animation
    // frames, which a page behind another in its window does not get.
    if (options.windowTarget.empty()) {
      json created = connection.call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}});
      view->targetId_ = created.at("targetId").get<std::string>();
    } else {
      view->targetId_ = options.windowTarget;
    }
    json attached = connection.call("Target.attachToTarget", {{"targetId", view->targetId_}, {"flatten", true}});
    view->sessionId_ = attached.at("sessionId").get<std::string>();
    XiteSceneView* self = view.get();
    // The route holds a plain pointer, valid because the destructor unroutes the session. It is
    // set before Runtime.enable so that the context events this command starts also arrive.
    browser.route(view->sessionId_, [self](const ProtocolEvent& event) { self->handle(event); });
    // Bindings live in the contexts the agent inspects (Runtime.enable) and
    // outlive navigations: the page finds it when its script runs.
    connection.call("Runtime.enable", json::object(), view->sessionId_);
    connection.call("Runtime.addBinding", {{"name", kReportBinding}}, view->sessionId_);
    // Only a window created here gets fixed metrics; a target passed in keeps its own size.
    if (options.windowTarget.empty())
      connection.call("Emulation.setDeviceMetricsOverride",
                      {{"width", options.width}, {"height", options.height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                      view->sessionId_);
    std::string page = view->server_->pageUrl(options.urnDomain);
    if (!options.builtInTemplates.empty()) page += "&templates=" + PercentEncoded(options.builtInTemplates);
    // Last, because the page's script may report as soon as it runs, and route and binding must be
    // there by then.
    connection.call("Page.navigate", {{"url", page}}, view->sessionId_);
  } catch (const ProtocolError& error) {
    return {nullptr, std::string("Cannot open the scene view page: ") + error.what()};
  } catch (const json::exception& error) {
    return {nullptr, std::string("Cannot open the scene view page: ") + error.what()};
  }
  return {std::move(view), {}};
}

XiteSceneView::XiteSceneView(chromium::ChromiumBrowser& browser, WindowHandle hostWindow,
                             const XiteSceneViewOptions& options)
    : browser_(browser),
      connection_(browser.connection()),
      hostWindow_(hostWindow),
      options_(options),
      server_(std::make_unique<ScenePageServer>(options.files)) {
  if (!options.cacheFolder.empty()) server_->serveAlways(options.cacheFolder);
  // Both functions capture this, while nodes may outlive the view; the destructor's detach() is
  // what ends their use.
  nodes_ = std::make_shared<ScenePageNodes>(
      [this](const std::string& expression) { return evaluate(expression, options_.nodeCallTimeout); },
      [this](const std::string& expression) { runInPage(expression); });
}

// Nodes are detached and events unrouted first, so neither can reach a view that is going. The
// close is posted without waiting, and it also closes a target passed in through windowTarget.
XiteSceneView::~XiteSceneView() {
  nodes_->detach();
  if (!sessionId_.empty()) browser_.unroute(sessionId_);
  if (!targetId_.empty() && browser_.alive()) {
    try {
      connection_.post("Target.closeTarget", {{"targetId", targetId_}});
    } catch (const ProtocolError&) {
    }
  }
}

// Knows just one name. The overlay's address goes through pageAddress() so that its folder is
// served before the page asks for the file.
bool XiteSceneView::invoke(const std::string& name, const std::string& argument) {
  if (name != "setUI_URL") return false;
  callPage("loadOverlay", {pageAddress(argument, "overlay")});
  return true;
}

// Gives none until the page is ready instead of waiting for it.
SceneNodeRef XiteSceneView::getNode(const std::string& name) {
  if (!ready_) return nullptr;
  return nodes_->getNode(name);
}

void XiteSceneView::receive(RegisteredMessage message, const std::string& text) {
  std::string argument = text;
  // Only this message carries a scene address. The translated form is kept because the page's load
  // report is compared with it in take().
  if (message == RegisteredMessage::SetOVBrowserURL) {
    currentScene_ = text;
    argument = pageAddress(text, "scene");
    currentPageUrl_ = argument;
  }
  callPage("receive", {registeredMessageName(message), argument});
}

void XiteSceneView::setTitle(const std::string& text) { runInPage("document.title = " + scriptString(text)); }

void XiteSceneView::showFailure(const std::string& text) { callPage("showFailure", {text}); }

std::optional<std::vector<unsigned char>> XiteSceneView::capturePng() {
  try {
    // The first callback runs before its frame is painted; the second comes a frame later, so
    // changes made before the call have had a frame to show. evaluate() waits for the promise.
    evaluate("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    json shot = connection_.call("Page.captureScreenshot", {{"format", "png"}}, sessionId_);
    return chromium::DecodeBase64(shot.at("data").get_ref<const std::string&>());
  } catch (const ProtocolError&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Waits for a promise to settle and asks for the value itself, not a remote handle. A result
// without a value, such as undefined, becomes null.
json XiteSceneView::evaluate(const std::string& expression, std::chrono::milliseconds timeout) {
  json answer = connection_.call(
      "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, sessionId_,
      timeout);
  // A script that throws still yields a normal protocol answer, so it is turned into an exception
  // here for callers to meet one kind of failure.
  if (answer.contains("exceptionDetails")) {
    const json& details = answer["exceptionDetails"];
    std::string text = details.contains("exception") ? details["exception"].value("description", std::string())
                                                     : details.value("text", std::string());
    throw ProtocolError("The scene view page threw: " + text);
  }
  return answer["result"].value("value", json());
}

void XiteSceneView::handle(const ProtocolEvent& event) {
  // Sees every event before the filter below, since ownContext_ must follow navigations for
  // answerScriptCall() to judge a caller.
  trackContexts(event);
  if (event.method != "Runtime.bindingCalled" || event.params.value("name", std::string()) != kReportBinding) return;
  // Parsing without exceptions gives a discarded value for malformed text, which the object test
  // then rejects.
  json report = json::parse(event.params.value("payload", std::string()), nullptr, false);
  if (!report.is_object()) return;
  if (report.value("kind", std::string()) == "call")
    answerScriptCall(report, event.params.value("executionContextId", std::int64_t(0)));
  else
    take(report);
}

// Keeps the id of the one context whose scripts may call the host, or 0 while there is none.
void XiteSceneView::trackContexts(const ProtocolEvent& event) {
  if (event.method == "Runtime.executionContextCreated") {
    const json& context = event.params.value("context", json::object());
    const json& aux = context.value("auxData", json::object());
    // All three must hold: the page's own script world and not an isolated one, the top frame,
    // whose id in Chromium is the target's, and the page server's origin. A frame inside the page
    // or a document of another site fails.
    if (aux.value("isDefault", false) && aux.value("frameId", std::string()) == targetId_ &&
        context.value("origin", std::string()) == server_->origin())
      ownContext_ = context.value("id", std::int64_t(0));
  } else if (event.method == "Runtime.executionContextDestroyed") {
    // The default of -1 differs from the 0 that stands for no context, so an event without an id
    // changes nothing.
    if (event.params.value("executionContextId", std::int64_t(-1)) == ownContext_) ownContext_ = 0;
  } else if (event.method == "Runtime.executionContextsCleared") {
    ownContext_ = 0;
  }
}

// The page always gets a reply carrying the id of its call, also when the call is refused, so that
// it can match the two. The checks run before the handler, which sees only calls that pass them
// all.
void XiteSceneView::answerScriptCall(const json& report, std::int64_t contextId) {
  constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);  // E_ACCESSDENIED
  json answer = {{"id", report.value("id", json())}};
  std::string line;
  if (ownContext_ == 0 || contextId != ownContext_) {
    answer["status"] = kAccessDenied;
    answer["error"] = "E_ACCESSDENIED: only the scene view page's own document may call ZEVOvozer";
  } else if (foreignContent_) {
    answer["status"] = kAccessDenied;
    answer["error"] = "E_ACCESSDENIED: content of another site has been in the scene view page";
  } else if (!onScriptCall) {
    answer["status"] = kAccessDenied;
    answer["error"] = "E_ACCESSDENIED: the control takes no calls from its page";
  } else {
    // Rebuilt from the three known members, so whatever else the page put in its report does not
    // reach the handler.
    json request = {{"id", report.value("id", json())}, {"call", report.value("call", json())},
                    {"args", report.value("args", json::array())}};
    line = onScriptCall(request.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  // Covers the refusals and a handler that returns an empty text; in the latter case the reply
  // holds just the id.
  if (line.empty()) line = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  runInPage("window.orvessaSceneViewAnswer(" + scriptString(line) + ")");
}

void XiteSceneView::take(const json& report) {
  const std::string kind = report.value("kind", std::string());
  if (kind == "ready") {
    // Set before the queue is sent, so that later calls go straight to the page. The queue is sent
    // in the order the calls were made.
    ready_ = true;
    std::vector<std::string> waiting = std::move(waiting_);
    waiting_.clear();
    for (const std::string& expression : waiting) runInPage(expression);
  } else if (kind == "failed") {
    pageFailure_ = report.value("error", std::string("X_ITE did not start."));
  } else if (kind == "event") {
    // A URL that is not of the OnEvent form is dropped without a notice to the host.
    auto parts = SplitOnEventUrl(report.value("url", std::string()));
    if (parts && onEvent) onEvent(parts->first, parts->second);
  } else if (kind == "replaced") {
    nodes_->layerReplaced(report.value("layer", std::string()), report.value("era", 0u));
  } else if (kind == "navigate") {
    const std::string address = report.value("url", std::string());
    // Scenes lead to local files only where they may read them.
    if (startsWithNoCase(address, "file:") && !server_->serves(filePath(address))) return;
    if (!address.empty() && onEvent) {
      // A navigation is not carried out here; it reaches the host as an ordinary event, and the
      // host decides.
      auto [command, argument] = GotoUrlEvent(address);
      onEvent(command, argument);
    }
  } else if (kind == "foreign") {
    foreignContent_ = true;
  } else if (kind == "loaded") {
    SceneLoad load{report.value("layer", std::string()), report.value("url", std::string()),
                   report.value("ok", false), report.value("error", std::string()), {}};
    if (const auto failed = report.find("failedPrototypes"); failed != report.end() && failed->is_array())
      for (const json& name : *failed)
        if (name.is_string()) load.failedPrototypes.push_back(name.get<std::string>());
    // Tells the host whether the report is about the scene asked for last. If A is requested and
    // then B, a late report for A arrives with current false. The addresses are compared as exact
    // text.
    load.current = load.layer == "scene" && load.url == currentPageUrl_;
    if (onSceneLoaded) onSceneLoaded(load);
  }
}

// Writes the arguments as script literals, so quotes and line breaks in them cannot end the call
// early. The method name is inserted unchanged.
void XiteSceneView::callPage(const std::string& method, const std::vector<std::string>& arguments) {
  std::string expression = "window.orvessaSceneView." + method + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) expression += (i ? ", " : "") + scriptString(arguments[i]);
  expression += ")";
  // Before the ready report the page's object may not exist yet, so the finished expression is
  // queued for take() to send.
  if (ready_)
    runInPage(expression);
  else
    waiting_.push_back(std::move(expression));
}

// Does not wait, so neither a result nor a script error comes back; evaluate() is for calls that
// need one.
void XiteSceneView::runInPage(const std::string& expression) {
  try {
    connection_.post("Runtime.evaluate", {{"expression", expression}}, sessionId_);
  } catch (const ProtocolError&) {
    // The browser is gone; alive() tells the host.
  }
}

void XiteSceneView::allowFolderForNextScene(const std::string& folder) { nextSceneFolder_ = folder; }

// Returns the address to give the page and, as a side effect, replaces the folders served for that
// layer. It must therefore run before the page is told to load, and once per load.
std::string XiteSceneView::pageAddress(const std::string& address, const std::string& layer) {
  std::string extraFolder;
  // The extra folder is taken by the next scene whatever its address is, so a web scene uses it up
  // and it cannot carry over to a later one. An overlay leaves it in place.
  if (layer == "scene") extraFolder = std::exchange(nextSceneFolder_, std::string());
  std::optional<fs::path> localFile;
  std::string given = address;
  if (address.empty() || (hasScheme(address) && !startsWithNoCase(address, "file:"))) {
    // A scene of the web or of the browser's own files: no local folder.
    server_->setLayerFolders(layer, {});
    // Only ever set here, never cleared: loading a local scene afterwards does not bring script
    // calls back.
    if (!address.empty() && !isOwnAddress(address, options_.urnDomain)) foreignContent_ = true;
    return given;
  }
  std::error_code ignored;
  if (hasScheme(address)) {
    // Normalizing removes "." and ".." steps, so "/srv/w/../a/x.wrl" becomes "/srv/a/x.wrl" and
    // the folder served is "/srv/a". A file: address itself goes to the page as given.
    localFile = fs::absolute(filePath(address), ignored).lexically_normal();
  } else {
    localFile = fs::absolute(address, ignored).lexically_normal();
    given = "file://" + PercentEncoded(localFile->string(), "/");
  }
  std::vector<std::string> folders;
  // A converted page is its site's content (its injected text, its inlines).
  if (server_->servesAlways(localFile->string())) foreignContent_ = true;
  // A scene of the cache reads the cache, which is served always.
  if (!server_->servesAlways(localFile->string())) folders.push_back(localFile->parent_path().string());
  if (!extraFolder.empty()) folders.push_back(extraFolder);
  // Replaces the layer's earlier list, so the folders of the scene before are no longer served on
  // its account; the other layer's list is not touched.
  server_->setLayerFolders(layer, std::move(folders));
  return given;
}

}  // namespace orvessa::platform::xite
