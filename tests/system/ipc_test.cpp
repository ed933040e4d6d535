// `ovonline view --headless --ipc PATH` driven as a user drives it: clients
// on the socket call every member of the scripting interface, send bad
// requests and a huge line, and end the program with "quit".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/child_process.h"
#include "support/free_port.h"
#include "system/convert_session_fixture.h"
#include "system/line_client.h"
#include "system/loopback_server.h"


namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Starts the program as a child process and talks to it as its clients do, with JSON lines over a
// Unix socket. A test first writes the files and routes it needs, starts Program with Arguments(),
// and waits for the socket before it connects. Loading a page is answered before the page is
// converted, so tests ask for the title again and again until it appears or 90 s have passed.
// After "quit" or a signal they check the exit code, and then the socket file, saved properties or
// output left behind.
constexpr std::int64_t kBadParamCount = -2147352562;  // DISP_E_BADPARAMCOUNT
// A failing HRESULT has its top bit set, so as a signed 32-bit number it is negative: 0x80020006
// is 2147614726 unsigned, and less 2^32 it is -2147352570.
constexpr std::int64_t kUnknownName = -2147352570;    // DISP_E_UNKNOWNNAME
constexpr std::int64_t kTypeMismatch = -2147352571;   // DISP_E_TYPEMISMATCH

// The program as a child process, its output in files of the test's folder,
// with no display and a registry of the test's own: the user's stays untouched.
class Program : public ChildProcess {
 public:
  // The registry lies in the given folder, so programs started one after the other in one test
  // share it: what "install" stores, a later "view" finds.
  Program(const std::string& folder, std::vector<std::string> argv)
      : ChildProcess(folder, std::move(argv),
                     {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + folder + "/registry"}) {}
  int wait(std::chrono::milliseconds timeout = 120s) { return ChildProcess::wait(timeout); }
};

using LineClient = JsonLineClient;

// Waits, while the program runs, until the socket at the path takes connections.
bool WaitForSocket(Program& program, const std::string& path) {
  // Stops early when the program has ended, so a failed start does not cost the full 120 s. Each
  // try is a real connection, closed at once, which the program sees as a client that says
  // nothing.
  return LineClient::waitForSocket(path, [&] { return program.running(); });
}

// Gives each test a folder of its own for the socket, the data, the registry and the output, so
// that no run meets the files of another.
class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-ipc");
    // Keep this path short: it has to fit in sun_path, and the client cuts off what does not.
    socket_ = folder_ + "/ipc.sock";
  }
  // A test's programs and clients are its local variables, gone before this removes the folder
  // they use.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A fresh vector for each call, so a test can append a scene or further options. The loopback
  // sites are still reached with --offline.
  std::vector<std::string> Arguments() const {
    return {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder", folder_ + "/data", "--ipc", socket_};
  }
  std::string folder_, socket_;
};

TEST_F(IpcTest, EveryMemberBadRequestsAndQuit) {
  LoopbackServer site;
  site.route("/home.html", 200, "text/html", "<html><head><title>Home</title></head><body><p>Hello</p></body></html>");
  site.start();
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  struct stat made {};
  ASSERT_EQ(::stat(socket_.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);

  LineClient a(socket_), b(socket_);
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());

  // Members, their names in any case; each answer is the HRESULT and the result.
  static const struct {
    const char* request;
    const char* answer;
  } calls[] = {
      {R"({"id":1,"call":"getTitle"})", R"({"id":1,"status":0,"result":""})"},
      {R"({"id":2,"call":"GETTITLE","args":[]})", R"({"id":2,"status":0,"result":""})"},
      {R"({"id":3,"call":"src"})", R"({"id":3,"status":0,"result":""})"},
      // Not installed: the program's own version, and IgnoreVersion kept.
      {R"({"id":4,"call":"GetVersion"})", R"({"id":4,"status":0,"result":")" ORVESSA_VERSION R"("})"},
      {R"({"id":5,"call":"IGNOREVERSION","args":["1.2.3"]})", R"({"id":5,"status":0,"result":null})"},
      {R"({"id":6,"call":"getignoreversion"})", R"({"id":6,"status":0,"result":"1.2.3"})"},
      {R"({"id":7,"call":"go","args":["http://127.0.0.1/"]})", R"({"id":7,"status":0,"result":""})"},
      {R"({"id":"s","call":"Src"})", R"({"id":"s","status":0,"result":""})"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(a.call(Json::parse(c.request)), Json::parse(c.answer));
  }

  // Failures are answered, and the connection goes on.
  static const struct {
    const char* request;
    std::int64_t status;  // 0: no status, only an error
  } failures[] = {
      {R"({"id":10,"call":"getVersion","args":[1]})", kBadParamCount},
      {R"({"id":11,"call":"getTitle","args":[1,2,3]})", kBadParamCount},
      {R"({"id":12,"call":"loadURL"})", kBadParamCount},
      {R"({"id":13,"call":"loadURL","args":["a","b"]})", kBadParamCount},
      {R"({"id":14,"call":"gettitl"})", kUnknownName},
      {R"({"id":15,"call":"loadURL","args":[null]})", kTypeMismatch},
      {R"({"id":16,"call":"loadURL","args":{"a":1}})", 0},
      {R"({"id":17})", 0},
      {R"([1,2,3])", 0},
      {R"(not json at all)", 0},
      {R"({"id":18,"call":"getTitle")", 0},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(a.send(std::string(c.request) + "\n"));
    const Json answer = a.answer();
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_TRUE(answer.contains("error")) << answer;
    if (c.status != 0) EXPECT_EQ(answer["status"], c.status) << answer;
    else EXPECT_FALSE(answer.contains("status")) << answer;
  }

  // A line over 1 MiB, sent in pieces while the other client is served.
  ASSERT_TRUE(a.send(R"({"id":20,"call":"loadURL","args":[")"));
  EXPECT_EQ(b.call(Json::parse(R"({"id":"b","call":"getTitle"})")), Json::parse(R"({"id":"b","status":0,"result":""})"));
  const std::string piece(256 * 1024, 'x');
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(a.send(piece));
  ASSERT_TRUE(a.send("\"]}\n"));
  const Json tooLong = a.answer();
  ASSERT_TRUE(tooLong.is_object()) << tooLong;
  EXPECT_TRUE(tooLong.contains("error"));
  EXPECT_FALSE(tooLong.contains("id"));
  // Deep nesting just under the limit is bad JSON, not a crash.
  ASSERT_TRUE(a.send(std::string(500000, '[') + "\n"));
  EXPECT_TRUE(a.answer().contains("error"));

  // Good calls still work: a page loads, converts, and its title is read.
  const std::string page = site.url("/home.html");
  EXPECT_EQ(a.call({{"id", 30}, {"call", "LoadURL"}, {"args", {page}}}),
            Json::parse(R"({"id":30,"status":0,"result":null})"));
  Json title;
  for (const auto deadline = Clock::now() + 90s; Clock::now() < deadline;) {
    title = b.call(Json::parse(R"({"id":31,"call":"getTitle"})"));
    if (title.value("result", Json()) == "Home") break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(title, Json::parse(R"({"id":31,"status":0,"result":"Home"})")) << program.err();
  EXPECT_EQ(a.call(Json::parse(R"({"id":32,"call":"SRC"})"))["result"], page);
  // A number given to loadURL is loaded as its text.
  a.call(Json::parse(R"({"id":33,"call":"loadURL","args":[42]})"));
  EXPECT_EQ(a.call(Json::parse(R"({"id":34,"call":"src"})"))["result"], "42");

  EXPECT_EQ(b.call(Json::parse(R"({"id":40,"call":"quit"})")), Json::parse(R"({"id":40,"status":0})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_))) << "the socket file stayed behind";
}

// Deeply nested lines, whose parse would recurse past the stack, are
// refused; the program and the connection go on.
TEST_F(IpcTest, ADeeplyNestedRequestIsRefusedAndTheViewAnswersOn) {
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  ASSERT_TRUE(client.connected());
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string lines[] = {
      R"({"x":)" + deep + R"(,"call":"getTitle"})",
      R"({"id":1,"call":"loadURL","args":)" + deep + "}",
      std::string(300000, '{'),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 40));
    ASSERT_TRUE(client.send(line + "\n"));
    EXPECT_EQ(client.answer(), Json::parse(R"({"error":"the request nests deeper than 64 levels"})")) << program.err();
    EXPECT_EQ(client.call(Json::parse(R"({"id":2,"call":"getTitle"})")), Json::parse(R"({"id":2,"status":0,"result":""})"));
    ASSERT_TRUE(program.running()) << program.err();
  }
  EXPECT_EQ(client.call(Json::parse(R"({"id":3,"call":"quit"})")), Json::parse(R"({"id":3,"status":0})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
}

TEST_F(IpcTest, InstallationSettingsComeFromTheRegistry) {
  // Not installed: the program's own version, IgnoreVersion kept all the
  // same, and no line asking for an install.
  {
    Program program(folder_, Arguments());
    ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
    LineClient client(socket_);
    EXPECT_EQ(client.call(Json::parse(R"({"id":1,"call":"getVersion"})"))["result"], ORVESSA_VERSION);
    EXPECT_EQ(client.call(Json::parse(R"({"id":2,"call":"IgnoreVersion","args":["0.9"]})"))["status"], 0);
    EXPECT_EQ(client.call(Json::parse(R"({"id":3,"call":"getIgnoreVersion"})"))["result"], "0.9");
    client.call(Json::parse(R"({"call":"quit"})"));
    EXPECT_EQ(program.wait(), 0) << program.err();
    EXPECT_EQ(ReadWholeFile(folder_ + "/out").find("Orvessa needs Installed"), std::string::npos);
  }
  // Installed: the version the installer stored, and IgnoreVersion kept.
  {
    Program install(folder_, {ORVESSA_OVONLINE, "install"});
    ASSERT_EQ(install.wait(), 0) << install.err();
  }
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  EXPECT_EQ(client.call(Json::parse(R"({"id":1,"call":"getVersion"})"))["result"], ORVESSA_VERSION);
  client.call(Json::parse(R"({"id":2,"call":"IgnoreVersion","args":["1.2.3"]})"));
  EXPECT_EQ(client.call(Json::parse(R"({"id":3,"call":"getIgnoreVersion"})"))["result"], "1.2.3");
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
}

// A scene's commands go through the command table to the control: its
// "gotourl" converts the page it names, and the page's scene is shown.
TEST_F(IpcTest, AScenesGotoUrlConvertsThePageItNames) {
  LoopbackServer site;
  site.route("/next.html", 200, "text/html", "<html><head><title>Next page</title></head><body><p>Next</p></body></html>");
  site.start();
  const std::string scene = folder_ + "/goes_on.wrl";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program starts. The quotes pass through three readers: \\\" in C++ is \" in the file, which
  // the scene's string turns into a plain quote for the script.
  std::ofstream(scene) << "#VRML V2.0 utf8\n"
                          "DEF Caller Script {\n"
                          "  url \"javascript:\n"
                          "    function initialize() {\n"
                          "      Browser.loadURL(new MFString(\\\"OnEvent('GotoURL','"
                       << site.url("/next.html")
                       << "')\\\"), new MFString());\n"
                          "    }\"\n"
                          "}\n";
  std::vector<std::string> arguments = Arguments();
  arguments.push_back(scene);
  Program program(folder_, arguments);
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  Json title;
  // No client asks for a page here; the title can change only through the script's own command.
  for (const auto deadline = Clock::now() + 90s; Clock::now() < deadline;) {
    title = client.call(Json::parse(R"({"call":"getTitle"})"));
    if (title.value("result", Json()) == "Next page") break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(title.value("result", Json()), "Next page") << program.err();
  EXPECT_EQ(client.call(Json::parse(R"({"call":"SRC"})"))["result"], site.url("/next.html"));
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
  // The error output names the address as well, which shows that the page was converted and not
  // just recorded as SRC.
  EXPECT_NE(program.err().find("converting " + site.url("/next.html")), std::string::npos) << program.err();
}

// "load" answers once the address is shown or has failed: a page's scene,
// a path of this machine, a page that cannot load and a scene that does not
// parse, each told as it ended; loadURL answers at once.
TEST_F(IpcTest, LoadWaitsUntilTheAddressIsShownOrHasFailed) {
  LoopbackServer site;
  site.route("/page.html", 200, "text/html", "<html><head><title>Here</title></head><body><p>Hi</p></body></html>");
  site.start();
  const int closedPort = support::FreeLoopbackPort();
  ASSERT_NE(closedPort, 0);
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  const struct {
    std::string address;
    std::int64_t status;
    std::string said;  // in the result, or in the error
  } cases[] = {
      {site.url("/page.html"), 0, ".wrl"},
      {ORVESSA_SOURCE_DIR "/examples/welcome.html", 0, ".wrl"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/gone.html", -2147467259, "cannot load http://127.0.0.1:"},
      {std::string(ORVESSA_FIXTURES) + "/scenes/syntax_error.wrl", -2147467259, "syntax_error.wrl failed to load"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const Json answer = client.call(Json{{"id", ++id}, {"call", "load"}, {"args", {c.address}}});
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["status"], c.status) << answer.dump() << program.err();
    const std::string text = c.status == 0 ? answer.value("result", std::string()) : answer.value("error", std::string());
    EXPECT_NE(text.find(c.said), std::string::npos) << answer.dump();
    if (c.status == 0) {
      EXPECT_TRUE(fs::exists(text)) << text;
    }
  }
  EXPECT_EQ(client.call(Json::parse(R"({"id":9,"call":"getTitle"})"))["result"], "Welcome to Orvessa") << program.err();
  EXPECT_EQ(client.call(Json::parse(R"({"id":10,"call":"load"})")), Json::parse(R"({"id":10,"error":"load takes one address"})"));
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
}

// loadURL answers at once, as it always did; "waitForLoad" then tells what
// became of that load: the page's scene, a page that cannot load, a scene
// that does not parse; asked again, it tells the same at once.
TEST_F(IpcTest, WaitForLoadTellsWhatBecameOfALoadUrl) {
  LoopbackServer site;
  site.route("/page.html", 200, "text/html", "<html><head><title>Here</title></head><body><p>Hi</p></body></html>");
  site.start();
  const int closedPort = support::FreeLoopbackPort();
  ASSERT_NE(closedPort, 0);
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  const struct {
    std::string address;
    std::int64_t status;
    std::string said;  // in the result, or in the error
  } cases[] = {
      {site.url("/page.html"), 0, ".wrl"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/gone.html", -2147467259, "cannot load http://127.0.0.1:"},
      {std::string(ORVESSA_FIXTURES) + "/scenes/syntax_error.wrl", -2147467259, "syntax_error.wrl failed to load"},
      {ORVESSA_SOURCE_DIR "/examples/welcome.html", 0, ".wrl"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const Json started = client.call(Json{{"id", ++id}, {"call", "loadURL"}, {"args", {c.address}}});
    EXPECT_EQ(started, (Json{{"id", id}, {"status", 0}, {"result", nullptr}}));
    for (int asked = 0; asked < 2; ++asked) {
      const Json answer = client.call(Json{{"id", ++id}, {"call", "waitForLoad"}});
      EXPECT_EQ(answer["id"], id);
      EXPECT_EQ(answer["status"], c.status) << answer.dump() << program.err();
      const std::string text =
          c.status == 0 ? answer.value("result", std::string()) : answer.value("error", std::string());
      EXPECT_NE(text.find(c.said), std::string::npos) << answer.dump();
    }
  }
  EXPECT_EQ(client.call(Json::parse(R"({"id":9,"call":"getTitle"})"))["result"], "Welcome to Orvessa") << program.err();
  EXPECT_EQ(client.call(Json::parse(R"({"id":10,"call":"waitForLoad","args":[1]})")),
            Json::parse(R"({"id":10,"error":"waitForLoad takes no arguments"})"));
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program.wait(), 0) << program.err();
}

TEST_F(IpcTest, AStaleSocketIsReplacedAndASignalRemovesIt) {
  // A socket nobody listens on any more, as a crashed run leaves it.
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    // bind creates the file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  // Makes sure of the starting point: the file is there, yet a connection to it is refused.
  ASSERT_FALSE(LineClient(socket_).connected());
  Program program(folder_, Arguments());
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  ASSERT_TRUE(client.connected());
  // A request without an id gets an answer without one.
  EXPECT_EQ(client.call(Json::parse(R"({"call":"getTitle"})")), Json::parse(R"({"status":0,"result":""})"));
  program.signal(SIGTERM);
  // 128 plus 15, the number of SIGTERM: the usual exit code of a program ended by that signal. The
  // socket file is removed on this way out too.
  EXPECT_EQ(program.wait(), 143) << program.err();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_)));
}

TEST_F(IpcTest, APathThatIsNotAStaleSocketIsLeftAlone) {
  {
    std::ofstream(socket_) << "keep me";
  }
  Program program(folder_, Arguments());
  // The program ends by itself with code 2, so the test waits for its end and not for the socket.
  EXPECT_EQ(program.wait(), 2);
  EXPECT_NE(program.err().find("is not a socket"), std::string::npos) << program.err();
  EXPECT_EQ(ReadWholeFile(socket_), "keep me");
}

TEST_F(IpcTest, PropertiesGiveTheAddressAndAreSavedOnRequestAndAtTheEnd) {
  LoopbackServer site;
  site.route("/home.html", 200, "text/html", "<html><head><title>Home</title></head><body><p>Hello</p></body></html>");
  site.route("/other.html", 200, "text/html", "<html><head><title>Other</title></head><body><p>Hi</p></body></html>");
  site.start();
  const std::string properties = folder_ + "/control.properties";
  {
    // SRC here is the one source of the address: the title "Home" below appears without any client
    // calling loadURL.
    std::ofstream(properties) << "# saved with the control\n_cx = 16933\n_cy = 12700\nSRC = " << site.url("/home.html")
                              << "\n";
  }
  std::vector<std::string> argv = Arguments();
  argv.insert(argv.end(), {"--properties", properties, "--save-properties"});
  Program program(folder_, argv);
  ASSERT_TRUE(WaitForSocket(program, socket_)) << program.err();
  LineClient client(socket_);
  Json title;
  for (const auto deadline = Clock::now() + 90s; Clock::now() < deadline;) {
    title = client.call(Json::parse(R"({"call":"getTitle"})"));
    if (title.value("result", Json()) == "Home") break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(title["result"], "Home") << program.err();

  EXPECT_EQ(client.call(Json::parse(R"({"id":1,"call":"saveProperties"})")), Json::parse(R"({"id":1,"status":0})"));
  // The saved file holds the same three properties in the same order, but the comment line is
  // gone.
  EXPECT_EQ(ReadWholeFile(properties), "_cx = 16933\n_cy = 12700\nSRC = " + site.url("/home.html") + "\n");

  // With an argument SRC sets the address, where the calls without one read it.
  client.call({{"call", "SRC"}, {"args", {site.url("/other.html")}}});
  EXPECT_EQ(client.call(Json::parse(R"({"call":"quit"})"))["status"], 0);
  EXPECT_EQ(program.wait(), 0) << program.err();
  // No saveProperties came after the change, so the new address was written at the end, as
  // --save-properties asks. The test does not wait for the page's title first.
  EXPECT_EQ(ReadWholeFile(properties), "_cx = 16933\n_cy = 12700\nSRC = " + site.url("/other.html") + "\n");
}

TEST_F(IpcTest, AFaultyPropertiesFileIsNamedWithItsLine) {
  const std::string properties = folder_ + "/control.properties";
  {
    std::ofstream(properties) << "_cx = 100\n_cy = wide\n";
  }
  std::vector<std::string> argv = Arguments();
  argv.insert(argv.end(), {"--properties", properties});
  Program program(folder_, argv);
  // The faulty file ends the program with code 2, the same as a path that is not a socket; the
  // message tells the two apart.
  EXPECT_EQ(program.wait(), 2);
  EXPECT_NE(program.err().find("line 2: _cy must be a whole number"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace orvessa::testing
