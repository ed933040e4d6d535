// The server prefix a data folder keeps: the same on every start, in a file
// only the user may read, drawn anew when the file could have been read by
// others or holds something else.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/serve_command.h"
#include "server/builtin_server.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOld = "/t-00112233445566778899aabbccddeeff";

std::string Read(const std::string& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeptServerPrefix, IsTheSameOnEveryStartAndTheUsersAlone) {
  const struct {
    const char* name;
    std::function<void(const std::string& file)> before;  // what the folder holds
    bool kept;                                           // kOld comes back
  } cases[] = {
      {"a new folder", [](const std::string&) {}, false},
      {"a kept prefix", [](const std::string& file) {
         std::ofstream(file) << kOld << "\n";
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       }, true},
      {"a prefix others may read", [](const std::string& file) {
         std::ofstream(file) << kOld << "\n";
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
       }, false},
      {"something else", [](const std::string& file) {
         std::ofstream(file) << "/t-short\n";
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       }, false},
      {"a link to another file", [](const std::string& file) {
         const std::string elsewhere = fs::path(file).parent_path().parent_path() / "elsewhere";
         std::ofstream(elsewhere) << kOld << "\n";
         fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(elsewhere, file);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp("orvessa-kept-prefix");
    const std::string data = (temp.path() / "data").string();
    const std::string file = app::ServerPrefixFileIn(data);
    if (std::string(c.name) != "a new folder") fs::create_directories(fs::path(file).parent_path());
    c.before(file);
    const platform::Result<std::string> first = app::KeptServerPrefix(data);
    ASSERT_TRUE(first) << first.reason();
    EXPECT_TRUE(server::IsServerPrefix(*first)) << *first;
    EXPECT_EQ(*first == kOld, c.kept) << *first;
    // The next start gets the same, from a regular file of the user's alone.
    EXPECT_EQ(app::KeptServerPrefix(data), *first);
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(file), *first + "\n");
    // A file linked to is never written through.
    if (fs::exists(temp.path() / "elsewhere")) {
      EXPECT_EQ(Read((temp.path() / "elsewhere").string()), std::string(kOld) + "\n");
    }
  }
}

TEST(KeptServerPrefix, AServerUnderAKeptPrefixServesUnderIt) {
  server::BuiltInServer kept({}, kOld), fresh({}, "/t-not-a-prefix");
  EXPECT_EQ(kept.prefix(), kOld);
  EXPECT_TRUE(server::IsServerPrefix(fresh.prefix()));
  EXPECT_NE(fresh.prefix(), "/t-not-a-prefix");
}

}  // namespace
}  // namespace orvessa::testing
