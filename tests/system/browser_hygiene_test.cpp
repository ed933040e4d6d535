// What the browser and the program may leave or reach outside their own
// folders: no downloads, no local files beyond a local page's folder, no
// ORVESSA_* variables in the browser's processes, nothing written under the
// user's home and XDG folders, and a clean end on SIGINT and SIGTERM with
// what dead runs left removed at the next start.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/posix/posix_file_system.h"
#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"


namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kOffline = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";

std::string Hostile(const std::string& name) { return std::string(ORVESSA_FIXTURES) + "/hostile/" + name; }

// Every file and folder under `folder`, as paths relative to it. Read while
// a run writes there: a file gone between the listing and its name is no
// error, so the names are cut from the paths without asking the disk again.
std::vector<std::string> Contents(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    found.push_back(entry.path().lexically_relative(folder).string());
  return found;
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A pid that has just ended (reaped), so no process has it.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// `ovonline convert ARGUMENTS` run as a child with its own environment additions.
class OvonlineChild : public OwnFolderChildProcess {
 public:
  OvonlineChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
      : OwnFolderChildProcess("orvessa-child", withConvert(arguments), environment) {}

 private:
  static std::vector<std::string> withConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
};

// --- downloads ---

class DownloadServer {
 public:
  DownloadServer() {
    server_.route("/attachment", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"evil.desktop\"");
      response.set_content("[Desktop Entry]\nExec=false\n", "text/plain");
    });
    server_.route("/binary", 200, "application/octet-stream", std::string("\x7f" "ELF binary", 11));
    server_.route("/clicks.html", 200, "text/html",
                  "<!DOCTYPE html><html><head><title>Clicks a download</title></head><body><p>Clicks</p>"
                  "<a id=\"a\" download=\"clicked.desktop\" href=\"/attachment\">file</a>"
                  "<script>document.getElementById('a').click()</script></body></html>");
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  LoopbackServer server_;
};

// The browser refuses a download the page starts itself: the protocol's
// own report of it says cancelled, and the profile holds no such file.
TEST(BrowserDownloadTest, DownloadClickedByThePageIsRefused) {
  DownloadServer server;
  platform::chromium::LaunchOptions options;
  options.hostResolverRules = kOffline;
  platform::chromium::LaunchResult launched = platform::chromium::ChromiumBrowser::launch(options);
  ASSERT_TRUE(launched) << launched.reason();
  platform::chromium::ChromiumBrowser& browser = *(*launched);
  std::string state;
  browser.route("", [&](const platform::chromium::ProtocolEvent& event) {
    if (event.method == "Browser.downloadProgress") state = event.params.value("state", std::string());
  });
  auto view = browser.newPageView();
  ASSERT_TRUE(view);
  view->navigate(server.url("/clicks.html"));
  browser.eventLoop().runUntil([&] { return state == "canceled" || state == "completed"; }, 30s);
  EXPECT_EQ(state, "canceled");
  for (const std::string& path : Contents(browser.profileFolder()))
    EXPECT_THAT(path, Not(HasSubstr(".desktop"))) << "written by the browser: " << path;
  browser.unroute("");
}

// --- what the browser's processes get and leave ---

// The processes of the browser's process group (the browser and its helpers).
std::vector<pid_t> ProcessGroup(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
    // pid (comm) state ppid pgrp ...: the comm may hold blanks and brackets.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group) members.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return members;
}

TEST(BrowserEnvironmentTest, BrowserProcessesGetNoOrvessaVariablesAndAHomeInsideTheProfile) {
  ::setenv("ORVESSA_SEARCH_KEY", "SKX7secret", 1);
  ::setenv("ORVESSA_PAGE_TIMEOUT_MS", "9000", 1);
  platform::chromium::LaunchResult launched = platform::chromium::ChromiumBrowser::launch({});
  ::unsetenv("ORVESSA_SEARCH_KEY");
  ::unsetenv("ORVESSA_PAGE_TIMEOUT_MS");
  ASSERT_TRUE(launched) << launched.reason();
  auto view = (*launched)->newPageView();  // a renderer too
  ASSERT_TRUE(view);
  const std::vector<pid_t> processes = ProcessGroup((*launched)->pid());
  ASSERT_FALSE(processes.empty());
  const std::string profile = (*launched)->profileFolder();
  std::size_t read = 0;
  for (pid_t pid : processes) {
    SCOPED_TRACE("process " + std::to_string(pid));
    const std::string environment = std::string(1, '\0') + ReadWholeFile("/proc/" + std::to_string(pid) + "/environ");
    // Helpers write their titles over the memory this shows: not an environment.
    static const std::regex kVariable("^\\0[A-Za-z_][A-Za-z0-9_]*=");
    if (!std::regex_search(environment, kVariable)) continue;
    ++read;
    EXPECT_THAT(environment, Not(HasSubstr("ORVESSA_")));
    EXPECT_THAT(environment, Not(HasSubstr("SKX7secret")));
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="})
      EXPECT_THAT(environment, HasSubstr(std::string(1, '\0') + name + profile + "/")) << name;
  }
  EXPECT_GE(read, 1u) << "the browser's own environment at least";
}

// A run leaves the user's home and XDG folders as they were (empty here):
// no downloads, crash reports or dconf; addresses that are downloads fail
// with an error that says so.
TEST(BrowserHygieneTest, ConversionLeavesHomeAndXdgFoldersEmptyAndDownloadsFail) {
  DownloadServer server;
  const std::string home = NewTempFolder("orvessa-home");
  const std::string data = NewTempFolder("orvessa-hygiene-data");
  ASSERT_FALSE(home.empty() || data.empty());
  for (const char* folder : {"/home", "/config", "/cache", "/share", "/downloads"}) fs::create_directory(home + folder);
  int status;
  std::string out, err;
  {
    OvonlineChild child({"--offline", "-j", "2", "--data-folder", data, server.url("/attachment"),
                         server.url("/binary"), server.url("/clicks.html"), FixturePage("siblings.html")},
                        {"HOME=" + home + "/home", "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                         "XDG_DATA_HOME=" + home + "/share", "XDG_DOWNLOAD_DIR=" + home + "/downloads"});
    ASSERT_GT(child.pid(), 0);
    status = child.wait();
    out = child.out();
    err = child.err();
  }
  EXPECT_EQ(status, 1) << err;
  for (const char* address : {"/attachment", "/binary"}) {
    EXPECT_THAT(err, HasSubstr(server.url(address) + ": the address is a download, not a page")) << address;
    EXPECT_THAT(out, Not(HasSubstr(address)));
  }
  EXPECT_THAT(err, Not(HasSubstr("did not complete")));
  EXPECT_EQ(CountOf(out, "scene "), 2u) << out << err;
  std::vector<std::string> left = Contents(home);
  std::erase_if(left, [](const std::string& path) {
    return path == "home" || path == "config" || path == "cache" || path == "share" || path == "downloads";
  });
  EXPECT_THAT(left, IsEmpty());
  std::error_code ignored;
  fs::remove_all(home, ignored);
  fs::remove_all(data, ignored);
}

// --- local files ---

struct LocalFrameCase {
  const char* name;
  const char* frame;  // the frame's src; FOLDER stands for the fixture's folder
  bool shown;         // whether the frame's text reaches the scene
};

class LocalFramesTest : public ConversionTest, public ::testing::WithParamInterface<LocalFrameCase> {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    folder_ = NewTempFolder("orvessa-local");
    ASSERT_FALSE(folder_.empty());
    WriteFile(folder_ + "/secret.txt", "SECRET-BESIDE-THE-FOLDER");
    WriteFile(folder_ + "/site/inside/frame.html", "<p>TEXT-INSIDE-THE-FOLDER</p>");
    WriteFile(folder_ + "/site/inside.txt", "TEXT-INSIDE-THE-FOLDER");
    fs::create_symlink(folder_ + "/secret.txt", folder_ + "/site/link.txt");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string folder_;
};

TEST_P(LocalFramesTest, LocalPageReadsOnlyItsOwnFolder) {
  const std::string frame = std::regex_replace(GetParam().frame, std::regex("FOLDER"), folder_);
  WriteFile(folder_ + "/site/page.html", "<!DOCTYPE html><html><head><title>Local frames</title></head><body>"
                                         "<p>Beside a frame</p><iframe src=\"" + frame + "\"></iframe></body></html>");
  const std::string scene = convertPage(folder_ + "/site/page.html");
  EXPECT_THAT(scene, HasSubstr("Beside a frame"));
  EXPECT_THAT(scene, Not(HasSubstr("SECRET-BESIDE-THE-FOLDER")));
  EXPECT_EQ(scene.find("TEXT-INSIDE-THE-FOLDER") != std::string::npos, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LocalFramesTest,
    ::testing::Values(LocalFrameCase{"BelowTheFolder", "inside/frame.html", true},
                      LocalFrameCase{"TextBelowTheFolder", "file://FOLDER/site/inside.txt", true},
                      LocalFrameCase{"BesideTheFolder", "../secret.txt", false},
                      LocalFrameCase{"AbsoluteOutside", "file://FOLDER/secret.txt", false},
                      LocalFrameCase{"EncodedDotsOutside", "inside/%2e%2e/%2E%2E/secret.txt", false},
                      LocalFrameCase{"LinkPointingOutside", "link.txt", false},
                      LocalFrameCase{"SystemFile", "file:///etc/hostname", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A remote page reaches no local file at all.
TEST_F(ConversionTest, RemotePageReadsNoLocalFile) {
  const std::string folder = NewTempFolder("orvessa-remote");
  WriteFile(folder + "/secret.txt", "SECRET-OF-THE-USER");
  LoopbackServer server;
  server.route("/frames.html", 200, "text/html",
               "<!DOCTYPE html><html><body><p>Remote page</p><iframe src=\"file://" + folder +
                   "/secret.txt\"></iframe></body></html>");
  server.start();
  const std::string scene = convertPage(server.url("/frames.html"));
  EXPECT_THAT(scene, HasSubstr("Remote page"));
  EXPECT_THAT(scene, Not(HasSubstr("SECRET-OF-THE-USER")));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// --- signals ---

// A server whose "/stall" page never answers while the test runs.
class StallServer {
 public:
  StallServer() {
    server_.route("/stall", [this](const httplib::Request&, httplib::Response& response) {
      requested_ = true;
      while (!released_) std::this_thread::sleep_for(20ms);
      response.set_content("<p>late</p>", "text/html");
    });
    server_.start();
  }
  ~StallServer() {
    released_ = true;
    server_.stop();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  LoopbackServer server_;
  std::atomic<bool> released_{false};
  std::atomic<bool> requested_{false};
};

// The profile folders of a process in the temporary folder.
std::vector<std::string> ProfilesOf(const std::string& temporary, pid_t pid) {
  std::vector<std::string> found;
  for (const std::string& path : Contents(temporary))
    if (path.rfind("orvessa-chromium-" + std::to_string(pid) + "-", 0) == 0 && path.find('/') == std::string::npos)
      found.push_back(path);
  return found;
}

std::vector<std::string> PartialFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& path : Contents(folder))
    if (path.find(".partial-") != std::string::npos) found.push_back(path);
  return found;
}

struct SignalCase {
  const char* name;
  int signal;
  int status;
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

// Stopped while one page stalls and another is done: the done one is
// listed, the stalled one is named as not converted, and neither the
// browser's profile nor a temporary file is left.
TEST_P(SignalTest, StopsCleanlyListingWhatWasDone) {
  StallServer server;
  const std::string temporary = NewTempFolder("orvessa-signal-tmp");
  const std::string data = NewTempFolder("orvessa-signal-data");
  ASSERT_FALSE(temporary.empty() || data.empty());
  const std::string quick = Hostile("next.html");
  OvonlineChild child({"--offline", "-j", "2", "--timeout", "600000", "--data-folder", data, server.url("/stall"), quick},
                      {"TMPDIR=" + temporary});
  ASSERT_GT(child.pid(), 0);
  // The quick page is done once its scene file is in the cache.
  const std::string cache = data + "/cache/VisitedSites";
  const auto sceneDone = [&] {
    for (const std::string& path : Contents(cache))
      if (path.size() > 4 && path.ends_with("next.html.wrl")) return true;
    return false;
  };
  for (int i = 0; i < 1000 && !sceneDone(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(sceneDone()) << child.err() << "\n" << ::testing::PrintToString(Contents(data));
  // Two jobs, a browser each.
  ASSERT_EQ(ProfilesOf(temporary, child.pid()).size(), 2u) << "each browser runs with a profile of its own";
  ASSERT_EQ(::kill(child.pid(), GetParam().signal), 0);
  EXPECT_EQ(child.wait(), GetParam().status) << child.err();
  EXPECT_THAT(child.out(), ::testing::ContainsRegex("scene [^\n]*next\\.html\\.wrl\n"));
  EXPECT_THAT(child.err(), HasSubstr("not converted, the run was stopped: " + server.url("/stall")));
  EXPECT_THAT(ProfilesOf(temporary, child.pid()), IsEmpty());
  EXPECT_THAT(Contents(temporary), IsEmpty());
  EXPECT_THAT(PartialFiles(data), IsEmpty());
  std::error_code ignored;
  fs::remove_all(temporary, ignored);
  fs::remove_all(data, ignored);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130}, SignalCase{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a dead run left (a profile, a temporary scene file) goes at the next
// start; what a live run beside it has (this test's own pid) stays.
TEST(StartUpCleanupTest, RemovesWhatDeadRunsLeftAndKeepsLiveOnes) {
  const std::string temporary = NewTempFolder("orvessa-stale-tmp");
  const std::string data = NewTempFolder("orvessa-stale-data");
  ASSERT_FALSE(temporary.empty() || data.empty());
  const std::string dead = std::to_string(DeadPid()), live = std::to_string(::getpid());
  const std::string cache = data + "/cache/VisitedSites/";
  WriteFile(temporary + "/orvessa-chromium-" + dead + "-a1b2c3/Default/Preferences", "{}");
  WriteFile(temporary + "/orvessa-chromium-" + live + "-d4e5f6/Default/Preferences", "{}");
  WriteFile(temporary + "/orvessa-chromium-d4e5f6/Default/Preferences", "{}");  // not one we can judge
  WriteFile(cache + "old.page.wrl.partial-" + dead + "-0", "#VRML V2.0 utf8\n");
  WriteFile(cache + "sub/old.page.jpg.partial-" + dead + "-12", "");
  WriteFile(cache + "busy.page.wrl.partial-" + live + "-3", "#VRML V2.0 utf8\n");
  WriteFile(cache + "named.partial-notes.wrl", "");  // not a temporary name
  int status;
  {
    OvonlineChild child({"--offline", "--data-folder", data, FixturePage("siblings.html")}, {"TMPDIR=" + temporary});
    ASSERT_GT(child.pid(), 0);
    status = child.wait();
    EXPECT_EQ(status, 0) << child.err();
  }
  EXPECT_FALSE(fs::exists(temporary + "/orvessa-chromium-" + dead + "-a1b2c3"));
  EXPECT_TRUE(fs::exists(temporary + "/orvessa-chromium-" + live + "-d4e5f6"));
  EXPECT_TRUE(fs::exists(temporary + "/orvessa-chromium-d4e5f6"));
  EXPECT_FALSE(fs::exists(cache + "old.page.wrl.partial-" + dead + "-0"));
  EXPECT_FALSE(fs::exists(cache + "sub/old.page.jpg.partial-" + dead + "-12"));
  EXPECT_TRUE(fs::exists(cache + "busy.page.wrl.partial-" + live + "-3"));
  EXPECT_TRUE(fs::exists(cache + "named.partial-notes.wrl"));
  std::error_code ignored;
  fs::remove_all(temporary, ignored);
  fs::remove_all(data, ignored);
}

}  // namespace
}  // namespace orvessa::testing
