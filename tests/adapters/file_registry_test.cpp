// The file-backed registry on real files in a temporary folder: the text
// format both ways, unreadable files, killed and concurrent writers, and the
// installation settings and class registration on it.

#include "adapters/posix/file_registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "host/install_settings.h"
#include "host/registration.h"
#include "support/temp_folder.h"

namespace orvessa::platform::posix {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  // Read as binary so that line ends and zero bytes are seen as stored. A file that cannot be
  // opened gives an empty text, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The store and query helpers each open a registry of their own on the same folder, so what one
// test step reads has been through the file and not through an object's memory.
class FileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    // Named but not created: one test checks that reading alone leaves it missing.
    root_ = folder_ / "registry";
  }

  fs::path hiveFile(RegistryHive hive) const { return FileRegistry(root_.string()).hivePath(hive); }
  void writeHive(RegistryHive hive, const std::string& text) {
    fs::create_directories(root_);
    // Replaces the whole file behind the registry's back, without its lock. The stream is a
    // temporary, so the text is written out and the file closed by the end of this statement.
    std::ofstream(hiveFile(hive), std::ios::binary) << text;
  }
  // Creates the key and stores the value through a registry of its own.
  void store(std::string_view path, std::string_view name, const RegistryValue& value,
             RegistryHive hive = RegistryHive::LocalMachine) {
    FileRegistry registry(root_.string());
    // Creating a key that exists already succeeds, which lets tests store into the same key
    // repeatedly.
    ASSERT_TRUE(registry.createKey(hive, path));
    auto opened = registry.openKey(hive, path, RegistryAccess::Full);
    ASSERT_TRUE(opened) << opened.reason();
    const Status stored = (*opened)->setValue(name, value);
    ASSERT_TRUE(stored) << stored.reason();
  }
  std::optional<RegistryValue> query(std::string_view path, std::string_view name,
                                     RegistryHive hive = RegistryHive::LocalMachine) {
    FileRegistry registry(root_.string());
    auto opened = registry.openKey(hive, path, RegistryAccess::Read);
    // A key that does not open and a value that is missing both come back as nothing.
    if (!opened) return std::nullopt;
    return (*opened)->queryValue(name);
  }

  // The registry folder's temporary files (anything but hives and locks).
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    // Needs the registry folder to exist, because the iterator throws on a missing one.
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().extension() != ".registry" && entry.path().extension() != ".lock")
        found.push_back(entry.path().filename().string());
    return found;
  }

  TempFolder temp_{"orvessa-registry"};
  fs::path folder_, root_;
};

TEST_F(FileRegistryTest, ValuesOfBothTypesAndEveryEscapeComeBackFromTheFile) {
  // The zero byte row passes a length of 3, since a plain literal would end at the zero. "\x01"
  // and "e" are separate literals because a hex escape swallows every hex digit that follows, and
  // "e" is one.
  struct Case {
    const char* label;
    std::string key, name;
    RegistryValue value;
  } cases[] = {
      {"plain text", "Software\\Orvessa", "Version", RegistryValue::String("1.2.3")},
      {"empty text", "Software\\Orvessa", "Empty", RegistryValue::String("")},
      {"default value", "Software\\Orvessa", "", RegistryValue::String("the default")},
      {"number", "Software\\Orvessa", "Count", RegistryValue::Number(42)},
      {"zero", "Software\\Orvessa", "Zero", RegistryValue::Number(0)},
      {"largest number", "Software\\Orvessa", "Max", RegistryValue::Number(0xffffffffu)},
      {"quotes and backslashes", "Software\\Orvessa", "Q\"\\", RegistryValue::String("say \"hi\" C:\\dir\\")},
      {"control characters", "Software\\Orvessa", "line\nbreak", RegistryValue::String("a\nb\rc\td\x01" "e\x7f" "f\x1b")},
      {"zero byte", "Software\\Orvessa", "nul", RegistryValue::String(std::string("a\0b", 3))},
      {"UTF-8", "Software\\Orvessa", "\xc3\xa9t\xc3\xa9", RegistryValue::String("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x8d")},
      {"escape look-alikes", "Software\\Orvessa", "x", RegistryValue::String("\\x41 \\n \\\" @=sz:\"")},
      {"brackets in key names", "Software\\[Odd] key]\\sub", "=", RegistryValue::String("]")},
      {"number in a deep key", "A\\B\\C\\D", "n", RegistryValue::Number(7)},
  };
  // Everything is stored before anything is read, so a write that dropped or damaged an earlier
  // value shows up in the second loop.
  for (const Case& c : cases) store(c.key, c.name, c.value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(query(c.key, c.name), c.value);
  }
  // Every value stays where it was put: nothing was lost to a later write.
  FileRegistry registry(root_.string());
  auto opened = registry.openKey(RegistryHive::LocalMachine, "Software\\Orvessa", RegistryAccess::Read);
  ASSERT_TRUE(opened);
  // Of the thirteen rows two lie in other keys, which leaves eleven. The default value counts
  // among them under its empty name.
  EXPECT_EQ((*opened)->valueNames().size(), 11u);
  // No stray bytes in the file: one line per key and value, none raw.
  const std::string text = readText(hiveFile(RegistryHive::LocalMachine));
  // Carriage returns, tabs and zero bytes were among the stored values, so finding one raw would
  // mean that it had not been escaped.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(FileRegistryTest, WritesTheDocumentedFormat) {
  store("Software\\Orvessa", "Version", RegistryValue::String("1.2.3"));
  store("Software\\Orvessa", "Count", RegistryValue::Number(42));
  // An empty name is the key's default value, written as @ in the file.
  store("Software\\Orvessa", "", RegistryValue::String("say \"x\"\\"));
  const std::string text = readText(hiveFile(RegistryHive::LocalMachine));
  EXPECT_TRUE(text.starts_with("Orvessa registry 1\n")) << text;
  EXPECT_NE(text.find("\n[Software]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[Software\\Orvessa]\n\"Version\"=sz:\"1.2.3\"\n\"Count\"=dword:0000002a\n@=sz:\"say \\\"x\\\"\\\\\"\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(fs::path(hiveFile(RegistryHive::LocalMachine)).filename(), "HKEY_LOCAL_MACHINE.registry");
}

TEST_F(FileRegistryTest, ReadsAHandWrittenFile) {
  // Covers what a person may write and the registry itself does not: CRLF line ends, a comment, a
  // blank line, other letter case in names and mixed case in hex digits. The escape \x21 is an
  // exclamation mark, so the version reads 2.0!.
  writeHive(RegistryHive::LocalMachine,
            "Orvessa registry 1\r\n"
            "; written by hand\r\n"
            "\r\n"
            "[software\\orvessa]\r\n"
            "\"VERSION\"=sz:\"2.0\\x21\"\r\n"
            "@=dword:DEADbeef\r\n");
  EXPECT_EQ(query("Software\\Orvessa", "version"), RegistryValue::String("2.0!"));
  EXPECT_EQ(query("SOFTWARE\\ORVESSA", ""), RegistryValue::Number(0xdeadbeef));
  // The parent is implied by its child's section.
  FileRegistry registry(root_.string());
  auto parent = registry.openKey(RegistryHive::LocalMachine, "Software", RegistryAccess::Read);
  ASSERT_TRUE(parent);
  // The name comes back as the file spells it, not as the earlier queries did.
  EXPECT_EQ((*parent)->subKeyNames(), std::vector<std::string>{"orvessa"});
}

TEST_F(FileRegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  store("Software\\Orvessa", "Version", RegistryValue::String("1"));
  // Finds the same key and value despite the spelling, and changes the type from text to number as
  // well as the content.
  store("SOFTWARE\\orvessa", "version", RegistryValue::Number(2));
  FileRegistry registry(root_.string());
  auto opened = registry.openKey(RegistryHive::LocalMachine, "software\\ORVESSA", RegistryAccess::Read);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->valueNames(), std::vector<std::string>{"Version"});
  EXPECT_EQ((*opened)->queryValue("VERSION"), RegistryValue::Number(2));
  EXPECT_NE(readText(hiveFile(RegistryHive::LocalMachine)).find("[Software\\Orvessa]"), std::string::npos);
}

TEST_F(FileRegistryTest, KeysOpenDeleteAndRefuseAsTheirAccessSays) {
  FileRegistry registry(root_.string());
  // Opening never creates: a missing key is NotFound until createKey has made it.
  EXPECT_EQ(registry.openKey(RegistryHive::LocalMachine, "Software", RegistryAccess::Read).status().code(), StatusCode::NotFound);
  // A path may not be empty, start or end with a backslash, have an empty part in the middle or
  // contain a control character such as a line break.
  for (const char* bad : {"", "\\Software", "Software\\", "a\\\\b", "a\nb"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(registry.createKey(RegistryHive::LocalMachine, bad).code(), StatusCode::InvalidArgument);
  }
  // Creates the missing parents too, which is what lets a\b be opened below.
  ASSERT_TRUE(registry.createKey(RegistryHive::LocalMachine, "a\\b\\c"));
  // Shares its first characters with a\b, so a delete that compared bare prefixes would take it
  // along.
  ASSERT_TRUE(registry.createKey(RegistryHive::LocalMachine, "a\\bc"));
  auto readOnly = registry.openKey(RegistryHive::LocalMachine, "a\\b", RegistryAccess::Read);
  ASSERT_TRUE(readOnly);
  EXPECT_EQ((*readOnly)->setValue("x", RegistryValue::Number(1)).code(), StatusCode::Refused);
  // Stays open across the delete further down, to show what a handle does once its key is gone.
  auto full = registry.openKey(RegistryHive::LocalMachine, "a\\b", RegistryAccess::Full);
  ASSERT_TRUE(full);
  ASSERT_TRUE((*full)->setValue("x", RegistryValue::Number(1)));
  EXPECT_EQ((*full)->deleteValue("y").code(), StatusCode::NotFound);
  // Stored as "x" and deleted as "X": deleting ignores case as well.
  EXPECT_TRUE((*full)->deleteValue("X"));
  EXPECT_EQ((*full)->queryValue("x"), std::nullopt);

  ASSERT_TRUE(registry.deleteTree(RegistryHive::LocalMachine, "A\\B"));
  EXPECT_EQ(registry.deleteTree(RegistryHive::LocalMachine, "a\\b").code(), StatusCode::NotFound);
  // A sibling whose name starts the same stays.
  auto parent = registry.openKey(RegistryHive::LocalMachine, "a", RegistryAccess::Read);
  ASSERT_TRUE(parent);
  EXPECT_EQ((*parent)->subKeyNames(), std::vector<std::string>{"bc"});
  // The open key sees that its key is gone.
  EXPECT_EQ((*full)->setValue("x", RegistryValue::Number(1)).code(), StatusCode::NotFound);
  // The two hives are two files.
  EXPECT_FALSE(fs::exists(hiveFile(RegistryHive::ClassesRoot)));
}

TEST_F(FileRegistryTest, AFileItCannotParseIsReportedAndLeftAsItIs) {
  struct Case {
    const char* label;
    std::string text;
    int line;
  } cases[] = {
      {"empty file", "", 0},
      {"no signature", "[Software\\Orvessa]\n", 1},
      {"other format", "Windows Registry Editor Version 5.00\n", 1},
      {"value before a key", "Orvessa registry 1\n\"Version\"=sz:\"1\"\n", 2},
      {"unknown escape", "Orvessa registry 1\n[K]\n\"V\"=sz:\"a\\qb\"\n", 3},
      {"short hex escape", "Orvessa registry 1\n[K]\n\"V\"=sz:\"a\\x4\"\n", 3},
      {"open quote", "Orvessa registry 1\n[K]\n\"V\"=sz:\"abc\n", 3},
      {"text after the value", "Orvessa registry 1\n[K]\n\"V\"=sz:\"abc\" more\n", 3},
      {"unknown type", "Orvessa registry 1\n[K]\n\"V\"=binary:00\n", 3},
      {"short number", "Orvessa registry 1\n[K]\n\"V\"=dword:0000001\n", 3},
      {"number not hex", "Orvessa registry 1\n[K]\n\"V\"=dword:0000001g\n", 3},
      {"raw control byte", "Orvessa registry 1\n[K]\n\"V\"=sz:\"a\tb\"\n", 3},
      {"value named twice", "Orvessa registry 1\n[K]\n\"V\"=sz:\"1\"\n\"v\"=sz:\"2\"\n", 4},
      {"empty key name", "Orvessa registry 1\n[K\\\\L]\n", 2},
      {"unclosed key", "Orvessa registry 1\n[K\n", 2},
      {"no equals sign", "Orvessa registry 1\n[K]\n\"V\" sz:\"1\"\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeHive(RegistryHive::LocalMachine, c.text);
    FileRegistry registry(root_.string());
    // Several of the texts contain a proper [K] section, yet the open fails: one bad line makes
    // the whole file unreadable, so no half-read content is handed out.
    auto opened = registry.openKey(RegistryHive::LocalMachine, "K", RegistryAccess::Read);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.status().code(), StatusCode::Unreadable);
    EXPECT_NE(opened.reason().find(hiveFile(RegistryHive::LocalMachine).string() + ":" + std::to_string(c.line) + ":"),
              std::string::npos)
        << opened.reason();
    // A writer has to refuse as well. Starting from an empty registry instead would replace the
    // user's file with one that holds just the new key.
    const Status created = registry.createKey(RegistryHive::LocalMachine, "Software\\Orvessa");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.code(), StatusCode::Unreadable);
    EXPECT_EQ(readText(hiveFile(RegistryHive::LocalMachine)), c.text);

    std::ostringstream out;
    EXPECT_EQ(host::getVersion(registry, out), "");
    host::putIgnoreVersion(registry, "1.0", out);
    // The line appears twice, once from getVersion and once from putIgnoreVersion. Both treat an
    // unreadable registry like one that was never installed.
    EXPECT_EQ(out.str(), std::string(host::kNeedsInstallLine) + std::string(host::kNeedsInstallLine));
    EXPECT_EQ(readText(hiveFile(RegistryHive::LocalMachine)), c.text);
  }
}

TEST_F(FileRegistryTest, InstallSettingsOnTheFiles) {
  FileRegistry registry(root_.string());
  std::ostringstream out;
  EXPECT_EQ(host::getVersion(registry, out), "");
  EXPECT_EQ(out.str(), host::kNeedsInstallLine);
  EXPECT_FALSE(fs::exists(root_)) << "reading creates nothing";

  // Clears the line checked above, so that the empty text expected at the end covers the calls
  // from here on.
  out.str("");
  store("Software\\Orvessa", "Version", RegistryValue::Number(1));
  EXPECT_EQ(host::getVersion(registry, out), "") << "a number is not a version text";
  // Replaces the number stored above with a text, so a Version of the wrong type does not block an
  // installation.
  ASSERT_TRUE(host::InstallVersion(registry, "1.2.3"));
  EXPECT_EQ(host::getVersion(registry, out), "1.2.3");
  host::putIgnoreVersion(registry, "1.2.3", out);
  // A second object on the same folder shows that the value reached the file.
  FileRegistry fresh(root_.string());
  EXPECT_EQ(host::getIgnoreVersion(fresh, out), "1.2.3");
  // Still empty since the reset, so even the Version of the wrong type printed nothing; the line
  // about installing is for a missing one.
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(readText(hiveFile(RegistryHive::LocalMachine)).find("\"IgnoreVersion\"=sz:\"1.2.3\"\n"), std::string::npos);
}

TEST_F(FileRegistryTest, AFailedStoreIsTheWriteErrorLine) {
  FileRegistry registry(root_.string());
  ASSERT_TRUE(host::InstallVersion(registry, "1.2.3"));
  // Another program spoils the file between the opening and the store.
  auto opened = registry.openKey(RegistryHive::LocalMachine, host::kInstallKey, RegistryAccess::Full);
  ASSERT_TRUE(opened);
  writeHive(RegistryHive::LocalMachine, "not a registry\n");
  // The store fails although the key was opened from a good file: setValue reads the file again
  // and does not write from what it saw at the opening.
  EXPECT_EQ((*opened)->setValue("IgnoreVersion", RegistryValue::String("x")).code(), StatusCode::Unreadable);
  // Through the setting: the key opens (the file is fine again) but the
  // store fails, here because the hive's place is taken by a folder.
  fs::remove(hiveFile(RegistryHive::LocalMachine));
  ASSERT_TRUE(host::InstallVersion(registry, "1.2.3"));
  // The hook runs when the temporary file is written and its rename is next. It puts a folder with
  // something in it at the hive's path, and a file cannot be renamed over a folder. It is set
  // after InstallVersion, whose own write has to succeed.
  registry.setBeforeRenameHook([this](const std::string&) {
    fs::remove(hiveFile(RegistryHive::LocalMachine));
    fs::create_directories(fs::path(hiveFile(RegistryHive::LocalMachine)) / "in-the-way");
  });
  std::ostringstream out;
  host::putIgnoreVersion(registry, "1.2.3", out);
  EXPECT_EQ(out.str(), host::kWriteErrorLine);
  // A failed rename must clean up after itself and leave no temporary file.
  EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// Waits up to 30 s for one byte on `fd`; false on time-out or end of file.
bool awaitByte(int fd, char& byte) {
  pollfd ready{fd, POLLIN, 0};
  // False covers a time-out, an error and the end of the file, when read() returns 0. The limit
  // holds for each byte, not for the whole line.
  return ::poll(&ready, 1, 30000) == 1 && ::read(fd, &byte, 1) == 1;
}

TEST_F(FileRegistryTest, AWriterKilledBeforeItsRenameLeavesTheOldFile) {
  store("Software\\Orvessa", "Version", RegistryValue::String("old"));
  const std::string before = readText(hiveFile(RegistryHive::LocalMachine));
  // Carries the name of the child's temporary file to the parent. It also tells the parent that
  // the child has come as far as its rename.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    FileRegistry registry(root_.string());
    // Reports the temporary file's name and then sleeps with the new text written, the rename not
    // done and the lock still held, which is the state the parent wants to kill it in.
    registry.setBeforeRenameHook([&](const std::string& temporary) {
      const std::string line = temporary + "\n";
      (void)!::write(pipeFds[1], line.data(), line.size());
      ::pause();  // killed here
    });
    auto opened = registry.openKey(RegistryHive::LocalMachine, "Software\\Orvessa", RegistryAccess::Full);
    // This should not return, as the hook sleeps inside it. If it does, _exit leaves the child at
    // once, without running the test framework or the destructors it inherited from the parent.
    if (opened) (void)(*opened)->setValue("Version", RegistryValue::String("new"));
    ::_exit(3);
  }
  ::close(pipeFds[1]);
  std::string temporary;
  bool stopped = false;
  // Gathers the name up to its line break. The parent has closed its own write end, so a child
  // that dies early ends the loop by end of file instead of making it wait.
  for (char byte = 0; !stopped && awaitByte(pipeFds[0], byte);)
    if (byte == '\n') stopped = true;
    else temporary += byte;
  ::close(pipeFds[0]);
  // Read while the child sleeps, before the kill, so the content is what the writer itself had
  // prepared.
  const std::string halfWritten = readText(temporary);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked after the kill and the wait, so that a failure here leaves no child process behind.
  ASSERT_TRUE(stopped) << "the child never reached its rename";
  // Ended by the signal, as opposed to reaching its _exit(3).
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(halfWritten.find("\"Version\"=sz:\"new\""), std::string::npos) << "the new text was ready";

  EXPECT_EQ(readText(hiveFile(RegistryHive::LocalMachine)), before);
  // Reading works beside the leftover and does not remove it, as the next check shows; that is
  // left to a writer.
  EXPECT_EQ(query("Software\\Orvessa", "Version"), RegistryValue::String("old"));
  // The lock died with the writer; the next one removes its leftover.
  EXPECT_EQ(temporaries(), std::vector<std::string>{fs::path(temporary).filename().string()});
  store("Software\\Orvessa", "Version", RegistryValue::String("next"));
  EXPECT_EQ(query("Software\\Orvessa", "Version"), RegistryValue::String("next"));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// Symlinks planted where a writer's temporary file went, or might go, are
// neither written through nor left to point anywhere.
TEST_F(FileRegistryTest, ASymlinkAtATemporaryNameIsNotWrittenThrough) {
  // The hive must exist first, for its permissions to be set and then kept.
  store("Software\\Orvessa", "Version", RegistryValue::String("old"));
  const std::string hive = hiveFile(RegistryHive::LocalMachine).string();
  const fs::path victim = folder_ / "victim";
  std::ofstream(victim) << "the user's own";
  // Two shapes of name are planted: a plain suffix and one with sixteen hex digits behind it. The
  // store below must leave the victim alone and also clear both links away.
  fs::create_symlink(victim, hive + ".tmp");
  fs::create_symlink(victim, hive + ".tmp-0123456789abcdef");
  // The store replaces the file by renaming a new one over it, so the old permissions survive just
  // if they are carried over on purpose.
  ASSERT_EQ(::chmod(hive.c_str(), 0600), 0);
  store("Software\\Orvessa", "Version", RegistryValue::String("new"));
  EXPECT_EQ(query("Software\\Orvessa", "Version"), RegistryValue::String("new"));
  EXPECT_EQ(readText(victim), "the user's own");
  EXPECT_FALSE(fs::is_symlink(hive));
  EXPECT_EQ(temporaries(), std::vector<std::string>());
  struct stat info {};
  ASSERT_EQ(::stat(hive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the hive keeps its permissions";
  // The lock's name is not followed either.
  fs::remove(hive + ".lock");
  // The link points at a file that does not exist. Opening the lock through it would create that
  // file, which is what the last check looks for.
  fs::create_symlink(folder_ / "elsewhere.lock", hive + ".lock");
  FileRegistry registry(root_.string());
  // Without its lock the registry must not write, so creating the key fails instead of going ahead
  // unlocked.
  EXPECT_FALSE(registry.createKey(RegistryHive::LocalMachine, "Software\\Other"));
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere.lock"));
}

TEST_F(FileRegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  // Each value has a name of its own, from w0-0 to w1-39, so nothing is overwritten on purpose and
  // a missing name means a lost write.
  constexpr int kWriters = 2, kValuesEach = 40;
  store("Software\\Orvessa", "Version", RegistryValue::String("1"));
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every store rewrites the whole file. Unless reading, changing and renaming happen under
      // one lock, a writer could put back a file that lacks what the other has just added.
      FileRegistry registry(root_.string());
      // Counted and passed on as the exit code, because a failed expectation in the child would
      // not reach the parent's test result.
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        auto opened = registry.openKey(RegistryHive::LocalMachine, "Software\\Orvessa", RegistryAccess::Full);
        if (!opened || !(*opened)->setValue("w" + std::to_string(writer) + "-" + std::to_string(i),
                                            RegistryValue::Number(static_cast<std::uint32_t>(i))))
          ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // Both writers must have ended before the file is read and counted.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileRegistry registry(root_.string());
  auto opened = registry.openKey(RegistryHive::LocalMachine, "Software\\Orvessa", RegistryAccess::Read);
  ASSERT_TRUE(opened);
  // The Version stored at the start and 2 times 40 values make 81.
  EXPECT_EQ((*opened)->valueNames().size(), 1u + kWriters * kValuesEach);
  for (int writer = 0; writer < kWriters; ++writer)
    for (int i = 0; i < kValuesEach; ++i)
      EXPECT_EQ((*opened)->queryValue("w" + std::to_string(writer) + "-" + std::to_string(i)),
                RegistryValue::Number(static_cast<std::uint32_t>(i)));
}

TEST_F(FileRegistryTest, RegisteringThenUnregisteringLeavesOnlyTheKeptKeys) {
  FileRegistry registry(root_.string());
  ASSERT_TRUE(host::Register(registry, "/usr/bin/ovonline"));
  EXPECT_EQ(query("CLSID\\{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}\\InprocServer32", "", RegistryHive::ClassesRoot),
            RegistryValue::String("/usr/bin/ovonline"));
  // The bitmap value is the program's path with ", 1" added.
  EXPECT_EQ(query("CLSID\\{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}\\ToolboxBitmap32", "", RegistryHive::ClassesRoot),
            RegistryValue::String("/usr/bin/ovonline, 1"));
  ASSERT_TRUE(host::Unregister(registry));
  const std::string text = readText(hiveFile(RegistryHive::ClassesRoot));
  // Gathers the lines for keys, named values and default values, leaving out the signature and
  // blank lines, so the comparison covers the whole content of the hive.
  const auto sections = [&] {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("[") || line.starts_with("\"") || line.starts_with("@")) found.push_back(line);
    return found;
  }();
  // The two parent keys remain, with no values and nothing below them.
  EXPECT_EQ(sections, (std::vector<std::string>{"[AppID]", "[CLSID]"})) << text;
  // Registration keeps to the classes hive, so the other hive's file was never created.
  EXPECT_FALSE(fs::exists(hiveFile(RegistryHive::LocalMachine)));
}

TEST(RegistryRootPath, FromTheEnvironment) {
  struct Case {
    const char* label;
    // Stands in for the process environment, which the test neither reads nor changes.
    std::map<std::string, std::string> variables;
    const char* root;
  } cases[] = {
      {"own variable first", {{"ORVESSA_REGISTRY", "/r"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/r"},
      {"configuration home", {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/c/orvessa/registry"},
      {"relative configuration home is ignored", {{"XDG_CONFIG_HOME", "c"}, {"HOME", "/h"}}, "/h/.config/orvessa/registry"},
      {"empty own variable", {{"ORVESSA_REGISTRY", ""}, {"HOME", "/h"}}, "/h/.config/orvessa/registry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A missing variable gives nullopt, an empty one an empty text. The last case needs that
    // difference: ORVESSA_REGISTRY is set but empty and must be passed over like an unset one,
    // leaving the path under HOME.
    const Environment environment = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.variables.find(name);
      return it == c.variables.end() ? std::nullopt : std::optional(it->second);
    };
    // The registry's own variable is taken as it stands, the configuration home gets
    // orvessa/registry added, and HOME gets .config before that.
    EXPECT_EQ(RegistryRootPath(environment), c.root);
  }
}

}  // namespace
}  // namespace orvessa::platform::posix
