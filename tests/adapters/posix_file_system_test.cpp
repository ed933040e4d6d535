/*
 * Runs PosixFileSystem against a real temporary folder, and forks real processes where a rule
 * concerns more than one of them. Most tests go through the fixture: a file handle or lock is
 * taken from files_, used, and the result read back through files_ or checked with
 * std::filesystem. They rest on one scheme: text gathers in a partial file and reaches its path at
 * close, and a lock is a separate file beside the one it guards. The last suite needs no folder,
 * since it hands the file system a lookup function in place of the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "adapters/posix/posix_file_system.h"

#include "support/opened.h"
#include "support/temp_folder.h"

namespace orvessa::platform::posix {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty root_, path("a.wrl")
    // would name a file in the current directory.
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  TempFolder temp_{"orvessa-files"};
  fs::path root_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, WritesAndReadsBackAFile) {
  auto file = testing::Opened(files_.openForWrite(path("a.wrl")));
  ASSERT_NE(file, nullptr);
  // Seven bytes, the CR LF included, must come back unchanged; with the "x" that makes eight.
  EXPECT_TRUE(file->write("#VRML\r\n", 7));
  EXPECT_TRUE(file->write("x", 1));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::string("#VRML\r\nx"));

  // Opening again truncates.
  file = testing::Opened(files_.openForWrite(path("a.wrl")));
  // Closing without a write still replaces the eight bytes, and the empty file then reads as an
  // empty string, not as a failure.
  ASSERT_TRUE(file && file->close());
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::string(""));
}

TEST_F(PosixFileSystemTest, OnlyACompleteFileEverStandsAtThePath) {
  auto first = testing::Opened(files_.openForWrite(path("a.wrl")));
  ASSERT_TRUE(first && first->write("old", 3) && first->close());

  auto second = testing::Opened(files_.openForWrite(path("a.wrl")));
  ASSERT_TRUE(second && second->write("new, half", 9));
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::string("old")) << "the new text is not there before close";
  second.reset();  // given up before close
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::string("old"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << "no partial file is left";
}

TEST_F(PosixFileSystemTest, FullDiskIsReportedNotTakenForSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The device opens normally and refuses data with ENOSPC, so the failure can only show in write
  // and close.
  auto file = testing::Opened(files_.openForWrite("/dev/full"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->write("data", 4));
  EXPECT_FALSE(file->write("more", 4));  // stays failed
  // A caller who checks only close must still learn that data was lost.
  EXPECT_FALSE(file->close());
}

TEST_F(PosixFileSystemTest, CannotOpenInAMissingFolder) {
  EXPECT_EQ(testing::Opened(files_.openForWrite(path("missing/a.wrl"))), nullptr);
  EXPECT_FALSE(files_.readFile(path("missing/a.wrl")).ok());
  EXPECT_FALSE(files_.readFile(root_.string()).ok());  // a folder is not a file
}

TEST_F(PosixFileSystemTest, CreatesOnlyTheLastLevel) {
  EXPECT_FALSE(files_.createFolder(path("a/b/")));
  // The failed call must not have made the parent on its way.
  EXPECT_FALSE(files_.exists(path("a")));
  EXPECT_TRUE(files_.createFolder(path("a")));
  EXPECT_TRUE(files_.createFolder(path("a/b/")));  // a trailing separator is fine
  EXPECT_TRUE(files_.createFolder(path("a/b")));   // it exists already
  EXPECT_TRUE(fs::is_directory(path("a/b")));

  std::ofstream(path("plain")) << "x";
  EXPECT_FALSE(files_.createFolder(path("plain")));  // a file is not a folder
}

// Names an attacker could have guessed are planted as symlinks to a file of
// the user's; the write goes to a name of its own and never through them.
TEST_F(PosixFileSystemTest, ATemporaryFileIsNeverOpenedThroughAPlantedSymlink) {
  const std::string victim = path("victim");
  std::ofstream(victim) << "the user's own";
  const std::string prefix = path("a.wrl") + ".partial-" + std::to_string(::getpid()) + "-";
  // These links take the numbers 0 to 999 after this process's own prefix, so a name made by
  // counting up from 0 would meet one.
  for (int n = 0; n < 1000; ++n) fs::create_symlink(victim, prefix + std::to_string(n));
  auto file = testing::Opened(files_.openForWrite(path("a.wrl")));
  ASSERT_NE(file, nullptr);
  // Its name: the pid, then 16 random hexadecimal digits.
  std::vector<std::string> temporaries;
  // is_symlink looks at the link itself, so all 1000 links drop out. a.wrl does not exist before
  // close, which leaves just the temporary file.
  for (const auto& entry : fs::directory_iterator(root_))
    if (!entry.is_symlink() && entry.path().filename() != "victim") temporaries.push_back(entry.path().string());
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_TRUE(std::regex_match(temporaries[0], std::regex(prefix + "[0-9a-f]{16}"))) << temporaries[0];
  ASSERT_TRUE(file->write("scene", 5) && file->close());
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::string("scene"));
  EXPECT_EQ(files_.readFile(victim), std::string("the user's own"));
  EXPECT_FALSE(fs::is_symlink(path("a.wrl")));
  // Two writes never share a name.
  auto one = testing::Opened(files_.openForWrite(path("b.wrl"))), two = testing::Opened(files_.openForWrite(path("b.wrl")));
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(one->close() && two->close());
}

TEST_F(PosixFileSystemTest, AReplacedFileKeepsItsPermissions) {
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct Case {
    const char* name;
    mode_t before;  // 0: no file before
    // For a new file under mask 022 this is 0666 & ~022 = 0644. The 0664 case shows that the mask
    // must not cut a replaced file's mode, as it would also give 0644.
    mode_t after;
  } cases[] = {
      {"a private file", 0600, 0600},
      {"a read-only file", 0444, 0444},
      {"a shared file", 0664, 0664},
      {"a new file", 0, 0666 & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".wrl");
    if (c.before) {
      std::ofstream(file) << "old";
      ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    }
    auto out = testing::Opened(files_.openForWrite(file));
    ASSERT_TRUE(out && out->write("new", 3) && out->close());
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.after);
    EXPECT_EQ(files_.readFile(file), std::string("new"));
  }
}

// Read, add one, write: what the drop store does with each command.
void AddOneUnderLock(PosixFileSystem& files, const std::string& counter, int times) {
  for (int i = 0; i < times; ++i) {
    // Held to the end of the pass, so that reading, adding and replacing are one step to others.
    // It is declared before out and therefore released after it.
    const auto lock = testing::Opened(files.lockExclusive(counter));
    // An abort ends a child by a signal, which the parent sees in its wait status; a gtest
    // assertion there would stay in the child's copy of the results.
    if (!lock) std::abort();
    // The first pass finds no file and starts from 0.
    const int value = std::stoi(files.readFile(counter).value_or("0"));
    auto out = testing::Opened(files.openForWrite(counter));
    const std::string text = std::to_string(value + 1);
    if (!out || !out->write(text.data(), text.size()) || !out->close()) std::abort();
  }
}

TEST_F(PosixFileSystemTest, AnExclusiveLockKeepsProcessesAndThreadsFromLosingChanges) {
  constexpr int kEach = 300;
  const std::string counter = path("counter");
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    // Forked before any thread starts: a child gets only the calling thread, and a mutex held by
    // another would stay locked in it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so the fixture's destructors and the rest of the test run only in
    // the parent.
    if (pid == 0) {
      PosixFileSystem files;
      AddOneUnderLock(files, counter, kEach);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  // Both threads share files_, so the lock must also exclude within one process, which fcntl
  // record locks owned by a process would not do.
  for (int thread = 0; thread < 2; ++thread) threads.emplace_back([&] { AddOneUnderLock(files_, counter, kEach); });
  for (std::thread& thread : threads) thread.join();
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Two children and two threads add 300 each, 1200 in all; one lost change would leave less.
  EXPECT_EQ(files_.readFile(counter), std::string(std::to_string(4 * kEach)));
  // Nothing stays beside the file once the last lock is let go.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"counter"});
}

TEST_F(PosixFileSystemTest, ALockIsNotTakenThroughASymlinkOrWithoutItsFolder) {
  const std::string victim = path("victim");
  // The link's target does not exist, so following it while creating the lock file would make
  // victim appear.
  fs::create_symlink(victim, path("store.lock"));
  EXPECT_EQ(testing::Opened(files_.lockExclusive(path("store"))), nullptr);
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_EQ(testing::Opened(files_.lockExclusive(path("missing/store"))), nullptr);
}

TEST_F(PosixFileSystemTest, WhatDeadWritersLeftGoesAndWhatLiveOnesHoldStays) {
  const auto held = testing::Opened(files_.lockExclusive(path("held")));
  ASSERT_TRUE(held);
  auto writing = testing::Opened(files_.openForWrite(path("busy.wrl")));
  ASSERT_TRUE(writing);
  // Yields the pid of a process that has ended. It must be reaped as well, since a zombie's pid
  // still counts as existing.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  std::ofstream(path("left.lock")).flush();     // its holder was killed
  std::ofstream(path("notes.lock")) << "text";  // no lock file of ours
  std::ofstream(path("old.wrl.partial-" + std::to_string(dead) + "-0123456789abcdef")) << "half";
  std::ofstream(path("older.wrl.partial-" + std::to_string(dead) + "-7")) << "half";
  // The three are left.lock and the two partial files with the dead pid, one with a hexadecimal
  // ending and one with a short number.
  EXPECT_EQ(RemoveStalePartials(root_.string()), 3u);
  EXPECT_TRUE(fs::exists(path("held.lock")));
  EXPECT_FALSE(fs::exists(path("left.lock")));
  EXPECT_TRUE(fs::exists(path("notes.lock")));
  // This partial file carries the pid of the running test, so it must have survived for close to
  // succeed.
  EXPECT_TRUE(writing->close());
  EXPECT_EQ(files_.readFile(path("busy.wrl")), std::string(""));
}

TEST(PosixApplicationData, FollowsTheBaseDirectoryRules) {
  static const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* folder;
  } cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data/u"}, {"HOME", "/home/u"}}, "/data/u"},
      {"trailing separator", {{"XDG_DATA_HOME", "/data/u/"}, {"HOME", "/home/u"}}, "/data/u"},
      {"relative XDG_DATA_HOME ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {"empty XDG_DATA_HOME ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {"HOME only", {{"HOME", "/home/u"}}, "/home/u/.local/share"},
      {"root's home", {{"HOME", "/"}}, "/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Returning nullopt keeps an unset variable apart from an empty one; the cases expect both to
    // fall back to HOME.
    PosixFileSystem files([&](const std::string& name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(files.applicationDataFolder(), c.folder);
  }
}

}  // namespace
}  // namespace orvessa::platform::posix
