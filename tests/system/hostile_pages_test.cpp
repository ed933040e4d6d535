// Hostile pages end to end: each fixture shows a fault (a layout that takes
// minutes, huge or broken text, a load that never ends, scripts that loop, a
// renderer or browser that dies, a page that changes while it is read, a
// cache that cannot be written). The session must end each page with a
// complete scene or a clear error, and convert the next page normally.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/vrml_reader_check.h"
#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"
#include "support/opened.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The page time-out of pages that are to time out or never finish loading:
// short, since each such test waits for it.
constexpr auto kPageTimeout = 4s;
// The page time-out of pages that are to convert: they must not depend on how
// busy the machine is with other tests.
constexpr auto kCompletionTimeout = 120s;

std::string Hostile(const std::string& name) { return std::string(ORVESSA_FIXTURES) + "/hostile/" + name; }

// Equal counts of opening and closing braces catch a scene cut short but say nothing about their
// order; expectCompleteScene adds a reader's check for that.
std::size_t Braces(const std::string& text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

// A server whose "/never" parts never answer (for longer than a page may
// take), with threads enough for many such requests at once.
class StallingServer {
 public:
  // The port is bound here, before the thread starts, so url() is right as soon as the constructor
  // returns and a connection made before the thread accepts waits in the socket's queue.
  StallingServer() {
    // A stalled request keeps its thread for as long as it waits, so a small pool could be used up
    // by "/never" and leave the pages themselves unanswered. The server takes ownership of the
    // pool.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_mount_point("/", std::string(ORVESSA_FIXTURES) + "/hostile");
    server_.Get("/never", [this](const httplib::Request&, httplib::Response& response) {
      // 120 waits of 50 ms are 6 s, longer than the 4 s of kPageTimeout, so a page under that
      // time-out cannot see this part arrive. The flag cuts the wait short when the server is
      // taken down.
      for (int i = 0; i < 120 && !released_; ++i) std::this_thread::sleep_for(50ms);
      response.set_content("late", "text/plain");
    });
    server_.Get("/stalled_image.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><html><head><title>Stalled image</title></head><body>"
                           "<p>Text before the image</p><img src=\"/never\"><p>Text after the image</p></body></html>",
                           "text/html");
    });
    // Frames of another site (a process of their own) and of the same one.
    server_.Get("/stalled_frame.html", [this](const httplib::Request&, httplib::Response& response) {
      // The port is read when the request comes in: when this handler is registered it is still 0.
      response.set_content("<!DOCTYPE html><html><head><title>Stalled frame</title></head><body>"
                           "<p>Beside a frame that never loads</p><iframe src=\"http://localhost:" +
                               std::to_string(port_) + "/never\"></iframe><iframe src=\"/never?same\"></iframe>"
                               "</body></html>",
                           "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The flag is set before the stop so that handlers still waiting in "/never" return soon instead
  // of holding up the join for their full 6 s. The join has to come before the members are
  // destroyed, since the thread and the handlers use them.
  ~StallingServer() {
    released_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the handlers read it on pool threads while the destructor sets it on another.
  std::atomic<bool> released_{false};
};

// One session serves all tests of a suite, so each test also shows that the one before left it
// usable. The fixtures derived from this class are suites of their own to GoogleTest, which runs
// this set-up and tear-down around each of them; the static pointers are filled anew each time.
class HostilePagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stalling_ = new StallingServer();
    data_ = new std::string(NewTempFolder("orvessa-hostile"));
    app::ConvertOptions options;
    options.dataFolder = *data_;
    options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
    platform::Settings settings;
    // The browser's own call time-out follows the page time-out it is started
    // with; calls during a conversion end by the conversion's deadline anyway.
    settings.pageTimeout = kCompletionTimeout;
    settings.networkTimeout = 3s;
    // Made before the early return below, because SetUp prints it and the tear-down deletes it
    // even when no session was started.
    error_ = new std::string();
    if (data_->empty()) {
      *error_ = "cannot create a temporary data folder";
      return;
    }
    // The static pointer takes ownership and TearDownTestSuite deletes it. If the start fails it
    // is null, and SetUp fails each test with the text in error_.
    session_ = testing::Opened(app::ConvertSession::start(options, settings), *error_).release();
    if (session_) session_->onNotice = [](const std::string& line) { notices_.push_back(line); };
  }
  static void TearDownTestSuite() {
    // The session goes before the server it loads from and before the data folder it was started
    // on. Deleting it is harmless when the start failed and the pointer is null.
    delete session_;
    session_ = nullptr;
    delete stalling_;
    std::error_code ignored;
    if (!data_->empty()) std::filesystem::remove_all(*data_, ignored);
    delete data_;
    delete error_;
  }
  // A failed assertion here keeps the test body from running, so the tests can use session_
  // without a check. The short time-out is set again for each test, whatever the one before left
  // behind.
  void SetUp() override {
    ASSERT_NE(session_, nullptr) << *error_;
    session_->settings().pageTimeout = kPageTimeout;
  }

  static std::string url(const std::string& path) { return stalling_->url(path); }

  // Converts a page that is to complete, with the generous time-out.
  static app::PageResult convertToCompletion(const std::string& address) {
    // This is a reference to the session's own settings, so the change counts for the conversion
    // that follows. Afterwards the time-out goes back to kPageTimeout, not to the value found
    // here, so a test that sets another one has to set it again after this call.
    platform::Settings& settings = session_->settings();
    settings.pageTimeout = kCompletionTimeout;
    app::PageResult result = session_->convert(address);
    settings.pageTimeout = kPageTimeout;
    return result;
  }

  // The next page of the same session converts as it should.
  void expectNextPageConverts() {
    // Called at the end of a test to show that the session has recovered. A failed ASSERT leaves
    // this helper but not the test that called it, so statements after the call still run.
    app::PageResult next = convertToCompletion(Hostile("next.html"));
    ASSERT_FALSE(next.error) << *next.error;
    const std::string scene = WithLineFeeds(ReadWholeFile(next.scenePath));
    EXPECT_THAT(scene, HasSubstr("\ttitle \"Next page\"\n"));
    EXPECT_THAT(scene, HasSubstr("The next page converts"));
    // The title is checked on the session's control as well as in the scene, since the control
    // could still hold the page before while the file is right.
    EXPECT_EQ(session_->control().title(), "Next page");
  }
  // A scene read back whole: every node closed, readable by a scene reader.
  static std::string expectCompleteScene(const app::PageResult& result) {
    // GoogleTest evaluates the streamed message when the check fails and not otherwise, so the
    // error is read just when there is one. The function returns a value, which rules out ASSERT;
    // it returns an empty scene instead, and the caller's search for text then fails too.
    EXPECT_FALSE(result.error) << *result.error;
    if (result.error) return {};
    const std::string raw = ReadWholeFile(result.scenePath);
    EXPECT_EQ(Braces(raw, '{'), Braces(raw, '}'));
    EXPECT_THAT(support::VrmlReaderErrors(raw), IsEmpty());
    return WithLineFeeds(raw);
  }

  static inline StallingServer* stalling_ = nullptr;
  static inline std::string* data_ = nullptr;
  static inline std::string* error_ = nullptr;
  static inline app::ConvertSession* session_ = nullptr;
  static inline std::vector<std::string> notices_;
};

TEST_F(HostilePagesTest, VisibleDeepNestingTimesOutThenTheNextPageConverts) {
  // The count runs on through the whole session, so it is compared with its value before this page
  // and not with zero.
  const std::size_t renewed = session_->renewedSlots();
  app::PageResult result = session_->convert(Hostile("deep_visible.html"));
  // Chromium either takes minutes over its layout or overflows its stack.
  ASSERT_TRUE(result.error) << "the browser cannot lay this out within the time-out";
  // The 4000 ms in the message is kPageTimeout; a change of that constant has to be made here and
  // in the next test too.
  EXPECT_THAT(*result.error, ::testing::AnyOf(HasSubstr("did not complete within 4000 ms"),
                                              HasSubstr("the page crashed its renderer")));
  EXPECT_THAT(*result.error, HasSubstr("deep_visible.html"));
  EXPECT_GT(session_->renewedSlots(), renewed) << "the stuck page target was replaced";
  expectNextPageConverts();
}

TEST_F(HostilePagesTest, ScriptLoopingWhileParsingTimesOutThenTheNextPageConverts) {
  app::PageResult result = session_->convert(Hostile("loop_while_parsing.html"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(*result.error, HasSubstr("did not complete within 4000 ms"));
  EXPECT_THAT(*result.error, HasSubstr("loop_while_parsing.html"));
  expectNextPageConverts();
}

TEST_F(HostilePagesTest, TenMegabyteTextNodeIsWrittenWhole) {
  // Ten megabytes may take longer than 4 s on a busy machine, hence the generous time-out. The
  // scene gets the brace count but not the reader's check that expectCompleteScene would run.
  app::PageResult result = convertToCompletion(Hostile("huge_text.html"));
  ASSERT_FALSE(result.error) << *result.error;
  const std::string raw = ReadWholeFile(result.scenePath);
  EXPECT_EQ(Braces(raw, '{'), Braces(raw, '}'));
  const std::size_t start = raw.find("BIGSTART"), end = raw.find("BIGEND");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The 8 is the length of "BIGSTART". If the marker starts at 100, the text runs from 108 and
  // "BIGEND" must stand at 10480108; a single character dropped, doubled or escaped into two
  // changes the difference.
  EXPECT_EQ(end - start - 8, 10480000u) << "the text arrives whole";
  EXPECT_THAT(raw, HasSubstr("after the big one"));
  expectNextPageConverts();
}

TEST_F(HostilePagesTest, UnpairedSurrogatesAndControlCharactersGiveAReadableScene) {
  // What is looked for is the plain text around the odd characters, not what they turn into; that
  // the result can be read at all is checked by expectCompleteScene.
  const std::string scene = expectCompleteScene(convertToCompletion(Hostile("odd_characters.html")));
  EXPECT_THAT(scene, HasSubstr("MARK lone"));
  EXPECT_THAT(scene, HasSubstr("link"));
  EXPECT_THAT(scene, HasSubstr("end "));
  expectNextPageConverts();
}

// Pages whose load never finishes: what has loaded is converted.
struct NeverLoadedCase {
  // Becomes the last part of the test's name, so it has to be unique in the list and free of
  // spaces and punctuation.
  const char* name;
  std::string path;
  const char* text;  // text of the page that must be in the scene
};

class NeverFinishedLoadTest : public HostilePagesTest, public ::testing::WithParamInterface<NeverLoadedCase> {};

TEST_P(NeverFinishedLoadTest, WhatHasLoadedIsConvertedThenTheNextPage) {
  // Converts under the short time-out on purpose of the case: "/never" holds its answer for 6 s,
  // so a scene can come about here only if the session stops waiting and takes what is there.
  const std::string scene = expectCompleteScene(session_->convert(url(GetParam().path)));
  EXPECT_THAT(scene, HasSubstr(GetParam().text));
  expectNextPageConverts();
}

// "/adds_frames.html" has no handler in StallingServer and is served from the mounted folder of
// hostile fixtures. The other two pages are built by handlers, one of them because it needs the
// port.
INSTANTIATE_TEST_SUITE_P(Pages, NeverFinishedLoadTest,
                         ::testing::Values(NeverLoadedCase{"StalledImage", "/stalled_image.html", "Text after the image"},
                                           NeverLoadedCase{"FramesAddedForever", "/adds_frames.html", "Keeps adding frames"},
                                           NeverLoadedCase{"FrameThatNeverLoads", "/stalled_frame.html",
                                                           "Beside a frame that never loads"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Scripts that never end: the scene of the page, or a clear error; never a hang.
class LoopingScriptTest : public HostilePagesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoopingScriptTest, StoppedScriptThenTheNextPage) {
  const std::string page = GetParam();
  app::PageResult result = session_->convert(Hostile(page));
  // Both ends are accepted, but neither silently: an error has to name the page, and a scene has
  // to be complete and hold the page's text.
  if (result.error) {
    EXPECT_THAT(*result.error, HasSubstr(page));
  } else {
    EXPECT_THAT(expectCompleteScene(result), HasSubstr("Looping"));
  }
  expectNextPageConverts();
}

INSTANTIATE_TEST_SUITE_P(Pages, LoopingScriptTest, ::testing::Values("loop_after_load.html", "loop_in_onload.html"),
                         [](const auto& info) {
                           // A test name cannot hold the dot of the file name, so
                           // "loop_after_load.html" is cut to "loop_after_load" and, without its
                           // underscores, becomes "loopafterload".
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST_F(HostilePagesTest, LoopInOnloadIsStoppedAndThePageConverted) {
  // Stricter than the parametrised test above, which accepts an error for this page as well: here
  // an error fails the test.
  const std::string scene = expectCompleteScene(session_->convert(Hostile("loop_in_onload.html")));
  EXPECT_THAT(scene, HasSubstr("Looping in onload"));
}

TEST_F(HostilePagesTest, PageThatCrashesItsRendererIsAClearError) {
  // Chromium ends the renderer itself at this built-in address, so no fixture is needed. The
  // address goes to the session as it is, without Hostile().
  app::PageResult result = session_->convert("chrome://crash");
  ASSERT_TRUE(result.error);
  EXPECT_THAT(*result.error, HasSubstr("chrome://crash"));
  expectNextPageConverts();
}

TEST_F(HostilePagesTest, RendererCrashedBetweenPagesGetsAFreshTarget) {
  // A page converted first makes sure that there is a working renderer to crash.
  expectNextPageConverts();
  auto& view = session_->pageView();
  auto& browser = session_->browser();
  // A renderer that crashes may leave the command without an answer, so the test watches the
  // view's crashed state instead of a reply.
  browser.connection().post("Page.crash", nlohmann::json::object(), view.sessionId());
  // The loop has to run for the crash event to be handled. Whether it ended by the condition or
  // after 10 s is told by the assertion that follows.
  browser.eventLoop().runUntil([&] { return view.crashed(); }, 10s);
  ASSERT_TRUE(view.crashed());
  expectNextPageConverts();
}

// Pages that change while they are read: one consistent snapshot.
class ChangingPageTest : public HostilePagesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChangingPageTest, OneConsistentSceneThenTheNextPage) {
  // Either state of the page is a fair result, so the test asks for a complete scene with its PAGE
  // block and does not say which text it holds.
  app::PageResult result = convertToCompletion(Hostile(GetParam()));
  const std::string scene = expectCompleteScene(result);
  EXPECT_THAT(scene, HasSubstr("\nPAGE\n{\n"));
  expectNextPageConverts();
}

INSTANTIATE_TEST_SUITE_P(Pages, ChangingPageTest, ::testing::Values("rewrites_itself.html", "navigates_away.html"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST_F(HostilePagesTest, BrowserKilledBetweenPagesIsStartedAgain) {
  // Converting first means that a browser is running when its process id is read. The id, the
  // restart count and the emptied notices are all taken after it, so what changes later comes from
  // the kill.
  expectNextPageConverts();
  const pid_t pid = session_->browser().pid();
  const std::size_t restarts = session_->restarts();
  notices_.clear();
  // A zero here means that the signal was sent. The session is told nothing; it has to find out
  // during the next conversion.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  expectNextPageConverts();
  // Exactly one more: a second restart for the same dead browser would fail here.
  EXPECT_EQ(session_->restarts(), restarts + 1);
  EXPECT_NE(session_->browser().pid(), pid);
  ASSERT_FALSE(notices_.empty());
  EXPECT_THAT(notices_.front(), HasSubstr("the browser stopped"));
}

// --- the command line ---

struct CliRun {
  // Stays -1 when there is no exit status to report: no temporary folder could be made, or the
  // shell did not exit normally.
  int status = -1;
  std::string out, err;
};

// Runs the program through the shell and waits for it. Arguments are put in single quotes, which
// keeps spaces and empty strings intact, so an argument must not hold a single quote itself. The
// output folder is separate from any data folder, so removing it at the end leaves the scenes for
// the caller to read.
CliRun RunOvonline(const std::vector<std::string>& arguments) {
  const std::string folder = NewTempFolder("orvessa-cli");
  if (folder.empty()) return {.status = -1, .out = {}, .err = "cannot create a temporary folder"};
  std::string command = ORVESSA_OVONLINE " convert --offline -j 1";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " >" + folder + "/out 2>" + folder + "/err";
  CliRun run;
  const int status = std::system(command.c_str());
  // The wait status holds the exit code in its upper byte: an exit with 2 arrives as 512 and is
  // unpacked to 2 here.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(folder + "/out");
  run.err = ReadWholeFile(folder + "/err");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = NewTempFolder("orvessa-cli-data");
    ASSERT_FALSE(data_.empty()) << "no temporary folder";
  }
  // The unmount is for FullDiskIsAFailureNotATruncatedSuccess, which mounts a file system on this
  // folder; a mount point cannot be removed while it is in use. In the other tests nothing is
  // mounted and the call fails without effect.
  void TearDown() override {
    ::umount(data_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }
  std::string data_;
};

TEST_F(CommandLineTest, SuccessPrintsTheSceneAndPicturePaths) {
  CliRun run = RunOvonline({"--data-folder", data_, Hostile("next.html")});
  EXPECT_EQ(run.status, 0) << run.err;
  std::smatch scene, picture;
  // With multiline, ^ and $ match at line ends, so the group holds the rest of one line: the path
  // alone.
  ASSERT_TRUE(std::regex_search(run.out, scene, std::regex("^scene (.+)$", std::regex::multiline))) << run.out;
  ASSERT_TRUE(std::regex_search(run.out, picture, std::regex("^picture (.+)$", std::regex::multiline))) << run.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(scene[1].str()));
  EXPECT_TRUE(std::filesystem::is_regular_file(picture[1].str()));
  EXPECT_THAT(ReadWholeFile(scene[1].str()), HasSubstr("The next page converts"));
}

// A page whose image never arrives is converted without it when three
// quarters of its time are gone: a success, and standard error says so.
TEST_F(CommandLineTest, APageConvertedBeforeItFinishedLoadingSaysSo) {
  // Shared with the server's thread, hence atomic. It is declared before the server, so it is
  // still there when the server is destroyed.
  std::atomic<bool> released = false;
  LoopbackServer server;
  server.route("/never", [&released](const httplib::Request&, httplib::Response& response) {
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    response.set_content("late", "text/plain");
  });
  server.route("/stalled.html", 200, "text/html",
               "<!DOCTYPE html><html><body><p>Text before</p><img src=\"/never\"><p>Text after</p></body></html>");
  server.route("/whole.html", 200, "text/html", "<!DOCTYPE html><html><body><p>All here</p></body></html>");
  server.start();
  // Three quarters of 4000 ms are the 3000 ms that the message below has to name.
  const CliRun stalled = RunOvonline({"--data-folder", data_, "--timeout", "4000", server.url("/stalled.html")});
  const CliRun whole = RunOvonline({"--data-folder", data_, server.url("/whole.html")});
  // The handler of "/never" has no limit of its own and loops until this is set, so it has to be
  // set before the server is stopped.
  released = true;
  server.stop();
  EXPECT_EQ(stalled.status, 0) << stalled.err;
  EXPECT_THAT(stalled.out, HasSubstr("scene "));
  EXPECT_THAT(stalled.err, HasSubstr("converted before it finished loading: " + server.url("/stalled.html") +
                                     " (what had not arrived within 3000 ms"));
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_THAT(whole.err, Not(HasSubstr("before it finished loading")));
}

TEST_F(CommandLineTest, ShownSettingsNameTheBuiltInServerAndHideTheKey) {
  const struct {
    const char* name;
    std::vector<std::string> settings;
    bool standsIn;
  } cases[] = {
      {"search endpoint not set", {}, true},
      {"search endpoint set", {"--set", "SearchEndpoint=https://search.example/soap"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is given in both cases, so its absence from the output is checked with and without
    // an endpoint set.
    std::vector<std::string> arguments = {"--show-settings", "--data-folder", data_, "--set", "SearchKey=hush-1234"};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    arguments.push_back(Hostile("next.html"));
    const CliRun run = RunOvonline(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // On standard output, so that `| grep` finds them.
    EXPECT_THAT(run.out, HasSubstr("PageTimeout = "));
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("hush-1234")));
    // One comparison covers both directions: the line has to be there when the built-in server
    // stands in, and must not be there when an endpoint is set.
    EXPECT_EQ(run.out.find("SearchEndpoint = (not set: the built-in server stands in)\n") != std::string::npos,
              c.standsIn)
        << run.out;
    // A default that nothing uses is not shown as if it were.
    if (c.standsIn) EXPECT_THAT(run.out, Not(HasSubstr("api.google.com")));
    else EXPECT_THAT(run.out, HasSubstr("SearchEndpoint = https://search.example/soap\n"));
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;  // "DATA" stands for the data folder
  std::string address;                 // named in the message
  const char* message;
};

class CommandLineFailureTest : public CommandLineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandLineFailureTest, ExitsNonZeroNamingTheAddress) {
  std::vector<std::string> arguments;
  // The parameters are made before any test has a data folder, so "DATA" is replaced here, in a
  // copy of each argument. For "DATA/file" an ordinary file is put at that path, and no folder can
  // then be created there.
  for (std::string argument : GetParam().arguments) {
    if (argument == "DATA") argument = data_;
    if (argument == "DATA/file") {
      argument = data_ + "/file";
      std::ofstream(argument) << "a file, not a folder";
    }
    arguments.push_back(argument);
  }
  CliRun run = RunOvonline(arguments);
  EXPECT_NE(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr(GetParam().address));
  // The status check above would also pass for the -1 of a run that never started; the address and
  // the message show that the program itself gave the failure.
  EXPECT_THAT(run.err, HasSubstr(GetParam().message));
  EXPECT_THAT(run.out, Not(HasSubstr("scene ")));
}

// Some entries depend on each other: "TimeOut" gives 3000 as the option and expects "3000 ms" in
// the message. The loopback addresses use port 1, where no test server listens.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFailureTest,
    ::testing::Values(FailureCase{"UnloadablePage", {"--data-folder", "DATA", "/no/such/page.html"}, "/no/such/page.html",
                                  "not an address"},
                      FailureCase{"UnreachableAddress", {"--data-folder", "DATA", "http://127.0.0.1:1/x.html"},
                                  "http://127.0.0.1:1/x.html", "cannot load"},
                      FailureCase{"TimeOut", {"--timeout", "3000", "--data-folder", "DATA", Hostile("loop_while_parsing.html")},
                                  "loop_while_parsing.html", "did not complete within 3000 ms"},
                      FailureCase{"CacheCannotBeCreated", {"--data-folder", "DATA/file", Hostile("next.html")},
                                  Hostile("next.html"), "cannot create the cache folder"},
                      // Failed before any load, rather than timed out.
                      FailureCase{"SceneFileAddress", {"--data-folder", "DATA", "http://127.0.0.1:1/world.wrl"},
                                  "http://127.0.0.1:1/world.wrl", "is a scene file, not a page: it is shown as it is, not converted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, FullDiskIsAFailureNotATruncatedSuccess) {
  // Mounting needs rights that an ordinary user lacks, so the test is skipped without them. The 64
  // KiB file system covers the data folder, and TearDown takes it off again.
  if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  CliRun run = RunOvonline({"--data-folder", data_, std::string(ORVESSA_FIXTURES) + "/pages/siblings.html"});
  EXPECT_NE(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("siblings.html"));
  EXPECT_THAT(run.out, Not(HasSubstr("scene "))) << "a truncated scene is never reported as done";
  // The search is for the page's name anywhere in a file name, so a partly written file under a
  // longer, temporary name would be found too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_))
    EXPECT_FALSE(entry.is_regular_file() && entry.path().filename().string().find("siblings") != std::string::npos)
        << "left in the cache: " << entry.path();
}

TEST_F(CommandLineTest, SummaryListsEveryFailedAddress) {
  // Good and bad addresses alternate, which shows that a failure does not stop the pages after it.
  CliRun run = RunOvonline({"--data-folder", data_, Hostile("next.html"), "/no/such/one.html", Hostile("plain_target.html"),
                         "/no/such/two.html"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountOf(run.out, "scene "), 2u);
  // The failed addresses are expected in the order given. Two scenes were written, and the exit
  // status is still 1.
  EXPECT_THAT(run.err, HasSubstr("2 of 4 pages failed:\n  /no/such/one.html\n  /no/such/two.html\n"));
}

struct UsageErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

class UsageErrorTest : public CommandLineTest, public ::testing::WithParamInterface<UsageErrorCase> {};

// Usage and settings errors share one exit status and never repeat what was
// typed: a search key given to the wrong option must not reach a terminal or a log.
TEST_P(UsageErrorTest, ExitsWithTwoAndRepeatsNoValue) {
  // "SKX9" is the marker for a typed value. The name of a wrong option may be repeated, as the
  // "--serch-key" case expects, but not the value that came with it.
  CliRun run = RunOvonline(GetParam().arguments);
  // 2 is kept apart from the 1 that SummaryListsEveryFailedAddress expects when pages fail, so a
  // caller can tell a wrong command from a bad page.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr(GetParam().message));
  EXPECT_THAT(run.err, Not(HasSubstr("SKX9")));
  EXPECT_THAT(run.out, Not(HasSubstr("scene ")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(UsageErrorCase{"TimeOutNotANumber", {"--timeout", "SKX9", "x.html"}, "--timeout"},
                      UsageErrorCase{"ZeroJobs", {"--jobs", "0", "x.html"}, "--jobs"},
                      UsageErrorCase{"UnknownOption", {"--serch-key", "SKX9", "x.html"}, "--serch-key"},
                      UsageErrorCase{"SettingWithoutValue", {"--set", "SearchKey SKX9", "x.html"}, "expected NAME=VALUE"},
                      UsageErrorCase{"UnknownSetting", {"--set", "SerchKey=SKX9", "x.html"}, "unknown setting name"},
                      UsageErrorCase{"ZeroTimeOutSetting", {"--set", "PageTimeout=0", "x.html"}, "PageTimeout must be"},
                      UsageErrorCase{"EmptyDataFolder", {"--data-folder", "", "x.html"}, "--data-folder is empty"},
                      UsageErrorCase{"RelativeDataFolder", {"--data-folder", "data", "x.html"}, "not an absolute path"},
                      UsageErrorCase{"RootDataFolder", {"--data-folder", "/", "x.html"}, "is the root folder"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvessa::testing
