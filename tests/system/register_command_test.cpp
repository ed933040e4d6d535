// ovonline register, unregister and install as a user runs them: real
// files in a temporary registry and data home, the desktop entry checked by
// desktop-file-validate.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "apps/register_command.h"
#include "host/install_settings.h"
#include "adapters/posix/file_registry.h"
#include "support/temp_folder.h"

namespace orvessa::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error. A find() on a missing file
// therefore returns npos, which fails the checks that want a text and passes those that want it
// absent.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The status stays -1 when the program could not be started, and is -1 too when a signal ended it.
// The tests use this to tell a tool that is not installed from one that ran and failed.
struct ToolRun {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string out, err;
};

class RegisterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty path, folder_ / "data"
    // would be a relative path in the working directory.
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
  }

  // Runs the program (or another tool, by path or name) with the temporary
  // data home and registry.
  ToolRun run(std::vector<std::string> arguments) {
    // This list replaces the whole environment of the child, so the user's own data home and
    // registry do not reach it. The PATH here serves what the child starts itself; posix_spawnp
    // looks up argv[0] in the PATH of the test process.
    std::vector<std::string> environment = {"XDG_DATA_HOME=" + (folder_ / "data").string(),
                                            "ORVESSA_REGISTRY=" + (folder_ / "registry").string(),
                                            "HOME=" + folder_.string(), "PATH=/usr/local/bin:/usr/bin:/bin"};
    // Both arrays point into the strings of `arguments` and `environment`, which must stay alive
    // and unchanged until the spawn. Each array ends with the null pointer that exec requires.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = (folder_ / "out").string(), errPath = (folder_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files, so a child that prints a lot cannot block on a full pipe before
    // waitpid. O_TRUNC drops the text of the previous run, which by then is already copied into
    // its ToolRun.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The result is an error number, 0 for success; it is not -1 with errno set.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ToolRun result;
    if (spawned != 0) {
      result.err = "cannot start " + arguments[0];
      return result;
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry, `status` would still be 0, which reads
    // as a clean exit 0 of a child that is still running.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
  }

  fs::path entryPath() const { return folder_ / "data/applications" / kDesktopEntryName; }
  // Opens the same folder that run() hands the program as ORVESSA_REGISTRY, so the test process
  // reads what the child wrote.
  platform::posix::FileRegistry registry() const { return platform::posix::FileRegistry((folder_ / "registry").string()); }

  orvessa::testing::TempFolder temp_{"orvessa-register"};
  fs::path folder_;
};

TEST_F(RegisterCommandTest, RegisterWritesAValidDesktopEntryAndUnregisterRemovesWhatItWrote) {
  const ToolRun registered = run({ORVESSA_OVONLINE, "register"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  ASSERT_TRUE(fs::exists(entryPath())) << registered.out;
  // The entry and the registry hold the resolved path, so a build path that goes through a symlink
  // has to be resolved before comparing.
  const std::string program = fs::canonical(ORVESSA_OVONLINE).string();
  const std::string entry = readText(entryPath());
  // The leading line break keeps "Exec=" from matching inside "TryExec=". The path is expected
  // without quotes, so this holds for a build path free of reserved characters.
  EXPECT_NE(entry.find("\nExec=" + program + " view %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=model/vrml;x-world/x-vrml;model/x3d+vrml;model/x3d+xml;"
                       "application/vnd.google-earth.kmz;model/vnd.collada+xml;\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(registered.out.find("registered the Orvessa control"), std::string::npos) << registered.out;

  const ToolRun validated = run({"desktop-file-validate", entryPath().string()});
  ASSERT_NE(validated.status, -1) << "desktop-file-validate (Debian desktop-file-utils) is missing";
  EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  EXPECT_EQ((validated.out + validated.err).find("error:"), std::string::npos) << validated.out << validated.err;

  auto classes = registry();
  auto server = classes.openKey(platform::RegistryHive::ClassesRoot,
                                "CLSID\\{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}\\InprocServer32", platform::RegistryAccess::Read);
  ASSERT_TRUE(server);
  EXPECT_EQ((*server)->queryValue(""), platform::RegistryValue::String(program));

  const ToolRun unregistered = run({ORVESSA_OVONLINE, "unregister"});
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  EXPECT_FALSE(fs::exists(entryPath()));
  // The two parent keys must still open but be empty, while the program's own class name, checked
  // after the loop, must be gone altogether.
  for (const char* kept : {"CLSID", "AppID"}) {
    auto key = classes.openKey(platform::RegistryHive::ClassesRoot, kept, platform::RegistryAccess::Read);
    ASSERT_TRUE(key) << kept;
    EXPECT_TRUE((*key)->subKeyNames().empty()) << kept;
    EXPECT_TRUE((*key)->valueNames().empty()) << kept;
  }
  EXPECT_FALSE(classes.openKey(platform::RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline", platform::RegistryAccess::Read));
  // Again: nothing left to remove is no failure.
  EXPECT_EQ(run({ORVESSA_OVONLINE, "unregister"}).status, 0);
}

// The entry has an icon, and every scene file the view opens has a type the
// desktop finds by its name: gzip VRML (.wrz) and COLLADA (.dae) are not in
// the system's own database. update-mime-database builds the user's.
TEST_F(RegisterCommandTest, RegisterGivesTheEntryAnIconAndNamesEverySceneFile) {
  const ToolRun registered = run({ORVESSA_OVONLINE, "register"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  const std::string entry = readText(entryPath());
  EXPECT_NE(entry.find("\nIcon=orvessa-view\n"), std::string::npos) << entry;
  // The file's stem has to equal the Icon= value, because the desktop looks an icon up by name in
  // its themes; hicolor is the fallback theme.
  const fs::path icon = folder_ / "data/icons/hicolor/scalable/apps/orvessa-view.svg";
  EXPECT_NE(readText(icon).find("<svg "), std::string::npos) << "no icon at " << icon;
  const fs::path package = folder_ / "data/mime/packages/orvessa-view.xml";
  ASSERT_TRUE(fs::exists(package));
  // This call just asks for the version, to learn whether the tool can be started. Without it
  // there is no globs2 to read, so the rest is skipped.
  const ToolRun tool = run({"update-mime-database", "-v"});
  if (tool.status == -1) GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
  const std::string globs = readText(folder_ / "data/mime/globs2");
  // Lines in globs2 start with a weight, as in "50:model/vrml:*.wrz". Searching for the part after
  // it accepts whatever weight is set.
  for (const char* glob : {"model/vrml:*.wrz", "model/vrml:*.wrl", "model/vnd.collada+xml:*.dae",
                           "application/vnd.google-earth.kmz:*.kmz", "model/x3d+xml:*.x3d", "model/x3d+vrml:*.x3dv"})
    EXPECT_NE(globs.find(glob), std::string::npos) << glob << " not in\n" << globs;

  const ToolRun unregistered = run({ORVESSA_OVONLINE, "unregister"});
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_FALSE(fs::exists(package));
  // Deleting the package file alone would leave the old names in globs2, so this shows that
  // unregister has the database rebuilt as well.
  EXPECT_EQ(readText(folder_ / "data/mime/globs2").find("*.wrz"), std::string::npos) << "the names go with it";
}

TEST_F(RegisterCommandTest, InstallRecordsTheVersionThatGetVersionReads) {
  const fs::path elsewhere = folder_ / "other-registry";
  const ToolRun installed = run({ORVESSA_OVONLINE, "install", "--registry", elsewhere.string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  platform::posix::FileRegistry registry(elsewhere.string());
  std::ostringstream out;
  EXPECT_EQ(host::getVersion(registry, out), ProgramVersion());
  EXPECT_EQ(out.str(), "");
  // Two empty versions would also pass the comparison above.
  EXPECT_FALSE(ProgramVersion().empty());
  EXPECT_FALSE(fs::exists(folder_ / "registry")) << "--registry wins over the environment";
}

TEST_F(RegisterCommandTest, AnUnreadableRegistryFailsAndIsLeftAsItIs) {
  fs::create_directories(folder_ / "registry");
  const fs::path hive = registry().hivePath(platform::RegistryHive::ClassesRoot);
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the program reads it. The same holds for the entries written below.
  std::ofstream(hive) << "[CLSID]\n";
  const ToolRun registered = run({ORVESSA_OVONLINE, "register"});
  EXPECT_EQ(registered.status, 1);
  EXPECT_NE(registered.err.find(hive.string() + ":1:"), std::string::npos) << registered.err;
  EXPECT_EQ(readText(hive), "[CLSID]\n");
  EXPECT_FALSE(fs::exists(entryPath())) << "no desktop entry for a class that is not registered";
}

TEST_F(RegisterCommandTest, AProgramPathWithReservedCharactersIsQuotedInTheEntry) {
  const auto text = DesktopEntryText("/opt/my apps/100%/\"ov\"online");
  ASSERT_TRUE(text);
  // Two escapes apply in turn. Quoting for Exec turns " into \" and the file format then doubles
  // the backslash, giving \\" in the file; % becomes %% because a single one starts a field code.
  EXPECT_NE(text->find("\nExec=\"/opt/my apps/100%%/\\\\\"ov\\\\\"online\" view %u\n"), std::string::npos) << *text;
  fs::create_directories(entryPath().parent_path());
  std::ofstream(entryPath()) << *text;
  const ToolRun validated = run({"desktop-file-validate", entryPath().string()});
  EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  // A line break in the path would end the Exec line early, so no text is made at all.
  EXPECT_FALSE(DesktopEntryText("/opt/a\nb/ovonline"));
}

// TryExec is a plain path (a string value), not an Exec command line: only
// the file format's own escape applies.
TEST_F(RegisterCommandTest, TryExecNamesThePlainPath) {
  // Just the backslash changes, from one to two. The %, quotes, $ and backquote stay as they are,
  // although an Exec line would need them escaped.
  const struct {
    const char* program;
    const char* tryExec;
  } cases[] = {
      {"/usr/bin/ovonline", "/usr/bin/ovonline"},
      {"/opt/my apps/100%/\"ov\"online", "/opt/my apps/100%/\"ov\"online"},
      {"/opt/back\\slash/$ov`online", "/opt/back\\\\slash/$ov`online"},
  };
  fs::create_directories(entryPath().parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const auto text = DesktopEntryText(c.program);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nTryExec=" + std::string(c.tryExec) + "\n"), std::string::npos) << *text;
    std::ofstream(entryPath(), std::ios::trunc) << *text;
    const ToolRun validated = run({"desktop-file-validate", entryPath().string()});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    EXPECT_EQ((validated.out + validated.err).find("error:"), std::string::npos) << validated.out << validated.err;
  }
  // What register writes: the program's own path, as it is.
  fs::remove(entryPath());
  // The entry of the last case has been removed, so the text read next can only come from
  // register.
  ASSERT_EQ(run({ORVESSA_OVONLINE, "register"}).status, 0);
  EXPECT_NE(readText(entryPath()).find("\nTryExec=" + fs::canonical(ORVESSA_OVONLINE).string() + "\n"), std::string::npos);
}

// A symlink planted where the entry's temporary file used to go is not
// written through; the entry itself is a file of its own.
TEST_F(RegisterCommandTest, TheEntryIsNeverWrittenThroughAPlantedSymlink) {
  fs::create_directories(entryPath().parent_path());
  const fs::path victim = folder_ / "victim";
  std::ofstream(victim) << "the user's own";
  fs::create_symlink(victim, entryPath().string() + ".tmp");
  const ToolRun registered = run({ORVESSA_OVONLINE, "register"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(readText(victim), "the user's own");
  // is_symlink looks at the entry itself and does not follow it.
  EXPECT_FALSE(fs::is_symlink(entryPath()));
  EXPECT_NE(readText(entryPath()).find("[Desktop Entry]\n"), std::string::npos);
  std::vector<std::string> names;
  // Cache files are left out because desktop tools may write them here, as update-desktop-database
  // does with mimeinfo.cache.
  for (const auto& entry : fs::directory_iterator(entryPath().parent_path()))
    if (entry.path().extension() != ".cache") names.push_back(entry.path().filename().string());
  // The directory is listed in no fixed order. Once sorted, the entry comes before its ".tmp"
  // name, and the exact list shows that the planted link stays and no other temporary file is left
  // behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(kDesktopEntryName), std::string(kDesktopEntryName) + ".tmp"}));
}

}  // namespace
}  // namespace orvessa::app
