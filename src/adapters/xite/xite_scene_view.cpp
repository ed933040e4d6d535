#include "adapters/xite/xite_scene_view.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <utility>

#include "adapters/chromium/protocol/protocol_json.h"
#include "platform/json_nesting.h"
#include "platform/scene_addresses.h"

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

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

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
    rest.remove_prefix(std::min(rest.find('/'), rest.size()));
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percentDecoded(rest);
}

// A local path or file: URL as the path it names; none for another address.
std::optional<fs::path> localPathOf(const std::string& address) {
  if (address.empty()) return std::nullopt;
  std::error_code ignored;
  if (startsWithNoCase(address, "file:")) return fs::absolute(filePath(address), ignored).lexically_normal();
  if (HasUrlScheme(address)) return std::nullopt;
  return fs::absolute(address, ignored).lexically_normal();
}

// Names each load of the page, so that a document the page opened itself
// is not taken for the one the view asked for.
std::string newDocumentName(unsigned serial) {
  std::random_device device;
  std::ostringstream name;
  name << serial << '-' << std::hex << device() << device();
  return name.str();
}

// How deeply a report of the page may nest (a call's arguments among them).
constexpr int kDeepestReport = 64;

// The replies that the page may carry to the next document, at most.
constexpr std::size_t kKeptReplies = 16;

// The types of the fields of the page's reports, by their names in reports.json.
enum class FieldType { String, Boolean, Number, Array };

struct ReportField {
  std::string_view name;
  FieldType type;
};

std::string_view TypeName(FieldType type) {
  switch (type) {
    case FieldType::String:
      return "string";
    case FieldType::Boolean:
      return "boolean";
    case FieldType::Number:
      return "number";
    case FieldType::Array:
      return "array";
  }
  return "";
}

bool OfType(const json& value, FieldType type) {
  switch (type) {
    case FieldType::String:
      return value.is_string();
    case FieldType::Boolean:
      return value.is_boolean();
    case FieldType::Number:
      return value.is_number();
    case FieldType::Array:
      return value.is_array();
  }
  return false;
}

}  // namespace

// A row of the table of the page's reports (share/sceneview/reports.json).
struct XiteSceneView::ReportRow {
  std::string_view kind;
  std::vector<ReportField> fields;
  bool anyDocument;  // calls of other documents are answered too: refused
  void (XiteSceneView::*take)(const json& fields, std::int64_t contextId);
};

std::optional<std::pair<std::string, std::string>> SplitOnEventUrl(const std::string& url) {
  if (!url.starts_with(kOnEventPrefix)) return std::nullopt;
  std::string_view body(url);
  body.remove_prefix(kOnEventPrefix.size());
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

std::string RendererDeathWords(const std::string& status, int errorCode) {
  const auto signal = [&] {
    const char* name = errorCode > 0 ? ::strsignal(errorCode) : nullptr;
    return " (signal " + std::to_string(errorCode) + (name ? std::string(", ") + name : std::string()) + ")";
  };
  if (status == "oom") return "ran out of memory";
  if (status == "crashed") return "crashed" + signal();
  if (status == "killed") return "was killed" + signal();
  if (status == "abnormal") return "exited with status " + std::to_string(errorCode);
  return "died" + (status.empty() ? std::string() : " (" + status + ")");
}

std::pair<std::string, std::string> GotoUrlEvent(const std::string& address) {
  std::string quoted = "'";
  for (char c : address) quoted += c == '\'' ? std::string("%27") : std::string(1, c);
  return {"'gotourl'", quoted + "'"};
}

Result<std::unique_ptr<XiteSceneView>> XiteSceneView::open(chromium::ChromiumBrowser& browser, WindowHandle hostWindow,
                                           const XiteSceneViewOptions& options) {
  if (std::string missing = options.files.missing(); !missing.empty()) return Status::Failure(missing);
  std::unique_ptr<XiteSceneView> view(new XiteSceneView(browser, hostWindow, options));
  if (!view->server_->start()) return Status::Failure("Cannot start the scene view's page server on 127.0.0.1.");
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
    browser.route(view->sessionId_, [self](const ProtocolEvent& event) { self->handle(event); });
    // Bindings live in the contexts the agent inspects (Runtime.enable) and
    // outlive navigations: the page finds it when its script runs.
    connection.call("Runtime.enable", json::object(), view->sessionId_);
    connection.call("Runtime.addBinding", {{"name", kReportBinding}}, view->sessionId_);
    if (options.windowTarget.empty())
      connection.call("Emulation.setDeviceMetricsOverride",
                      {{"width", options.width}, {"height", options.height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                      view->sessionId_);
    // The key goes as a cookie, never in an address the page can read.
    connection.call("Network.setCookie",
                    {{"name", ScenePageServer::kKeyCookie},
                     {"value", view->server_->key()},
                     {"url", view->server_->origin() + "/"},
                     {"httpOnly", true},
                     {"sameSite", "Strict"}},
                    view->sessionId_);
    // A renderer that dies is told of, with its reason, to sessions of the
    // browser target that discover targets.
    json browserSession = connection.call("Target.attachToBrowserTarget", json::object());
    view->browserSessionId_ = browserSession.at("sessionId").get<std::string>();
    browser.route(view->browserSessionId_, [self](const ProtocolEvent& event) {
      if (event.method == "Target.targetCrashed") self->takeTargetCrash(event);
    });
    connection.call("Target.setDiscoverTargets", {{"discover", true}}, view->browserSessionId_);
    view->loadDocument();
  } catch (const ProtocolError& error) {
    return Status::Failure(std::string("Cannot open the scene view page: ") + error.what());
  } catch (const json::exception& error) {
    return Status::Failure(std::string("Cannot open the scene view page: ") + error.what());
  }
  return view;
}

XiteSceneView::XiteSceneView(chromium::ChromiumBrowser& browser, WindowHandle hostWindow,
                             const XiteSceneViewOptions& options)
    : browser_(browser),
      connection_(browser.connection()),
      hostWindow_(hostWindow),
      options_(options),
      server_(std::make_unique<ScenePageServer>(options.files)) {
  server_->setTemplates(options.builtInTemplates);
  server_->setLoopbackOnly(options.loopbackOnly);
  nodes_ = newNodeTable();
}

std::shared_ptr<ScenePageNodes> XiteSceneView::newNodeTable() {
  return std::make_shared<ScenePageNodes>(
      [this](const std::string& expression) { return evaluate(expression, options_.nodeCallTimeout); },
      [this](const std::string& expression) { runInPage(expression); });
}

XiteSceneView::~XiteSceneView() {
  nodes_->detach();
  if (!sessionId_.empty()) browser_.unroute(sessionId_);
  if (!browserSessionId_.empty()) {
    browser_.unroute(browserSessionId_);
    if (browser_.alive()) {
      try {
        connection_.post("Target.detachFromTarget", {{"sessionId", browserSessionId_}});
      } catch (const ProtocolError&) {
      }
    }
  }
  if (!targetId_.empty() && browser_.alive()) {
    try {
      connection_.post("Target.closeTarget", {{"targetId", targetId_}});
    } catch (const ProtocolError&) {
    }
  }
}

bool XiteSceneView::invoke(const std::string& name, const std::string& argument) {
  if (name != "setUI_URL") return false;
  SceneAddress overlay = pageAddress(argument, "overlay");
  overlayAddress_ = overlay.given;
  overlayGrant_ = overlay.grant;
  overlaySource_ = overlay.source;
  documentSource_ = LessTrusted(documentSource_, overlay.source);
  grants_["overlay"] = overlay.grant;
  if (ready_) server_->setLayerGrant("overlay", overlay.grant);
  callPage("loadOverlay", {overlay.given});
  return true;
}

void XiteSceneView::setSceneSource(const std::string& sceneAddress, ContentSource source) {
  // A few at most wait: the host names a scene just before it posts it.
  if (sceneSources_.size() > 64) sceneSources_.clear();
  sceneSources_[sceneAddress] = source;
}

ContentSource XiteSceneView::eventSource() const {
  if (documentForeign_ || server_->foreignServed()) return ContentSource::Web;
  return documentSource_;
}

bool XiteSceneView::mayRead(const std::string& address) const {
  const std::optional<fs::path> path = localPathOf(address);
  return path && server_->serves(path->string());
}

SceneNodeRef XiteSceneView::getNode(const std::string& name) {
  if (!ready_) return nullptr;
  return nodes_->getNode(name);
}

void XiteSceneView::receive(RegisteredMessage message, const std::string& text) {
  std::string argument = text;
  if (message == RegisteredMessage::SetOVBrowserURL) {
    currentScene_ = text;
    SceneAddress scene = pageAddress(text, "scene");
    argument = currentPageUrl_ = scene.given;
    firstFrameShown_ = false;
    firstFramePicture_.reset();
    // One scene a document: the one before goes with all it runs.
    if (sceneInDocument_) loadDocument();
    sceneInDocument_ = true;
    documentSource_ = LessTrusted(overlaySource_, scene.source);
    if (scene.source == ContentSource::Web) foreignContent_ = true;
    grants_["scene"] = scene.grant;
    if (ready_) server_->setLayerGrant("scene", scene.grant);
    else if (drawing_) showFirstFrameEarly();
  } else if (message == RegisteredMessage::HTMLElementImageURL || message == RegisteredMessage::SavePageURL ||
             message == RegisteredMessage::SavePageError) {
    replies_.emplace_back(registeredMessageName(message), text);
    if (replies_.size() > kKeptReplies) replies_.pop_front();
  }
  callPage("receive", {registeredMessageName(message), argument});
}

void XiteSceneView::loadDocument() {
  // Replies the page still holds for a scene to come go on to the next
  // document: those the view sent, never what a scene put there.
  std::vector<std::pair<std::string, std::string>> carried;
  if (ready_ && ownContext_ != 0) {
    try {
      const json waiting = evaluate("orvessaSceneView.replies.map((r) => [String(r.message), String(r.text)])",
                                    std::chrono::seconds(2));
      for (const json& reply : waiting) {
        std::pair<std::string, std::string> entry{reply.at(0).get<std::string>(), reply.at(1).get<std::string>()};
        if (std::find(replies_.begin(), replies_.end(), entry) != replies_.end()) carried.push_back(std::move(entry));
      }
    } catch (const std::exception&) {
    }
  }
  server_->revokeAll();
  server_->resetForeign();
  ready_ = false;
  drawing_ = false;
  ownContext_ = 0;
  documentForeign_ = false;
  sceneInDocument_ = false;
  documentSource_ = overlaySource_;
  grants_.clear();
  // The nodes handed out belong to the document that goes.
  nodes_->detach();
  nodes_ = newNodeTable();
  // What waited for the document that goes is for the new one, but its scenes.
  std::vector<PageCall> waiting;
  if (!overlayAddress_.empty()) {
    waiting.push_back({"loadOverlay", {overlayAddress_}});
    grants_["overlay"] = overlayGrant_;
  }
  for (auto& [message, text] : carried) waiting.push_back({"receive", {std::move(message), std::move(text)}});
  for (PageCall& call : waiting_)
    if (call.method != "loadOverlay" &&
        !(call.method == "receive" && !call.arguments.empty() && call.arguments[0] == "SetOVBrowserURL"))
      waiting.push_back(std::move(call));
  waiting_ = std::move(waiting);
  document_ = newDocumentName(++documents_);
  try {
    connection_.post("Page.navigate", {{"url", server_->pageUrl(options_.urnDomain, document_)}}, sessionId_);
  } catch (const ProtocolError&) {
    // The browser is gone; alive() tells the host.
  }
}

void XiteSceneView::setTitle(const std::string& text) {
  // Every document of the page shows it (the window's title follows).
  title_ = text;
  runInPage("document.title = " + scriptString(text));
}

void XiteSceneView::showFailure(const std::string& text) { callPage("showFailure", {text}); }

std::optional<std::vector<unsigned char>> XiteSceneView::capturePng() {
  captureFailure_.clear();
  capturedFirstFrame_ = false;
  bool drew = true;
  try {
    // Two frames drawn after what was asked last; a page busy building its
    // scene gives the frame it drew last instead.
    evaluate("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))",
             kFrameWait);
  } catch (const ProtocolError&) {
    drew = false;
  }
  // A page that draws no frames gives no picture either: the first frame
  // kept is what the view showed last.
  std::optional<std::vector<unsigned char>> png =
      drew || !firstFramePicture_ ? screenshot(std::chrono::seconds(30)) : std::nullopt;
  if (!drew && firstFramePicture_ && captureFailure_.empty())
    captureFailure_ = "the page drew no frame within " + std::to_string(kFrameWait.count()) + " ms";
  if (!png && firstFramePicture_) {
    capturedFirstFrame_ = true;
    return firstFramePicture_;
  }
  return png;
}

std::optional<std::vector<unsigned char>> XiteSceneView::screenshot(std::chrono::milliseconds timeout) {
  try {
    json shot = connection_.call("Page.captureScreenshot", {{"format", "png"}}, sessionId_, timeout);
    std::optional<std::vector<unsigned char>> png =
        chromium::DecodeBase64(shot.at("data").get_ref<const std::string&>());
    if (!png) captureFailure_ = "the browser's picture is not valid base64";
    return png;
  } catch (const ProtocolError& error) {
    captureFailure_ = error.what();
  } catch (const json::exception& error) {
    captureFailure_ = std::string("the browser's answer has an unexpected shape: ") + error.what();
  }
  if (captureFailure_.empty()) captureFailure_ = "no reason given";
  if (!rendererDeath_.empty()) captureFailure_ += " (" + rendererDeath_ + ")";
  return std::nullopt;
}

json XiteSceneView::evaluate(const std::string& expression, std::chrono::milliseconds timeout) {
  json answer = connection_.call(
      "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, sessionId_,
      timeout);
  if (answer.contains("exceptionDetails")) {
    const json& details = answer["exceptionDetails"];
    std::string text = details.contains("exception") ? details["exception"].value("description", std::string())
                                                     : details.value("text", std::string());
    throw ProtocolError("The scene view page threw: " + text);
  }
  return answer["result"].value("value", json());
}

void XiteSceneView::handle(const ProtocolEvent& event) {
  trackContexts(event);
  if (event.method != "Runtime.bindingCalled" || event.params.value("name", std::string()) != kReportBinding) return;
  const std::int64_t contextId = event.params.value("executionContextId", std::int64_t(0));
  const std::string payload = event.params.value("payload", std::string());
  // A scene writes what its reports hold (a call's arguments): nesting is
  // bounded before the parser recurses into it.
  if (!JsonNestingWithin(payload, kDeepestReport)) return;
  json report = json::parse(payload, nullptr, false);
  if (!report.is_object()) return;
  const auto kind = report.find("kind");
  if (kind == report.end() || !kind->is_string()) return;
  const std::vector<ReportRow>& rows = reportRows();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ReportRow& r) { return r.kind == *kind; });
  if (row == rows.end()) return;
  if (!row->anyDocument && (ownContext_ == 0 || contextId != ownContext_)) return;
  // A handler reads the fields of its row alone, each of its type: what
  // another document or a scene script sent otherwise never reaches it.
  json fields = json::object();
  for (const ReportField& field : row->fields) {
    const auto value = report.find(field.name);
    if (value == report.end()) continue;
    if (!OfType(*value, field.type)) return;
    fields[std::string(field.name)] = std::move(*value);
  }
  (this->*row->take)(fields, contextId);
}

void XiteSceneView::trackContexts(const ProtocolEvent& event) {
  if (event.method == "Runtime.executionContextCreated") {
    const json& context = event.params.value("context", json::object());
    const json& aux = context.value("auxData", json::object());
    if (aux.value("isDefault", false) && aux.value("frameId", std::string()) == targetId_ &&
        context.value("origin", std::string()) == server_->origin())
      ownContext_ = context.value("id", std::int64_t(0));
  } else if (event.method == "Runtime.executionContextDestroyed") {
    if (event.params.value("executionContextId", std::int64_t(-1)) == ownContext_) ownContext_ = 0;
  } else if (event.method == "Runtime.executionContextsCleared") {
    ownContext_ = 0;
  }
}

void XiteSceneView::answerScriptCall(const json& fields, std::int64_t contextId) {
  constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);  // E_ACCESSDENIED
  json answer = {{"id", fields.value("id", json())}};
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
    json request = {{"id", fields.value("id", json())}, {"call", fields.value("call", json())},
                    {"args", fields.value("args", json::array())}};
    line = onScriptCall(request.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  if (line.empty()) line = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  runInPage("window.orvessaSceneViewAnswer(" + scriptString(line) + ")");
}

void XiteSceneView::takeReady(const json& fields, std::int64_t) {
  if (ready_ || fields.value("document", std::string()) != document_) return;
  ready_ = true;
  // The scenes of this document may read what they were given from now
  // on; there is no going back to a document before.
  for (const auto& [layer, grant] : grants_) server_->setLayerGrant(layer, grant);
  if (!title_.empty()) runInPage("document.title = " + scriptString(title_));
  try {
    connection_.post("Page.resetNavigationHistory", json::object(), sessionId_);
  } catch (const ProtocolError&) {
  }
  std::vector<PageCall> waiting = std::move(waiting_);
  waiting_.clear();
  for (const PageCall& call : waiting) runInPage(pageCall(call));
}

void XiteSceneView::takeDrawing(const json& fields, std::int64_t) {
  if (ready_ || drawing_ || fields.value("document", std::string()) != document_) return;
  drawing_ = true;
  if (sceneInDocument_)
    showFirstFrameEarly();
  else
    runInPage("window.orvessaFirstFrame.none()");
}

void XiteSceneView::showFirstFrameEarly() {
  // The document that showed the scene before has gone (this one runs), as
  // when X_ITE is ready: the scene may read its files from now on.
  server_->setLayerGrant("scene", grants_["scene"]);
  runInPage("window.orvessaFirstFrame.show(" + scriptString(currentPageUrl_) + ")");
}

void XiteSceneView::takeFailed(const json& fields, std::int64_t) {
  pageFailure_ = fields.value("error", std::string("X_ITE did not start."));
}

void XiteSceneView::takeEvent(const json& fields, std::int64_t) {
  auto parts = SplitOnEventUrl(fields.value("url", std::string()));
  if (parts && onEvent) onEvent(parts->first, parts->second);
}

void XiteSceneView::takeReplaced(const json& fields, std::int64_t) {
  // The page counts eras from 0.
  const auto era = fields.find("era");
  if (era != fields.end() && !era->is_number_unsigned()) return;
  nodes_->layerReplaced(fields.value("layer", std::string()), era == fields.end() ? 0u : era->get<unsigned>());
}

void XiteSceneView::takeNavigate(const json& fields, std::int64_t) {
  const std::string address = fields.value("url", std::string());
  // Scenes lead to local files only where they may read them.
  if (startsWithNoCase(address, "file:") && !server_->serves(filePath(address))) return;
  if (!address.empty() && onEvent) {
    auto [command, argument] = GotoUrlEvent(address);
    onEvent(command, argument);
  }
}

void XiteSceneView::takeForeign(const json&, std::int64_t) { foreignContent_ = documentForeign_ = true; }

void XiteSceneView::takeTargetCrash(const ProtocolEvent& event) {
  if (event.params.value("targetId", std::string()) != targetId_) return;
  rendererDeath_ = "the scene view page's renderer " + RendererDeathWords(event.params.value("status", std::string()),
                                                                         event.params.value("errorCode", 0));
  // Nothing of the dead document answers any more: none of its calls wait.
  const bool sceneShown = sceneInDocument_;
  ready_ = false;
  drawing_ = false;
  ownContext_ = 0;
  if (!sceneShown) {
    // Dead again before any scene: a page that cannot run.
    pageFailure_ = rendererDeath_;
    return;
  }
  // A new document in a new renderer, with the overlay and the reason.
  loadDocument();
  waiting_.push_back({"showFailure", {rendererDeath_}});
  SceneLoad load{"scene", currentPageUrl_, false, rendererDeath_, {}, true};
  if (onSceneLoaded) onSceneLoaded(load);
}

void XiteSceneView::takeLoaded(const json& fields, std::int64_t) {
  SceneLoad load{fields.value("layer", std::string()), fields.value("url", std::string()),
                 fields.value("ok", false), fields.value("error", std::string()), {}};
  if (const auto failed = fields.find("failedPrototypes"); failed != fields.end())
    for (const json& name : *failed)
      if (name.is_string()) load.failedPrototypes.push_back(name.get<std::string>());
  load.current = load.layer == "scene" && load.url == currentPageUrl_;
  // The overlay now stands over the first frame kept: taken again while the
  // page can still draw.
  if (options_.keepFirstFrame && firstFramePicture_ && load.layer == "overlay") {
    if (auto png = screenshot(kFrameWait)) firstFramePicture_ = std::move(png);
    captureFailure_.clear();
  }
  if (onSceneLoaded) onSceneLoaded(load);
}

void XiteSceneView::takeShown(const json& fields, std::int64_t) {
  const std::string url = fields.value("url", std::string());
  if (url != currentPageUrl_) return;  // a scene that a later one replaced
  firstFrameShown_ = true;
  if (options_.keepFirstFrame) {
    firstFramePicture_ = screenshot(kFrameWait);
    captureFailure_.clear();
  }
  if (onFirstFrame) onFirstFrame(url);
}

// The table of share/sceneview/reports.json.
const std::vector<XiteSceneView::ReportRow>& XiteSceneView::reportRows() {
  using enum FieldType;
  static const std::vector<ReportRow> rows = {
      {"drawing", {{"document", String}}, false, &XiteSceneView::takeDrawing},
      {"ready", {{"document", String}}, false, &XiteSceneView::takeReady},
      {"failed", {{"error", String}}, false, &XiteSceneView::takeFailed},
      {"loaded",
       {{"layer", String}, {"url", String}, {"ok", Boolean}, {"error", String}, {"failedPrototypes", Array}},
       false,
       &XiteSceneView::takeLoaded},
      {"event", {{"url", String}}, false, &XiteSceneView::takeEvent},
      {"navigate", {{"url", String}}, false, &XiteSceneView::takeNavigate},
      {"replaced", {{"layer", String}, {"era", Number}}, false, &XiteSceneView::takeReplaced},
      {"call", {{"id", Number}, {"call", String}, {"args", Array}}, true, &XiteSceneView::answerScriptCall},
      {"shown", {{"url", String}}, false, &XiteSceneView::takeShown},
      {"foreign", {}, false, &XiteSceneView::takeForeign},
  };
  return rows;
}

std::vector<XiteSceneView::ReportKind> XiteSceneView::reportKinds() {
  std::vector<ReportKind> kinds;
  for (const ReportRow& row : reportRows()) {
    ReportKind kind{std::string(row.kind), {}, row.anyDocument};
    for (const ReportField& field : row.fields) kind.fields[std::string(field.name)] = std::string(TypeName(field.type));
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

std::string XiteSceneView::pageCall(const PageCall& call) {
  std::string expression = "window.orvessaSceneView." + call.method + "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i)
    expression += (i ? ", " : "") + scriptString(call.arguments[i]);
  return expression + ")";
}

void XiteSceneView::callPage(const std::string& method, const std::vector<std::string>& arguments) {
  PageCall call{method, arguments};
  if (ready_)
    runInPage(pageCall(call));
  else
    waiting_.push_back(std::move(call));
}

void XiteSceneView::runInPage(const std::string& expression) {
  try {
    connection_.post("Runtime.evaluate", {{"expression", expression}}, sessionId_);
  } catch (const ProtocolError&) {
    // The browser is gone; alive() tells the host.
  }
}

void XiteSceneView::allowFolderForNextScene(const std::string& folder) { nextSceneFolder_ = folder; }

XiteSceneView::SceneAddress XiteSceneView::pageAddress(const std::string& address, const std::string& layer) {
  std::string extraFolder;
  SceneAddress scene;
  scene.given = address;
  if (layer == "scene") extraFolder = std::exchange(nextSceneFolder_, std::string());
  // What the host says of the scene, else what its address does.
  const auto sourceOf = [&](ContentSource byAddress) {
    if (layer != "scene") return byAddress;
    const auto noted = sceneSources_.find(address);
    if (noted == sceneSources_.end()) return byAddress;
    const ContentSource source = noted->second;
    sceneSources_.erase(noted);
    return source;
  };
  const std::optional<fs::path> localFile = localPathOf(address);
  if (!localFile) {
    // A scene of the web or of the program's own files: no local file.
    scene.source = address.empty() ? ContentSource::Own
                                   : sourceOf(IsOwnSceneAddress(address, options_.urnDomain) ? ContentSource::Own
                                                                                         : ContentSource::Web);
    return scene;
  }
  if (!HasUrlScheme(address)) scene.given = "file://" + PercentEncoded(localFile->string(), "/");
  // A converted page is its site's content, and reads its own files only.
  const bool cached = !options_.cacheFolder.empty() && LiesInFolder(localFile->string(), options_.cacheFolder);
  scene.source = sourceOf(cached ? ContentSource::Web : ContentSource::User);
  if (cached) {
    scene.grant.stems.push_back((localFile->parent_path() / localFile->stem()).string() + ".");
  } else if (scene.source != ContentSource::Web) {
    scene.grant.folders.push_back(localFile->parent_path().string());
  } else {
    scene.grant.files.push_back(localFile->string());
  }
  if (!extraFolder.empty() && scene.source != ContentSource::Web) scene.grant.folders.push_back(extraFolder);
  return scene;
}

}  // namespace orvessa::platform::xite
