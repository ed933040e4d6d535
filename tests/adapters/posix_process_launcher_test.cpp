// Starting a program detached, on real files: it runs in the folder given,
// with nothing but its own path, and what cannot be started says so.

#include "adapters/posix/posix_process_launcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "system/convert_session_fixture.h"

namespace orvessa::platform::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test its own temporary folder with a HomeSpace folder inside. The scripts made by
// program() report back through the file ran in that folder, which ran() waits for, so a test sees
// what a detached program did without holding a handle to it.
struct LauncherTest : ::testing::Test {
  void SetUp() override {
    folder = testing::NewTempFolder("orvessa-launcher");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/HomeSpace");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // A program that writes its current folder and its argument count.
  std::string program(const std::string& name) {
    const std::string path = folder + "/HomeSpace/" + name;
    // The script writes to ran.partial and only then renames it with mv. The rename is a single
    // step within one folder, so ran(), which waits for the name to appear, cannot read a
    // half-written line.
    std::ofstream(path) << "#!/bin/sh\necho \"$(pwd) $#\" > '" << folder << "/ran.partial' && mv '" << folder
                        << "/ran.partial' '" << folder << "/ran'\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string ran() {
    // The launch hands back just a Status, so the end of the program has to be polled for. Twenty
    // seconds is a ceiling for a loaded machine; normally the loop ends within 20 ms of the file
    // appearing.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(folder + "/ran") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return testing::ReadWholeFile(folder + "/ran");
  }
  std::string folder;
  PosixProcessLauncher launcher;
};

TEST_F(LauncherTest, StartsTheProgramInTheFolderGivenWithNoArguments) {
  EXPECT_TRUE(launcher.startDetached(program("OVApplication"), folder));
  // canonical() resolves symbolic links in the temporary path, as pwd may print the resolved form.
  // The 0 is the script's $#, its argument count.
  EXPECT_EQ(ran(), fs::canonical(folder).string() + " 0\n");
}

TEST_F(LauncherTest, WhatCannotBeStartedIsAFailureWithTheSystemsReason) {
  const std::string notExecutable = folder + "/HomeSpace/plain";
  // Written without a chmod, so it has no execute bit and the system answers EACCES.
  std::ofstream(notExecutable) << "not a program";
  // A program that does start elsewhere, so the last case can fail only because of its folder.
  const std::string runnable = program("OVApplication");
  struct Case {
    std::string program, folder;
    const char* why;
    std::string reason;
  } cases[] = {
      {folder + "/HomeSpace/missing", folder, "no such program", std::strerror(ENOENT)},
      {notExecutable, folder, "not executable", std::strerror(EACCES)},
      {"", folder, "no program", "no program named"},
      {runnable, folder + "/no-such-folder", "no such folder", std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Status started = launcher.startDetached(c.program, c.folder);
    EXPECT_FALSE(started);
    EXPECT_EQ(started.reason(), c.reason);
  }
  EXPECT_FALSE(fs::exists(folder + "/ran"));
}

// Each argument arrives as it was given, read by no shell; a bare name is
// found on PATH.
TEST_F(LauncherTest, ArgumentsArriveWholeAndABareNameIsFoundOnPath) {
  const std::string bin = folder + "/bin";
  fs::create_directories(bin);
  const std::string opener = bin + "/fake-opener";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << folder << "/ran.partial' && mv '" << folder
                        << "/ran.partial' '" << folder << "/ran'\n";
  ::chmod(opener.c_str(), 0755);
  const char* before = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = before ? before : "";
  ::setenv("PATH", ("/nonexistent::" + bin + ":" + saved).c_str(), 1);
  // A shell reading the first argument would run touch and create x. The empty last argument must
  // still be counted.
  const std::vector<std::string> arguments = {"https://example.com/a?b=1&c=$(touch " + folder + "/x)", "two words",
                                              "'quoted' \"too\"", "--help", ""};
  // Both launches run while PATH is changed; it is restored before the first ASSERT, which could
  // otherwise leave the test early with the wrong PATH.
  const Status started = launcher.startDetachedWithArguments("fake-opener", arguments, "");
  const Status missing = launcher.startDetachedWithArguments("no-such-opener-anywhere", arguments, "");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.reason(), "no-such-opener-anywhere is not an executable program here");
  std::string expected = "5\n";
  for (const std::string& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(ran(), expected);
  EXPECT_FALSE(fs::exists(folder + "/x"));
  // A path is taken as it is, and needs no PATH.
  fs::remove(folder + "/ran");
  // The old ran is removed first, or ran() would return the earlier output at once.
  EXPECT_TRUE(launcher.startDetachedWithArguments(opener, {"one"}, folder));
  EXPECT_EQ(ran(), "1\none\n");
}

}  // namespace
}  // namespace orvessa::platform::posix
