#include "apps/view_command.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>

#include "apps/convert_command.h"
#include "apps/serve_command.h"
#include "apps/view_browsers.h"
#include "apps/view_commands.h"
#include "apps/view_scripting.h"
#include "apps/view_services.h"
#include "apps/view_windows.h"
#include "host/go_dialog.h"
#include "host/ov_online.h"
#include "host/page_load.h"
#include "host/saved_properties.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/browser/warm_browsers.h"
#include "adapters/chromium/windows/chromium_helper_windows.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/curl/curl_web_client.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/gltf/model_encoder.h"
#include "adapters/posix/file_registry.h"
#include "adapters/posix/posix_file_system.h"
#include "adapters/posix/posix_process_launcher.h"
#include "adapters/posix/thread_worker.h"
#include "adapters/x11/x11_desktop.h"
#include "adapters/xite/xite_scene_view.h"

namespace orvessa::app {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::RegisteredMessage;
using platform::chromium::ChromiumBrowser;
using platform::xite::XiteSceneView;

constexpr const char* kProductName = "Orvessa";

// Where the scene view page and X_ITE are: beside the program (a build
// folder of a checkout, or an install's bin/), else beside the current folder.
platform::xite::SceneViewFiles FindSceneViewFiles() {
  std::error_code ignored;
  const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
  platform::xite::SceneViewFiles files;
  if (!program.empty()) files = platform::xite::SceneViewFiles::Near(program.parent_path().string());
  if (files.pageFolder.empty()) files = platform::xite::SceneViewFiles::Near(fs::current_path(ignored).string());
  if (files.pageFolder.empty()) {
    // An install: share/ beside bin/.
    if (!program.empty()) files = platform::xite::SceneViewFiles::Under(program.parent_path().parent_path().string());
  }
  return files;
}

// share/windows/ beside the program, else beside the current folder, else
// the install's.
std::string FindHelperWindowPages() {
  std::error_code ignored;
  const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
  std::string folder;
  if (!program.empty()) folder = platform::chromium::HelperWindowPagesNear(program.parent_path().string());
  if (folder.empty()) folder = platform::chromium::HelperWindowPagesNear(fs::current_path(ignored).string());
  if (folder.empty() && !program.empty()) {
    const fs::path installed = program.parent_path().parent_path() / "share/windows";
    if (fs::is_directory(installed, ignored)) folder = installed.string();
  }
  return folder;
}

std::string Milliseconds(std::chrono::milliseconds time) { return std::to_string(time.count()) + " ms"; }

// The last part of an address's path, for a window title.
std::string LastPathPart(const std::string& address) {
  std::string path = address.substr(0, address.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.find_last_of("/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything the job runs on, torn down in the reverse order of its members.
class ViewSession {
 public:
  ViewSession(const ViewOptions& options, const platform::Settings& settings, std::ostream& out, std::ostream& err)
      : options_(options),
        settings_(settings),
        out_(out),
        err_(err),
        web_({.timeout = settings.networkTimeout, .loopbackOnly = loopbackOnly()}) {}

  ~ViewSession() {
    // Automation first: no request may reach a control being torn down.
    scripting_.reset();
    // The tear-down of the control's window, then the final release; the
    // views close their targets before their browsers go.
    if (control_) control_->onDestroy();
    control_.reset();
    commands_.reset();
    helperWindows_.reset();
    scene_.reset();
    page_.reset();
    windows_.reset();
    browsers_.reset();
  }

  int run() {
    const bool windowed = !options_.screenshot && !options_.headless && HasDisplay();
    if (std::string error; !start(windowed, error)) {
      err_ << "ovonline: " << error << "\n";
      return kViewExitUsage;
    }
    if (options_.ipc) {
      if (std::string error; !startAutomation(*options_.ipc, error)) {
        err_ << "ovonline: --ipc: " << error << "\n";
        return kViewExitUsage;
      }
    }
    bool failed = false;
    std::string expected;  // the scene the address gave
    if (options_.address) {
      std::optional<std::string> scene = loadAddress(*options_.address);
      if (!scene) failed = true;
      else expected = *scene;
    } else {
      expected = startScene();
    }
    if (stopped()) return kViewExitShown;
    if (!expected.empty() && !waitForScene(expected)) failed = true;
    if (stopped()) return kViewExitShown;
    if (options_.screenshot) return screenshot(failed);
    // The window is the user's now: it runs until it is closed or stopped.
    while (!stopped() && sceneBrowser().alive() && pageBrowser().alive()) {
      host::ServeControl(browsers_->loop(), *control_, [this] { return quit_ || page_->navigationError(); }, 1000ms);
      reportFailedNavigation();
    }
    if (!stopped() && !sceneBrowser().alive() && pageBrowser().alive() && !options_.quiet)
      err_ << "ovonline: the window was closed\n";
    return kViewExitShown;
  }

  // Writes the saved properties to their file: the view's extent, and SRC
  // as the property read gives it. An empty text, or why not.
  std::string saveProperties() {
    if (!control_) return "the control did not start";
    const std::string file = *options_.propertiesFile;
    host::SavedProperties properties{.cx = host::PixelsToHimetric(options_.width),
                                     .cy = host::PixelsToHimetric(options_.height),
                                     .SRC = scripting_ ? scripting_->SRC() : control_->SRC()};
    const std::optional<std::string> text = host::FormatSavedProperties(properties);
    if (!text) return "SRC holds a line end, which " + file + " cannot keep";
    if (const platform::Status written = files_.writeWholeFile(file, *text); !written)
      return "cannot write " + file + ": " + written.reason();
    return {};
  }

 private:
  ChromiumBrowser& pageBrowser() { return browsers_->pageBrowser(); }
  ChromiumBrowser& sceneBrowser() { return browsers_->sceneBrowser(); }
  // A stop from outside, or a "quit" request.
  bool stopped() const { return quit_ || (options_.stopRequested && options_.stopRequested()); }
  bool loopbackOnly() const { return ResolvesOnlyLoopback(options_.hostResolverRules); }
  std::string startScene() const { return "urn:inet:" + settings_.urnDomain + ":browser:OrvessaBrowser.wrl"; }
  std::string dataFolder() const {
    return options_.dataFolder ? *options_.dataFolder : host::DataFolderFrom(files_.applicationDataFolder());
  }

  // Everything up to the scene view page's start, in turn.
  bool start(bool windowed, std::string& error) {
    if (!resolveHomePage(error)) return false;
    services_ = ViewServices::start(settings_,
                                    {.dataFolder = dataFolder(),
                                     .nodeSetFolder = options_.nodeSetFolder,
                                     .loopbackOnly = loopbackOnly()},
                                    files_, err_, error);
    if (!services_) return false;
    // A screenshot's view ends at once: warming browsers would only cost.
    if (!options_.screenshot) warm_ = StartWarmBrowsers(dataFolder(), settings_, options_.hostResolverRules, options_.warmBrowsers, err_);
    platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings_);
    launch.hostResolverRules = options_.hostResolverRules;
    launch.stopRequested = options_.stopRequested;
    launch.wakeFd = options_.wakeFd;
    // The names users picked on the built-in server outlive the browsers.
    if (const std::optional<std::string> prefix = services_->serverPrefix())
      launch.keptCookies = {.file = KeptCookiesFileIn(dataFolder()), .pathPrefix = *prefix};
    platform::Result<std::unique_ptr<ViewBrowsers>> launched =
        ViewBrowsers::launch({.launch = launch,
                              .windowed = windowed,
                              .width = options_.width,
                              .height = options_.height,
                              .stopped = [this] { return stopped(); },
                              .wakeFd = options_.wakeFd});
    if (!launched) {
      error = launched.reason();
      return false;
    }
    browsers_ = std::move(*launched);
    windows_ = std::make_unique<ViewWindows>(browsers_->loop());
    helperWindows_ = std::make_unique<platform::chromium::ChromiumHelperWindows>(platform::chromium::HelperWindowsOptions{
        .launch = launch,
        .pagesFolder = FindHelperWindowPages(),
        .onDisplay = windowed,
        .goAnswer = options_.goAnswer,
        .report = [this](const std::string& line) { err_ << "ovonline: " << line << std::endl; },
        .hiddenBrowser = &pageBrowser(),
        .loop = &browsers_->loop(),
        .onWindowReady = {}});
    return openViews(error) && startControl(error) && awaitSceneViewPage(error);
  }

  // A home page given as a local file is loaded as its file: URL.
  bool resolveHomePage(std::string& error) {
    if (settings_.homePage.empty()) return true;
    const platform::Result<std::string> home = AddressToUrl(settings_.homePage);
    if (!home) {
      error = "HomePage: " + home.reason();
      return false;
    }
    settings_.homePage = *home;
    return true;
  }

  // The hidden page view and the scene view, whose display window takes
  // the control's messages.
  bool openViews(std::string& error) {
    page_ = pageBrowser().newPageView({.homeUrl = settings_.homePage.empty() ? "about:blank" : settings_.homePage});
    if (!page_) {
      error = "the browser could not open a page: " + pageBrowser().failure();
      return false;
    }
    platform::xite::XiteSceneViewOptions sceneOptions{.files = FindSceneViewFiles(),
                                                      .urnDomain = settings_.urnDomain,
                                                      .cacheFolder = host::CacheFolderIn(dataFolder()),
                                                      .width = options_.width,
                                                      .height = options_.height,
                                                      .windowTarget = browsers_->windowTarget(),
                                                      .keepFirstFrame = options_.screenshot.has_value()};
    // Scene content of other sites follows the run's host rules.
    sceneOptions.loopbackOnly = loopbackOnly();
    if (const auto templates = services_->templatesBase()) sceneOptions.builtInTemplates = *templates;
    auto opened = XiteSceneView::open(sceneBrowser(), windows_->scene(), sceneOptions);
    if (!opened) {
      error = opened.reason();
      return false;
    }
    scene_ = std::move(*opened);
    windows_->deliverTo([this](RegisteredMessage message, const std::string& text) { deliver(message, text); });
    scene_->onSceneLoaded = [this](const XiteSceneView::SceneLoad& load) { loaded(load); };
    return true;
  }

  // The control on both views, with its folders, its command handlers and
  // its scripting interface, initialised and sized.
  bool startControl(std::string& error) {
    control_ = std::make_unique<host::COVOnline>(host::ControlPlatform{
        .windows = windows_->system(),
        .files = files_,
        .web = web_,
        .pictures = pictures_,
        .settings = settings_,
        .loop = browsers_->loop(),
        .pageView = page_.get(),
        .sceneView = scene_.get(),
        .controlWindow = windows_->control(),
        .pageWindow = windows_->page(),
        .siteCategory = services_->search(),
        .worker = &worker_,
        .processes = &processes_,
        .helperWindows = helperWindows_.get(),
        .dataFolder = options_.dataFolder,
        .models = &models_,
    });
    host::COVOnline& control = *control_;
    if (const platform::Status made = host::InstallDataFolders(files_, control.dataFolder()); !made) {
      error = "cannot create the cache folder " + control.cacheFolder() + ": " + made.reason();
      return false;
    }
    platform::posix::RemoveStalePartials(control.cacheFolder());
    history_ = std::make_unique<host::AddressHistory>(files_, control.dataFolder());
    const auto goDialog = [this](const std::string& start) {
      return host::ShowGoDialog(*helperWindows_, history_.get(), start);
    };
    commands_ = std::make_unique<ViewCommands>(control, ViewCommandsPlatform{.files = files_,
                                                                            .processes = processes_,
                                                                            .desktop = desktop_,
                                                                            .helperWindows = *helperWindows_,
                                                                            .goDialog = goDialog,
                                                                            .loopbackOnly = loopbackOnly(),
                                                                            .err = err_});
    scripting_ = std::make_unique<ViewScripting>(control, registry_, out_, goDialog, *scene_);
    control.onInitDialog();
    // The messenger's window, made behind, must not keep the keyboard from
    // the view's.
    browsers_->activateSceneWindow();
    control.onSize(static_cast<std::uint16_t>(options_.width), static_cast<std::uint16_t>(options_.height));
    return true;
  }

  bool awaitSceneViewPage(std::string& error) {
    const bool started =
        browsers_->loop().runUntil([&] { return scene_->ready() || !scene_->pageFailure().empty(); }, 60s);
    if (!scene_->pageFailure().empty()) {
      error = "the scene view page could not start X_ITE: " + scene_->pageFailure();
      return false;
    }
    if (!started && !stopped()) {
      error = "the scene view page did not start X_ITE within 60 s";
      return false;
    }
    return true;
  }

  // The scripting interface on a socket, served from the loop.
  bool startAutomation(const std::string& path, std::string& error) {
    std::function<std::string()> save;
    if (options_.propertiesFile) save = [this] { return saveProperties(); };
    const auto load = [this](const std::string& address) { return loadAndWait(address); };
    ViewScripting::LoadWatch loads{.wait = [this] { return waitForLatestLoad(); }, .started = [this] { startLoadRound(); }};
    if (!scripting_->startAutomation(path, browsers_->loop(), [this] { quit_ = true; }, std::move(save), load,
                                     std::move(loads), error))
      return false;
    if (!options_.quiet) err_ << "ovonline: automation on " << path << std::endl;
    return true;
  }

  // A registered message reaching the display window: the window's title
  // follows the scene shown, then the view takes the message in.
  void deliver(RegisteredMessage message, const std::string& text) {
    if (message == RegisteredMessage::SetOVBrowserURL) {
      if (!round_.pending) startLoadRound();
      round_.scene = text;
      ++round_.steps;
      // What the Go dialog offers: the pages (or scene files) shown.
      if (text != startScene() && history_) history_->addVisited(control_->SRC().empty() ? text : control_->SRC());
      sceneLoad_.reset();
      // A converted page is its site's content: the page's ZEVOvozer goes quiet.
      if (text.starts_with(control_->cacheFolder())) scene_->noteForeignContent();
      scene_->setTitle(titleFor(text));
    } else if (message == RegisteredMessage::NotifyTransmogStart) {
      if (!round_.pending || !round_.scene.empty()) startLoadRound();
      ++round_.steps;
      if (!options_.quiet) err_ << "ovonline: converting " << host::ShownInMessage(text) << std::endl;
    }
    scene_->receive(message, text);
  }

  std::string titleFor(const std::string& scene) const {
    if (scene == startScene()) return kProductName;
    const host::COVOnline& control = *control_;
    const std::string name = !control.sceneDirect() && !control.title().empty() ? control.title() : LastPathPart(scene);
    return name.empty() ? kProductName : name + " - " + kProductName;
  }

  void loaded(const XiteSceneView::SceneLoad& load) {
    if (load.current) sceneLoad_ = load;
    if (load.current && load.layer == "scene" && round_.pending && !round_.scene.empty() &&
        scene_->currentScene() == round_.scene)
      endLoadRound(load.ok ? host::AutomationLoad{.shown = true, .scene = round_.scene, .error = {}}
                           : host::AutomationLoad{.shown = false, .scene = {},
                                                  .error = "the scene " + round_.scene + " failed to load: " + load.error});
    if (load.layer == "overlay") ++overlayLoads_;
    else if (!load.ok && load.error == scene_->rendererDeath()) overlayLoadsAtDeath_ = overlayLoads_;
    // A load that a later one replaced is no failure.
    if (!load.current && load.layer == "scene") return;
    if (!load.ok) {
      err_ << "ovonline: the " << load.layer << " " << load.url << " failed to load: " << load.error << std::endl;
    } else if (!load.failedPrototypes.empty()) {
      err_ << "ovonline: the " << load.layer << " " << load.url << " loaded without " << load.failedPrototypes.size()
           << " of its prototypes:";
      for (const std::string& name : load.failedPrototypes) err_ << " " << name;
      err_ << std::endl;
    }
  }

  // Hands the address to the control; the scene it gave the view (the
  // scene file, or the page's scene in the cache), none when it failed.
  std::optional<std::string> loadAddress(const std::string& address) {
    const platform::Result<std::string> url = AddressToUrl(address);
    if (!url) {
      fail(url.reason());
      return std::nullopt;
    }
    if (host::IsSceneFileAddress(*url)) {
      control_->loadURL(*url);
      return *url;
    }
    host::PageLoad load(*control_, *page_, pageBrowser(), *url, [this] { return !sceneBrowser().alive(); });
    const std::optional<host::PageLoadOutcome> outcome = load.run(browsers_->loop(), [this] { return stopped(); });
    if (!outcome) return std::nullopt;
    if (outcome->error) {
      page_->clearNavigationError();  // told once
      fail(*outcome->error);
      return std::nullopt;
    }
    if (!outcome->converted) return std::nullopt;  // the window was closed
    if (outcome->notice) err_ << "ovonline: " << *outcome->notice << std::endl;
    out_ << "scene " << outcome->scenePath << std::endl;
    return outcome->scenePath;
  }

  // Runs until the view has loaded `scene` (the scene layer's report of the
  // latest scene given) and the overlay; false when it failed or took longer
  // than the page time-out.
  bool waitForScene(const std::string& scene) {
    const auto done = [&] {
      return (sceneLoad_ && scene_->currentScene() == scene) || !sceneBrowser().alive();
    };
    if (!browsers_->loop().runUntil(done, settings_.pageTimeout)) {
      if (stopped() || !sceneBrowser().alive()) return false;
      fail("the scene " + scene + " did not finish loading within " + Milliseconds(settings_.pageTimeout));
      return false;
    }
    if (!sceneBrowser().alive()) return false;
    if (!sceneLoad_->ok) return false;  // already reported, and shown by the page
    return true;
  }

  // A page the user reached in the view (a link, back, forward, home,
  // reload, the Go dialog) that could not load fails as the first address
  // does: the scene before stays, with the failure over it.
  void reportFailedNavigation() {
    const std::optional<std::string> error = page_->navigationError();
    if (!error) return;
    page_->clearNavigationError();
    page_->stop();
    fail("cannot load " + host::ShownInMessage(page_->failedAddress()) + ": " + *error);
  }

  // A failure of the address: on standard error and on the view.
  void fail(const std::string& reason) {
    lastFailure_ = reason;
    if (round_.pending) endLoadRound({.shown = false, .scene = {}, .error = reason});
    err_ << "ovonline: " << reason << std::endl;
    if (scene_) scene_->showFailure(reason);
  }

  // Automation's "load": the address as the command line loads it, until
  // its scene is shown or it failed.
  host::AutomationLoad loadAndWait(const std::string& address) {
    lastFailure_.clear();
    const std::optional<std::string> scene = loadAddress(address);
    const auto failed = [this](const std::string& otherwise) {
      return host::AutomationLoad{.shown = false, .scene = {}, .error = lastFailure_.empty() ? otherwise : lastFailure_};
    };
    if (!scene) return failed(stopped() ? "stopped" : "the view was closed");
    if (!waitForScene(*scene)) {
      if (sceneLoad_ && !sceneLoad_->ok) return failed("the scene " + *scene + " failed to load: " + sceneLoad_->error);
      return failed(stopped() ? "stopped" : "the scene " + *scene + " did not load");
    }
    return {.shown = true, .scene = *scene, .error = {}};
  }

  // The latest load as automation's "waitForLoad" sees it: started by a
  // member call, a page starting to convert or a scene given; ended when its
  // scene is shown, or by the failure told for it.
  void startLoadRound() {
    round_ = LoadRound{};
    round_.pending = true;
  }
  void endLoadRound(host::AutomationLoad outcome) {
    round_.pending = false;
    round_.ended = true;
    round_.outcome = std::move(outcome);
  }
  host::AutomationLoad waitForLatestLoad() {
    const auto failed = [](const std::string& why) { return host::AutomationLoad{.shown = false, .scene = {}, .error = why}; };
    while (round_.pending) {
      // Each step of the load (the page converting, its scene given) has
      // the page time-out of its own.
      const unsigned steps = round_.steps;
      const bool moved = browsers_->loop().runUntil(
          [&] {
            return !round_.pending || round_.steps != steps || page_->navigationError() || stopped() ||
                   !sceneBrowser().alive();
          },
          settings_.pageTimeout);
      reportFailedNavigation();
      if (!round_.pending) break;
      if (stopped()) return failed("stopped");
      if (!sceneBrowser().alive()) return failed("the view was closed");
      if (!moved && round_.steps == steps)
        return failed((round_.scene.empty() ? std::string("the page") : "the scene " + round_.scene) +
                      " did not finish loading within " + Milliseconds(settings_.pageTimeout));
    }
    if (round_.ended) return round_.outcome;
    // Nothing was loaded through the view yet: what it shows.
    if (!scene_->currentScene().empty()) return {.shown = true, .scene = scene_->currentScene(), .error = {}};
    return failed("nothing has been loaded");
  }

  int screenshot(bool failed) {
    // A page loaded anew after its renderer died shows what failed once it runs.
    if (!scene_->rendererDeath().empty())
      browsers_->loop().runUntil(
          [&] {
            return (scene_->ready() && overlayLoads_ > overlayLoadsAtDeath_) || !scene_->pageFailure().empty() ||
                   !sceneBrowser().alive() || stopped();
          },
          60s);
    std::optional<std::vector<unsigned char>> png;
    if (scene_->pageFailure().empty()) png = scene_->capturePng();
    if (!png) {
      std::string why = !sceneBrowser().alive()       ? "the browser stopped: " + sceneBrowser().failure()
                        : !scene_->pageFailure().empty() ? scene_->pageFailure()
                                                         : scene_->captureFailure();
      err_ << "ovonline: cannot take a picture of the view: " << why << "\n";
      return failed ? kViewExitAddressFailed : kViewExitUsage;
    }
    // Beside the file under a name nobody can predict, never through a link.
    if (const platform::Status written = files_.writeWholeFile(
            *options_.screenshot, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        !written) {
      err_ << "ovonline: cannot write " << *options_.screenshot << ": " << written.reason() << "\n";
      return kViewExitUsage;
    }
    if (scene_->capturedFirstFrame())
      err_ << "ovonline: the picture is the page's first frame as it came on view; the view drew nothing since ("
           << scene_->captureFailure() << ")\n";
    out_ << "screenshot " << *options_.screenshot << std::endl;
    return failed ? kViewExitAddressFailed : kViewExitShown;
  }

  ViewOptions options_;
  platform::Settings settings_;
  std::ostream& out_;
  std::ostream& err_;
  platform::posix::PosixFileSystem files_;
  platform::posix::FileRegistry registry_{platform::posix::RegistryRootPath(platform::posix::SystemEnvironment())};
  platform::curl::CurlWebClient web_;
  platform::freeimage::FreeImagePictureStore pictures_;
  // The page's model beside its scene: the view's first frame.
  platform::gltf::TinyGltfModelEncoder models_;
  platform::posix::ThreadWorker worker_;  // after web_: its fetches go first
  platform::posix::PosixProcessLauncher processes_;
  platform::x11::X11Desktop desktop_;
  std::unique_ptr<ViewServices> services_;  // goes after the views that load from it
  std::unique_ptr<platform::chromium::WarmBrowserPool> warm_;
  std::unique_ptr<ViewBrowsers> browsers_;
  std::unique_ptr<ViewWindows> windows_;
  std::unique_ptr<platform::chromium::ChromiumHelperWindows> helperWindows_;  // before the control that uses them
  std::unique_ptr<host::AddressHistory> history_;
  std::unique_ptr<platform::chromium::ChromiumPageView> page_;
  std::unique_ptr<XiteSceneView> scene_;
  std::unique_ptr<ViewCommands> commands_;  // its handlers go with the control
  std::unique_ptr<host::COVOnline> control_;
  std::optional<XiteSceneView::SceneLoad> sceneLoad_;  // of the latest scene given
  std::string lastFailure_;                             // the latest failure told
  struct LoadRound {
    bool pending = false, ended = false;
    std::string scene;              // given for it, once given
    unsigned steps = 0;             // of the load so far
    host::AutomationLoad outcome;   // once ended
  };
  LoadRound round_;  // the latest load
  unsigned overlayLoads_ = 0;                          // reported, failed or not
  unsigned overlayLoadsAtDeath_ = 0;                   // when the page's renderer last died
  std::unique_ptr<ViewScripting> scripting_;
  bool quit_ = false;
};

// The saved properties read into the options: the extent (unless the size
// was given), SRC as the address (unless one was given).
platform::Status ApplyPropertiesFile(const std::string& file, ViewOptions& options) {
  std::error_code missing;
  if (!fs::exists(file, missing)) {
    if (options.saveProperties) return {};  // made at the end
    return platform::Status::Failure("no such file", platform::StatusCode::NotFound);
  }
  std::ifstream stream(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (!stream.good() && !stream.eof()) return platform::Status::Failure("cannot read it");
  const host::SavedPropertiesParse parse = host::ParseSavedProperties(text);
  if (!parse.error.empty()) return platform::Status::Failure(parse.error, platform::StatusCode::Unreadable);
  constexpr int kSmallest = 64, kLargest = 8192;  // as --width and --height
  if (!options.sizeGiven) {
    for (auto [extent, pixels, name] : {std::tuple{parse.properties.cx, &options.width, "_cx"},
                                        std::tuple{parse.properties.cy, &options.height, "_cy"}}) {
      if (!extent) continue;
      const int size = host::HimetricToPixels(*extent);
      if (size < kSmallest || size > kLargest)
        return platform::Status::Failure(std::string(name) + " = " + std::to_string(*extent) + " HIMETRIC is " +
                                         std::to_string(size) + " pixels; the view takes " +
                                         std::to_string(kSmallest) + " to " + std::to_string(kLargest));
      *pixels = size;
    }
  }
  if (!options.address && parse.properties.SRC && !parse.properties.SRC->empty()) options.address = parse.properties.SRC;
  return {};
}

// Why the screenshot could not be written where it is asked for, before a
// page is converted for it: its folder is missing or not writable, or the
// name is a folder. Empty when it looks writable.
std::string ScreenshotPlaceProblem(const std::string& file) {
  std::error_code error;
  if (fs::is_directory(file, error)) return file + " is a folder";
  fs::path folder = fs::path(file).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, error)) {
    return "its folder " + folder.string() + (fs::exists(folder, error) ? " is not a folder" : " does not exist");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "its folder " + folder.string() + ": " + std::strerror(errno);
  return {};
}

}  // namespace

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

int RunView(const ViewOptions& options, const platform::Settings& settings, std::ostream& out, std::ostream& err) {
  if (!options.screenshot && !options.ipc && (options.headless || !HasDisplay())) {
    err << "ovonline: " << (options.headless ? "--headless" : "no display (DISPLAY and WAYLAND_DISPLAY are unset)")
        << ": there is no window to show the view in; give --screenshot FILE for a PNG of the view, or --ipc to drive it, instead\n";
    return kViewExitUsage;
  }
  if (options.screenshot) {
    if (const std::string problem = ScreenshotPlaceProblem(*options.screenshot); !problem.empty()) {
      err << "ovonline: --screenshot: cannot write " << *options.screenshot << ": " << problem << "\n";
      return kViewExitUsage;
    }
  }
  ViewOptions chosen = options;
  if (options.propertiesFile) {
    if (const platform::Status applied = ApplyPropertiesFile(*options.propertiesFile, chosen); !applied) {
      err << "ovonline: " << *options.propertiesFile << ": " << applied.reason() << "\n";
      return kViewExitUsage;
    }
  }
  ViewSession session(chosen, settings, out, err);
  const int status = session.run();
  if (options.saveProperties) {
    if (const std::string error = session.saveProperties(); !error.empty()) {
      err << "ovonline: the properties were not saved: " << error << "\n";
      return status == kViewExitShown ? kViewExitUsage : status;
    }
  }
  return status;
}

}  // namespace orvessa::app
