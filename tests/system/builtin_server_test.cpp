// The built-in server as the program runs it: `ovonline serve` alone (an
// address that answers, a clean stop on SIGINT and SIGTERM), `convert`
// naming it in scenes where TemplateHost is not set (and the setting where it
// is), and `view` loading a page's prototypes from a server of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "system/convert_session_fixture.h"


namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kWelcome = ORVESSA_SOURCE_DIR "/examples/welcome.html";

// `ovonline ARGS` as a child of its own: no settings file of the user, no
// ORVESSA_ variable, no display; its output in files of `folder`.
class Program : public ChildProcess {
 public:
  // The arguments follow the program's path, and the environment entries are added after the
  // isolating defaults of changes().
  Program(const std::string& folder, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment = {})
      : ChildProcess(folder, withProgram(arguments), changes(folder, environment)) {}

  // The first line of standard output, once there is one.
  std::string firstLine(std::chrono::milliseconds timeout = 30s) {
    // Polls every 20 ms until a whole line is there; a first line still without its line feed is
    // not returned. Gives an empty string when the time runs out or the child is found ended
    // without a line, so that ServedAt() then finds no address and the test can print the child's
    // output.
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      const std::string text = out();
      if (const std::size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
      if (!running()) break;
    }
    return {};
  }

 private:
  static std::vector<std::string> withProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ORVESSA_OVONLINE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  static std::vector<std::string> changes(const std::string& folder, const std::vector<std::string>& environment) {
    // The data folder too: serve keeps its store there.
    std::vector<std::string> all = {"ORVESSA_*=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=" + folder + "/config",
                                    "XDG_DATA_HOME=" + folder + "/data-home"};
    // The caller's entries come last on purpose: tests give ORVESSA_TEMPLATE_HOST or an
    // XDG_CONFIG_HOME of their own and count on these taking effect over the entries above.
    all.insert(all.end(), environment.begin(), environment.end());
    return all;
  }
};

struct ServedAddress {
  int port = 0;
  std::string prefix;  // "/t-KEY"
};
// The address in `ovonline serve`'s line.
std::optional<ServedAddress> ServedAt(const std::string& line) {
  // The whole line must match, with a key of exactly 32 lower-case hexadecimal digits. The prefix
  // is captured without its final slash, so a path such as "/3ss/DIV.wrl" can be appended to it
  // directly.
  static const std::regex form(R"(serving http://127\.0\.0\.1:(\d+)(/t-[0-9a-f]{32})/ \(TemplateHost\))");
  std::smatch match;
  if (!std::regex_match(line, match, form)) return std::nullopt;
  return ServedAddress{std::stoi(match[1]), match[2]};
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Gives each test a temporary folder that holds its node sets, settings, data and the output of
// its runs, all removed together in TearDown(). Programs are declared inside the test bodies, so
// they are destroyed before the folder goes.
class BuiltInServerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-builtin");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A folder of its own for one run's output.
  std::string runFolder() {
    // Counts up from run1. Programs keep their output in files of the folder they get, so two of
    // them in one test must not share it.
    const std::string run = folder_ + "/run" + std::to_string(++runs_);
    fs::create_directories(run);
    return run;
  }
  // The scene file `ovonline convert` wrote for welcome.html.
  std::string convertWelcome(const std::vector<std::string>& options, const std::vector<std::string>& environment,
                             const std::string& data) {
    // The options go between these and the page's address, which comes last.
    std::vector<std::string> arguments = {"convert", "--offline", "-q", "--data-folder", data};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(kWelcome);
    Program convert(runFolder(), arguments, environment);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Callers have to check for an empty scene themselves.
    EXPECT_EQ(convert.wait(), 0) << convert.err();
    const std::string out = convert.out();
    const std::size_t at = out.find("scene ");
    if (at == std::string::npos) return {};
    // The path runs from behind "scene " to the line feed: in "scene /d/a.wrl\n" the line feed is
    // at 14, and 14 - 0 - 6 gives the 8 characters of "/d/a.wrl".
    return ReadWholeFile(out.substr(at + 6, out.find('\n', at) - at - 6));
  }

  std::string folder_;
  int runs_ = 0;
};

TEST_F(BuiltInServerProgramTest, ServePrintsAnAddressThatAnswersAndStopsCleanly) {
  WriteFile(folder_ + "/nodes/3ss/DIV.wrl", "#VRML V2.0 utf8\nPROTO DIV [] { Group {} }\n");
  // A fresh server for each signal, since the first one ends its process.
  for (const int signal : {SIGTERM, SIGINT}) {
    Program serve(runFolder(), {"serve", "--node-set", folder_ + "/nodes"});
    const std::optional<ServedAddress> address = ServedAt(serve.firstLine());
    ASSERT_TRUE(address) << serve.out() << serve.err();
    httplib::Client client("127.0.0.1", address->port);
    client.set_connection_timeout(10);
    const httplib::Result div = client.Get(address->prefix + "/3ss/DIV.wrl");
    ASSERT_TRUE(div);
    EXPECT_EQ(div->status, 200);
    EXPECT_EQ(div->get_header_value("Content-Type"), "model/vrml");
    EXPECT_THAT(div->body, HasSubstr("PROTO DIV"));
    // The same file without the key in its path must not be found.
    const httplib::Result guessed = client.Get("/3ss/DIV.wrl");
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->status, 404);

    serve.signal(signal);
    // The shell's convention for an end by signal: 143 for SIGTERM (15) and 130 for SIGINT (2).
    EXPECT_EQ(serve.wait(30s), 128 + signal) << serve.err();
    EXPECT_EQ(serve.err(), "");
    // The port is closed with it.
    httplib::Client after("127.0.0.1", address->port);
    after.set_connection_timeout(2);
    // The result is false when no HTTP answer came at all, which differs from an answer with an
    // error status.
    EXPECT_FALSE(after.Get(address->prefix + "/3ss/DIV.wrl"));
  }
}

TEST_F(BuiltInServerProgramTest, ServeListensOnThePortGivenAndSaysWhenItCannot) {
  // A port another program listens on, then a free one.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one at bind; getsockname then tells which.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const int port = ntohs(at.sin_port);
  {
    // The socket above still listens during this block, so serve has to fail. It is closed only
    // afterwards, and the next run asks for the same number.
    Program busy(runFolder(), {"serve", "--port", std::to_string(port)});
    EXPECT_EQ(busy.wait(30s), 2);
    EXPECT_THAT(busy.err(), HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(port)));
  }
  ::close(taken);
  Program serve(runFolder(), {"serve", "--port", std::to_string(port)});
  const std::optional<ServedAddress> address = ServedAt(serve.firstLine());
  ASSERT_TRUE(address) << serve.out() << serve.err();
  EXPECT_EQ(address->port, port);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(30s), 143);

  Program missing(runFolder(), {"serve", "--node-set", folder_ + "/no-such-folder"});
  EXPECT_EQ(missing.wait(30s), 2);
  EXPECT_THAT(missing.err(), HasSubstr("no-such-folder does not exist"));
}

TEST_F(BuiltInServerProgramTest, ServeHelpTellsWhatItDoes) {
  Program help(runFolder(), {"serve", "--help"});
  EXPECT_EQ(help.wait(30s), 0);
  EXPECT_THAT(help.out(), HasSubstr("--port"));
  EXPECT_THAT(help.out(), HasSubstr("--node-set"));
  EXPECT_THAT(help.out(), HasSubstr("TemplateHost"));
}

// Each row sets the host in a different way, or not at all, and names what the scene must then
// contain. The rows also fix the precedence: --set wins over the settings file, and an empty value
// given with --set brings back the built-in urn form.
TEST_F(BuiltInServerProgramTest, ConvertNamesTheBuiltInServerWhereTemplateHostIsNotSet) {
  WriteFile(folder_ + "/config/orvessa/settings", "TemplateHost = http://file.example\n");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    // Whether the run sees the settings file written above.
    bool settingsFile;
    std::string templates;  // the TemplateHost the url lists name
  } cases[] = {
      {"not set", {}, {}, false, "urn:inet:orvessa:templates:"},
      {"another urn domain", {"--set", "UrnDomain=example"}, {}, false, "urn:inet:example:templates:"},
      {"--set", {"--set", "TemplateHost=http://set.example"}, {}, false, "http://set.example"},
      {"environment", {}, {"ORVESSA_TEMPLATE_HOST=http://env.example"}, false, "http://env.example"},
      {"settings file", {}, {}, true, "http://file.example"},
      {"--set over the file", {"--set", "TemplateHost=http://set.example"}, {}, true, "http://set.example"},
      {"emptied by --set", {"--set", "TemplateHost="}, {}, true, "urn:inet:orvessa:templates:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    // The file is at orvessa/settings below /config; /no-config is never created, so those runs
    // find no settings.
    environment.push_back("XDG_CONFIG_HOME=" + folder_ + (c.settingsFile ? "/config" : "/no-config"));
    const std::string scene = convertWelcome(c.options, environment, runFolder() + "/data");
    ASSERT_FALSE(scene.empty());
    // Scene files have CRLF line ends, so the expected text spells them out.
    EXPECT_THAT(scene, HasSubstr("\t\"" + c.templates + "/3ss/DIV.wrl#DIV\",\r\n"));
    EXPECT_THAT(scene, HasSubstr("\t\"" + c.templates + "/places//DIV.wrl#DIV\",\r\n"));
    EXPECT_THAT(scene, HasSubstr("\"" + c.templates + "/3ss/protos/column.wrl\""));
    EXPECT_THAT(scene, Not(HasSubstr("templates.orvessa.net")));
  }
}

// The default value of a VRML field type, for a prototype's interface.
std::string DefaultValue(const std::string& type) {
  // The single-value types by name; a type that is not listed gives an empty string.
  static const std::map<std::string, std::string> values = {
      {"SFString", "\"\""}, {"SFNode", "NULL"},        {"SFBool", "FALSE"}, {"SFInt32", "0"},
      {"SFFloat", "0"},     {"SFTime", "0"},           {"SFColor", "0 0 0"}, {"SFVec3f", "0 0 0"},
      {"SFVec2f", "0 0"},   {"SFRotation", "0 0 1 0"}, {"SFImage", "0 0 0"},
  };
  // Every multiple-value type can start as an empty list, so the table needs no MF entries.
  if (type.starts_with("MF")) return "[]";
  const auto found = values.find(type);
  return found == values.end() ? "" : found->second;
}

// A node implementation of `name` that does nothing, with the interface the
// scene's EXTERNPROTO declares.
std::string PrototypeFor(const std::string& scene, const std::string& name) {
  // The scene's CRLF line ends become plain line feeds first, or the search below would not match.
  const std::string text = WithLineFeeds(scene);
  // The line feed after the name makes it match as a whole: "P" does not find a longer name that
  // begins with P.
  const std::size_t start = text.find("EXTERNPROTO " + name + "\n[\n");
  if (start == std::string::npos) return {};
  std::istringstream fields(text.substr(start, text.find("\n]", start) - start));
  std::string line, proto = "#VRML V2.0 utf8\nPROTO " + name + "\n[\n";
  // These two reads drop the EXTERNPROTO line and the bracket line, leaving one interface
  // declaration per line.
  std::getline(fields, line);
  std::getline(fields, line);
  while (std::getline(fields, line)) {
    std::istringstream words(line);
    std::string kind, type, field;
    words >> kind >> type >> field;
    // An EXTERNPROTO declares its fields without values while a PROTO has to give them: "field
    // SFBool on" becomes "field SFBool on FALSE". An eventIn takes no value and is copied as it
    // is.
    proto += "\t" + kind + " " + type + " " + field + (kind == "eventIn" ? "" : " " + DefaultValue(type)) + "\n";
  }
  return proto + "]\n{\n\tGroup { }\n}\n";
}

// The prototypes the view said a scene loaded without.
std::set<std::string> PrototypesMissing(const std::string& err) {
  // An empty set also results when the message is not there at all, so a test that relies on it
  // should check too that an expected name is listed, or that the run succeeded.
  std::set<std::string> names;
  const std::size_t at = err.find("of its prototypes:");
  if (at == std::string::npos) return names;
  // 18 is the length of "of its prototypes:"; the names follow, separated by blanks, up to the end
  // of the line.
  std::istringstream words(err.substr(at + 18, err.find('\n', at) - at - 18));
  for (std::string name; words >> name;) names.insert(name);
  return names;
}

// The page is converted once just to learn the interfaces its scene declares. Prototypes are
// generated from these, and a separate view run with a new data folder then has to load them.
TEST_F(BuiltInServerProgramTest, ViewLoadsThePrototypesFromItsOwnServer) {
  // Implementations of three of the page's node types in the common folder
  // (the page's own places folder, first in each url list, has none).
  const std::string scene = convertWelcome({}, {}, runFolder() + "/data");
  const std::vector<std::string> provided = {"P", "UL", "LI"};
  for (const std::string& name : provided) {
    const std::string proto = PrototypeFor(scene, name);
    ASSERT_FALSE(proto.empty()) << name;
    WriteFile(folder_ + "/nodes/3ss/" + name + ".wrl", proto);
  }
  Program view(runFolder(), {"view", "--offline", "--data-folder", runFolder() + "/data", "--node-set",
                             folder_ + "/nodes", "--screenshot", folder_ + "/view.png", kWelcome});
  ASSERT_EQ(view.wait(), 0) << view.err();
  const std::set<std::string> missing = PrototypesMissing(view.err());
  for (const std::string& name : provided) EXPECT_EQ(missing.count(name), 0u) << name << " did not load:\n" << view.err();
  // The others are still missing: the list is the view's, not empty by chance.
  for (const char* name : {"TABLE", "TD", "H1"}) EXPECT_EQ(missing.count(name), 1u) << name << "\n" << view.err();
}

TEST_F(BuiltInServerProgramTest, ViewLoadsEveryPrototypeTheShippedNodeSetProvides) {
  std::vector<std::string> provided;
  std::error_code error;
  // With the error code a missing folder gives no entries instead of an exception, and the test is
  // skipped below.
  for (const auto& entry : fs::directory_iterator(ORVESSA_SOURCE_DIR "/share/nodeset/3ss", error))
    if (entry.path().extension() == ".wrl") provided.push_back(entry.path().stem().string());
  if (provided.empty()) GTEST_SKIP() << "share/nodeset/3ss/ provides no node type yet";
  // No --node-set here, unlike the test above: the program has to find the shipped folder by
  // itself.
  Program view(runFolder(), {"view", "--offline", "--data-folder", runFolder() + "/data", "--screenshot",
                             folder_ + "/view.png", kWelcome});
  ASSERT_EQ(view.wait(), 0) << view.err();
  const std::set<std::string> missing = PrototypesMissing(view.err());
  for (const std::string& name : provided) EXPECT_EQ(missing.count(name), 0u) << name << " did not load:\n" << view.err();
}

TEST_F(BuiltInServerProgramTest, ViewOfAMissingNodeSetFolderIsAClearError) {
  Program view(runFolder(), {"view", "--offline", "--data-folder", runFolder() + "/data", "--node-set",
                             folder_ + "/no-such-folder", "--screenshot", folder_ + "/view.png", kWelcome});
  // The same status and message as serve gives for such a folder, and no picture is written.
  EXPECT_EQ(view.wait(), 2);
  EXPECT_THAT(view.err(), HasSubstr("no-such-folder does not exist"));
  EXPECT_FALSE(fs::exists(folder_ + "/view.png"));
}

// The prototypes come from a separate serve process here, named by the setting. That process has
// to run until the view has ended, so it is stopped last.
TEST_F(BuiltInServerProgramTest, ViewLoadsThePrototypesFromTheTemplateHostSet) {
  const std::string scene = convertWelcome({}, {}, runFolder() + "/data");
  WriteFile(folder_ + "/nodes/3ss/LI.wrl", PrototypeFor(scene, "LI"));
  Program serve(runFolder(), {"serve", "--node-set", folder_ + "/nodes"});
  const std::optional<ServedAddress> address = ServedAt(serve.firstLine());
  ASSERT_TRUE(address) << serve.err();
  // Without a final slash, because the scene's addresses add "/3ss/..." to it.
  const std::string host = "http://127.0.0.1:" + std::to_string(address->port) + address->prefix;
  Program view(runFolder(), {"view", "--offline", "--data-folder", runFolder() + "/data", "--set",
                             "TemplateHost=" + host, "--screenshot", folder_ + "/view.png", kWelcome});
  ASSERT_EQ(view.wait(), 0) << view.err();
  const std::set<std::string> missing = PrototypesMissing(view.err());
  EXPECT_EQ(missing.count("LI"), 0u) << view.err();
  // Only LI was written to the served folder, so a UL that loaded would have come from somewhere
  // else.
  EXPECT_EQ(missing.count("UL"), 1u) << view.err();
  const std::string out = view.out();
  const std::size_t at = out.find("scene ");
  ASSERT_NE(at, std::string::npos);
  // The scene itself must carry the address of the host that was set, not just load from it.
  EXPECT_THAT(ReadWholeFile(out.substr(at + 6, out.find('\n', at) - at - 6)), HasSubstr("\"" + host + "/3ss/LI.wrl#LI\""));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(30s), 143);
}

}  // namespace
}  // namespace orvessa::testing
