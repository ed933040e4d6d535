// The files `ovonline view` writes of its own (the screenshot, the saved
// properties) are written beside their names under names nobody can
// predict: a link planted at the old temporary name is never written
// through.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/whole_file.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

namespace fs = std::filesystem;

TEST(ViewFiles, NoLinkAtATemporaryNameIsWrittenThrough) {
  TempFolder folder("orvessa-view-files");
  ASSERT_FALSE(folder.path().empty());
  const fs::path victim = folder.path() / "victim";
  std::ofstream(victim) << "keep me";
  const fs::path shot = folder.path() / "shot.png";
  const fs::path properties = folder.path() / "view.properties";
  for (const fs::path& planted : {fs::path(shot.string() + ".partial"), fs::path(properties.string() + ".partial")})
    fs::create_symlink(victim, planted);

  ChildProcess program(folder.path().string(),
                       {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", (folder.path() / "data").string(),
                        "--properties", properties.string(), "--save-properties", "--screenshot", shot.string(),
                        ORVESSA_FIXTURES "/scenes/red_box.wrl"},
                       {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + (folder.path() / "registry").string()});
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
  EXPECT_EQ(ReadWholeFile(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(ReadWholeFile(properties).find("SRC = "), std::string::npos) << ReadWholeFile(properties);
}

// The README's first command as a new user runs it: a HOME with nothing in
// it yet, not even ~/.local/share.
TEST(ViewFiles, TheFirstRunMakesEveryFolderItNeeds) {
  TempFolder home("orvessa-new-home");
  ASSERT_FALSE(home.path().empty());
  const fs::path shot = home.path() / "welcome.png";
  // Its output goes to a folder of its own: the home stays as the program
  // makes it, and the source folder as it is.
  const TempFolder output("orvessa-new-home-output");
  ChildProcess program(output.path().string(),
                       {ORVESSA_OVONLINE, "view", "--offline", "--screenshot", shot.string(),
                        ORVESSA_SOURCE_DIR "/examples/welcome.html"},
                       {"HOME=" + home.path().string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "DISPLAY=",
                        "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + (home.path() / "registry").string()});
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(program.err().find("cannot"), std::string::npos) << program.err();
  EXPECT_EQ(program.err().find("without their prototypes"), std::string::npos) << program.err();
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/Orvessa/community.sqlite"));
  EXPECT_EQ(ReadWholeFile(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// --screenshot is headless: a display that is named but gone is no reason
// for the scene browser not to draw.
TEST(ViewFiles, AScreenshotIsTakenWhateverDisplayIsNamed) {
  const TempFolder folder("orvessa-gone-display");
  const std::filesystem::path shot = folder.path() / "shot.png";
  ChildProcess program(folder.path().string(),
                       {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", (folder.path() / "data").string(),
                        "--screenshot", shot.string(), ORVESSA_FIXTURES "/scenes/red_box.wrl"},
                       {"DISPLAY=:4711", "WAYLAND_DISPLAY=gone-4711",
                        "ORVESSA_REGISTRY=" + (folder.path() / "registry").string()});
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(ReadWholeFile(shot.string()).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace orvessa::testing
