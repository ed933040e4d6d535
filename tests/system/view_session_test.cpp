// The view job run in this process, headless and driven over its automation
// socket: what it tells goes to the streams it is given, never to the
// process's own standard output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/view_command.h"
#include "host/install_settings.h"
#include "system/convert_session_fixture.h"
#include "system/line_client.h"

namespace orvessa::testing {
namespace {

using Json = nlohmann::json;

TEST(ViewSession, InstallationSettingLinesGoToTheOutputStreamItIsGiven) {
  const std::string folder = NewTempFolder("orvessa-view-session");
  ASSERT_FALSE(folder.empty());
  // A registry of the test's own that cannot be made (its folder would be
  // under a file): IgnoreVersion cannot keep its text and says so.
  { std::ofstream(folder + "/file") << "not a folder"; }
  ::setenv("ORVESSA_REGISTRY", (folder + "/file/registry").c_str(), 1);
  app::ViewOptions options;
  options.headless = true;
  options.dataFolder = folder + "/data";
  options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
  options.ipc = folder + "/ipc.sock";
  options.quiet = true;
  std::ostringstream out, err;
  ::testing::internal::CaptureStdout();
  std::atomic<bool> running = true;
  int status = -1;
  std::thread view([&] {
    status = app::RunView(options, platform::Settings{}, out, err);
    running = false;
  });
  if (JsonLineClient::waitForSocket(*options.ipc, [&] { return running.load(); })) {
    JsonLineClient client(*options.ipc);
    EXPECT_EQ(client.call(Json::parse(R"({"id":1,"call":"getVersion"})"))["result"], ORVESSA_VERSION);
    EXPECT_EQ(client.call(Json::parse(R"({"id":2,"call":"IgnoreVersion","args":["1.2.3"]})"))["status"], 0);
    client.call(Json::parse(R"({"call":"quit"})"));
  }
  view.join();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ::unsetenv("ORVESSA_REGISTRY");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_EQ(status, app::kViewExitShown) << err.str();
  EXPECT_NE(out.str().find(host::kNeedsInstallLine), std::string::npos) << out.str();
  EXPECT_EQ(printed.find(host::kNeedsInstallLine), std::string::npos) << printed;
}

}  // namespace
}  // namespace orvessa::testing
