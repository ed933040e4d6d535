// `ovonline view` with a scene that sends the drop store's commands and
// "launchwebpage2d": the store in the data folder is set up and kept, the
// address reaches the opener on PATH (a fake "xdg-open" here) as its one
// argument, and refused texts and addresses are named on standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/whole_file.h"
#include "support/temp_folder.h"
#include "support/vrml_reader_check.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(SceneCommandsView, DropStoreAndLaunchWebPage2dReachTheirHandlers) {
  TempFolder folder("orvessa-scene-commands");
  ASSERT_FALSE(folder.path().empty());
  const fs::path data = folder.path() / "data";
  fs::create_directories(data / "homespace1");
  const fs::path bin = folder.path() / "bin";
  fs::create_directories(bin);
  const fs::path opened = folder.path() / "opened";
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$ORVESSA_TEST_OPENED.partial\"\n"
              "mv \"$ORVESSA_TEST_OPENED.partial\" \"$ORVESSA_TEST_OPENED\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const fs::path scene = folder.path() / "commands.wrl";
  std::ofstream(scene) << "#VRML V2.0 utf8\n"
                          "DEF Caller Script {\n"
                          "  url \"javascript:\n"
                          "    function initialize() {\n"
                       << SendsOnEvent("loaddrop", "") << SendsOnEvent("savedrop", "Mover { translation 1 2 3 }")
                       << SendsOnEvent("savedrop", "Group {") << SendsOnEvent("launchwebpage2d", "javascript:alert(1)")
                       << SendsOnEvent("launchwebpage2d", "https://example.com/a b?c=1")
                       << "    }\"\n"
                          "}\n";

  const char* path = std::getenv("PATH");
  ChildProcess program(folder.path().string(),
                       {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder", data.string(), "--ipc",
                        (folder.path() / "ipc.sock").string(), scene.string()},
                       {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + (folder.path() / "registry").string(),
                        "ORVESSA_TEST_OPENED=" + opened.string(),
                        "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
  const fs::path store = data / "homespace1" / "saveObjects.wrl";
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline && program.running() &&
         !(fs::exists(opened) && ReadWholeFile(store).find("Mover") != std::string::npos &&
           program.err().find("refused \"savedrop\"") != std::string::npos))
    std::this_thread::sleep_for(100ms);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 143) << program.err();

  EXPECT_EQ(ReadWholeFile(opened), "1\nhttps://example.com/a%20b?c=1\n") << program.err();
  const std::string stored = ReadWholeFile(store);
  ASSERT_TRUE(stored.starts_with("\xEF\xBB\xBF#VRML V2.0 utf8\r\n")) << stored;
  EXPECT_TRUE(stored.ends_with("]\r\n\r\nMover { translation 1 2 3 }\r\n")) << stored;
  EXPECT_EQ(support::VrmlReaderErrors(stored.substr(3)), std::vector<std::string>());
  EXPECT_THAT(program.err(), HasSubstr("the drop store refused \"savedrop\": "));
  EXPECT_THAT(program.err(), HasSubstr("launchwebpage2d: not opened: \"javascript:alert(1)\""));
  EXPECT_THAT(program.err(), ::testing::Not(HasSubstr("not handled yet: loaddrop")));
}

}  // namespace
}  // namespace orvessa::testing
