// `ovonline view` run as the user runs it: headless screenshots of pages and
// scene files, failing scenes reported on standard error and on the view,
// scene commands named, and a real window on an X display (Xvfb) that shows
// the scene and ends cleanly when it is closed or the program is stopped.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "support/child_process.h"
#include "support/poll_until.h"
#include "support/rgb_picture.h"
#include "support/virtual_display.h"
#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"


namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Scene(const std::string& name) { return std::string(ORVESSA_FIXTURES) + "/scenes/" + name; }

using support::Rgb;
bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }

// Pixels of a picture, top row first.
struct Picture : support::RgbPicture {
  // Distinct colours in the rectangle (each channel's top 5 bits).
  std::size_t colours(int x0, int y0, int x1, int y1) const {
    std::set<int> seen;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb c = at(x, y);
        seen.insert((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
      }
    return seen.size();
  }
  std::size_t colours() const { return colours(0, 0, width, height); }
  bool anyInRows(int y0, int y1, bool (*test)(Rgb)) const {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width; ++x)
        if (test(at(x, y))) return true;
    return false;
  }
};

std::optional<Picture> ReadPng(const std::string& path) {
  std::optional<support::RgbPicture> read = support::ReadPicture(path);
  if (!read) return std::nullopt;
  return Picture{std::move(*read)};
}

// An X window dump (xwd) of a TrueColor display of 24 or 32 bits a pixel.
std::optional<Picture> ReadXwd(const std::string& bytes) {
  if (bytes.size() < 100) return std::nullopt;
  const auto field = [&](int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  };
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                      blueMask = field(16), colourEntries = field(19);
  if (bitsPerPixel != 32) return std::nullopt;
  const std::size_t start = headerSize + std::size_t(colourEntries) * 12;
  if (bytes.size() < start + std::size_t(bytesPerLine) * height) return std::nullopt;
  const auto channel = [](std::uint32_t value, std::uint32_t mask) {
    if (!mask) return 0;
    while (!(mask & 1)) {
      mask >>= 1;
      value >>= 1;
    }
    return int((value & mask) * 255 / mask);
  };
  Picture picture;
  picture.width = int(width);
  picture.height = int(height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytesPerLine + x * 4;
      const std::uint32_t value = byteOrder == 0 ? (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0])
                                                 : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      picture.pixels.push_back({channel(value, redMask), channel(value, greenMask), channel(value, blueMask)});
    }
  return picture;
}

// A program run as a child, its output in files of a folder of its own;
// `environment`: NAME=VALUE set, NAME= alone removed.
class Child : public OwnFolderChildProcess {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
      : OwnFolderChildProcess("orvessa-view-child", argv, environment) {}
};

// What a run of `ovonline view` gave.
struct ViewRun {
  int status = -1;
  std::string out, err;
};

// The processes whose command line names a browser profile of `owner`
// (the ovonline process that started them), once those it killed as it
// ended have had a moment to go (a kill takes effect a little later).
std::vector<pid_t> BrowsersOf(pid_t owner) {
  const std::string profile = "orvessa-chromium-" + std::to_string(owner) + "-";
  std::vector<pid_t> found;
  for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for(100ms)) {
    found.clear();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string command = ReadWholeFile(entry.path().string() + "/cmdline");
      if (command.find(profile) != std::string::npos) found.push_back(std::stoi(name));
    }
    if (found.empty() || Clock::now() >= deadline) return found;
  }
}
// Profile folders of `owner` left in the temporary folder.
std::vector<std::string> ProfilesOf(pid_t owner) {
  const std::string prefix = "orvessa-chromium-" + std::to_string(owner) + "-";
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  return found;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-view");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs `ovonline view ARGS` without a display, in its own data folder.
  ViewRun view(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child child(argv, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ViewRun run;
    run.status = child.wait();
    run.out = child.out();
    run.err = child.err();
    EXPECT_TRUE(BrowsersOf(child.pid()).empty()) << "a browser was left running";
    EXPECT_TRUE(ProfilesOf(child.pid()).empty()) << "a browser profile was left behind";
    return run;
  }
  std::string shot(const std::string& name = "view.png") const { return folder_ + "/" + name; }

  std::string folder_;
};

TEST_F(ViewTest, ScreenshotOfThePageShowsItsConvertedScene) {
  const ViewRun run = view({"--screenshot", shot(), ORVESSA_SOURCE_DIR "/examples/welcome.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("screenshot " + shot() + "\n"));
  EXPECT_THAT(run.out, HasSubstr("scene " + folder_ + "/data/cache/VisitedSites/"));
  EXPECT_THAT(run.err, HasSubstr("converting file://"));  // NotifyTransmogStart was posted
  const std::optional<Picture> picture = ReadPng(shot());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1024);
  EXPECT_EQ(picture->height, 768);
  EXPECT_GT(picture->colours(), 1u) << "the picture is all one colour";
}

TEST_F(ViewTest, SceneFileAddressesGoStraightToTheSceneView) {
  // The scene view page reads scenes of other origins as any web page does:
  // the server must allow it.
  LoopbackServer server;
  const std::string box = ReadWholeFile(Scene("red_box.wrl"));
  server.route("/red_box.wrl", [box](const httplib::Request&, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_content(box, "model/vrml");
  });
  server.start();
  struct Case {
    const char* name;
    std::string address;
    int width, height;
  } cases[] = {
      {"local path", Scene("red_box.wrl"), 1024, 768},
      {"file URL", "file://" + Scene("red_box.wrl"), 640, 480},
      {"http URL", server.url("/red_box.wrl"), 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewRun run = view({"--width", std::to_string(c.width), "--height", std::to_string(c.height), "--screenshot",
                              shot(), c.address});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("scene "))) << "a scene file is never converted";
    const std::optional<Picture> picture = ReadPng(shot());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_TRUE(IsRed(picture->at(c.width / 2, c.height / 2))) << "the box is not drawn in the middle";
    EXPECT_FALSE(IsRed(picture->at(4, c.height - 4))) << "the corner should show the background";
  }
}

TEST_F(ViewTest, WithoutAnAddressTheStartSceneIsShown) {
  const ViewRun run = view({"--screenshot", shot()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::optional<Picture> picture = ReadPng(shot());
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->colours(), 2u);
}

// A server that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

bool IsFailureLine(Rgb c) { return c.r > 90 && c.g < 40 && c.b < 40 && c.r < 200; }

TEST_F(ViewTest, FailingAddressesAreReportedAndShownOnTheView) {
  SilentServer silent;
  const std::string waiting = folder_ + "/waits_for_its_prototype.wrl";
  std::ofstream(waiting) << "#VRML V2.0 utf8\nEXTERNPROTO Slow [ ] \"" << silent.url("/slow.wrl#Slow")
                         << "\"\nSlow {}\n";
  // A port nobody listens on: the page cannot load.
  const int closedPort = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return int(ntohs(address.sin_port));
  }();
  // Failures that come at once get a time-out that a loaded machine keeps
  // to; only the scene that never finishes waits for a short one.
  struct Case {
    const char* name;
    std::string address;
    const char* timeout;  // --timeout, milliseconds
    const char* reason;   // on standard error
  } cases[] = {
      {"syntax error", Scene("syntax_error.wrl"), "60000", "syntax_error.wrl failed to load"},
      {"prototype server that does not answer", waiting, "4000", "did not finish loading within 4000 ms"},
      {"page that cannot load", "http://127.0.0.1:" + std::to_string(closedPort) + "/page.html", "60000",
       "cannot load http://127.0.0.1"},
      {"no such file", folder_ + "/missing.html", "60000", "not an address and not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(shot());
    const ViewRun run = view({"--timeout", c.timeout, "--screenshot", shot(), c.address});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    const std::optional<Picture> picture = ReadPng(shot());
    ASSERT_TRUE(picture) << "the view shows what loaded all the same";
    EXPECT_TRUE(picture->anyInRows(0, 20, IsFailureLine)) << "no failure line on the view";
    // Nothing is being converted any more: no "Converting" line at the bottom.
    EXPECT_FALSE(picture->anyInRows(picture->height - 24, picture->height,
                                    [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }))
        << "the Converting line stays";
  }
}

TEST_F(ViewTest, ARendererThatDiesIsReportedAtOnceWithItsReasonAndAPicture) {
  // The browser as the user's, with a small script heap: the scene's
  // renderer runs out of memory in moments rather than gigabytes.
  const std::string browser = folder_ + "/small-heap-chromium";
  std::ofstream(browser) << "#!/bin/sh\nexec chromium --js-flags=--max-old-space-size=128 \"$@\"\n";
  fs::permissions(browser, fs::perms::owner_all);
  const ViewRun run = view({"--browser", browser, "--timeout", "600000", "--screenshot", shot(), Scene("memory_hog.wrl")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("memory_hog.wrl failed to load: the scene view page's renderer crashed (signal"));
  EXPECT_THAT(run.err, Not(HasSubstr("within 600000 ms")));
  const std::optional<Picture> picture = ReadPng(shot());
  ASSERT_TRUE(picture) << "no picture of the view loaded anew: " << run.err;
  EXPECT_TRUE(picture->anyInRows(0, 20, IsFailureLine)) << "no failure line on the view";
}

TEST_F(ViewTest, EveryRowIsHandledAndAWordOfNoneIsNotYetImplemented) {
  const ViewRun run = view({"--screenshot", shot(), Scene("unhandled_commands.wrl")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("not handled yet")));
  EXPECT_THAT(run.err, HasSubstr("Event 'jump' NYI"));
}

TEST_F(ViewTest, WithoutADisplayItSaysHowToGetAPicture) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{Scene("red_box.wrl")}, std::vector<std::string>{"--headless", Scene("red_box.wrl")}}) {
    SCOPED_TRACE(arguments.front());
    const ViewRun run = view(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--screenshot FILE"));
  }
}

// A picture that cannot be written is said before the page is converted
// for it, not after the whole conversion.
TEST_F(ViewTest, AScreenshotThatCannotBeWrittenIsRefusedBeforeConverting) {
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {folder_ + "/missing/dir/x.png", "its folder "},
      {folder_, "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ViewRun run = view({"--screenshot", c.file, ORVESSA_SOURCE_DIR "/examples/welcome.html"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr("--screenshot: cannot write " + c.file + ": "));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_THAT(run.err, Not(HasSubstr("converting")));
    EXPECT_THAT(run.out, Not(HasSubstr("scene ")));
  }
}

// --- a real window on a virtual X display ---

// The path of a program on PATH; empty when there is none.
std::string Program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The output of a command run on the display.
std::string OnDisplay(const std::string& display, const std::vector<std::string>& argv) {
  Child child(argv, {"DISPLAY=" + display});
  child.wait(30s);
  return child.out();
}

class ViewWindowTest : public ViewTest {
 protected:
  void SetUp() override {
    if (Program("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed (./setup.sh installs it)";
    ViewTest::SetUp();
    ASSERT_TRUE(display_.start()) << "Xvfb did not start";
  }

  // Starts the view in a window and waits until the window, titled after the
  // scene, shows the red box; the window's id.
  std::string openWindow(Child& child) {
    std::string window;
    const auto deadline = Clock::now() + 90s;
    while (Clock::now() < deadline && child.running()) {
      const std::string tree = OnDisplay(display_.name(), {"xwininfo", "-root", "-tree"});
      for (std::size_t at = tree.find("\"red_box.wrl - Orvessa\""); at != std::string::npos;) {
        const std::size_t start = tree.rfind("0x", at);
        window = tree.substr(start, tree.find(' ', start) - start);
        break;
      }
      if (!window.empty() && windowShowsTheBox()) return window;
      std::this_thread::sleep_for(250ms);
    }
    ADD_FAILURE() << "no window showing the scene; the program said: " << child.err();
    return {};
  }
  // Whether the display shows the box: red in the middle of the window
  // (placed at 0, 0), and more than one colour.
  bool windowShowsTheBox() {
    const std::string dump = OnDisplay(display_.name(), {"xwd", "-root", "-silent"});
    std::optional<Picture> screen = ReadXwd(dump);
    if (!screen) return false;
    bool red = false;
    for (int dy = -60; dy <= 60 && !red; dy += 20) red = IsRed(screen->at(1024 / 2, 768 / 2 + dy));
    return red && screen->colours(0, 0, 1024, 768) > 1;
  }
  std::vector<std::string> viewArguments() const {
    return {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data", Scene("red_box.wrl")};
  }

  VirtualDisplay display_;
};

TEST_F(ViewWindowTest, TheWindowShowsTheSceneAndClosingItEndsTheProgram) {
  if (Program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (./setup.sh installs it)";
  Child child(viewArguments(), {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY="});
  const std::string window = openWindow(child);
  ASSERT_FALSE(window.empty());
  // The scene reaches the window's top edge: no warning bar of the browser
  // (of --offline's resolver rules, or --no-sandbox as root) lies over it.
  const std::optional<Picture> screen = ReadXwd(OnDisplay(display_.name(), {"xwd", "-root", "-silent"}));
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->anyInRows(0, 24, [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }))
      << "a light bar lies over the top of the window";
  // As the user closes it: the window's own shortcut.
  OnDisplay(display_.name(), {"xdotool", "key", "--window", window, "ctrl+w"});
  EXPECT_EQ(child.wait(60s), 0) << child.err();
  EXPECT_THAT(child.err(), HasSubstr("the window was closed"));
  EXPECT_TRUE(BrowsersOf(child.pid()).empty()) << "a browser was left running";
  EXPECT_TRUE(ProfilesOf(child.pid()).empty()) << "a browser profile was left behind";
}

TEST_F(ViewWindowTest, StopSignalsEndTheWindowCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Child child(viewArguments(), {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY="});
    ASSERT_FALSE(openWindow(child).empty());
    ::kill(child.pid(), signal);
    EXPECT_EQ(child.wait(60s), 128 + signal) << child.err();
    EXPECT_TRUE(BrowsersOf(child.pid()).empty()) << "a browser was left running";
    EXPECT_TRUE(ProfilesOf(child.pid()).empty()) << "a browser profile was left behind";
    EXPECT_EQ(OnDisplay(display_.name(), {"xwininfo", "-root", "-tree"}).find("Orvessa\""), std::string::npos)
        << "the window is still open";
  }
}

TEST_F(ViewWindowTest, TheTitleFollowsTheConvertedPage) {
  Child child({ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data",
               ORVESSA_SOURCE_DIR "/examples/welcome.html"},
              {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY="});
  bool titled = false;
  const auto deadline = Clock::now() + 90s;
  while (!titled && Clock::now() < deadline && child.running()) {
    titled = OnDisplay(display_.name(), {"xwininfo", "-root", "-tree"}).find("\"Welcome to Orvessa - Orvessa\"") !=
             std::string::npos;
    if (!titled) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(titled) << child.err();
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait(60s), 128 + SIGTERM) << child.err();
  EXPECT_THAT(child.out(), HasSubstr("scene " + folder_ + "/data/cache/VisitedSites/"));
  EXPECT_TRUE(BrowsersOf(child.pid()).empty()) << "a browser was left running";
}

// The user's way through pages in the window: a link that fails, the
// overlay's Back, Home, Forward and Reload, clicked with the mouse.
class ViewNavigationTest : public ViewWindowTest {
 protected:
  void click(int x, int y) {
    OnDisplay(display_.name(), {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Clicks until `shown` holds: a click made while the overlay of a scene
  // just given is still loading reaches no button. (Each click here is one
  // whose repeat does nothing more: the history has no further step.)
  template <class Shown>
  bool clickUntil(int x, int y, Shown shown) {
    for (int tries = 0; tries < 4; ++tries) {
      click(x, y);
      if (PollUntil(shown, 20s, 250ms)) return true;
    }
    return false;
  }
  // Waits until the window's title is `title` (" - Orvessa" added but for
  // the start scene's) and the view's load has settled.
  bool titled(Child& child, const std::string& title) {
    const std::string shown = "\"" + (title == "Orvessa" ? title : title + " - Orvessa") + "\"";
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && child.running();
         std::this_thread::sleep_for(250ms))
      if (OnDisplay(display_.name(), {"xwininfo", "-root", "-tree"}).find(shown) != std::string::npos) return true;
    return false;
  }
  bool saysOnStandardError(Child& child, const std::string& text) {
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && child.running();
         std::this_thread::sleep_for(250ms))
      if (child.err().find(text) != std::string::npos) return true;
    return false;
  }
  std::optional<Picture> screen() { return ReadXwd(OnDisplay(display_.name(), {"xwd", "-root", "-silent"})); }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The overlay's buttons, as drawn in a 1024 x 768 window.
  static constexpr int kButtonRow = 54, kBack = 180, kForward = 275, kHome = 370, kReload = 464;
  // The test page's link and its bar of loads in the start view, which
  // shows the page's top below the row of buttons.
  static constexpr int kLinkRow = 420, kLoadsBarRow = 575;
};

bool IsPageYellow(Rgb c) { return c.r > 240 && c.g > 240 && c.b < 150; }
// The failure line as it is drawn over the view (it lets what is under it through).
bool IsFailureLineOverAPage(Rgb c) { return c.r > 90 && c.g < 100 && c.b < 100 && c.r > 2 * c.g; }
// The fill of the overlay's buttons (Back, Forward, Home, Reload).
bool IsButtonBlue(Rgb c) { return c.b > c.r + 30 && c.b > 100; }

TEST_F(ViewNavigationTest, FailedLinksBackHomeForwardAndReloadWorkAsHeadless) {
  if (Program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (./setup.sh installs it)";
  const std::string page = folder_ + "/a.html";
  // One link across the page, below the overlay; the page's own yellow
  // around it tells its scene from an error page's; below it a bar as long
  // as the page has been loaded times in this tab (150 px each), for the
  // messages (a file: page's session storage is not always kept).
  std::ofstream(page) << "<!doctype html><title>Page A</title><body style='margin:0;background:#ffff60'>"
                         "<div style='height:250px'></div><a href='http://unreachable.example/gone.html' "
                         "style='display:block;height:150px;background:#8080ff;font-size:40px'>gone</a>"
                         "<div id='loads' style='margin-top:50px;height:60px;background:#2020a0'></div><script>"
                         "const n = Number(sessionStorage.loads || 0) + 1; sessionStorage.loads = n;"
                         "document.getElementById('loads').style.width = 150 * n + 'px';</script></body>";
  int loads = 1;
  Child child({ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data", page},
              {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY="});
  std::optional<Picture> shown;
  const auto showsPage = [&](bool failureLine) {
    return PollUntil(
        [&] {
          shown = screen();
          // The overlay too, so that its buttons take the next click.
          const auto bar = [&](int x) { return IsButtonBlue(shown->at(x, kLoadsBarRow)); };
          return shown && IsPageYellow(shown->at(1000, 700)) && IsButtonBlue(shown->at(kHome - 35, kButtonRow - 14)) &&
                 bar(75) &&
                 shown->anyInRows(0, 20, IsFailureLineOverAPage) == failureLine;
        },
        60s, 250ms);
  };
  // Where the bar of loads ends on the screen shown last, for messages.
  const auto barEnd = [&] {
    int x = 0;
    while (shown && x < shown->width && IsButtonBlue(shown->at(x, kLoadsBarRow))) ++x;
    return "the bar of loads ends at " + std::to_string(x) + " for " + std::to_string(loads) + " loads";
  };
  // The start scene with the overlay.
  const auto showsStartScene = [&] {
    return titled(child, "Orvessa") && PollUntil(
                                           [&] {
                                             shown = screen();
                                             return shown && !IsPageYellow(shown->at(1000, 700)) &&
                                                    IsButtonBlue(shown->at(kHome - 35, kButtonRow - 14));
                                           },
                                           60s, 250ms);
  };
  ASSERT_TRUE(titled(child, "Page A")) << child.err();
  ASSERT_TRUE(showsPage(false)) << child.err();

  // The link fails: the line on standard error and over the scene kept. A
  // click while the page's first frame still stands over its scene reaches
  // no link yet, so it is made again until the scene has taken one.
  const std::string failed = "cannot load http://unreachable.example/gone.html: net::ERR_NAME_NOT_RESOLVED";
  ASSERT_TRUE(clickUntil(600, kLinkRow, [&] { return child.err().find(failed) != std::string::npos; })) << child.err();
  EXPECT_TRUE(showsPage(true)) << "the page's scene is not kept under a failure line";
  EXPECT_TRUE(titled(child, "Page A"));

  // Back: the page shown again, without the line.
  EXPECT_TRUE(clickUntil(kBack, kButtonRow, [&] {
    shown = screen();
    return shown && !shown->anyInRows(0, 20, IsFailureLineOverAPage);
  })) << child.err();
  ++loads;
  EXPECT_TRUE(showsPage(false)) << "Back does not show the page: " << barEnd() << " " << child.err();
  EXPECT_TRUE(titled(child, "Page A"));

  // Home, then Back to the page and Forward to the start scene again.
  const auto titledNow = [&](const std::string& title) {
    return OnDisplay(display_.name(), {"xwininfo", "-root", "-tree"}).find("\"" + title + "\"") != std::string::npos;
  };
  // (The start scene's title alone tells too little: a window of the
  // browser's own may bear it.)
  const auto pageGone = [&] {
    shown = screen();
    return shown && !IsPageYellow(shown->at(1000, 700));
  };
  EXPECT_TRUE(clickUntil(kHome, kButtonRow, pageGone)) << child.err();
  EXPECT_TRUE(clickUntil(kBack, kButtonRow, [&] { return titledNow("Page A - Orvessa"); }))
      << "Back after Home: " << child.err();
  ++loads;
  EXPECT_TRUE(showsPage(false)) << "Back after Home: " << barEnd() << " " << child.err();
  EXPECT_TRUE(clickUntil(kForward, kButtonRow, pageGone))
      << "Forward after Back: " << child.err();
  EXPECT_TRUE(showsStartScene()) << child.err();
  EXPECT_TRUE(clickUntil(kBack, kButtonRow, [&] { return titledNow("Page A - Orvessa"); })) << child.err();
  ++loads;
  ASSERT_TRUE(showsPage(false)) << barEnd() << " " << child.err();

  // Reload converts the page once: by the time its scene is shown, a second
  // load of the same click would have begun.
  const std::size_t before = count(child.err(), "converting file://");
  click(kReload, kButtonRow);
  ++loads;
  EXPECT_TRUE(PollUntil([&] { return count(child.err(), "converting file://") > before; }, 60s)) << child.err();
  EXPECT_TRUE(showsPage(false)) << child.err();
  EXPECT_EQ(count(child.err(), "converting file://"), before + 1) << child.err();

  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait(60s), 128 + SIGTERM) << child.err();
  EXPECT_EQ(count(child.err(), "cannot load"), 1u) << "a failure told twice, or a retry: " << child.err();
}

}  // namespace
}  // namespace orvessa::testing
