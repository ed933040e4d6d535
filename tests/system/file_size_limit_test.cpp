// `ovonline convert` under a file-size limit (ulimit -f), as a user's shell
// sets one: a scene that would grow past it is reported as not written and
// leaves no part of itself behind, instead of the limit's signal ending the
// program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "system/convert_session_fixture.h"

namespace orvessa::testing {
namespace {

namespace fs = std::filesystem;

// 20 MiB in the shell's 512-byte blocks: room for the browser's own files,
// not for the scene of the page below (about 28 MB).
constexpr const char* kLimitBlocks = "40960";

TEST(FileSizeLimitTest, ASceneOverTheLimitIsReportedAndRemoved) {
  const std::string folder = NewTempFolder("orvessa-fsize");
  ASSERT_FALSE(folder.empty());
  const std::string page = folder + "/long.html";
  {
    std::ofstream out(page);
    out << "<!DOCTYPE html><html><head><title>Long</title></head><body>\n";
    for (int i = 0; i < 20000; ++i) out << "<p id=\"p" << i << "\">Paragraph " << i << " with some text</p>\n";
    out << "</body></html>\n";
  }
  const std::string data = folder + "/data";
  ChildProcess convert(folder,
                       {"/bin/sh", "-c", std::string("ulimit -f ") + kLimitBlocks + " && exec \"$0\" \"$@\"",
                        ORVESSA_OVONLINE, "convert", "--offline", "-q", "--data-folder", data, page},
                       {"DISPLAY=", "WAYLAND_DISPLAY="});
  const int status = convert.wait();
  EXPECT_EQ(status, 1) << "153 is the limit's signal\n" << convert.err();
  EXPECT_NE(convert.err().find("could not be written"), std::string::npos) << convert.err();
  std::vector<std::string> scenes;
  std::error_code error;
  for (fs::recursive_directory_iterator it(data, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find(".wrl") != std::string::npos) scenes.push_back(name);
  }
  EXPECT_EQ(scenes, std::vector<std::string>()) << "no scene file and no part of one is left";
  fs::remove_all(folder, error);
}

}  // namespace
}  // namespace orvessa::testing
