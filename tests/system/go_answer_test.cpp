// `ovonline view` without a display: the Go dialog of the scripting
// interface is answered from --go-answer (or cancelled), says so on standard
// error, and a confirmed address is loaded and remembered as typed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "system/line_client.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

// One request on a connection of its own and its answer; null when the socket
// does not answer.
json Ask(const std::string& socketPath, const json& request) {
  JsonLineClient client(socketPath);
  return client.connected() ? client.call(request) : json();
}

TEST(GoAnswerTest, WithoutADisplayGoIsAnsweredFromTheOptionOrCancelled) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* result;
    const char* said;
  } cases[] = {
      {"answered", {"--go-answer", "page.htm"}, "http://page.htm", "answered from --go-answer: page.htm"},
      {"cancelled", {}, "", "cancelled; give --go-answer ADDRESS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp("orvessa-go-answer");
    ASSERT_FALSE(temp.path().empty());
    const std::string folder = temp.path().string(), socket = folder + "/ipc.sock";
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder",
                                     folder + "/data", "--ipc", socket};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    ChildProcess view(folder, argv, {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + folder + "/registry"});
    json answer;
    for (const auto deadline = Clock::now() + 120s; answer.is_null() && view.running() && Clock::now() < deadline;
         std::this_thread::sleep_for(100ms))
      answer = Ask(socket, {{"id", 1}, {"call", "Go"}, {"args", {""}}});
    EXPECT_EQ(answer, json({{"id", 1}, {"status", 0}, {"result", c.result}})) << view.err();
    EXPECT_THAT(view.err(), HasSubstr(c.said));
    if (*c.result) {
      // Before the page completes SRC is the address given, after it what the
      // page view reports ("http://page.htm/"; offline, its error page's).
      EXPECT_THAT(Ask(socket, {{"id", 2}, {"call", "SRC"}})["result"].get<std::string>(), StartsWith(c.result));
      std::ifstream typed(folder + "/data/history/typed.txt");
      std::string first;
      std::getline(typed, first);
      EXPECT_EQ(first, c.result);
    }
    Ask(socket, {{"id", 3}, {"call", "quit"}});
    EXPECT_EQ(view.wait(60s), 0) << view.err();
  }
}

}  // namespace
}  // namespace orvessa::testing
