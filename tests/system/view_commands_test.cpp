// `ovonline view --headless --ipc` driven by its scenes: pages whose scenes
// send the navigation commands through OnEvent, one after the other, and
// scenes that call the page's ZEVOvozer object.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/child_process.h"
#include "system/convert_session_fixture.h"
#include "system/line_client.h"
#include "system/loopback_server.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A scene of one Script node; `javascript` uses no double quote or backslash.
// Its send(command, argument) raises OnEvent('command','argument').
std::string ScriptScene(const std::string& javascript, const std::string& more = "") {
  return "DEF Commands Script {\n"
         "  eventIn SFTime cycled\n"
         "  url \"javascript:\n"
         "    var q = String.fromCharCode(39);\n"
         "    function send(command, argument) {\n"
         "      Browser.loadURL(new MFString('OnEvent(' + q + command + q + ',' + q + (argument || '') + q + ')'),"
         " new MFString());\n"
         "    }\n" +
         javascript + "\"\n}\n" + more;
}

class ViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-view-commands");
    socket_ = folder_ + "/ipc.sock";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::vector<std::string> Arguments(std::vector<std::string> more) const {
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder",
                                     folder_ + "/data", "--ipc", socket_};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
  // The program with no display and a registry of the test's own.
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> more) {
    return std::make_unique<ChildProcess>(
        folder_, Arguments(std::move(more)),
        std::vector<std::string>{"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + folder_ + "/registry"});
  }
  // Runs until `done` holds or 120 s have passed, while the program runs.
  static bool WaitUntil(ChildProcess& program, const std::function<bool()>& done) {
    for (const auto deadline = Clock::now() + 120s; Clock::now() < deadline && program.running();
         std::this_thread::sleep_for(100ms))
      if (done()) return true;
    return done();
  }

  std::string folder_, socket_;
};

// Each converted page injects the commands of its step: the server hands
// the next step's commands to the page it names, and logs which page was
// converted (each conversion fetches its page's injected text once).
TEST_F(ViewCommandsTest, ScenesDriveThePageViewThroughEveryNavigationCommand) {
  LoopbackServer site;
  struct Step {
    std::string page;
    std::string javascript;
  };
  std::mutex mutex;
  std::deque<Step> steps;
  std::vector<std::string> converted;
  std::map<std::string, int> requests;
  const auto page = [&](const std::string& name) {
    site.route("/" + name + ".html", [&, name](const httplib::Request&, httplib::Response& response) {
      {
        std::lock_guard lock(mutex);
        ++requests[name];
      }
      response.set_content("<html><head><title>" + name + "</title><x3d-stylesheet inject=\"" +
                               site.url("/next.wrl?from=" + name) + "\"></x3d-stylesheet></head><body><p>Page " +
                               name + "</p></body></html>",
                           "text/html");
    });
  };
  for (const char* name : {"A", "B", "C", "Home", "D"}) page(name);
  site.route("/next.wrl", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    const std::string from = request.get_param_value("from");
    converted.push_back(from);
    std::string text = "Group {}\n";
    if (!steps.empty() && steps.front().page == from) {
      text = ScriptScene("function initialize() {\n" + steps.front().javascript + "\n}\n");
      steps.pop_front();
    }
    response.set_content("#VRML V2.0 utf8\n" + text, "model/vrml");
  });
  // A scene file of the site the home page leads to: while it is shown
  // directly the page it has transmogrified is not converted; after "stop" a
  // refresh is.
  std::string sceneText;
  site.route("/shown_directly.wrl", [&](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex);
    response.set_content(sceneText, "model/vrml");
  });
  site.start();
  const std::string a = site.url("/A.html"), b = site.url("/B.html"), c = site.url("/C.html"),
                    home = site.url("/Home.html"), d = site.url("/D.html");
  const std::string scene = site.url("/shown_directly.wrl");
  sceneText = std::string("#VRML V2.0 utf8\n") + ScriptScene("var cycles = 0;\n"
                                      "function initialize() { send('transmogrify', '" + d + "'); }\n"
                                      "function cycled() { if (++cycles == 2) { send('stop'); send('refresh'); } }\n",
                                      "DEF Clock TimeSensor { cycleInterval 3 loop TRUE }\n"
                                      "ROUTE Clock.cycleTime TO Commands.cycled\n");
  steps = {
      {"A", "send('GotoURL', '" + b + "');"},
      {"B", "send('transmogrify', '" + c + "');"},
      {"C", "send('back');"},
      {"B", "send('forward');"},
      {"C", "send('refresh');"},
      {"C", "send('FlyToMars'); send('showdesktop'); send('home');"},
      {"Home", "send('gotourl', '" + scene + "');"},
  };
  std::unique_ptr<ChildProcess> program = Start({a, "--set", "HomePage=" + home});
  ASSERT_TRUE(JsonLineClient::waitForSocket(socket_, [&] { return program->running(); })) << program->err();
  JsonLineClient client(socket_);
  const std::vector<std::string> expected = {"A", "B", "C", "B", "C", "C", "Home", "D"};
  EXPECT_TRUE(WaitUntil(*program, [&] {
    std::lock_guard lock(mutex);
    return converted.size() >= expected.size();
  })) << program->err();
  {
    std::lock_guard lock(mutex);
    std::string asked;
    for (const auto& [name, count] : requests) asked += name + " " + std::to_string(count) + "; ";
    EXPECT_EQ(converted, expected) << "pages asked for: " << asked << "\n" << program->err();
    EXPECT_GE(requests["D"], 2) << "D loaded while the scene file was shown, then refreshed";
  }
  // Its text fetched, the last page is converted.
  EXPECT_TRUE(WaitUntil(*program, [&] { return client.call(Json::parse(R"({"call":"getTitle"})"))["result"] == "D"; }));
  EXPECT_EQ(client.call(Json::parse(R"({"call":"SRC"})"))["result"], d);
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program->wait(120s), 0) << program->err();
  const std::string err = program->err();
  EXPECT_NE(err.find("ovonline: Event 'flytomars' NYI\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ovonline: showdesktop: the desktop cannot be shown: there is no X display (DISPLAY is unset)\n"),
            std::string::npos)
      << err;
}

TEST_F(ViewCommandsTest, AHomePageThatIsNeitherAnAddressNorAFileIsNamed) {
  std::unique_ptr<ChildProcess> program = Start({"--set", "HomePage=no-such-file.html"});
  EXPECT_EQ(program->wait(60s), 2);
  EXPECT_NE(program->err().find("ovonline: HomePage: not an address and not a file: no-such-file.html\n"),
            std::string::npos)
      << program->err();
}

// A server that keeps what scenes report to it: the "r" of each /report.
class ReportSite {
 public:
  ReportSite() {
    site_.route("/report", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        reports_.push_back(request.get_param_value("r"));
      }
      response.set_content("<html><head><title>Report</title></head><body><p>Thanks</p></body></html>", "text/html");
    });
  }
  LoopbackServer& site() { return site_; }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  LoopbackServer site_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

constexpr std::int64_t kBadParamCount = -2147352562;  // DISP_E_BADPARAMCOUNT
constexpr std::int64_t kUnknownName = -2147352570;    // DISP_E_UNKNOWNNAME
constexpr std::int64_t kTypeMismatch = -2147352571;   // DISP_E_TYPEMISMATCH
constexpr std::int64_t kAccessDenied = -2147024891;   // E_ACCESSDENIED

// A scene of the user's own (a local file) calls every member of the page's
// ZEVOvozer object, names in any case, counts and types that do not fit, and
// reports the answers by writing SRC, which loads the report page (an
// address without a scene-file marker: that would be shown as a scene).
TEST_F(ViewCommandsTest, ThePagesZEVOvozerObjectCallsTheControl) {
  ReportSite reports;
  reports.site().start();
  const std::string report = reports.site().url("/report");
  const std::string scene = folder_ + "/calls_the_control.wrl";
  std::ofstream(scene) << "#VRML V2.0 utf8\n"
                       << ScriptScene(
                              "function initialize() {\n"
                              "  var calls = [['getTitle'], ['GETTITLE'], ['getversion'], ['IgnoreVersion', '1.2.3'],\n"
                              "    ['getIgnoreVersion'], ['IGNOREVERSION', 7], ['src'], ['Go', 'http://127.0.0.1:1/'],\n"
                              "    ['getVersion', 1], ['getTitle', 1, 2, 3], ['loadURL'], ['loadURL', null],\n"
                              "    ['gettitl'], ['quit'], ['saveProperties'], ['SRC', 'a', 'b']];\n"
                              "  var answers = [];\n"
                              "  var chain = Promise.resolve();\n"
                              "  calls.forEach(function (call) {\n"
                              "    chain = chain.then(function () { return ZEVOvozer[call[0]].apply(null, call.slice(1)); })\n"
                              "      .then(function (answer) { answers.push([answer.status, !('result' in answer) ? 'none' :\n"
                              "        /calls_the_control[.]wrl$/.test(answer.result) ? 'this scene' : answer.result]); });\n"
                              "  });\n"
                              "  chain.then(function () { return ZEVOvozer.SRC('" + report +
                              "?r=' + encodeURIComponent(JSON.stringify(answers))); });\n"
                              "}\n");
  std::unique_ptr<ChildProcess> program = Start({scene});
  ASSERT_TRUE(JsonLineClient::waitForSocket(socket_, [&] { return program->running(); })) << program->err();
  JsonLineClient client(socket_);
  ASSERT_TRUE(WaitUntil(*program, [&] { return !reports.reports().empty(); })) << program->err();
  const Json answers = Json::parse(reports.reports().front(), nullptr, false);
  ASSERT_TRUE(answers.is_array()) << reports.reports().front();
  const Json expected = {
      // Not installed: the program's own version, and IgnoreVersion kept.
      {0, ""},  {0, ""}, {0, ORVESSA_VERSION}, {0, nullptr}, {0, "1.2.3"}, {0, nullptr}, {0, "this scene"}, {0, ""},
      {kBadParamCount, "none"}, {kBadParamCount, "none"}, {kBadParamCount, "none"}, {kTypeMismatch, "none"},
      {kUnknownName, "none"}, {kUnknownName, "none"}, {kUnknownName, "none"}, {kBadParamCount, "none"},
  };
  ASSERT_EQ(answers.size(), expected.size()) << answers;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i][0], expected[i][0]) << answers[i];
    EXPECT_EQ(answers[i][1], expected[i][1]) << answers[i];
  }
  // The SRC written loads the report page.
  EXPECT_TRUE(WaitUntil(*program, [&] { return client.call(Json::parse(R"({"call":"getTitle"})"))["result"] == "Report"; }))
      << client.call(Json::parse(R"({"call":"SRC"})")) << program->err();
  EXPECT_EQ(client.call(Json::parse(R"({"call":"SRC"})"))["result"].get<std::string>().rfind(report, 0), 0u);
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program->wait(120s), 0) << program->err();
  EXPECT_NE(program->err().find("Go dialog"), std::string::npos) << program->err();
  EXPECT_EQ(program->out().find("Orvessa needs Installed"), std::string::npos) << "nothing needs an install any more";
}

// A scene of another site is refused: its scripts run in the page, so from
// then on the page's calls are refused too; it says so by OnEvent.
TEST_F(ViewCommandsTest, AScenesOfAnotherSiteCannotCallTheControl) {
  ReportSite reports;
  const std::string javascript =
      "function initialize() {\n"
      "  ZEVOvozer.getTitle().then(function (answer) {\n"
      "    send('gotourl', 'REPORT?r=' + encodeURIComponent(JSON.stringify([answer.status,\n"
      "      'result' in answer, (answer.error || '').indexOf('another site') >= 0])));\n"
      "  });\n"
      "}\n";
  reports.site().route("/foreign.wrl", [&](const httplib::Request&, httplib::Response& response) {
    std::string text = ScriptScene(javascript);
    text.replace(text.find("REPORT"), 6, reports.site().url("/report"));
    response.set_content("#VRML V2.0 utf8\n" + text, "model/vrml");
  });
  reports.site().start();
  std::unique_ptr<ChildProcess> program = Start({reports.site().url("/foreign.wrl")});
  ASSERT_TRUE(JsonLineClient::waitForSocket(socket_, [&] { return program->running(); })) << program->err();
  JsonLineClient client(socket_);
  ASSERT_TRUE(WaitUntil(*program, [&] { return !reports.reports().empty(); })) << program->err();
  EXPECT_EQ(Json::parse(reports.reports().front(), nullptr, false), Json({kAccessDenied, false, true}));
  client.call(Json::parse(R"({"call":"quit"})"));
  EXPECT_EQ(program->wait(120s), 0) << program->err();
}

}  // namespace
}  // namespace orvessa::testing
