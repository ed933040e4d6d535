/*
 * Exercises PosixFileSystem on real files, with a temporary folder for each fixture test that is
 * removed afterwards. Writing goes through the handle from openForWrite: text shows up at the path
 * only once close has succeeded, and dropping the handle earlier leaves the old content standing.
 * Failures come back as nullptr, false or an empty optional. The application data test works
 * without that folder and hands the constructor its own variable lookup instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/posix/posix_file_system.h"

namespace orvessa::platform::posix {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvessa-files-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so root_ can be taken from pattern only after
    // the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  fs::path root_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, WritesAndReadsBackAFile) {
  auto file = files_.openForWrite(path("a.wrl"));
  ASSERT_NE(file, nullptr);
  // Lengths are in bytes: five for #VRML and two for the line end, which must come back as CR LF
  // unchanged.
  EXPECT_TRUE(file->write("#VRML\r\n", 7));
  EXPECT_TRUE(file->write("x", 1));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::optional<std::string>("#VRML\r\nx"));

  // Opening again truncates.
  file = files_.openForWrite(path("a.wrl"));
  ASSERT_TRUE(file && file->close());
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::optional<std::string>(""));
}

TEST_F(PosixFileSystemTest, OnlyACompleteFileEverStandsAtThePath) {
  auto first = files_.openForWrite(path("a.wrl"));
  ASSERT_TRUE(first && first->write("old", 3) && first->close());

  auto second = files_.openForWrite(path("a.wrl"));
  ASSERT_TRUE(second && second->write("new, half", 9));
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::optional<std::string>("old")) << "the new text is not there before close";
  second.reset();  // given up before close
  EXPECT_EQ(files_.readFile(path("a.wrl")), std::optional<std::string>("old"));
  // Counts the folder's entries: a.wrl alone gives 1, a leftover partial file beside it would give
  // 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << "no partial file is left";
}

TEST_F(PosixFileSystemTest, FullDiskIsReportedNotTakenForSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opening /dev/full succeeds and writes to it fail for lack of space, so the error has to
  // surface at write and still be there at close.
  auto file = files_.openForWrite("/dev/full");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->write("data", 4));
  EXPECT_FALSE(file->write("more", 4));  // stays failed
  EXPECT_FALSE(file->close());
}

TEST_F(PosixFileSystemTest, CannotOpenInAMissingFolder) {
  EXPECT_EQ(files_.openForWrite(path("missing/a.wrl")), nullptr);
  EXPECT_FALSE(files_.readFile(path("missing/a.wrl")).has_value());
  EXPECT_FALSE(files_.readFile(root_.string()).has_value());  // a folder is not a file
}

TEST_F(PosixFileSystemTest, CreatesOnlyTheLastLevel) {
  EXPECT_FALSE(files_.createFolder(path("a/b/")));
  EXPECT_FALSE(files_.exists(path("a")));
  EXPECT_TRUE(files_.createFolder(path("a")));
  EXPECT_TRUE(files_.createFolder(path("a/b/")));  // a trailing separator is fine
  EXPECT_TRUE(files_.createFolder(path("a/b")));   // it exists already
  EXPECT_TRUE(fs::is_directory(path("a/b")));

  // The temporary stream closes at the end of the statement, so the file exists before
  // createFolder looks.
  std::ofstream(path("plain")) << "x";
  EXPECT_FALSE(files_.createFolder(path("plain")));  // a file is not a folder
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
    PosixFileSystem files([&](const std::string& name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    });
    // A relative or empty XDG_DATA_HOME falls back to HOME plus /.local/share; with HOME=/ the
    // slash must not double.
    EXPECT_EQ(files.applicationDataFolder(), c.folder);
  }
}

}  // namespace
}  // namespace orvessa::platform::posix
