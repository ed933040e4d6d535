#include "apps/view_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <tuple>

#include "apps/convert_command.h"
#include "apps/serve_command.h"
#include "apps/site_search_setup.h"
#include "host/automation_requests.h"
#include "host/go_dialog.h"
#include "host/messenger.h"
#include "host/ov_online.h"
#include "host/page_commands.h"
#include "host/install_settings.h"
#include "host/saved_properties.h"
#include "host/scripting.h"
#include "platform/chromium/browsers_event_loop.h"
#include "platform/chromium/chromium_browser.h"
#include "platform/chromium/chromium_helper_windows.h"
#include "platform/chromium/chromium_page_view.h"
#include "platform/curl/curl_http_transport.h"
#include "platform/curl/curl_new_window.h"
#include "platform/curl/curl_web_client.h"
#include "platform/freeimage/freeimage_picture_store.h"
#include "platform/headless/headless_window_system.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process_launcher.h"
#include "platform/posix/thread_worker.h"
#include "platform/posix/unix_line_server.h"
#include "platform/x11/x11_desktop.h"
#include "platform/xite/xite_scene_view.h"
#include "space/drop_store.h"
#include "space/save_commands.h"

namespace orvessa::app {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::RegisteredMessage;
using platform::chromium::ChromiumBrowser;
using platform::xite::XiteSceneView;

// The scene browser's first window: an app window (no tabs, no address bar)
// whose page the scene view takes over; its title is the page's.
constexpr const char* kAppWindowPage = "data:text/html,<title>Orvessa</title>";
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

// Writes the bytes under a temporary name first: a reader never sees half a picture.
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(partial, path, error);
  if (error) fs::remove(partial, error);
  return !error;
}

// The page target of a browser started with --app, once its window is there.
std::optional<std::string> AppWindowTarget(ChromiumBrowser& browser) {
  const auto deadline = Clock::now() + 15s;
  while (Clock::now() < deadline && browser.alive()) {
    try {
      const nlohmann::json targets = browser.connection().call("Target.getTargets");
      for (const auto& target : targets.at("targetInfos"))
        if (target.value("type", std::string()) == "page") return target.at("targetId").get<std::string>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// Everything the job runs on, torn down in the reverse order of its members.
class ViewSession {
 public:
  ViewSession(const ViewOptions& options, const platform::Settings& settings, std::ostream& out, std::ostream& err)
      : options_(options),
        settings_(settings),
        out_(out),
        err_(err),
        web_({.timeout = settings.networkTimeout,
              .loopbackOnly = ResolvesOnlyLoopback(options.hostResolverRules)}) {}

  ~ViewSession() {
    // Automation first: no request may reach a control being torn down.
    automation_.reset();
    requests_.reset();
    if (scene_) scene_->onScriptCall = nullptr;
    pageRequests_.reset();
    script_.reset();
    // The tear-down of the control's window, then the final release; the
    // views close their targets before their browsers go.
    if (control_) control_->onDestroy();
    control_.reset();
    helperWindows_.reset();
    scene_.reset();
    page_.reset();
    windows_.reset();
    loop_.reset();
    sceneBrowser_.reset();
    pageBrowser_.reset();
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
    while (!stopped() && sceneBrowser().alive() && pageBrowser_->alive()) {
      loop_->runUntil([&] { return control_->conversionDue() || quit_; }, 1000ms);
      control_->finishDueConversion();
    }
    if (!stopped() && !sceneBrowser().alive() && pageBrowser_->alive() && !options_.quiet)
      err_ << "ovonline: the window was closed\n";
    return kViewExitShown;
  }

 private:
  ChromiumBrowser& sceneBrowser() { return sceneBrowser_ ? *sceneBrowser_ : *pageBrowser_; }
  // A stop from outside, or a "quit" request.
  bool stopped() const { return quit_ || (options_.stopRequested && options_.stopRequested()); }
  std::string startScene() const { return "urn:inet:" + settings_.urnDomain + ":browser:OrvessaBrowser.wrl"; }

  bool start(bool windowed, std::string& error) {
    // A home page given as a local file is loaded as its file: URL.
    if (!settings_.homePage.empty()) {
      std::string why;
      std::optional<std::string> home = AddressToUrl(settings_.homePage, why);
      if (!home) {
        error = "HomePage: " + why;
        return false;
      }
      settings_.homePage = *home;
    }
    // Scenes converted now name the built-in server's node set: it runs
    // while the view does, and the view maps that name onto it.
    // Without the shipped node set the view still shows scenes, only
    // without their prototypes; a folder the user named must be there.
    // It also answers the related-site search where SearchEndpoint is not set,
    // takes the uploads where ScriptHost or PrintHost is not, and serves the
    // messenger's rooms where CommunityHost is not.
    const bool builtInTemplates = NamesBuiltInTemplates(settings_);
    const bool servesRooms = !settings_.isSet("CommunityHost");
    const std::string dataFolder =
        options_.dataFolder ? *options_.dataFolder : host::DataFolderFrom(files_.applicationDataFolder());
    if (NeedsBuiltInServer(settings_) || SearchesBuiltIn(settings_) || servesRooms) {
      std::string why;
      BuiltInServerOptions serving{.port = 0,
                                   .nodeSetFolder = options_.nodeSetFolder,
                                   .nodeSet = builtInTemplates,
                                   .siteCategoryTables = {},
                                   .spaceDatabase = SpaceDatabaseIn(dataFolder),
                                   .objectHost = settings_.objectHost,
                                   .urnDomain = settings_.urnDomain};
      if (servesRooms) {
        files_.createFolder(dataFolder);
        serving.roomDatabase = RoomDatabaseIn(dataFolder);
      }
      builtInServer_ = StartBuiltInServices(serving, why);
      if (builtInServer_) NameBuiltInServerHosts(settings_, *builtInServer_->server);
      if (!builtInServer_ && options_.nodeSetFolder && builtInTemplates) {
        error = why;
        return false;
      }
      if (!builtInServer_)
        err_ << "ovonline: " << why
             << (builtInTemplates ? "; scenes will load without their prototypes" : "; pages get no site category")
             << std::endl;
      if (builtInServer_ && builtInServer_->room) settings_.communityHost = builtInServer_->communityHost();
    }
    search_ = std::make_unique<SiteSearchSetup>(settings_, builtInServer_ ? builtInServer_->server.get() : nullptr,
                                                dataFolder, ResolvesOnlyLoopback(options_.hostResolverRules));
    if (const auto& warning = search_->warning()) err_ << "ovonline: " << *warning << std::endl;
    platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings_);
    launch.hostResolverRules = options_.hostResolverRules;
    launch.stopRequested = options_.stopRequested;
    launch.wakeFd = options_.wakeFd;
    platform::chromium::LaunchResult launched = ChromiumBrowser::launch(launch);
    if (!launched.browser) {
      error = launched.error;
      return false;
    }
    pageBrowser_ = std::move(launched.browser);
    platform::xite::XiteSceneViewOptions sceneOptions{.files = FindSceneViewFiles(),
                                                      .urnDomain = settings_.urnDomain,
                                                      .cacheFolder = host::CacheFolderIn(dataFolder),
                                                      .width = options_.width,
                                                      .height = options_.height,
                                                      .windowTarget = {}};
    // Scene content of other sites follows the run's host rules.
    sceneOptions.loopbackOnly = ResolvesOnlyLoopback(options_.hostResolverRules);
    if (builtInServer_ && builtInTemplates) sceneOptions.builtInTemplates = builtInServer_->server->base();
    std::vector<ChromiumBrowser*> browsers = {pageBrowser_.get()};
    if (windowed) {
      platform::chromium::LaunchOptions shown = launch;
      shown.headless = false;
      shown.extraArguments = {std::string("--app=") + kAppWindowPage,
                              "--window-size=" + std::to_string(options_.width) + "," + std::to_string(options_.height),
                              "--window-position=0,0",
                              // A Wayland session without X gets a Wayland window.
                              "--ozone-platform-hint=auto",
                              // Where no GPU can draw (a virtual display), WebGL falls back to
                              // software, as the headless browser's does.
                              "--enable-unsafe-swiftshader"};
      launched = ChromiumBrowser::launch(shown);
      if (!launched.browser) {
        error = launched.error;
        return false;
      }
      sceneBrowser_ = std::move(launched.browser);
      std::optional<std::string> target = AppWindowTarget(*sceneBrowser_);
      if (!target) {
        error = "the browser opened no window on the display: " + sceneBrowser_->failure();
        return false;
      }
      sceneOptions.windowTarget = *target;
      browsers.push_back(sceneBrowser_.get());
    }
    loop_ = std::make_unique<platform::chromium::BrowsersEventLoop>(browsers, [this] { return stopped(); },
                                                                    options_.wakeFd);
    windows_ = std::make_unique<platform::headless::HeadlessWindowSystem>(*loop_);
    helperWindows_ = std::make_unique<platform::chromium::ChromiumHelperWindows>(platform::chromium::HelperWindowsOptions{
        .launch = launch,
        .pagesFolder = FindHelperWindowPages(),
        .onDisplay = windowed,
        .goAnswer = options_.goAnswer,
        .report = [this](const std::string& line) { err_ << "ovonline: " << line << std::endl; },
        .hiddenBrowser = pageBrowser_.get(),
        .loop = loop_.get(),
        .onWindowReady = {}});
    const platform::WindowHandle controlWindow = windows_->createWindow(platform::kNoWindow, "");
    const platform::WindowHandle pageWindow = windows_->createWindow(controlWindow, "");
    const platform::WindowHandle sceneWindow = windows_->createWindow(controlWindow, "Browser - Orvessa");
    const platform::WindowHandle display = windows_->createWindow(sceneWindow, "OrvessaBrowserDisplay");

    page_ = pageBrowser_->newPageView({.homeUrl = settings_.homePage.empty() ? "about:blank" : settings_.homePage});
    if (!page_) {
      error = "the browser could not open a page: " + pageBrowser_->failure();
      return false;
    }
    XiteSceneView::Opening opened = XiteSceneView::open(sceneBrowser(), sceneWindow, sceneOptions);
    if (!opened.view) {
      error = opened.error;
      return false;
    }
    scene_ = std::move(opened.view);
    windows_->setReceiver(display, [this](RegisteredMessage message, const std::string& text) {
      deliver(message, text);
    });
    scene_->onSceneLoaded = [this](const XiteSceneView::SceneLoad& load) { loaded(load); };

    control_ = std::make_unique<host::COVOnline>(host::ControlPlatform{
        .windows = *windows_,
        .files = files_,
        .web = web_,
        .pictures = pictures_,
        .settings = settings_,
        .loop = *loop_,
        .pageView = page_.get(),
        .sceneView = scene_.get(),
        .controlWindow = controlWindow,
        .pageWindow = pageWindow,
        .siteCategory = search_->search(),
        .worker = &worker_,
        .processes = &processes_,
        .helperWindows = helperWindows_.get(),
    });
    host::COVOnline& control = *control_;
    if (options_.dataFolder) control.dataFolder = *options_.dataFolder;
    if (!host::InstallDataFolders(files_, control.dataFolder)) {
      error = "cannot create the cache folder " + control.cacheFolder();
      return false;
    }
    platform::posix::RemoveStalePartials(control.cacheFolder());
    control.onNotice = [this](const std::string& line) { err_ << "ovonline: " << line << std::endl; };
    // Commands whose handlers are still to come are named, and the view goes
    // on; so does the message for a command no row names, until there are
    // message boxes.
    control.unhandledCommand = [this](const std::string& command, const std::string& argument) {
      err_ << "ovonline: scene command not handled yet: " << command << (argument.empty() ? "" : " ") << argument
           << std::endl;
    };
    // Message boxes have an empty caption; without a display they are lines.
    control.showMessage = [this](const std::string& text) { helperWindows_->messageBox(text, ""); };
    history_ = std::make_unique<host::AddressHistory>(files_, control.dataFolder);
    host::InstallMessengerCommands(control);
    host::InstallGoCommand(control, [this](const std::string& start) { return goDialog(start); });
    // The drop store and the page commands; a store left half written by a
    // run that died is cleared away first.
    {
      const auto line = [this](const std::string& text) { err_ << "ovonline: " << text << std::endl; };
      const std::string store = space::DropStorePath(control.dataFolder);
      platform::posix::RemoveStalePartials(store.substr(0, store.rfind('/')));
      space::InstallDropStore(control.commandHandlers,
                              std::make_shared<space::DropStore>(files_, store, settings_.urnDomain, settings_.objectHost),
                              line);
      host::InstallPageCommands(control, {.launcher = &processes_, .report = line});
    }
    host::InstallShowDesktop(control, desktop_, [this](const std::string& line) { err_ << "ovonline: " << line << std::endl; });
    startScripting();
    installSpaceCommands(control);
    control.onInitDialog();
    // The messenger's window, made behind, must not keep the keyboard from
    // the view's.
    if (windowed) {
      try {
        sceneBrowser_->connection().call("Target.activateTarget", {{"targetId", sceneOptions.windowTarget}});
      } catch (const std::exception&) {
      }
    }
    control.onSize(static_cast<std::uint16_t>(options_.width), static_cast<std::uint16_t>(options_.height));
    const bool started = loop_->runUntil([&] { return scene_->ready() || !scene_->pageFailure().empty(); }, 60s);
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

 public:
  // Writes the saved properties to their file: the view's extent, and SRC
  // as the property read gives it. An empty text, or why not.
  std::string saveProperties() {
    if (!control_) return "the control did not start";
    const std::string file = *options_.propertiesFile;
    host::SavedProperties properties{.cx = host::PixelsToHimetric(options_.width),
                                     .cy = host::PixelsToHimetric(options_.height),
                                     .SRC = script_ ? script_->getSRC() : control_->SRC};
    const std::optional<std::string> text = host::FormatSavedProperties(properties);
    if (!text) return "SRC holds a line end, which " + file + " cannot keep";
    // Written beside it and renamed: a failed write leaves the old file whole.
    const std::string partial = file + ".partial";
    {
      std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
      stream << *text;
      if (!stream.flush()) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return "cannot write " + partial;
      }
    }
    std::error_code renamed;
    fs::rename(partial, file, renamed);
    if (renamed) return "cannot replace " + file + ": " + renamed.message();
    return {};
  }

 private:
  // The scripting interface, for local automation and the scene view page.
  void startScripting() {
    // The installation settings are read and written anew on every call, as
    // another program (an installer) may change them while the view runs.
    script_ = std::make_unique<host::ZEVOvozer>(
        *control_, host::InstallationSettingsHooks{
                       .getVersion = [this] { return host::getVersion(registry_, std::cout); },
                       .getIgnoreVersion = [this] { return host::getIgnoreVersion(registry_, std::cout); },
                       .setIgnoreVersion = [this](const std::string& text) {
                         host::putIgnoreVersion(registry_, text, std::cout);
                       }});
    script_->goDialog = [this](const std::string& start) { return goDialog(start); };
    // The page's own ZEVOvozer object; the view refuses calls of other documents and sites.
    pageRequests_ = std::make_unique<host::AutomationRequests>(*script_);
    pageRequests_->membersOnly = true;
    scene_->onScriptCall = [this](const std::string& request) { return pageRequests_->answer(request); };
  }

  // The scripting interface on a socket, served from the loop.
  bool startAutomation(const std::string& path, std::string& error) {
    requests_ = std::make_unique<host::AutomationRequests>(*script_);
    requests_->onQuit = [this] { quit_ = true; };
    if (options_.propertiesFile) requests_->saveProperties = [this] { return saveProperties(); };
    platform::posix::UnixLineServer::Opening opened = platform::posix::UnixLineServer::open(
        path, *loop_, [this](const platform::RequestLine& request) { return requests_->answer(request); });
    if (!opened.server) {
      error = opened.error;
      return false;
    }
    automation_ = std::move(opened.server);
    if (!options_.quiet) err_ << "ovonline: automation on " << path << std::endl;
    return true;
  }

  // The save commands of the personal space. Their answers' new windows are
  // fetched here and named on standard error (no second window yet).
  void installSpaceCommands(host::COVOnline& control) {
    newWindow_ = std::make_unique<platform::curl::CurlNewWindow>(platform::curl::CurlNewWindow::Options{
        .timeout = settings_.networkTimeout,
        .loopbackOnly = ResolvesOnlyLoopback(options_.hostResolverRules),
        .onAnswer = [this](const std::string& address, long status, const std::string& failure) {
          if (status == 0) err_ << "ovonline: the answer to open in a new window did not come: " << failure << std::endl;
          else err_ << "ovonline: the answer opens in a new window: " << address << " (" << status << ")" << std::endl;
        }});
    const auto spaceHost = [this] {
      host::COVOnline& c = *control_;
      space::SpaceHost h;
      h.scene = c.sceneDispatch;
      h.pageView = c.pageBrowser;
      h.newWindow = c.pageBrowser ? newWindow_.get() : nullptr;
      h.SRC = [&c] { return c.SRC; };
      h.messengerDocument = [&c]() -> std::shared_ptr<platform::Document> {
        return c.messenger ? c.messenger->document() : nullptr;
      };
      h.postSavePageURL = [this, &c](const std::string& text) {
        c.findDisplayWindow();
        if (c.displayWindow != platform::kNoWindow)
          windows_->postMessage(c.displayWindow, RegisteredMessage::SavePageURL, text);
      };
      h.setLastResult = [this](std::int32_t status) { spaceLastResult_ = status; };
      if (const auto script = platform::curl::SplitServerAddress(settings_.scriptHost))
        h.script = {.http = &http_, .hostName = script->host, .port = script->port, .path = script->path};
      h.scriptHost = settings_.scriptHost;
      h.printHost = settings_.printHost;
      h.objectHost = settings_.objectHost;
      h.urnDomain = settings_.urnDomain;
      return h;
    };
    for (const auto& row : {std::pair{"newsave", &space::NewSave}, std::pair{"giftsave", &space::GiftSave},
                            std::pair{"save", &space::Save}}) {
      const auto command = row.second;
      control.commandHandlers[row.first] = [spaceHost, command](const std::string&) {
        space::SpaceHost h = spaceHost();
        command(h);
      };
    }
  }

  std::optional<std::string> goDialog(const std::string& start) {
    return host::ShowGoDialog(*helperWindows_, history_.get(), start);
  }

  // A registered message reaching the display window: the window's title
  // follows the scene shown, then the view takes the message in.
  void deliver(RegisteredMessage message, const std::string& text) {
    if (message == RegisteredMessage::SetOVBrowserURL) {
      // What the Go dialog offers: the pages (or scene files) shown.
      if (text != startScene() && history_) history_->addVisited(control_->SRC.empty() ? text : control_->SRC);
      sceneLoad_.reset();
      // A converted page is its site's content: the page's ZEVOvozer goes quiet.
      if (text.starts_with(control_->cacheFolder())) scene_->noteForeignContent();
      scene_->setTitle(titleFor(text));
    } else if (message == RegisteredMessage::NotifyTransmogStart && !options_.quiet) {
      err_ << "ovonline: converting " << host::ShownInMessage(text) << std::endl;
    }
    scene_->receive(message, text);
  }

  std::string titleFor(const std::string& scene) const {
    if (scene == startScene()) return kProductName;
    const host::COVOnline& control = *control_;
    const std::string name = !control.sceneDirect && !control.title.empty() ? control.title : LastPathPart(scene);
    return name.empty() ? kProductName : name + " - " + kProductName;
  }

  void loaded(const XiteSceneView::SceneLoad& load) {
    if (load.current) sceneLoad_ = load;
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
    std::string error;
    std::optional<std::string> url = AddressToUrl(address, error);
    if (!url) {
      fail(error);
      return std::nullopt;
    }
    host::COVOnline& control = *control_;
    if (host::IsSceneFileAddress(*url)) {
      control.loadURL(*url);
      return url;
    }
    const auto start = Clock::now();
    const auto deadline = start + settings_.pageTimeout;
    const auto convertBy = start + settings_.pageTimeout * 3 / 4;
    const std::uint64_t before = control.conversionCount();
    page_->clearNavigationError();
    page_->setDeadline(deadline);
    control.pageDeadline = deadline;
    control.loadURL(*url);
    const auto ended = [&] {
      return control.conversionCount() != before || page_->navigationError() || page_->crashed() ||
             !pageBrowser_->alive() || !sceneBrowser().alive() || Clock::now() >= deadline ||
             control.conversionDue();
    };
    bool forced = false;
    while (!stopped()) {
      const auto wake = forced ? deadline : convertBy;
      loop_->runUntil(ended, std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now())));
      control.finishDueConversion();
      if (control.conversionCount() != before || page_->navigationError() || page_->crashed() ||
          !pageBrowser_->alive() || !sceneBrowser().alive() || Clock::now() >= deadline)
        break;
      if (!forced && Clock::now() >= convertBy) {
        forced = true;
        // A part that never arrives: the parsed page is converted as it is.
        if (page_->documentParsed()) page_->completeParsedDocument();
      }
    }
    page_->setDeadline(std::nullopt);
    control.pageDeadline.reset();
    if (stopped()) return std::nullopt;
    if (control.conversionCount() == before) {
      if (const auto& failure = page_->navigationError()) fail("cannot load " + *url + ": " + *failure);
      else if (!pageBrowser_->alive()) fail("the browser stopped while loading " + *url + ": " + pageBrowser_->failure());
      else if (!sceneBrowser().alive()) return std::nullopt;  // the window was closed
      else if (page_->crashed()) fail("the page crashed its renderer: " + *url);
      else fail("did not complete within " + Milliseconds(settings_.pageTimeout) + ": " + *url);
      page_->stop();
      return std::nullopt;
    }
    const convert::ConversionReport& report = *control.lastConversion();
    if (!report.sceneOpened || !report.sceneComplete) {
      fail("the scene file could not be written: " + control.lastScenePath() + " for " + *url);
      return std::nullopt;
    }
    out_ << "scene " << control.lastScenePath() << std::endl;
    return control.lastScenePath();
  }

  // Runs until the view has loaded `scene` (the scene layer's report of the
  // latest scene given) and the overlay; false when it failed or took longer
  // than the page time-out.
  bool waitForScene(const std::string& scene) {
    const auto done = [&] {
      return (sceneLoad_ && scene_->currentScene() == scene) || !sceneBrowser().alive();
    };
    if (!loop_->runUntil(done, settings_.pageTimeout)) {
      if (stopped() || !sceneBrowser().alive()) return false;
      fail("the scene " + scene + " did not finish loading within " + Milliseconds(settings_.pageTimeout));
      return false;
    }
    if (!sceneBrowser().alive()) return false;
    if (!sceneLoad_->ok) return false;  // already reported, and shown by the page
    return true;
  }

  // A failure of the address: on standard error and on the view.
  void fail(const std::string& reason) {
    err_ << "ovonline: " << reason << std::endl;
    if (scene_) scene_->showFailure(reason);
  }

  int screenshot(bool failed) {
    std::optional<std::vector<unsigned char>> png = scene_->capturePng();
    if (!png) {
      err_ << "ovonline: cannot take a picture of the view: " << sceneBrowser().failure() << "\n";
      return kViewExitUsage;
    }
    if (!WriteWholeFile(*options_.screenshot, *png)) {
      err_ << "ovonline: cannot write " << *options_.screenshot << "\n";
      return kViewExitUsage;
    }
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
  platform::curl::CurlHttpPlatform http_{
      {.timeout = settings_.networkTimeout, .loopbackOnly = ResolvesOnlyLoopback(options_.hostResolverRules)}};
  std::unique_ptr<platform::curl::CurlNewWindow> newWindow_;
  std::int32_t spaceLastResult_ = 0;  // of the last "save"
  platform::freeimage::FreeImagePictureStore pictures_;
  platform::posix::ThreadWorker worker_;  // after web_: its fetches go first
  platform::posix::PosixProcessLauncher processes_;
  platform::x11::X11Desktop desktop_;
  std::unique_ptr<BuiltInServices> builtInServer_;  // goes after the views that load from it
  std::unique_ptr<SiteSearchSetup> search_;         // posts to builtInServer_; goes after the control
  std::unique_ptr<ChromiumBrowser> pageBrowser_;
  std::unique_ptr<ChromiumBrowser> sceneBrowser_;  // with a window; none headless
  std::unique_ptr<platform::chromium::BrowsersEventLoop> loop_;
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_;
  std::unique_ptr<platform::chromium::ChromiumHelperWindows> helperWindows_;  // before the control that uses them
  std::unique_ptr<host::AddressHistory> history_;
  std::unique_ptr<platform::chromium::ChromiumPageView> page_;
  std::unique_ptr<XiteSceneView> scene_;
  std::unique_ptr<host::COVOnline> control_;
  std::optional<XiteSceneView::SceneLoad> sceneLoad_;  // of the latest scene given
  std::unique_ptr<host::ZEVOvozer> script_;
  std::unique_ptr<host::AutomationRequests> requests_;
  std::unique_ptr<host::AutomationRequests> pageRequests_;
  std::unique_ptr<platform::posix::UnixLineServer> automation_;
  bool quit_ = false;
};

// The saved properties read into the options: the extent (unless the size
// was given), SRC as the address (unless one was given).
bool ApplyPropertiesFile(const std::string& file, ViewOptions& options, std::string& error) {
  std::error_code missing;
  if (!fs::exists(file, missing)) {
    if (options.saveProperties) return true;  // made at the end
    error = "no such file";
    return false;
  }
  std::ifstream stream(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (!stream.good() && !stream.eof()) {
    error = "cannot read it";
    return false;
  }
  const host::SavedPropertiesParse parse = host::ParseSavedProperties(text);
  if (!parse.error.empty()) {
    error = parse.error;
    return false;
  }
  constexpr int kSmallest = 64, kLargest = 8192;  // as --width and --height
  if (!options.sizeGiven) {
    for (auto [extent, pixels, name] : {std::tuple{parse.properties.cx, &options.width, "_cx"},
                                        std::tuple{parse.properties.cy, &options.height, "_cy"}}) {
      if (!extent) continue;
      const int size = host::HimetricToPixels(*extent);
      if (size < kSmallest || size > kLargest) {
        error = std::string(name) + " = " + std::to_string(*extent) + " HIMETRIC is " + std::to_string(size) +
                " pixels; the view takes " + std::to_string(kSmallest) + " to " + std::to_string(kLargest);
        return false;
      }
      *pixels = size;
    }
  }
  if (!options.address && parse.properties.SRC && !parse.properties.SRC->empty()) options.address = parse.properties.SRC;
  return true;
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
  ViewOptions chosen = options;
  if (options.propertiesFile) {
    std::string error;
    if (!ApplyPropertiesFile(*options.propertiesFile, chosen, error)) {
      err << "ovonline: " << *options.propertiesFile << ": " << error << "\n";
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
