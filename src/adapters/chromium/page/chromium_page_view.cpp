#include "adapters/chromium/page/chromium_page_view.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include "adapters/chromium/protocol/protocol_json.h"

namespace orvessa::platform::chromium {

using json = nlohmann::json;

namespace {

std::atomic<BrowserId> nextBrowserId{1};

// Stands for the loader of a navigation whose answer has not come: loader
// ids are hexadecimal, so it matches none.
constexpr char kLoaderNotYetKnown[] = "(not yet known)";

// Pictures drawn at this scale or larger come from one screenshot. Measured
// on text pages: from about 0.06 down the browser draws its glyphs too heavy,
// below 0.04 not at all; drawn at 0.25 and shrunk by area a page differs
// from one drawn at full size by 2 to 4 levels in 256 on average.
constexpr double kSmallestDirectScale = 0.1;
constexpr double kPieceDrawingScale = 0.25;
// One piece stays within the browser's largest screenshot and a few tens of
// megabytes once decoded.
constexpr int kLargestPieceSide = 16384;
constexpr std::int64_t kLargestPieceArea = 16 << 20;
// A piece within the view costs the browser about its own area to draw (one
// beyond the view costs a layout of the whole page at its full size, and
// back, each time), so the pieces of a page cost in proportion to its
// height; beyond this many (a page 1024 wide and over 1,500,000 tall) the
// page is drawn smaller instead, which bounds the time and the bytes.
constexpr int kMostPieces = 24;
// Pieces are shrunk many times over, which averages JPEG's losses away: it
// is encoded and decoded several times faster than PNG.
constexpr int kPieceJpegQuality = 90;

// How a picture is drawn: each picture pixel from factor x factor drawn
// ones, in pieces of at most pieceWidth x pieceHeight picture pixels.
struct PieceLayout {
  int factor = 1;
  int pieceWidth = 0;
  int pieceHeight = 0;
};

PieceLayout layOutPieces(int pictureWidth, int pictureHeight, double scale) {
  if (scale >= kSmallestDirectScale) return {1, pictureWidth, pictureHeight};
  for (int factor = static_cast<int>(std::ceil(kPieceDrawingScale / scale));; --factor) {
    const int width = std::min(pictureWidth, std::max(1, kLargestPieceSide / factor));
    const std::int64_t drawnWidth = std::int64_t(width) * factor;
    const int height = static_cast<int>(std::min<std::int64_t>(
        {pictureHeight, kLargestPieceSide / factor, std::max<std::int64_t>(1, kLargestPieceArea / drawnWidth / factor)}));
    const std::int64_t pieces = std::int64_t((pictureWidth + width - 1) / width) * ((pictureHeight + height - 1) / height);
    if (pieces <= kMostPieces || factor == 1) return {factor, width, std::max(1, height)};
  }
}

// Width and height from a PNG's header.
std::optional<std::pair<int, int>> pngSize(const std::vector<unsigned char>& png) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 24 || !std::equal(signature, signature + 8, png.begin())) return std::nullopt;
  auto word = [&](std::size_t at) {
    return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]);
  };
  return std::make_pair(word(16), word(20));
}

// Whether the bytes begin as a JPEG does; the size is the piece's place.
std::optional<std::pair<int, int>> jpegStart(const std::vector<unsigned char>& jpeg) {
  if (jpeg.size() < 3 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF) return std::nullopt;
  return std::make_pair(0, 0);
}

}  // namespace

ChromiumPageView::ChromiumPageView(ChromiumBrowser& browser, const PageViewOptions& options)
    : browser_(browser),
      connection_(browser.connection()),
      topLevel_(nextBrowserId++),
      homeUrl_(options.homeUrl),
      width_(options.width),
      height_(options.height) {
  // A window of its own: pages of one window but the front one get no frames to draw.
  json target = {{"url", "about:blank"}, {"newWindow", true}};
  if (!browser.browserContextId().empty()) target["browserContextId"] = browser.browserContextId();
  json created = connection_.call("Target.createTarget", target);
  targetId_ = created.at("targetId").get<std::string>();
  json attached = connection_.call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}});
  sessionId_ = attached.at("sessionId").get<std::string>();
  frameBrowsers_[targetId_] = topLevel_;
  browser_.fileGuard().setRoot(sessionId_, localRoot_);
  browser_.route(sessionId_, [this](const ProtocolEvent& event) { handle(event); });
  enableSession(sessionId_);
  // Inspector.targetCrashed when the renderer dies.
  connection_.post("Inspector.enable", json::object(), sessionId_);
  resize(width_, height_);
  json history = connection_.call("Page.getNavigationHistory", json::object(), sessionId_);
  if (!history["entries"].empty()) blankEntryId_ = history["entries"][0].value("id", std::int64_t(-1));
}

int ChromiumPageView::firstEntry(const json& history) const {
  const json& entries = history["entries"];
  return !entries.empty() && entries[0].value("id", std::int64_t(-2)) == blankEntryId_ ? 1 : 0;
}

ChromiumPageView::~ChromiumPageView() {
  abandonDrawing();  // a picture nobody takes
  for (const auto& [session, child] : children_) {
    browser_.unroute(session);
    browser_.fileGuard().forget(session);
  }
  browser_.unroute(sessionId_);
  browser_.fileGuard().forget(sessionId_);
  if (browser_.alive()) {
    try {
      connection_.post("Target.closeTarget", {{"targetId", targetId_}});
    } catch (const ProtocolError&) {
    }
  }
}

void ChromiumPageView::enableSession(const std::string& sessionId) {
  // Every file: request of the page and its frames is held for a verdict,
  // which the browser's FileAccessGuard gives; before the frame's process runs.
  connection_.post("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "file:*"}, {"requestStage", "Request"}}})}},
                   sessionId);
  connection_.post("Page.enable", json::object(), sessionId);
  connection_.post("Page.setLifecycleEventsEnabled", {{"enabled", true}}, sessionId);
  // Frames of other sites run in other processes: attach to them as they
  // appear, paused until their events are switched on.
  connection_.post("Target.setAutoAttach",
                   {{"autoAttach", true},
                    {"waitForDebuggerOnStart", true},
                    {"flatten", true},
                    {"filter", json::array({{{"type", "iframe"}, {"exclude", false}}, {{"exclude", true}}})}},
                   sessionId);
  connection_.post("Runtime.runIfWaitingForDebugger", json::object(), sessionId);
}

void ChromiumPageView::forgetFramesOfEarlierDocuments() {
  // The frames of the page left behind are not always reported detached:
  // kept, they would add a few entries for every page of a long run.
  const auto stale = [this](const std::string& frameId) {
    return frameId != targetId_ && std::none_of(children_.begin(), children_.end(),
                                                [&](const auto& child) { return child.second.frameId == frameId; });
  };
  std::erase_if(frameUrls_, [&](const auto& frame) { return stale(frame.first); });
  std::erase_if(frameBrowsers_, [&](const auto& frame) { return stale(frame.first); });
}

BrowserId ChromiumPageView::browserFor(const std::string& frameId) {
  auto [found, added] = frameBrowsers_.try_emplace(frameId, 0);
  if (added) found->second = nextBrowserId++;
  return found->second;
}

void ChromiumPageView::attach(const ProtocolEvent& event) {
  const json& info = event.params["targetInfo"];
  std::string session = event.params.value("sessionId", std::string());
  if (session.empty()) return;
  if (info.value("type", std::string()) != "iframe") {
    connection_.post("Runtime.runIfWaitingForDebugger", json::object(), session);
    connection_.post("Target.detachFromTarget", {{"sessionId", session}}, event.sessionId);
    return;
  }
  std::string frameId = info.value("targetId", std::string());
  children_[session] = {frameId, event.sessionId};
  browser_.fileGuard().setRoot(session, localRoot_);
  frameUrls_[frameId] = info.value("url", std::string());
  browser_.route(session, [this](const ProtocolEvent& e) { handle(e); });
  enableSession(session);
}

std::chrono::milliseconds ChromiumPageView::budget(std::chrono::milliseconds base) const {
  if (!deadline_) return base;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(1), base);
}

bool ChromiumPageView::current(const ProtocolEvent& event) const {
  if (event.sequence <= navigatedAfter_) return false;
  const std::string loader = event.params.value("loaderId", std::string());
  return expectedLoader_->empty() || loader.empty() || loader == *expectedLoader_;
}

bool ChromiumPageView::responsive(std::chrono::milliseconds timeout) {
  if (crashed_ || !browser_.alive()) return false;
  try {
    connection_.call("Runtime.evaluate", {{"expression", "0"}, {"returnByValue", true}, {"silent", true}}, sessionId_,
                     timeout);
    return true;
  } catch (const ProtocolError&) {
    return false;
  }
}

void ChromiumPageView::terminateScripts() {
  try {
    connection_.post("Runtime.terminateExecution", json::object(), sessionId_);
  } catch (const ProtocolError&) {
  }
}

bool ChromiumPageView::completeParsedDocument() {
  if (!parsed_ || loaded_ || crashed_) return false;
  loaded_ = true;
  if (onDocumentComplete) onDocumentComplete({topLevel_, location_});
  return true;
}

void ChromiumPageView::handle(const ProtocolEvent& event) {
  const json& params = event.params;
  const std::string& method = event.method;
  try {
    if (method == "Inspector.targetCrashed") {
      if (event.sessionId == sessionId_) crashed_ = true;
    } else if (method == "Page.lifecycleEvent") {
      const std::string name = params.value("name", std::string());
      std::string frameId = params.value("frameId", std::string());
      if (frameId == targetId_ && name == "DOMContentLoaded" && current(event)) parsed_ = true;
      if (name != "load") return;
      if (frameId == targetId_) {
        // A load left over from an earlier page, or one superseded by the
        // latest navigation, is not the page asked for.
        if (!current(event) || loaded_) return;
        loaded_ = true;
        expectedLoader_->clear();  // later loads (the page's own redirects) count
        if (errorPage_) {
          // The browser's own page about an address it could not load is
          // no page of that address: it is not complete, it failed.
          updateCommandStates();
          noteErrorPage();
          return;
        }
      }
      DocumentCompleteEvent complete{browserFor(frameId), std::nullopt};
      if (auto url = frameUrls_.find(frameId); url != frameUrls_.end()) complete.url = url->second;
      if (frameId == targetId_) {
        complete.url = location_;
        // The history has settled by now, also after a restore from the
        // back-forward cache.
        updateCommandStates();
      }
      if (onDocumentComplete) onDocumentComplete(complete);
    } else if (method == "Page.frameStartedNavigating") {
      std::string frameId = params.value("frameId", std::string());
      if (params.value("navigationType", std::string()) == "sameDocument") return;
      BeforeNavigateEvent before{browserFor(frameId), params.value("url", std::string())};
      if (onBeforeNavigate) onBeforeNavigate(before);
    } else if (method == "Page.frameNavigated") {
      const json& frame = params["frame"];
      std::string frameId = frame.value("id", std::string());
      std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
      // An error page stands for the address that could not be loaded, as
      // the page's location and its completion tell it.
      const auto unreachable = frame.find("unreachableUrl");
      const bool errorPage = unreachable != frame.end() && unreachable->is_string();
      if (errorPage) url = unreachable->get<std::string>();
      frameUrls_[frameId] = url;
      if (frameId == targetId_) {
        location_ = url;
        errorPage_ = errorPage;
        contexts_.clear();
        forgetFramesOfEarlierDocuments();
        if (event.sequence > navigatedAfter_) parsed_ = loaded_ = false;
        updateCommandStates();
      }
    } else if (method == "Page.navigatedWithinDocument") {
      std::string frameId = params.value("frameId", std::string());
      frameUrls_[frameId] = params.value("url", std::string());
      if (frameId == targetId_) {
        location_ = frameUrls_[frameId];
        updateCommandStates();
      }
    } else if (method == "Page.frameDetached") {
      std::string frameId = params.value("frameId", std::string());
      if (params.value("reason", std::string()) == "remove") {
        frameUrls_.erase(frameId);
        frameBrowsers_.erase(frameId);
      }
    } else if (method == "Target.attachedToTarget") {
      attach(event);
    } else if (method == "Target.detachedFromTarget") {
      std::string session = params.value("sessionId", std::string());
      if (auto child = children_.find(session); child != children_.end()) {
        frameUrls_.erase(child->second.frameId);
        frameBrowsers_.erase(child->second.frameId);
        children_.erase(child);
        browser_.unroute(session);
        browser_.fileGuard().forget(session);
      }
      for (auto it = contexts_.begin(); it != contexts_.end();)
        it = it->first.first == session ? contexts_.erase(it) : std::next(it);
    }
  } catch (const ProtocolError&) {
    // The browser went away while handling; alive() reports it.
  }
}

void ChromiumPageView::updateCommandStates() {
  json history = connection_.call("Page.getNavigationHistory", json::object(), sessionId_,
                                  browser_.options().commandTimeout);
  int current = history.value("currentIndex", 0);
  int count = static_cast<int>(history["entries"].size());
  if (!onCommandStateChange) return;
  onCommandStateChange({1, current + 1 < count});
  onCommandStateChange({2, current > firstEntry(history)});
}

void ChromiumPageView::navigate(const std::string& url, std::int32_t flags) {
  // A reload of this address, uncached, has just been asked for with nothing
  // read since: a second load of it would only convert the page twice.
  if (reloadAsked_ && *reloadAsked_ == connection_.eventsRead() && url == location_ && (flags & kNavNoReadFromCache)) {
    reloadAsked_.reset();
    return;
  }
  reloadAsked_.reset();
  try {
    if (flags & kNavNoReadFromCache) connection_.call("Network.clearBrowserCache", json::object(), sessionId_);
    navigationError_->reset();
    localRoot_->reset();
    if (auto page = LocalPath(url)) *localRoot_ = page->parent_path();
    navigatedAfter_ = connection_.eventsRead();
    parsed_ = loaded_ = false;
    // Until the answer names the new loader, no load is this navigation's:
    // a reload or a page's own navigation finishing meanwhile would
    // otherwise complete it early, and the page would be converted twice.
    *expectedLoader_ = kLoaderNotYetKnown;
    *navigationFailed_ = false;
    std::weak_ptr<bool> failed = navigationFailed_;
    std::weak_ptr<std::optional<std::string>> error = navigationError_;
    std::weak_ptr<std::string> loader = expectedLoader_;
    std::weak_ptr<std::uint64_t> navigations = navigations_;
    const std::uint64_t mine = ++*navigations_;
    *failedAddress_ = url;
    connection_.post("Page.navigate", {{"url", url}}, sessionId_, [error, failed, loader, navigations, mine](const json& answer) {
      if (auto count = navigations.lock(); !count || *count != mine) return;
      if (auto expected = loader.lock())
        *expected = answer.contains("result") ? answer["result"].value("loaderId", std::string()) : std::string();
      auto target = error.lock();
      if (!target) return;
      const json answered = answer.contains("result") ? answer["result"] : json::object();
      if (auto noted = failed.lock())
        *noted = *noted || answer.contains("error") || answered.value("isDownload", false) || answered.contains("errorText");
      if (answer.contains("error")) {
        *target = answer["error"].value("message", std::string("error"));
      } else if (answer.contains("result")) {
        const json& result = answer["result"];
        if (result.value("isDownload", false)) *target = "the address is a download, not a page";
        else if (auto text = result.find("errorText"); text != result.end() && text->is_string())
          *target = text->get<std::string>();
      }
    });
  } catch (const ProtocolError&) {
  }
}

void ChromiumPageView::goToEntry(const json& entry) {
  reloadAsked_.reset();
  navigationError_->reset();
  *navigationFailed_ = false;
  // A local page of the history reads its own folder again, as when it
  // was navigated to.
  const std::string url = entry.value("url", std::string());
  *failedAddress_ = url;
  localRoot_->reset();
  if (auto page = LocalPath(url)) *localRoot_ = page->parent_path();
  connection_.post("Page.navigateToHistoryEntry", {{"entryId", entry["id"]}}, sessionId_);
}

void ChromiumPageView::noteErrorPage() {
  // The navigation's own answer said why (and may have been told already).
  if (*navigationFailed_) return;
  *navigationFailed_ = true;
  *failedAddress_ = location_;
  std::string code;
  try {
    // The browser's error page names its error code.
    const json answer = connection_.call(
        "Runtime.evaluate",
        {{"expression", "(document.querySelector('.error-code') || {}).textContent || ''"}, {"returnByValue", true}},
        sessionId_, std::min(browser_.options().commandTimeout, std::chrono::milliseconds(5000)));
    code = answer["result"].value("value", std::string());
  } catch (const ProtocolError&) {
  } catch (const json::exception&) {
  }
  code.erase(0, code.find_first_not_of(" \t\r\n"));
  code.erase(code.find_last_not_of(" \t\r\n") + 1);
  const auto codeCharacter = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isupper(u) || std::isdigit(u) || c == '_';
  };
  const bool known = !code.empty() && code.size() < 64 && std::all_of(code.begin(), code.end(), codeCharacter);
  *navigationError_ = known ? "net::" + code : std::string("the browser showed its error page for it");
}

void ChromiumPageView::goBack() {
  expectedLoader_->clear();
  try {
    json history = connection_.call("Page.getNavigationHistory", json::object(), sessionId_);
    int current = history.value("currentIndex", 0);
    if (current > firstEntry(history)) goToEntry(history["entries"][current - 1]);
  } catch (const ProtocolError&) {
  }
}

void ChromiumPageView::goForward() {
  expectedLoader_->clear();
  try {
    json history = connection_.call("Page.getNavigationHistory", json::object(), sessionId_);
    int current = history.value("currentIndex", 0);
    const json& entries = history["entries"];
    if (current + 1 < static_cast<int>(entries.size())) goToEntry(entries[current + 1]);
  } catch (const ProtocolError&) {
  }
}

void ChromiumPageView::goHome() { navigate(homeUrl_); }

void ChromiumPageView::refresh() {
  expectedLoader_->clear();
  navigationError_->reset();
  *navigationFailed_ = false;
  *failedAddress_ = location_;
  try {
    connection_.post("Page.reload", {{"ignoreCache", true}}, sessionId_);
    reloadAsked_ = connection_.eventsRead();
  } catch (const ProtocolError&) {
  }
}

void ChromiumPageView::stop() {
  try {
    connection_.post("Page.stopLoading", json::object(), sessionId_);
  } catch (const ProtocolError&) {
  }
}

std::vector<std::string> ChromiumPageView::frameSessionIds() const {
  std::vector<std::string> found;
  for (const auto& [session, child] : children_) found.push_back(session);
  return found;
}

std::vector<ChildSession> ChromiumPageView::childSessions(const std::string& sessionId) const {
  std::vector<ChildSession> found;
  for (const auto& [session, child] : children_)
    if (child.parentSessionId == sessionId) found.push_back({session, child.frameId});
  return found;
}

std::shared_ptr<Document> ChromiumPageView::document() {
  if (!browser_.alive() || crashed_) return nullptr;
  // A page script that loops would hold the snapshot until the time-out:
  // stopped as the legacy engine's slow-script prompt would.
  if (!responsive(std::min(budget(browser_.options().commandTimeout) / 4, std::chrono::milliseconds(1000))))
    terminateScripts();
  try {
    LaunchOptions options = browser_.options();
    options.commandTimeout = budget(options.commandTimeout);
    options.frameTimeout = std::min(options.frameTimeout, options.commandTimeout);
    SnapshotBuilder builder(
        browser_.sharedConnection(), contexts_,
        [this](const std::string& sessionId) { return childSessions(sessionId); }, options,
        browser_.lastSnapshot());
    return builder.build(sessionId_);
  } catch (const ProtocolError&) {
    return nullptr;
  } catch (const nlohmann::json::exception&) {
    return nullptr;  // an answer of an unexpected shape
  }
}

void ChromiumPageView::resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  viewportSized_ = false;
  try {
    connection_.call("Emulation.setDeviceMetricsOverride",
                     {{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}},
                     sessionId_, budget(browser_.options().commandTimeout));
    viewportSized_ = true;
  } catch (const ProtocolError&) {
  }
}

std::optional<EncodedPicture> ChromiumPageView::drawPage(int pictureWidth, int pictureHeight, int boundsWidth,
                                                         int boundsHeight) {
  beginDrawPage(pictureWidth, pictureHeight, boundsWidth, boundsHeight);
  return takeDrawnPage();
}

std::optional<EncodedPicture> ChromiumPageView::drawPageArea(int left, int top, int width, int height) {
  if (width <= 0 || height <= 0 || !browser_.alive() || crashed_) return std::nullopt;
  const bool beyondView = !viewportSized_ || left < 0 || top < 0 || static_cast<long long>(left) + width > width_ ||
                          static_cast<long long>(top) + height > height_;
  const json clip = {{"x", left}, {"y", top}, {"width", width}, {"height", height}, {"scale", 1}};
  try {
    const json shot = connection_.call(
        "Page.captureScreenshot",
        {{"format", "png"}, {"optimizeForSpeed", true}, {"captureBeyondViewport", beyondView}, {"clip", clip}},
        sessionId_, budget(std::max(browser_.options().commandTimeout, std::chrono::milliseconds(60000))));
    std::optional<std::vector<unsigned char>> bytes = DecodeBase64(shot.at("data").get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    const std::optional<std::pair<int, int>> size = pngSize(*bytes);
    if (!size) return std::nullopt;
    EncodedPicture picture;
    picture.bytes = std::move(*bytes);
    picture.width = size->first;
    picture.height = size->second;
    return picture;
  } catch (const ProtocolError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

void ChromiumPageView::abandonDrawing() {
  if (!pendingDrawing_) return;
  for (const Shot& shot : pendingDrawing_->shots)
    if (shot.request >= 0) connection_.abandon(shot.request);
  pendingDrawing_.reset();
}

std::optional<std::pair<double, double>> ChromiumPageView::contentSize() {
  try {
    const json metrics = connection_.call("Page.getLayoutMetrics", json::object(), sessionId_,
                                          budget(browser_.options().commandTimeout));
    const json& size = metrics.at("cssContentSize");
    return std::make_pair(size.at("width").get<double>(), size.at("height").get<double>());
  } catch (const ProtocolError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

void ChromiumPageView::beginDrawPage(int pictureWidth, int pictureHeight, int boundsWidth, int boundsHeight) {
  abandonDrawing();
  if (pictureWidth <= 0 || pictureHeight <= 0 || boundsWidth <= 0 || boundsHeight <= 0) return;
  const double scale = static_cast<double>(boundsWidth) / width_;
  // Drawn much smaller, the browser's text grows too heavy and then goes:
  // such a page is drawn larger, in pieces, for the picture store to shrink.
  const PieceLayout layout = layOutPieces(pictureWidth, pictureHeight, scale);
  PendingDrawing drawing{pictureWidth, pictureHeight, layout.factor > 1, {}};
  // A clip within the view is drawn as the page is laid out. Beyond the
  // view, the browser lays the page out again at its full size first and
  // back after, for every screenshot, which on a big page costs far more
  // than the drawing: worth it only where the page goes on beyond the view.
  // (The last rows of a picture often lie below a page whose view is as big
  // as the page, where there is nothing to draw.)
  constexpr double kRounding = 0.5;
  std::optional<bool> pageBeyondView;
  const auto beyondView = [&](double right, double bottom) {
    if (!viewportSized_) return true;
    if (right <= width_ + kRounding && bottom <= height_ + kRounding) return false;
    if (!pageBeyondView) {
      const auto content = contentSize();
      pageBeyondView = !content || content->first > width_ + kRounding || content->second > height_ + kRounding;
    }
    return *pageBeyondView;
  };
  try {
    for (int y = 0; y < pictureHeight; y += layout.pieceHeight) {
      for (int x = 0; x < pictureWidth; x += layout.pieceWidth) {
        const EncodedPiece place{
            {}, x, y, std::min(layout.pieceWidth, pictureWidth - x), std::min(layout.pieceHeight, pictureHeight - y)};
        json clip = {{"x", place.x / scale},
                     {"y", place.y / scale},
                     {"width", place.width / scale},
                     {"height", place.height / scale},
                     {"scale", scale * layout.factor}};
        json parameters = {
            {"optimizeForSpeed", true},
            {"captureBeyondViewport", beyondView((place.x + place.width) / scale, (place.y + place.height) / scale)},
            {"clip", clip}};
        if (drawing.inPieces) {
          parameters["format"] = "jpeg";
          parameters["quality"] = kPieceJpegQuality;
        } else {
          // PNG is lossless at any compression: the fastest one gives the same
          // pixels in about half the browser's time, and decodes faster here too.
          parameters["format"] = "png";
        }
        drawing.shots.push_back({-1, std::move(parameters), place});
      }
    }
    // The first is drawn while the scene is written; the rest as each comes.
    if (!drawing.shots.empty())
      drawing.shots.front().request =
          connection_.request("Page.captureScreenshot", drawing.shots.front().parameters, sessionId_);
  } catch (const ProtocolError&) {
    return;
  }
  pendingDrawing_ = std::move(drawing);
}

std::optional<EncodedPicture> ChromiumPageView::takeDrawnPage() {
  if (!pendingDrawing_) return std::nullopt;
  PendingDrawing drawing = std::move(*pendingDrawing_);
  pendingDrawing_.reset();
  EncodedPicture picture;
  picture.width = drawing.width;
  picture.height = drawing.height;
  for (std::size_t i = 0; i < drawing.shots.size(); ++i) {
    Shot& current = drawing.shots[i];
    std::optional<std::vector<unsigned char>> bytes;
    std::optional<std::pair<int, int>> size;
    try {
      if (current.request < 0)
        current.request = connection_.request("Page.captureScreenshot", current.parameters, sessionId_);
      json shot = connection_.awaitAnswer(
          current.request, "Page.captureScreenshot",
          budget(std::max(browser_.options().commandTimeout, std::chrono::milliseconds(60000))));
      current.request = -1;
      // The browser draws the next piece while this one is decoded.
      if (i + 1 < drawing.shots.size())
        drawing.shots[i + 1].request =
            connection_.request("Page.captureScreenshot", drawing.shots[i + 1].parameters, sessionId_);
      bytes = DecodeBase64(shot.at("data").get_ref<const std::string&>());
      // A piece's size is the store's to read; the whole picture's is told.
      if (bytes) size = drawing.inPieces ? jpegStart(*bytes) : pngSize(*bytes);
    } catch (const ProtocolError&) {
    } catch (const nlohmann::json::exception&) {
    }
    if (!size) {
      for (const Shot& rest : drawing.shots)
        if (rest.request >= 0) connection_.abandon(rest.request);
      return std::nullopt;
    }
    if (!drawing.inPieces) {
      picture.bytes = std::move(*bytes);
      picture.width = size->first;
      picture.height = size->second;
    } else {
      current.place.bytes = std::move(*bytes);
      picture.pieces.push_back(std::move(current.place));
    }
  }
  return picture;
}

}  // namespace orvessa::platform::chromium
