// The helper windows on a real X display (Xvfb), driven over their DevTools
// pipes: the "Go" dialog's typed addresses, buttons, keys, close box and
// completion; the messenger's show states through "chat", Escape and the
// close box, on a real community room; the message box.

#include "adapters/chromium/windows/chromium_helper_windows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FreeImage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/serve_command.h"
#include "fakes/fake_scene_view.h"
#include "host/go_dialog.h"
#include "host/messenger.h"
#include "host/ov_online.h"
#include "adapters/chromium/browser/browsers_event_loop.h"
#include "adapters/curl/curl_web_client.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/posix/posix_file_system.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

extern char** environ;

namespace orvessa {
namespace {

namespace fs = std::filesystem;
using testing::VirtualDisplay;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using platform::chromium::ChromiumBrowser;
using ::testing::HasSubstr;

// Tries each colon-separated folder of PATH. For "/bin:/usr/bin" the pieces start at 0 and 5; the
// next start, 14, passes the length of 13 and ends the loop.
bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (::access((folders.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a command with the display; its standard output.
std::string RunOnDisplay(const std::string& display, std::vector<std::string> args) {
  // The child's standard output goes into this pipe, and its error output is discarded. A command
  // that cannot be started gives an empty string, the same as one that prints nothing.
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child gets just these three variables, not the test's own environment. The fixed locale
  // keeps the tools' output in UTF-8 whatever the machine is set to.
  std::vector<std::string> environment = {"DISPLAY=" + display, "PATH=" + std::string(std::getenv("PATH")),
                                          "LC_ALL=C.UTF-8"};
  // These arrays point into the strings of environment and args, so neither vector may change
  // before the spawn. Both arrays must end with a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  // The parent's write end has to be closed before reading: read reports the end of the output
  // only when no writer is left, and with this end open the loop below would wait forever.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  // Waiting collects the finished child so that it does not stay a zombie. Its exit status is not
  // looked at.
  if (spawned) ::waitpid(pid, nullptr, 0);
  return text;
}

// The X window whose name is exactly `name` ("0x..."), empty when none.
std::string WindowNamed(const std::string& display, const std::string& name) {
  // xwininfo prints each window as its id followed by the name in quotes. Searching with the
  // quotes makes the match exact: "Orvessa" does not match "Go - Orvessa". From the name the
  // search goes back to the nearest "0x" and takes the id up to the next space.
  const std::string tree = RunOnDisplay(display, {"xwininfo", "-root", "-tree"});
  const std::size_t at = tree.find("\"" + name + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = tree.rfind("0x", at);
  return tree.substr(start, tree.find(' ', start) - start);
}

// Sends one DevTools command to a page's session and returns its result. An empty session
// addresses the browser itself, which the close box case needs.
json Call(ChromiumBrowser& browser, const std::string& session, const std::string& method, json params = json::object()) {
  return browser.connection().call(method, std::move(params), session);
}

void Key(ChromiumBrowser& browser, const std::string& session, const std::string& key, int code) {
  // One string serves as both key and code, which works for Enter, Tab, Escape and Backspace
  // because DevTools names them alike in both. A letter would need two names, such as "a" and
  // "KeyA".
  json down = {{"type", "keyDown"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}};
  // Without this text the page sees the key go down but gets no character from it, and default
  // actions such as submitting a form depend on that.
  if (key == "Enter") down["text"] = "\r";
  Call(browser, session, "Input.dispatchKeyEvent", down);
  Call(browser, session, "Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}});
}

// Returns the expression's value as JSON. An expression without a value, such as a click() call,
// gives null.
json Evaluate(ChromiumBrowser& browser, const std::string& session, const std::string& expression) {
  return Call(browser, session, "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
      .at("result")
      .value("value", json());
}

// With ORVESSA_WINDOW_PICTURES=FOLDER, the window as the display shows it
// (an xwd dump of a 32-bit TrueColor screen) goes there as NAME.png: the
// pictures in docs/ are made so.
void Picture(const std::string& display, const std::string& window, const std::string& name) {
  const char* folder = std::getenv("ORVESSA_WINDOW_PICTURES");
  if (!folder || !*folder || window.empty()) return;
  std::this_thread::sleep_for(500ms);  // what the page was just given is drawn
  const std::string bytes = RunOnDisplay(display, {"xwd", "-silent", "-id", window});
  // The fixed part of an xwd header is 25 words of four bytes, so 100 bytes must be there before
  // any field is read.
  if (bytes.size() < 100) return;
  // Header words are stored most significant byte first, whatever the machine, so they are put
  // together by hand. Field 4, the width, is made of bytes 16 to 19.
  const auto field = [&](int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  };
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), colourEntries = field(19);
  // The pixels follow the header, whose size includes the window's name, and a colour table of 12
  // bytes an entry. A header of 107 bytes and 256 colours put them at 107 + 3072 = 3179.
  const std::size_t start = headerSize + std::size_t(colourEntries) * 12;
  // Checked before the loops, which trust these sizes when they index into the dump.
  if (bitsPerPixel != 32 || bytes.size() < start + std::size_t(bytesPerLine) * height) return;
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 24);
  for (std::uint32_t y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows are bytesPerLine apart, which may be more than width * 4 when they are padded.
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytesPerLine + x * 4;
      // 0x00RRGGBB, least significant byte first or last.
      const unsigned char red = byteOrder == 0 ? p[2] : p[1], green = byteOrder == 0 ? p[1] : p[2],
                          blue = byteOrder == 0 ? p[0] : p[3];
      line[x * 3 + FI_RGBA_RED] = red;
      line[x * 3 + FI_RGBA_GREEN] = green;
      line[x * 3 + FI_RGBA_BLUE] = blue;
    }
  }
  FreeImage_Save(FIF_PNG, bitmap, (std::string(folder) + "/" + name + ".png").c_str(), 0);
  FreeImage_Unload(bitmap);
}

class HelperWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this function only, so a derived fixture has to ask IsSkipped() before
    // it goes on.
    if (!OnPath("Xvfb") || !OnPath("xwininfo")) GTEST_SKIP() << "Xvfb and x11-utils are not installed (./setup.sh)";
    ASSERT_TRUE(display_.start()) << "Xvfb did not start";
    // The windows' browsers inherit it; each test runs in a process of its own.
    ::setenv("DISPLAY", display_.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    folder_ = testing::NewTempFolder("orvessa-helper-windows");
    ASSERT_FALSE(folder_.empty());
  }
  // Runs after a skipped or failed set-up too, when there may be no folder yet. The error code
  // keeps a failed removal from throwing.
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  // The common starting point: each test takes a copy and changes the fields it needs. The report
  // callback holds this fixture, and its lines collect in reports_ for the tests to check.
  platform::chromium::HelperWindowsOptions options() {
    return {.launch = {},
            .pagesFolder = ORVESSA_SOURCE_DIR "/share/windows",
            .onDisplay = true,
            .goAnswer = {},
            .report = [this](const std::string& line) { reports_.push_back(line); },
            .hiddenBrowser = nullptr,
            .loop = nullptr,
            .onWindowReady = {}};
  }

  VirtualDisplay display_;
  fs::path folder_;
  std::vector<std::string> reports_;
};

TEST_F(HelperWindowsTest, GoDialogGivesWhatTheUserConfirmed) {
  enum class End { Ok, OkByEnter, Cancel, Escape, CloseBox };
  // Each row opens the dialog once with the start text, edits it, and ends it one way. A typed "-"
  // means the start text is left alone, and an empty one that it is deleted. The result is empty
  // when the user backed out, whatever was typed before.
  const struct {
    const char* name;
    std::string start, typed;  // typed replaces the selected start text
    End end;
    std::optional<std::string> result;
  } cases[] = {
      {"a bare name", "", "page.htm", End::Ok, "http://page.htm"},
      {"Enter is OK", "", "page.htm", End::OkByEnter, "http://page.htm"},
      {"a share", "", "\\\\server\\share\\a.htm", End::Ok, "file:///\\\\server\\share\\a.htm"},
      {"another scheme", "", "ftp://x", End::Ok, "ftp://x"},
      {"an empty edit", "http://start.example/", "", End::Ok, "http://"},
      {"the start text kept", "http://start.example/", "-", End::Ok, "http://start.example/"},
      {"Cancel after editing", "", "edited.htm", End::Cancel, std::nullopt},
      {"Escape", "http://start.example/", "x", End::Escape, std::nullopt},
      {"the close box", "", "x", End::CloseBox, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::chromium::HelperWindowsOptions o = options();
    std::string shownText, caption;
    // Runs while ShowGoDialog is still waiting, so the callback itself has to end the dialog. It
    // writes to the locals above by reference, and they are compared after the dialog has
    // returned.
    o.onWindowReady = [&](ChromiumBrowser& browser, const std::string& session, const std::string& kind) {
      ASSERT_EQ(kind, "go");
      shownText = Evaluate(browser, session, "document.getElementById('address').value");
      // Looked up now, since the window is gone once the dialog has returned.
      caption = WindowNamed(display_.name(), "Go - Orvessa");
      // The start text is selected when the dialog opens, so one Backspace clears all of it and
      // inserted text replaces it.
      if (c.typed.empty()) Key(browser, session, "Backspace", 8);
      else if (c.typed != "-") Call(browser, session, "Input.insertText", {{"text", c.typed}});
      switch (c.end) {
        case End::Ok: Evaluate(browser, session, "document.getElementById('ok').click()"); break;
        case End::OkByEnter: Key(browser, session, "Enter", 13); break;
        case End::Cancel: Evaluate(browser, session, "document.getElementById('cancel').click()"); break;
        case End::Escape: Key(browser, session, "Escape", 27); break;
        // Closing the target stands for the close box. It is a command to the browser, hence the
        // empty session, and the page to close is the first in the browser's list.
        case End::CloseBox: Call(browser, "", "Target.closeTarget", {{"targetId", browser.connection().call("Target.getTargets").at("targetInfos").at(0).at("targetId")}}); break;
      }
    };
    platform::chromium::ChromiumHelperWindows windows(o);
    const std::optional<std::string> result = host::ShowGoDialog(windows, nullptr, c.start);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shownText, c.start.empty() ? "http://" : c.start);
    EXPECT_FALSE(caption.empty()) << "no window captioned \"Go - Orvessa\"";
  }
}

TEST_F(HelperWindowsTest, GoDialogShowsNoWarningBarForTheFlagsItRunsWith) {
  // An offline run's resolver rules (and, as root, --no-sandbox) are flags
  // the browser warns of in a bar over the top of its window's page.
  platform::chromium::HelperWindowsOptions o = options();
  o.launch.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
  json sizes;
  o.onWindowReady = [&](ChromiumBrowser& browser, const std::string& session, const std::string&) {
    // A bar takes its height from the page, so the page is shorter than its window.
    sizes = Call(browser, session, "Runtime.evaluate",
                 {{"expression", "new Promise((done) => requestAnimationFrame(() => done([outerHeight, innerHeight])))"},
                  {"awaitPromise", true},
                  {"returnByValue", true}})
                .at("result")
                .value("value", json());
    Picture(display_.name(), WindowNamed(display_.name(), "Go - Orvessa"), "go-dialog-flags");
    // Ends the dialog, which would otherwise keep waiting; this is why its result below is empty.
    Evaluate(browser, session, "document.getElementById('cancel').click()");
  };
  platform::chromium::ChromiumHelperWindows windows(o);
  EXPECT_EQ(host::ShowGoDialog(windows, nullptr, ""), std::nullopt);
  ASSERT_TRUE(sizes.is_array()) << sizes.dump();
  // Equal heights mean that nothing of the window is taken from the page, neither by a bar nor by
  // a frame.
  EXPECT_EQ(sizes[0].get<int>(), sizes[1].get<int>()) << "the page is shorter than its window: " << sizes.dump();
}

TEST_F(HelperWindowsTest, GoDialogIsCentredAndCompletesAVisitedAddressWithTab) {
  platform::posix::PosixFileSystem files;
  // The history works on the test's own folder, so it starts out empty.
  host::AddressHistory history(files, folder_.string());
  history.addVisited("http://localhost:8000/visited.html");
  history.addVisited("http://other.example/");
  platform::chromium::HelperWindowsOptions o = options();
  std::string offered;
  json bounds;
  o.onWindowReady = [&](ChromiumBrowser& browser, const std::string& session, const std::string&) {
    // Three letters are enough: "loc" begins the first address once its scheme is left off, and
    // does not begin the other.
    Call(browser, session, "Input.insertText", {{"text", "loc"}});
    // Gives the whole edit text, then a bar, then the selected part. After "loc" the edit holds
    // "localhost:8000/visited.html" with everything behind the typed letters selected, so further
    // typing would replace the offer.
    offered = Evaluate(browser, session, "(() => { const e = document.getElementById('address');"
                                         " return e.value + '|' + e.value.slice(e.selectionStart, e.selectionEnd); })()");
    bounds = Evaluate(browser, session, "[screenX, screenY, outerWidth, outerHeight]");
    Picture(display_.name(), WindowNamed(display_.name(), "Go - Orvessa"), "go-dialog");
    Key(browser, session, "Tab", 9);
    Key(browser, session, "Enter", 13);
  };
  platform::chromium::ChromiumHelperWindows windows(o);
  EXPECT_EQ(host::ShowGoDialog(windows, &history, ""), "http://localhost:8000/visited.html");
  EXPECT_EQ(offered, "localhost:8000/visited.html|alhost:8000/visited.html");
  ASSERT_TRUE(bounds.is_array());
  // The middle of the window should be the middle of a 1280 x 1024 screen, within 4 pixels: a
  // window 400 wide belongs at 640 - 200 = 440.
  EXPECT_NEAR(bounds[0].get<int>() + bounds[2].get<int>() / 2, 1280 / 2, 4) << bounds.dump();
  EXPECT_NEAR(bounds[1].get<int>() + bounds[3].get<int>() / 2, 1024 / 2, 4) << bounds.dump();
  // What was confirmed is offered first next time.
  EXPECT_EQ(history.completions().front(), "http://localhost:8000/visited.html");
}

TEST_F(HelperWindowsTest, WithoutADisplayTheGoDialogIsAnsweredFromTheOptionAndSaysSo) {
  for (const std::optional<std::string>& answer : {std::optional<std::string>("page.htm"), std::optional<std::string>()}) {
    platform::chromium::HelperWindowsOptions o = options();
    o.onDisplay = false;
    o.goAnswer = answer;
    // Both rounds share the list, and exactly one report is expected from each.
    reports_.clear();
    platform::chromium::ChromiumHelperWindows windows(o);
    EXPECT_EQ(host::ShowGoDialog(windows, nullptr, ""), answer ? std::optional<std::string>("http://page.htm") : std::nullopt);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_THAT(reports_[0], HasSubstr(answer ? "answered from --go-answer: page.htm" : "cancelled"));
  }
}

// A box given no caption (as the NYI box is) is named after the program, so
// that task lists and window switchers do not show it nameless.
TEST_F(HelperWindowsTest, MessageBoxShowsTheTextUnderTheProgramsNameUntilOk) {
  platform::chromium::HelperWindowsOptions o = options();
  std::string shown, window;
  o.onWindowReady = [&](ChromiumBrowser& browser, const std::string& session, const std::string& kind) {
    EXPECT_EQ(kind, "message");
    // textContent gives back the literal text only if the page shows the tags as characters. Taken
    // as markup, they would vanish and leave "Event 'xy' NYI".
    shown = Evaluate(browser, session, "document.getElementById('text').textContent + '|' + document.title");
    // The caption follows the title a moment later.
    for (const auto deadline = Clock::now() + 10s; window.empty() && Clock::now() < deadline;
         std::this_thread::sleep_for(50ms))
      window = WindowNamed(display_.name(), "Orvessa");
    Picture(display_.name(), window, "message-box");
    Key(browser, session, "Enter", 13);
  };
  platform::chromium::ChromiumHelperWindows windows(o);
  // Returns once the box is closed by the Enter above, so both strings are filled in by the time
  // they are checked.
  windows.messageBox("Event 'x<b>y</b>' NYI", "");
  EXPECT_EQ(shown, "Event 'x<b>y</b>' NYI|Orvessa");
  EXPECT_FALSE(window.empty()) << "no window captioned \"Orvessa\"";
}

// The control with no views, its messenger on a room of a real built-in server.
class MessengerTest : public HelperWindowsTest {
 protected:
  // Builds the parts in the order they depend on each other: server, settings, helper windows, the
  // headless window tree, then the control that uses them all.
  void SetUp() override {
    HelperWindowsTest::SetUp();
    if (IsSkipped()) return;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the real address
    // is asked from the services afterwards. Both databases live in the test's folder and go with
    // it.
    platform::Result<std::unique_ptr<app::BuiltInServices>> started = app::StartBuiltInServices(
        {.port = 0,
         .nodeSetFolder = ORVESSA_SOURCE_DIR "/share/nodeset",
         .spaceDatabase = (folder_ / "space.sqlite").string(),  // its users are the room's names
         .roomDatabase = (folder_ / "rooms.sqlite").string()});
    ASSERT_TRUE(started) << started.reason();
    services_ = std::move(*started);
    settings_.communityHost = services_->communityHost();
    platform::chromium::HelperWindowsOptions o = options();
    // The windows share the control's loop, so one runUntil call in a test serves both the
    // browser's pipe and the control's own work.
    o.loop = &loop_;
    // Called for each new browser window. The tests reach the page through this pointer and
    // session; neither owns the browser.
    o.onWindowReady = [this](ChromiumBrowser& browser, const std::string& session, const std::string&) {
      browser_ = &browser;
      session_ = session;
    };
    windows_ = std::make_unique<platform::chromium::ChromiumHelperWindows>(o);
    // The tree the control expects: its own window, the scene's host below it, and the display
    // window below that. It has to be complete before onPaint, which looks for the scene window.
    const platform::WindowHandle controlWindow = windowSystem_.createWindow(platform::kNoWindow, "");
    scene_.setHostWindow(windowSystem_.createWindow(controlWindow, "Browser - Orvessa"));
    windowSystem_.createWindow(scene_.hostWindow(), "OrvessaBrowserDisplay");
    control_ = std::make_unique<host::COVOnline>(host::ControlPlatform{
        .windows = windowSystem_, .files = files_, .web = web_, .pictures = pictures_, .settings = settings_,
        .loop = loop_, .sceneView = &scene_, .helperWindows = windows_.get()});
    control_->onPaint();  // the control finds its scene window
    // Registers the "chat" command that the tests call through chat().
    host::InstallMessengerCommands(*control_);
  }
  void TearDown() override {
    // No test of this fixture expects a report, so any line collected by now fails the test.
    for (const std::string& line : reports_) ADD_FAILURE() << "reported: " << line;
    // The control goes first because it holds a plain pointer to the helper windows. The server
    // goes after the windows whose pages use it, and the folder with its databases comes last, in
    // the base class.
    control_.reset();
    windows_.reset();
    services_.reset();
    HelperWindowsTest::TearDown();
  }
  // The window's state as its browser has it: "hidden" when off the screen
  // (and iconified there, where a window manager can).
  std::string windowState() {
    if (!browser_ || !browser_->alive()) return "closed";
    const json window = browser_->connection().call("Browser.getWindowForTarget", json::object(), session_);
    const json bounds = window.at("bounds");
    const std::string state = bounds.value("windowState", std::string());
    // A window moved far to the left counts as hidden even though the browser calls it normal: at
    // left = -2000 it is "hidden", at 440 it keeps its own state.
    if ((state == "normal" || state == "minimized") && bounds.value("left", 0) < -1000) return "hidden";
    return state;
  }
  std::string pageAddress() { return Evaluate(*browser_, session_, "location.href").get<std::string>(); }
  void chat(const std::string& argument) { control_->commandHandlers().at("chat")(argument); }

  std::unique_ptr<app::BuiltInServices> services_;
  platform::Settings settings_;
  // Declared before the window system, which takes the loop in its initialiser; members are
  // constructed in the order of declaration.
  platform::chromium::BrowsersEventLoop loop_{{}};
  platform::headless::HeadlessWindowSystem windowSystem_{loop_};
  platform::posix::PosixFileSystem files_;
  platform::curl::CurlWebClient web_{{}};
  platform::freeimage::FreeImagePictureStore pictures_;
  std::unique_ptr<platform::chromium::ChromiumHelperWindows> windows_;
  fakes::FakeSceneView scene_;
  std::unique_ptr<host::COVOnline> control_;
  ChromiumBrowser* browser_ = nullptr;
  std::string session_;
};

TEST_F(MessengerTest, ChatShowsTogglesAndHidesTheRoomWindow) {
  // Loading a scene is what creates the messenger, with its window hidden at first.
  ASSERT_EQ(control_->loadScene("scene.wrl", "http://a.example/page.html"), host::S_OK);
  ASSERT_TRUE(control_->messenger() && control_->messenger()->hasWindow());
  const std::string room = services_->communityHost() + "/login.php?NAM=" + host::RoomName("http://a.example/page.html");
  // The browser is tested first, because pageAddress() goes through the pointer that is null until
  // the window is ready.
  ASSERT_TRUE(loop_.runUntil([&] { return browser_ && pageAddress() == room; }, 30s));
  EXPECT_EQ(windowState(), "hidden");
  // The page's title is the caption with its trailing blank; the browser
  // trims blanks off the window's name.
  EXPECT_EQ(Evaluate(*browser_, session_, "document.querySelector('title').text"), "Messenger - Orvessa ");
  // Polled rather than checked once, since the name on the display can lag behind the page's
  // title.
  EXPECT_TRUE(loop_.runUntil([&] { return !WindowNamed(display_.name(), "Messenger - Orvessa").empty(); }, 10s))
      << "no window captioned \"Messenger - Orvessa\": " << RunOnDisplay(display_.name(), {"xwininfo", "-root", "-tree"});

  // Each step starts from the state the last one left, so the order matters. True and false work
  // in any of the spellings used, an empty argument toggles, and "maybe" leaves the shown window
  // shown.
  const struct {
    const char* argument;
    int showState;
    const char* window;
  } steps[] = {{"TRUE", host::kShowNormal, "normal"}, {"", host::kShowHidden, "hidden"},
               {"", host::kShowNormal, "normal"},     {"maybe", host::kShowNormal, "normal"},
               {"false", host::kShowHidden, "hidden"}, {"True", host::kShowNormal, "normal"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string("chat \"") + step.argument + "\"");
    chat(step.argument);
    EXPECT_EQ(control_->messenger()->showState(), step.showState);
    EXPECT_EQ(windowState(), step.window);
  }
  // A new page moves the same window to its room.
  ASSERT_EQ(control_->loadScene("other.wrl", "http://b.example/"), host::S_OK);
  const std::string next = services_->communityHost() + "/login.php?NAM=" + host::RoomName("http://b.example/");
  // The page is read through the session saved for the first room, so reaching the new address
  // shows that the window was kept.
  EXPECT_TRUE(loop_.runUntil([&] { return pageAddress() == next; }, 30s)) << pageAddress();
}

// How much of the window named `name` the screen shows, in pixels: none
// when it is not mapped (hidden, iconified) or lies wholly off the screen.
long VisibleArea(const std::string& display, const std::string& name) {
  const std::string window = WindowNamed(display, name);
  if (window.empty()) return 0;
  const std::string info = RunOnDisplay(display, {"xwininfo", "-id", window});
  // Reads the number behind a label: stol skips the blanks and stops at the first character that
  // is not part of the number. A label that is not found counts as 0.
  const auto number = [&](const std::string& label) {
    const std::size_t at = info.find(label);
    return at == std::string::npos ? 0L : std::stol(info.substr(at + label.size()));
  };
  // A window that is not mapped still has a size and a place, so its state decides before the
  // geometry does.
  if (info.find("Map State: IsViewable") == std::string::npos) return 0;
  const std::string root = RunOnDisplay(display, {"xwininfo", "-root"});
  const auto rootNumber = [&](const std::string& label) {
    const std::size_t at = root.find(label);
    return at == std::string::npos ? 0L : std::stol(root.substr(at + label.size()));
  };
  const long x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
  const long width = number("Width:"), height = number("Height:");
  const long screenWidth = rootNumber("Width:"), screenHeight = rootNumber("Height:");
  // Clips the window to the screen. On a screen 1280 wide, x = -50 with a width of 400 leaves 350
  // visible. At x = -2000 the difference is -1600 and becomes 0; without that floor, two negative
  // sides would multiply to a positive area.
  const long visibleWidth = std::max(0L, std::min(x + width, screenWidth) - std::max(x, 0L));
  const long visibleHeight = std::max(0L, std::min(y + height, screenHeight) - std::max(y, 0L));
  return visibleWidth * visibleHeight;
}

// Hidden is hidden, with a window manager too: no corner of the room's
// window (its Send button) is left on the screen.
TEST_F(MessengerTest, AHiddenMessengerLeavesNothingOnTheScreen) {
  // Started before the messenger's window exists, so that the window manager handles it from its
  // first appearance. The empty bus address and the missing configuration folder keep the user's
  // desktop settings out of the test.
  orvessa::testing::OwnFolderChildProcess openbox("orvessa-openbox", {"openbox", "--sm-disable"},
                                {"DISPLAY=" + display_.name(), "XDG_CONFIG_HOME=/nonexistent", "DBUS_SESSION_BUS_ADDRESS="});
  ASSERT_EQ(control_->loadScene("scene.wrl", "http://a.example/"), host::S_OK);
  const std::string room = services_->communityHost() + "/login.php?NAM=" + host::RoomName("http://a.example/");
  ASSERT_TRUE(loop_.runUntil([&] { return browser_ && pageAddress() == room; }, 30s));
  // Asks the display and not the browser, so it measures what the window manager really did with
  // the window.
  const auto shownArea = [&] { return VisibleArea(display_.name(), "Messenger - Orvessa"); };
  // Given a moment to settle: the window manager places it after Chromium.
  loop_.runUntil([] { return false; }, 1s);
  EXPECT_EQ(shownArea(), 0) << RunOnDisplay(display_.name(), {"xwininfo", "-name", "Messenger - Orvessa"});
  chat("true");
  // The bound asks for a real window and not a sliver: 400 x 300 is 120000 pixels.
  EXPECT_TRUE(loop_.runUntil([&] { return shownArea() > 100000; }, 30s)) << "not shown: " << shownArea();
  // Hiding takes effect on the display a little later, so the area is polled until it is 0.
  chat("false");
  EXPECT_TRUE(loop_.runUntil([&] { return shownArea() == 0; }, 10s))
      << RunOnDisplay(display_.name(), {"xwininfo", "-name", "Messenger - Orvessa"});
}

TEST_F(MessengerTest, EscapeMinimisesTheCloseBoxHidesAndChatShowsTheSameRoomAgain) {
  ASSERT_EQ(control_->loadScene("scene.wrl", "http://a.example/"), host::S_OK);
  const std::string room = services_->communityHost() + "/login.php?NAM=" + host::RoomName("http://a.example/");
  ASSERT_TRUE(loop_.runUntil([&] { return browser_ && pageAddress() == room; }, 30s));
  chat("true");
  // The form is filled in by script next, so its elements must have been parsed and the page's
  // loading finished.
  ASSERT_TRUE(loop_.runUntil([&] { return Evaluate(*browser_, session_, "document.readyState") == "complete"; }, 30s));
  Evaluate(*browser_, session_,
           "document.getElementById('name').value = 'Ann'; document.getElementById('text').value = 'Nice page!';"
           "document.querySelector('#send button').click()");
  ASSERT_TRUE(loop_.runUntil([&] { return Evaluate(*browser_, session_, "document.querySelectorAll('#log li.message').length") == 1; }, 30s));
  Picture(display_.name(), WindowNamed(display_.name(), "Messenger - Orvessa"), "messenger");
  // The key as the display sends it: the window's own events.
  RunOnDisplay(display_.name(), {"xdotool", "key", "--window", WindowNamed(display_.name(), "Messenger - Orvessa"), "Escape"});
  // The key travels from the display through the browser to the control, so the loop has to run
  // before the new state is seen.
  EXPECT_TRUE(loop_.runUntil([&] { return control_->messenger()->showState() == host::kShowMinimised; }, 30s));
  // Minimising is the window manager's: without one (bare Xvfb) the window
  // stays as it was, on the screen and open.
  EXPECT_THAT(windowState(), ::testing::AnyOf("minimized", "normal"));

  // The room's name field remembers the user in the page's cookie.
  chat("true");
  Evaluate(*browser_, session_, "document.cookie = 'orvessa_name=Ann; path=/'");
  const std::shared_ptr<platform::Document> document = control_->messenger()->document();
  ASSERT_TRUE(document);
  // Checked before it is dereferenced below, since a document may give no cookie.
  ASSERT_TRUE(document->cookie());
  EXPECT_THAT(std::string(*document->cookie()), HasSubstr("orvessa_name=Ann"));
  EXPECT_EQ(document->url(), room);

  // The close box, as the window manager sends it.
  const std::string window = WindowNamed(display_.name(), "Messenger - Orvessa");
  ASSERT_FALSE(window.empty());
  // Kept to tell the browser that is about to close from the one started later.
  const pid_t closed = browser_->pid();
  RunOnDisplay(display_.name(), {"xdotool", "key", "--window", window, "ctrl+w"});
  // Closing the window leaves the messenger in place in its hidden state, so a later "chat" can
  // bring it back.
  EXPECT_TRUE(loop_.runUntil([&] { return control_->messenger()->showState() == host::kShowHidden; }, 30s));
  EXPECT_TRUE(WindowNamed(display_.name(), "Messenger - Orvessa").empty()) << "the window is still shown";

  // Cleared so that a pointer found after the next command must come from a new window's ready
  // callback, not from the closed browser.
  browser_ = nullptr;
  chat("true");
  // No loop run is needed in between: the new browser is ready by the time the command returns.
  ASSERT_TRUE(browser_ && browser_->pid() != closed);
  // No scene was loaded again, so the messenger itself must have remembered which room to open.
  EXPECT_TRUE(loop_.runUntil([&] { return pageAddress() == room; }, 30s));
  EXPECT_EQ(windowState(), "normal");
  EXPECT_EQ(control_->messenger()->showState(), host::kShowNormal);
}

}  // namespace
}  // namespace orvessa
