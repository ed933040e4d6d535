/*
 * Turns addresses into scenes. loadFrom sends a scene file straight to loadScene and other
 * addresses to the page view, whose DocumentComplete leads to convertPage, at once or after a wait
 * for injected text, and from there to loadScene as well. loadScene posts the scene to the display
 * window and points the messenger at the page's room. Commands from a scene come back through
 * OnEvent, which checks them against the command table and keeps their sender in commandSource_,
 * so that what they load is marked with its source. onInitDialog takes up the views; until then an
 * address is merely kept in SRC_.
 */
#include "host/ov_online.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "convert/page_model_builder.h"
#include "convert/url_utilities.h"
#include "host/scene_commands.h"
#include "platform/utf8.h"

namespace orvessa::host {
namespace {

constexpr std::string_view kDisplayWindowText = "OrvessaBrowserDisplay";
constexpr std::size_t kWindowTextLimit = 79;
// Parent first, since InstallDataFolders creates the levels in this order; joined, they must spell
// the folder that CacheFolderIn returns.
constexpr std::string_view kCacheSubfolders[] = {"cache", "VisitedSites"};

// Shown by onInitDialog at the start, and by home() when no home page is set.
constexpr std::string_view kStartSceneFile = "OrvessaBrowser.wrl";

// A file of the scene browser's own, by its address scheme.
std::string browserFile(const platform::Settings& settings, std::string_view path) {
  return "urn:inet:" + settings.urnDomain + ":browser:" + std::string(path);
}

// Scene-file markers, in the order tested.
constexpr std::array<std::string_view, 4> kSceneFileMarkers = {".wrl", ".wrz", ".kmz", ".dae"};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The characters that go on a word: a marker they follow is the start of a
// longer name ("daemon", "wrld"), not an extension.
bool continuesWord(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u == '_';
}

// The program's text is UTF-8 throughout: anything else is not text it can pass on.
bool isValidUtf8(std::string_view text) { return platform::IsValidUtf8(text); }

// "%" is left alone so that escapes already in an address are not escaped again: "a%20b" keeps its
// "%20".
bool isRoomPunctuation(unsigned char c) {
  if (c == '%') return false;
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E) || c == 0x7F;
}

}  // namespace

bool IsSceneFileAddress(std::string_view address) {
  const std::string lower = lowerAscii(address);
  // Conservative: anything else after a marker, and the end of the text,
  // ends the extension; ".wrl.gz" and "index.wrl.html" stay scene files.
  for (std::string_view marker : kSceneFileMarkers)
    for (std::size_t at = lower.find(marker); at != std::string::npos; at = lower.find(marker, at + 1)) {
      // A marker inside a longer word does not end the search. In "index.daemon.dae" the ".dae" at
      // 5 is followed by "m" and passed over; the one at 12 ends the text, so the address is a
      // scene file.
      const std::size_t after = at + marker.size();
      if (after == lower.size() || !continuesWord(lower[after])) return true;
    }
  return false;
}

// Shared with the fetch on the worker; the fetch touches only `fetch`.
struct COVOnline::PendingInject {
  struct Fetch {
    std::mutex mutex;
    bool finished = false;           // under mutex
    convert::InjectedText text;      // under mutex
    // Atomic because the worker polls it during the fetch without taking the mutex.
    std::atomic<bool> abandoned{false};
  };
  // Shared with the worker's closure, so a fetch that outlasts the page, or the control, still has
  // somewhere valid to write.
  std::shared_ptr<Fetch> fetch = std::make_shared<Fetch>();
  std::shared_ptr<platform::Document> document;
  std::string url;
  std::chrono::steady_clock::time_point waitUntil;
  std::chrono::milliseconds budget{0};
};

std::string DataFolderFrom(std::string_view applicationDataFolder) {
  std::string folder(applicationDataFolder);
  if (folder.size() > 2) {
    // Both "/home/u" and "/home/u/" give "/home/u/Orvessa".
    if (folder.back() != '/') folder += '/';
    folder += "Orvessa";
  }
  return folder;
}

// Works byte by byte: "a.b/c?d=1" becomes "a%2Eb%2Fc%3Fd%3D1". Letters, digits, spaces, control
// characters below 0x20 and bytes from 0x80 up pass through unchanged.
std::string RoomName(std::string_view pageAddress) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(pageAddress.size());
  for (char ch : pageAddress) {
    const auto c = static_cast<unsigned char>(ch);
    if (isRoomPunctuation(c)) {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0x0F];
    } else {
      name += ch;
    }
  }
  return name;
}

std::string RoomPageAddress(std::string_view pageAddress) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  constexpr std::string_view kFileScheme = "file:";
  // The length is tested first because std::equal reads as many characters of the address as the
  // scheme has. The scheme matches in either case, so "FILE:" is shortened too.
  if (pageAddress.size() < kFileScheme.size() ||
      !std::equal(kFileScheme.begin(), kFileScheme.end(), pageAddress.begin(),
                  [&](char a, char b) { return a == lower(b); }))
    return std::string(pageAddress);
  const std::string_view path = pageAddress.substr(0, pageAddress.find_first_of("?#"));
  const std::size_t slash = path.find_last_of('/');
  return "file:" + std::string(slash == std::string_view::npos ? path.substr(kFileScheme.size()) : path.substr(slash + 1));
}

platform::Status InstallDataFolders(platform::FileSystem& files, const std::string& dataFolder) {
  // Every missing level of the data folder too: a new user may not have the
  // application-data folder yet. A level that fails is told by the next one.
  for (std::size_t slash = dataFolder.find('/', 1); slash != std::string::npos; slash = dataFolder.find('/', slash + 1))
    (void)files.createFolder(dataFolder.substr(0, slash));
  std::string path = dataFolder;
  platform::Status made = files.createFolder(path);
  // Each level is made inside the one before, so the first failure ends the loop and its status is
  // the one returned.
  for (std::string_view level : kCacheSubfolders) {
    if (!made.ok()) break;
    path += '/';
    path += level;
    made = files.createFolder(path);
  }
  return made;
}

COVOnline::COVOnline(ControlPlatform platform) : platform_(std::move(platform)) {
  // The parameter has been moved from by now; only platform_ may be read here.
  dataFolder_ = platform_.dataFolder ? *platform_.dataFolder : DataFolderFrom(platform_.files.applicationDataFolder());
  // The control makes the cache's last level only; a missing cache shows as
  // the scene file that cannot be opened, with its reason.
  (void)platform_.files.createFolder(cacheFolder());
  pageWidth_ = 1024;
  pageHeight_ = 768;
}

// The waiting fetch is told to stop first. The events must be disconnected while sceneDispatch_ is
// still set, since disconnectEvents clears the scene view's handler through it, and a handler left
// behind would call a destroyed control.
COVOnline::~COVOnline() {
  abandonInject();
  disconnectEvents();
  heldDocument_.reset();
  messenger_.reset();
  pageBrowser_ = nullptr;
  sceneDispatch_ = nullptr;
  title_.clear();
  SRC_.clear();
}

std::string CacheFolderIn(std::string_view dataFolder) { return std::string(dataFolder) + "/cache/VisitedSites/"; }

std::string COVOnline::cacheFolder() const { return CacheFolderIn(dataFolder_); }

int COVOnline::onInitDialog() {
  focusGiven_ = 0;
  // The scene view's own window; without a scene view there is no window to
  // wire.
  sceneWindow_ = platform_.sceneView ? platform_.sceneView->hostWindow() : platform::kNoWindow;
  if (sceneWindow_ != platform::kNoWindow) platform_.windows.setFocus(sceneWindow_);
  if (platform_.controlWindow != platform::kNoWindow)
    platform_.windows.setWindowText(platform_.controlWindow, "Orvessa");
  pageWindow_ = platform_.pageWindow;

  sceneDispatch_ = platform_.sceneView;
  if (sceneDispatch_) {
    sceneDispatch_->invoke("setUI_URL", browserFile(platform_.settings, "../protos/FOV_OCX_hud.wrl"));
    const std::string startScene = browserFile(platform_.settings, kStartSceneFile);
    // The start scene is the program's own content, so it is handed over as Own rather than with
    // loadScene's default of Web.
    loadScene(startScene, startScene, platform::ContentSource::Own);
  }

  pageBrowser_ = platform_.pageView;
  if (pageBrowser_) {
    // SRC_ may already hold an address, given to loadURL before there was a page view to load it.
    loadURL(SRC_);
  }
  connectEvents();
  return 0;
}

// The handlers capture `this`, and the views outlive the control, so each handler set here has to
// be cleared in disconnectEvents.
void COVOnline::connectEvents() {
  if (pageBrowser_) {
    pageBrowser_->onDocumentComplete = [this](const platform::DocumentCompleteEvent& e) { DocumentComplete(e); };
    pageBrowser_->onBeforeNavigate = [this](const platform::BeforeNavigateEvent& e) { BeforeNavigate2(e); };
    pageBrowser_->onCommandStateChange = [this](const platform::CommandStateChangeEvent& e) {
      CommandStateChange(e);
    };
  }
  if (sceneDispatch_) {
    sceneDispatch_->onEvent = [this](const std::string& command, const std::string& argument) {
      OnEvent(command, argument);
    };
  }
  eventsConnected_ = true;
}

void COVOnline::disconnectEvents() {
  // Makes the second call harmless: onDestroy disconnects, and the destructor does so again.
  if (!eventsConnected_) return;
  // The page view may already be released by onDestroy; its handlers still
  // point at this control.
  if (platform::PageView* page = platform_.pageView) {
    page->onDocumentComplete = nullptr;
    page->onBeforeNavigate = nullptr;
    page->onCommandStateChange = nullptr;
  }
  if (sceneDispatch_) sceneDispatch_->onEvent = nullptr;
  eventsConnected_ = false;
}

void COVOnline::onSize(std::uint16_t width, std::uint16_t height) {
  // The size is kept so that setSplitScreen can lay the views out again without waiting for
  // another resize.
  clientWidth_ = width;
  clientHeight_ = height;
  layout();
}

void COVOnline::setSplitScreen(bool split) {
  splitScreen_ = split;
  layout();
}

void COVOnline::layout() {
  const int w = clientWidth_;
  const int h = clientHeight_;
  platform::WindowRect sceneRect{0, 0, w, h};
  // Unsplit, the page view lies just beyond the bottom-right corner, never
  // seen but still laying pages out, and crosswise, as the control has
  // always placed it: pageHeight wide and pageWidth high, while the
  // converter starts from a page pageWidth wide and pageHeight high.
  const int crosswiseWidth = pageHeight_;
  const int crosswiseHeight = pageWidth_;
  // For a client area of 1000 x 600 the unsplit page view sits at (1000, 600), 768 wide and 1024
  // high. Split, the scene takes the left 500 columns and the page the right 500, both 600 high.
  platform::WindowRect pageRect{w, h, crosswiseWidth, crosswiseHeight};
  if (splitScreen_) {
    const int half = w / 2;
    sceneRect = {0, 0, half, h};
    pageRect = {half, 0, half, h};
  }
  if (sceneWindow_ != platform::kNoWindow) platform_.windows.moveWindow(sceneWindow_, sceneRect, false);
  if (pageWindow_ != platform::kNoWindow) platform_.windows.moveWindow(pageWindow_, pageRect, true);
}

bool COVOnline::onPaint() {
  // The scene view is asked for its window at each paint, so a handle that has changed since
  // onInitDialog is picked up, and layout uses the new one too.
  sceneWindow_ = platform_.sceneView ? platform_.sceneView->hostWindow() : platform::kNoWindow;
  // focusGiven_ goes back to 0 in onInitDialog and after each conversion, which also invalidates
  // the control window so that a paint follows.
  if (focusGiven_ != 0) return false;
  focusGiven_ = 1;
  if (sceneWindow_ != platform::kNoWindow) platform_.windows.setFocus(sceneWindow_);
  return true;
}

void COVOnline::onDestroy() {
  messenger_.reset();
  // With this pointer null, back, forward, home, refresh and transmogrify return at once, and
  // loadFrom only keeps the address.
  pageBrowser_ = nullptr;
  disconnectEvents();
}

void COVOnline::findDisplayWindow() {
  if (sceneWindow_ == platform::kNoWindow) return;
  // The first window whose text matches exactly is taken. Without a match displayWindow_ keeps its
  // earlier value, so loadScene may still post to the window found before.
  for (platform::WindowHandle window : platform_.windows.descendants(sceneWindow_)) {
    std::string text = platform_.windows.windowText(window);
    if (text.size() > kWindowTextLimit) text.resize(kWindowTextLimit);
    if (text == kDisplayWindowText) {
      displayWindow_ = window;
      return;
    }
  }
}

HResult COVOnline::loadScene(const std::string& sceneAddress, const std::string& pageAddress,
                             platform::ContentSource source) {
  // The window is looked for again on each load. If there is none, or the post fails, E_FAIL is
  // returned before the scene source and the messenger are touched, so both still belong to the
  // previous scene.
  findDisplayWindow();
  if (displayWindow_ == platform::kNoWindow ||
      !platform_.windows.postMessage(displayWindow_, platform::RegisteredMessage::SetOVBrowserURL, sceneAddress))
    return E_FAIL;
  // Told before the view takes the message in, after the handler returns.
  if (platform_.sceneView) platform_.sceneView->setSceneSource(sceneAddress, source);

  const std::string roomAddress =
      platform_.settings.communityHost + "/login.php?NAM=" + RoomName(RoomPageAddress(pageAddress));
  // An existing messenger only changes its address and keeps its show state, so a room the user
  // has open stays open from page to page. The first one starts hidden.
  if (messenger_) {
    messenger_->navigate(roomAddress);
  } else {
    messenger_ = std::make_unique<CMessengerDlg>(roomAddress, kShowHidden);
    messenger_->createWindow(platform_.helperWindows);
    messenger_->show(kShowHidden);
  }
  return S_OK;
}

void COVOnline::setTitle(platform::TextView text) { title_ = text ? std::string(*text) : std::string(); }

HResult COVOnline::loadURL(std::string_view newURL) { return loadFrom(newURL, platform::ContentSource::User); }

HResult COVOnline::loadFrom(std::string_view newURL, platform::ContentSource requester) {
  // `newURL` may be a view of SRC_ itself, as onInitDialog passes it, so it must not be read once
  // SRC_ has been assigned. A page still waiting for its text is dropped here, or it would be
  // converted over the new address.
  abandonInject();
  // A path of this machine is a file, as on the command line.
  SRC_ = newURL.starts_with('/') ? FileAddressOfPath(newURL) : std::string(newURL);
  heldDocument_.reset();
  if (!pageBrowser_) return S_FALSE;
  pageSource_ = requester;
  historyMove_ = false;
  if (IsSceneFileAddress(SRC_)) {
    // Set before the blank page is asked for, so that DocumentComplete ignores its completion
    // however soon it comes.
    sceneDirect_ = true;
    pageBrowser_->navigate("about:blank");
    // SRC is copied: loadScene's work must not see it change underneath.
    const std::string address = SRC_;
    const platform::ContentSource source = SourceOfAddress(address, platform_.settings.urnDomain, requester);
    // Remembers which scene the blank page in the history stands for, with its source, so that
    // going back to it shows the scene under the same rights.
    blankStandsFor_ = {address, source};
    loadScene(address, address, source);
  } else {
    sceneDirect_ = false;
    pageBrowser_->navigate(SRC_);
  }
  return S_OK;
}

void COVOnline::DocumentComplete(const platform::DocumentCompleteEvent& event) {
  if (sceneDirect_) return;
  // Frames within a page report their completion too; only the top-level browser's means that the
  // whole page is there.
  if (!pageBrowser_ || event.browser != pageBrowser_->topLevelBrowser()) return;
  if (event.url) {
    if (*event.url == "about:blank") {
      // Back or forward to the blank page that a scene shown directly left
      // in the page view's history shows that scene again (the latest one).
      if (std::exchange(historyMove_, false) && blankStandsFor_) {
        SRC_ = blankStandsFor_->first;
        sceneDirect_ = true;
        // Copied out of blankStandsFor_, so loadScene works on values that a later load cannot
        // replace.
        const auto [address, source] = *blankStandsFor_;
        loadScene(address, address, source);
      }
      return;
    }
    SRC_ = *event.url;
  }
  historyMove_ = false;
  platform::PageView& page = *pageBrowser_;
  // A page that completes replaces one still waiting for its text, which is then never converted.
  abandonInject();
  injectFromWeb_ = false;
  const std::string url = event.url.value_or(std::string());
  if (onStep_) onStep_(url, convert::ConversionStep::ReadingPage, 0);
  if (std::shared_ptr<platform::Document> document = page.document()) {
    // The page's own text comes from elsewhere: the other pages of the loop
    // go on while it is fetched.
    if (const std::string inject = convert::ReadStylesheetSettings(*document).inject; !inject.empty()) {
      // Returns without stopping the page view; finishDueConversion does that after the
      // conversion, since the document is still needed until then.
      startInject(std::move(document), url, inject);
      return;
    }
    convertPage(std::move(document), url, nullptr);
  }
  page.stop();
}

void COVOnline::startInject(std::shared_ptr<platform::Document> document, const std::string& url,
                            const std::string& address) {
  using namespace std::chrono;
  const Clock::time_point now = this->now();
  // With a network timeout of 10 s and a deadline 12 s away, the budget is min(10, 12 / 2) = 6 s.
  // A deadline already past gives 0, and the page is converted at once without waiting.
  milliseconds budget = platform_.settings.networkTimeout;
  // The conversion and the picture need the rest of the page's time.
  if (pageDeadline_)
    budget = std::min(budget, std::max(milliseconds(0), duration_cast<milliseconds>(*pageDeadline_ - now) / 2));
  auto pending = std::make_shared<PendingInject>();
  pending->document = std::move(document);
  pending->url = url;
  pending->budget = budget;
  pending->waitUntil = now + budget;
  // Stored before the work starts, because without a worker the fetch ends inside this function
  // and conversionDue below has to find it.
  pendingInject_ = pending;
  injectFromWeb_ = !IsLocalAddress(address);
  const convert::InjectLimits limits{.bytes = platform_.settings.injectLimit, .time = budget};
  // Captures the shared Fetch, the web client and copies of the address and limits, but not
  // `this`, so the worker never touches the control.
  auto work = [fetch = pending->fetch, &web = platform_.web, address, limits] {
    // The fetch runs outside the lock; holding the mutex here would block the host's thread in
    // conversionDue for as long as the fetch takes.
    convert::InjectedText text =
        convert::FetchInjectedText(web, address, limits, [&fetch] { return fetch->abandoned.load(); });
    std::lock_guard lock(fetch->mutex);
    fetch->text = std::move(text);
    fetch->finished = true;
  };
  if (platform_.worker) platform_.worker->start(std::move(work));
  else work();
  // True at once when the fetch ran on this thread or the budget is 0; otherwise whoever runs the
  // loop finishes the page later.
  if (conversionDue()) finishDueConversion();
}

bool COVOnline::conversionDue() const {
  if (!pendingInject_) return false;
  // The time is tested first: once the wait is over the page is due whether or not the fetch has
  // finished.
  if (now() >= pendingInject_->waitUntil) return true;
  std::lock_guard lock(pendingInject_->fetch->mutex);
  return pendingInject_->fetch->finished;
}

std::optional<COVOnline::Clock::time_point> COVOnline::conversionDueBy() const {
  if (!pendingInject_) return std::nullopt;
  return pendingInject_->waitUntil;
}

void COVOnline::finishDueConversion() {
  if (!conversionDue()) return;
  // Moved out first, which leaves pendingInject_ empty: the page is no longer due, and a load
  // begun during the conversion cannot drop it halfway.
  std::shared_ptr<PendingInject> pending = std::move(pendingInject_);
  convert::InjectedText text;
  {
    std::lock_guard lock(pending->fetch->mutex);
    // Text that is complete is used even when the wait has just run out; otherwise the conversion
    // is given the reason there is none.
    if (pending->fetch->finished) text = std::move(pending->fetch->text);
    else text.problem = "not complete within " + std::to_string(pending->budget.count()) + " ms";
  }
  // Asks a fetch that is still running to stop. What it may yet write goes into its own Fetch,
  // which nobody reads any more.
  pending->fetch->abandoned = true;
  convertPage(std::move(pending->document), pending->url, &text);
  // Tested again because onDestroy may have released the page view during the wait.
  if (pageBrowser_) pageBrowser_->stop();
}

void COVOnline::abandonInject() {
  if (!pendingInject_) return;
  pendingInject_->fetch->abandoned = true;
  pendingInject_.reset();
}

void COVOnline::convertPage(std::shared_ptr<platform::Document> document, const std::string& url,
                            const convert::InjectedText* injected) {
  const std::string folder = cacheFolder();
  (void)platform_.files.createFolder(folder);  // told by the scene file that cannot be opened
  std::string scenePath = convert::CacheFileName(url, "wrl", folder);
  // The callback is shown the path without a suffix. The suffix then goes into both the scene's
  // name and the services, so that the scene and the picture it names stay a pair.
  const std::string suffix = cacheNameSuffix_ ? cacheNameSuffix_(url, scenePath) : std::string();
  scenePath = convert::WithNameSuffix(scenePath, suffix);

  const convert::ConversionServices services{
      .settings = platform_.settings,
      .files = platform_.files,
      .web = platform_.web,
      .pictures = platform_.pictures,
      .windows = platform_.windows,
      .pageView = pageBrowser_,
      .siteCategory = platform_.siteCategory,
      .cacheFolder = folder,
      .cacheNameSuffix = suffix,
      .injected = injected,
      .notice = onNotice_,
      .step = onStep_ ? [this, url](convert::ConversionStep step, std::size_t nodes) { onStep_(url, step, nodes); }
                      : std::function<void(convert::ConversionStep, std::size_t)>(),
  };
  {
    // The conversion happens in the constructor, so the report is complete on the next line. The
    // control is passed as the host, through which the page size is read and title_ is set before
    // writeModel uses it.
    convert::PageConverter converter(*document, url, services, scenePath, *this);
    lastConversion_ = converter.report();
    writeModel(*document, converter, url, scenePath);
  }
  lastScenePath_ = scenePath;
  ++conversions_;
  heldDocument_.reset();
  // Kept after the conversion so that page commands from the scene can still change the page's
  // elements. loadFrom drops it when another address is loaded.
  heldDocument_ = std::make_unique<HeldDocument>(std::move(document));
  // Scene text fetched from the web makes the whole scene web content.
  loadScene(scenePath, url,
            SourceOfAddress(url, platform_.settings.urnDomain,
                            injectFromWeb_ ? platform::ContentSource::Web : pageSource_));
  // Makes the next onPaint give the focus to the scene view again; the invalidation below brings
  // that paint about.
  focusGiven_ = 0;
  if (platform_.controlWindow != platform::kNoWindow) platform_.windows.invalidate(platform_.controlWindow, false);
}

void COVOnline::writeModel(const platform::Document& document, const convert::PageConverter& converter,
                           const std::string& url, const std::string& scenePath) {
  // Cleared before the first return, so that a page without a model does not leave the previous
  // page's path standing.
  lastModelPath_.clear();
  if (!platform_.models || !converter.report().sceneComplete) return;
  const std::string modelPath = convert::ModelPathForScene(scenePath);
  const writers::WriterContext& context = converter.writerContext();
  // Where the picture is too small to read, the top of the page, still laid
  // out as converted, is drawn again at its own size.
  platform::ModelPicture closeUp;
  if (pageBrowser_)
    closeUp = convert::DrawCloseUp(*pageBrowser_, platform_.pictures, url, context.pageWidth, context.pageHeight);
  const convert::PageModelInput input{.pageWidth = context.pageWidth,
                                      .pageHeight = context.pageHeight,
                                      .title = title_,
                                      .pictureJpeg = {},
                                      .closeUp = std::move(closeUp)};
  // The saved picture is passed by path, which is why pictureJpeg stays empty above; the path is
  // empty when no picture was saved.
  const std::string picture = converter.report().pictureSaved ? converter.report().picturePath : std::string();
  const platform::Status written =
      convert::WritePageModel(document, input, picture, *platform_.models, platform_.files, modelPath);
  if (written) lastModelPath_ = modelPath;
  else if (onNotice_)
    onNotice_("cannot write the page's model " + modelPath + ": " + written.reason() + ": " + url);
}

void COVOnline::BeforeNavigate2(const platform::BeforeNavigateEvent& event) {
  if (!pageBrowser_ || event.browser != pageBrowser_->topLevelBrowser() || !event.url) return;
  // The new address has to contain SRC_: with SRC_ "x/y", a move to "x/y?z" is announced and one
  // to "x/z" is not.
  if (event.url->find(SRC_) == std::string::npos) return;
  findDisplayWindow();
  if (displayWindow_ != platform::kNoWindow)
    platform_.windows.postMessage(displayWindow_, platform::RegisteredMessage::NotifyTransmogStart, *event.url);
}

void COVOnline::CommandStateChange(const platform::CommandStateChangeEvent& event) {
  switch (event.command) {
    case 1: forwardEnabled_ = event.enabled; break;
    case 2: backEnabled_ = event.enabled; break;
    default: break;
  }
}

void COVOnline::back() {
  if (!pageBrowser_ || !backEnabled_) return;
  // The page reached is treated as content asked for by whoever sent the command, not by whoever
  // first loaded it.
  pageSource_ = commandSource_;
  // Lets DocumentComplete tell a blank page reached through the history, which brings its scene
  // back, from any other blank page.
  historyMove_ = true;
  pageBrowser_->goBack();
}

void COVOnline::forward() {
  if (!pageBrowser_ || !forwardEnabled_) return;
  pageSource_ = commandSource_;
  historyMove_ = true;
  pageBrowser_->goForward();
}

std::string COVOnline::homePage() const {
  const std::string& setting = platform_.settings.homePage;
  return setting.empty() ? browserFile(platform_.settings, kStartSceneFile) : setting;
}

void COVOnline::home() {
  if (!pageBrowser_) return;
  // The home page is the user's own choice, whoever asked for it.
  pageSource_ = platform::ContentSource::User;
  // The page view cannot show a scene file; the scene view shows it, as
  // loadURL hands one over.
  if (const std::string page = homePage(); IsSceneFileAddress(page)) {
    // loadURL marks the load as the user's, as the page branch does through pageSource_.
    loadURL(page);
    return;
  }
  pageBrowser_->goHome();
}

void InstallShowDesktop(COVOnline& control, platform::Desktop& desktop,
                        std::function<void(const std::string& line)> report) {
  control.commandHandlers()["showdesktop"] = [&desktop, report = std::move(report)](const std::string&) {
    const platform::Status shown = desktop.showDesktop();
    if (!shown && report) report("showdesktop: the desktop cannot be shown: " + shown.reason());
  };
}

void COVOnline::OnEvent(const std::string& command, const std::string& argument) {
  // Without a scene view the sender counts as web content, the most restricted source.
  const SceneEvent event = DecodeSceneEvent(command, argument);
  const platform::ContentSource sender =
      platform_.sceneView ? platform_.sceneView->eventSource() : platform::ContentSource::Web;
  for (const SceneCommand& row : SceneCommands()) {
    if (event.command != row.name) continue;
    // The rules come before the row's condition, so a refused command is reported even where the
    // condition would have skipped it.
    if (const std::string why = refusal(row, event, sender); !why.empty()) {
      if (onNotice_) onNotice_(std::string(row.name) + ": refused: " + why);
      return;
    }
    if (!row.condition || row.condition(*this, event.argument)) {
      // The earlier source is put back afterwards, so that a command run from within another does
      // not change whose content the outer one loads for.
      const platform::ContentSource before = std::exchange(commandSource_, sender);
      row.run(*this, event.argument);
      commandSource_ = before;
    }
    // A known word ends here even when its condition said no; the unknown-command message is for
    // words in no row.
    return;
  }
  if (showMessage_) showMessage_(UnknownCommandMessage(event.command));
}

std::string COVOnline::refusal(const SceneCommand& row, const SceneEvent& event, platform::ContentSource sender) {
  const bool web = sender == platform::ContentSource::Web;
  if ((row.rules & kUsersOwnOnly) && web)
    return "the scene is web content; only the program's own scenes and your local ones may send it";
  // An empty argument passes, and so does an address that is not local. A local one needs the
  // scene view's mayRead, so without a scene view it is refused.
  if ((row.rules & kNamesAddress) && web && !event.argument.empty() && IsLocalAddress(event.argument) &&
      !(platform_.sceneView && platform_.sceneView->mayRead(event.argument)))
    return "web content may not lead to the local file " + ShownInMessage(event.argument);
  // Tested last because take() uses up one of the allowed starts; a command refused above does not
  // count against the limit.
  if ((row.rules & kStartsProgram) && !programStarts_.take(ProgramStartLimit::Clock::now()))
    return "scenes may start at most " + std::to_string(ProgramStartLimit::kMost) + " programs a minute";
  return {};
}

void COVOnline::showMessenger(bool visible) {
  if (!messenger_) return;
  messenger_->show(visible ? kShowNormal : kShowHidden);
  // Records what was asked for, not what is on screen: Escape and the close box change only the
  // messenger's own show state, which is why Chat reads both.
  messengerVisible_ = visible;
}

void COVOnline::handOn(const std::string& command, const std::string& argument) {
  // With neither a handler nor an unhandled-command function the command is dropped without a
  // message.
  if (auto handler = commandHandlers_.find(command); handler != commandHandlers_.end()) handler->second(argument);
  else if (unhandledCommand_) unhandledCommand_(command, argument);
}

void COVOnline::startCompanionApplication() {
  // The companion program is optional: a data folder without it starts nothing.
  if (platform_.processes)
    (void)platform_.processes->startDetached(dataFolder_ + "/HomeSpace/OVApplication", dataFolder_);
}

// Ends the direct showing of a scene file, so the next page that completes is converted again.
void COVOnline::stop() { sceneDirect_ = false; }

void COVOnline::refresh() {
  if (!pageBrowser_) return;
  pageSource_ = commandSource_;
  historyMove_ = false;
  pageBrowser_->refresh();
  // Goes to SRC_ again without reading from the cache, so the page is fetched afresh even where
  // the reload would settle for a stored copy.
  pageBrowser_->navigate(SRC_, platform::kNavNoReadFromCache);
}

void COVOnline::transmogrify(std::string_view argument) {
  if (!pageBrowser_) return;
  pageSource_ = commandSource_;
  historyMove_ = false;
  // Unlike loadFrom, this hands the text to the page view as it stands: no test for a scene file
  // and no turning of a local path into a file address.
  SRC_ = std::string(argument);
  pageBrowser_->navigate(SRC_);
}

void COVOnline::gotourl(std::string_view argument) {
  // Text that is not valid UTF-8 becomes an empty address, which still goes through loadFrom and
  // so replaces SRC_ and drops a waiting page.
  loadFrom(isValidUtf8(argument) ? argument : std::string_view(), commandSource_);
}

}  // namespace orvessa::host
