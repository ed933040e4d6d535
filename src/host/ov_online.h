#pragma once
// COVOnline: the control object. It owns the scene view and the page view,
// turns every completed page into a scene file and hands scenes to the scene
// view. Everything runs on the host's one thread, one handler at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "convert/page_converter.h"
#include "host/content_sources.h"
#include "host/messenger.h"
#include "host/scene_commands.h"
#include "host/status.h"
#include "platform/desktop.h"
#include "platform/document.h"
#include "platform/event_loop.h"
#include "platform/file_system.h"
#include "platform/helper_windows.h"
#include "platform/page_model.h"
#include "platform/page_view.h"
#include "platform/picture_store.h"
#include "platform/process_launcher.h"
#include "platform/scene_view.h"
#include "platform/settings.h"
#include "platform/web_client.h"
#include "platform/window_system.h"
#include "platform/worker.h"

namespace orvessa::host {

// What the control is given by whoever hosts it; all borrowed and required
// to outlive the control. Either view may be absent.
struct ControlPlatform {
  platform::WindowSystem& windows;
  platform::FileSystem& files;
  platform::WebClient& web;
  platform::PictureStore& pictures;
  const platform::Settings& settings;
  platform::EventLoop& loop;
  platform::PageView* pageView = nullptr;
  platform::SceneView* sceneView = nullptr;
  // The control's own window, the parent of both view windows.
  platform::WindowHandle controlWindow = platform::kNoWindow;
  // The page view's window; the scene view's is its hostWindow().
  platform::WindowHandle pageWindow = platform::kNoWindow;
  // The related-site search; empty gives no site category.
  convert::SiteCategorySearch siteCategory{};
  // Fetches a page's injected scene text off the host's thread; null: on
  // it, holding the host until the fetch ends (bounded all the same).
  platform::Worker* worker = nullptr;
  // Starts the companion application ("exit:mydocuments"); null: it is not
  // started.
  platform::ProcessLauncher* processes = nullptr;
  // Shows the messenger's window (and the dialogs); null: the messenger
  // keeps its address and state without a window.
  platform::HelperWindows* helperWindows = nullptr;
  // The data folder instead of the one made from the application-data
  // folder (a folder the user named).
  std::optional<std::string> dataFolder = std::nullopt;
  // The time now; empty: the steady clock's. Page deadlines and the wait for
  // a page's injected text run on it.
  std::function<std::chrono::steady_clock::time_point()> now = {};
  // Writes the page's model beside each scene it converts (NAME.glb, for
  // other tools and for the view's first frame); null: none is written.
  platform::PageModelEncoder* models = nullptr;
};

// The per-user data folder made from the application-data folder: that
// folder + "/Orvessa", with no double separator; a path of 2 characters or
// less is used unchanged.
std::string DataFolderFrom(std::string_view applicationDataFolder);

// The cache folder of a data folder: DATA_FOLDER + "/cache/VisitedSites/".
std::string CacheFolderIn(std::string_view dataFolder);

// Whether an address is a scene file, shown as it is rather than converted:
// its lower-cased text holds ".wrl", ".wrz", ".kmz" or ".dae" anywhere
// (host, path or query), except where the marker is only the start of a
// longer word, that is where an ASCII letter, digit or '_' follows it.
// "x.wrl", "x.WRL?v=2", "x.wrl#top", "x.wrl/", "index.wrl.html",
// "x.wrl.gz", "x.wrl-old" and "models.dae.example.com" are scene files;
// "notes.daemon.html" and "a.WRLD-news" are not.
bool IsSceneFileAddress(std::string_view address);

// The community room name of a page address: ASCII punctuation except "%",
// and 0x7F, become "%" and two uppercase hexadecimal digits.
std::string RoomName(std::string_view pageAddress);
// The address a page's community room is named after: the page's address,
// but for a file of this machine only "file:" and the file's name, so that a
// shared community server (and everyone in the room) never learns the
// user's folders.
std::string RoomPageAddress(std::string_view pageAddress);

// Creates the data folder and the folders of the cache under it, one level
// at a time (an installer's job: the control itself creates only the last
// level). Ok when the cache folder exists afterwards; else the system's
// reason for the first level it could not make.
platform::Status InstallDataFolders(platform::FileSystem& files, const std::string& dataFolder);

// The document of the last converted page, kept for the page commands.
class HeldDocument {
 public:
  explicit HeldDocument(std::shared_ptr<platform::Document> document)
      : document_(std::move(document)) {}
  // Empties the element whose id attribute is given; false when none matches.
  bool emptyElementById(std::string_view id) { return document_->emptyElementById(id); }
  platform::Document& document() { return *document_; }

 private:
  std::shared_ptr<platform::Document> document_;
};

class COVOnline;

// Installs the "showdesktop" handler: the desktop is asked to show itself;
// where it cannot, `report` is given one line saying why. The desktop is
// borrowed and must outlive the control's handlers.
void InstallShowDesktop(COVOnline& control, platform::Desktop& desktop,
                        std::function<void(const std::string& line)> report);

class COVOnline : public convert::ConverterHost {
 public:
  // Construction: computes dataFolder from the application-data folder
  // (unless the platform names one) and creates the last level of its cache
  // folder (a failure is ignored).
  explicit COVOnline(ControlPlatform platform);
  COVOnline(const COVOnline&) = delete;
  COVOnline& operator=(const COVOnline&) = delete;
  // Final release: held document, messenger, view references, strings.
  ~COVOnline() override;

  // --- window messages of the control ---
  // Wires both views, starts the overlay and start scenes, loads SRC and
  // connects the view events. Returns 0.
  int onInitDialog();
  // Lays out both views for a client area of width x height.
  void onSize(std::uint16_t width, std::uint16_t height);
  // First paint after initialisation or a conversion moves the focus to the
  // scene view and paints nothing; true when painting was skipped.
  bool onPaint();
  // Destroys the messenger, releases the page view and drops the events.
  void onDestroy();
  // Switches the split layout and applies it at once to the last client size.
  void setSplitScreen(bool split);

  // --- host operations ---
  // Posts "SetOVBrowserURL" to the display window, telling the scene view
  // whose content the scene is, and points the messenger at the page's
  // community room. E_FAIL when the scene was not handed over.
  HResult loadScene(const std::string& sceneAddress, const std::string& pageAddress,
                    platform::ContentSource source = platform::ContentSource::Web);
  // Looks for the scene view's "OrvessaBrowserDisplay" window; keeps the
  // previous displayWindow when none is found.
  void findDisplayWindow();
  // The user's address (the command line, the Go dialog, automation, the
  // scripting interface): S_OK; S_FALSE when there is no page view. Scene
  // files go straight to the scene view, pages to the page view.
  HResult loadURL(std::string_view newURL);

  // --- page view events ---
  void DocumentComplete(const platform::DocumentCompleteEvent& event);
  void BeforeNavigate2(const platform::BeforeNavigateEvent& event);
  void CommandStateChange(const platform::CommandStateChangeEvent& event);

  // --- page commands from the scene ---
  // back and forward: the page view moves through its history; the blank
  // page a scene shown directly left there shows that scene again (the
  // latest scene shown directly).
  void back();
  void forward();
  // The home page (homePage()) in the page view; a scene file, as the start
  // scene is, goes to the scene view as loadURL sends one.
  void home();
  // The HomePage setting; when it is not set, the start scene.
  std::string homePage() const;
  void stop();
  void refresh();
  void transmogrify(std::string_view argument);
  void gotourl(std::string_view argument);
  // "exit:mydocuments": starts dataFolder + "/HomeSpace/OVApplication", the
  // companion program, in dataFolder, not waited for; a failure is not
  // reported.
  void startCompanionApplication();

  // --- scene events ---
  // A scene's OnEvent: decoded and run through the command table once the
  // events are connected; a word in no row shows the unknown-command message.
  // What the row's rules refuse (SceneCommandRules, by whose content the
  // scene view says sent it) is a line to the notice instead; whatever the
  // command loads is content of its sender.
  void OnEvent(const std::string& command, const std::string& argument);

  // --- convert::ConverterHost ---
  int pageWidth() const override { return pageWidth_; }
  int pageHeight() const override { return pageHeight_; }
  void setTitle(platform::TextView text) override;

  const ControlPlatform& platform() const { return platform_; }
  // The cache folder: dataFolder + "/cache/VisitedSites/".
  std::string cacheFolder() const;

  // --- what the control keeps, as the other rooms' handlers read it ---
  // Whether the first paint since initialisation or the last conversion has
  // moved the focus to the scene view: 0 or 1.
  int focusGiven() const { return focusGiven_; }
  // The document of the last converted page; null when none is held.
  HeldDocument* heldDocument() const { return heldDocument_.get(); }
  // The scene view's "OrvessaBrowserDisplay" window, as findDisplayWindow()
  // last found it.
  platform::WindowHandle displayWindow() const { return displayWindow_; }
  platform::WindowHandle sceneWindow() const { return sceneWindow_; }
  platform::WindowHandle pageWindow() const { return pageWindow_; }
  // The scene view's by-name operations and the page view's operations go
  // through these; none until onInitDialog finds the view (the page view's
  // is dropped by onDestroy).
  platform::SceneView* sceneDispatch() const { return sceneDispatch_; }
  platform::PageView* pageBrowser() const { return pageBrowser_; }
  // Made by the first loadScene that hands a scene over; none before, and
  // after onDestroy.
  CMessengerDlg* messenger() const { return messenger_.get(); }
  // Whether the messenger's window was last shown by showMessenger.
  bool messengerVisible() const { return messengerVisible_; }
  // Set while the address is a scene file the scene view shows as it is;
  // page completions are not converted meanwhile.
  bool sceneDirect() const { return sceneDirect_; }
  // The current address (the SRC property).
  const std::string& SRC() const { return SRC_; }
  // The title of the last converted page.
  const std::string& title() const { return title_; }
  bool splitScreen() const { return splitScreen_; }
  // Whether the page view can go back or forward, as it last said.
  bool backEnabled() const { return backEnabled_; }
  bool forwardEnabled() const { return forwardEnabled_; }
  // The per-user data folder, without a trailing separator.
  const std::string& dataFolder() const { return dataFolder_; }

  // "chat": shows the messenger's window (normal) or hides it, and keeps
  // which; nothing without a messenger.
  void showMessenger(bool visible);

  // --- what whoever hosts the control installs ---
  using CommandHandler = std::function<void(const std::string& argument)>;
  // Handlers of the table's rows that live in other rooms (the drop store,
  // the saves, the helper windows, the page commands), by command word.
  std::unordered_map<std::string, CommandHandler>& commandHandlers() { return commandHandlers_; }
  // A row with no handler goes here, as the decoded word and argument.
  void setUnhandledCommand(std::function<void(const std::string& command, const std::string& argument)> handler) {
    unhandledCommand_ = std::move(handler);
  }
  // Runs the handler installed for a row's command word, else the unhandled
  // command's.
  void handOn(const std::string& command, const std::string& argument);
  // Shows a message box (empty caption, an OK button) and returns when it is
  // closed; none: the message is not shown.
  void setShowMessage(std::function<void(const std::string& text)> show) { showMessage_ = std::move(show); }
  // Told of what a conversion left out and of refused scene commands, a
  // line for the user.
  void setOnNotice(std::function<void(const std::string& line)> notice) { onNotice_ = std::move(notice); }
  // Told as each step of a page's conversion begins (the page's address,
  // the step, the nodes walked so far).
  using StepListener = std::function<void(const std::string& url, convert::ConversionStep step, std::size_t nodes)>;
  void setOnStep(StepListener listener) { onStep_ = std::move(listener); }
  // Asked, as a page is about to be converted, for a suffix to its cache
  // names, given the page's address and the scene file that address names;
  // the suffix goes before the extension of the scene file and of its
  // picture (which the scene names). None, or an empty suffix: the cache
  // names as they are.
  void setCacheNameSuffix(std::function<std::string(const std::string& url, const std::string& scenePath)> suffix) {
    cacheNameSuffix_ = std::move(suffix);
  }

  // --- the load cycle, for whoever loads pages on the control
  // (host/page_load) ---
  using Clock = std::chrono::steady_clock;
  // The time now, by the platform's clock.
  Clock::time_point now() const { return platform_.now ? platform_.now() : Clock::now(); }
  // What the last conversion left behind, and the scene file it wrote.
  const std::optional<convert::ConversionReport>& lastConversion() const { return lastConversion_; }
  // The model written beside the last scene; empty when none was.
  const std::string& lastModelPath() const { return lastModelPath_; }
  const std::string& lastScenePath() const { return lastScenePath_; }
  // How many pages this control has converted.
  std::uint64_t conversionCount() const { return conversions_; }
  // A page whose injected text is being fetched waits for it on the worker;
  // whoever runs the loop asks conversionDue() whenever it wakes, wakes by
  // conversionDueBy() at the latest, and then calls finishDueConversion()
  // on the host's thread: the page is converted with the text, or without
  // it once the wait is over.
  bool conversionDue() const;
  // When the page waiting for its text is converted without it; none when no
  // page waits.
  std::optional<Clock::time_point> conversionDueBy() const;
  void finishDueConversion();
  // The latest time the current page's conversion may end (the page's own
  // time-out); the text is waited for half the time left at most, and never
  // longer than NetworkTimeout. None: NetworkTimeout alone.
  void setPageDeadline(std::optional<Clock::time_point> deadline) { pageDeadline_ = deadline; }

 private:
  void connectEvents();
  void disconnectEvents();
  void layout();
  void convertPage(std::shared_ptr<platform::Document> document, const std::string& url,
                   const convert::InjectedText* injected);
  // The page's model beside its scene, when the platform writes models.
  void writeModel(const platform::Document& document, const convert::PageConverter& converter,
                  const std::string& url, const std::string& scenePath);
  void startInject(std::shared_ptr<platform::Document> document, const std::string& url, const std::string& address);
  // Loads an address that content of `requester` asked for.
  HResult loadFrom(std::string_view newURL, platform::ContentSource requester);
  // Why the row may not run for content of `sender`; empty when it may.
  std::string refusal(const SceneCommand& row, const SceneEvent& event, platform::ContentSource sender);
  // Forgets the page waiting for its text; its fetch is asked to stop.
  void abandonInject();

  ControlPlatform platform_;
  std::unordered_map<std::string, CommandHandler> commandHandlers_;
  std::function<void(const std::string& command, const std::string& argument)> unhandledCommand_;
  std::function<void(const std::string& text)> showMessage_;
  std::function<void(const std::string& line)> onNotice_;
  StepListener onStep_;
  std::function<std::string(const std::string& url, const std::string& scenePath)> cacheNameSuffix_;
  std::optional<Clock::time_point> pageDeadline_;
  int focusGiven_ = 0;
  std::unique_ptr<HeldDocument> heldDocument_;
  platform::WindowHandle displayWindow_ = platform::kNoWindow;
  platform::WindowHandle sceneWindow_ = platform::kNoWindow;
  platform::WindowHandle pageWindow_ = platform::kNoWindow;
  platform::SceneView* sceneDispatch_ = nullptr;
  platform::PageView* pageBrowser_ = nullptr;
  std::unique_ptr<CMessengerDlg> messenger_;
  bool messengerVisible_ = false;
  bool sceneDirect_ = false;
  std::string SRC_;
  std::string title_;
  bool splitScreen_ = false;
  bool backEnabled_ = false;
  bool forwardEnabled_ = false;
  std::string dataFolder_;  // without a trailing separator
  int pageWidth_ = 1024;
  int pageHeight_ = 768;
  std::uint16_t clientWidth_ = 0;
  std::uint16_t clientHeight_ = 0;
  bool eventsConnected_ = false;
  std::optional<convert::ConversionReport> lastConversion_;
  std::string lastModelPath_;
  std::string lastScenePath_;
  std::uint64_t conversions_ = 0;
  struct PendingInject;
  std::shared_ptr<PendingInject> pendingInject_;
  // Whose content the command being run came from; outside a command, the
  // user's.
  platform::ContentSource commandSource_ = platform::ContentSource::User;
  // Whose content asked for the page the page view loads, and whether its
  // injected text comes from the web.
  platform::ContentSource pageSource_ = platform::ContentSource::User;
  bool injectFromWeb_ = false;
  // The latest scene shown directly, whose blank page the page view's
  // history keeps, with whose content it is; and whether the page view is
  // moving through its history (back, forward) to a page not yet complete.
  std::optional<std::pair<std::string, platform::ContentSource>> blankStandsFor_;
  bool historyMove_ = false;
  ProgramStartLimit programStarts_;
};

}  // namespace orvessa::host
