// End to end: `ovonline convert --gltf` writes each page's glTF model beside
// its scene, which the Khronos validator reads without an error, and which
// leaves the scene file as it is without the option.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/rgb_picture.h"
#include "support/saved_pages.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace orvessa::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct ShellRun {
  int status = -1;
  std::string out, err;
};

ShellRun Shell(const std::string& command, const std::string& folder) {
  const int status = std::system((command + " >" + folder + "/out 2>" + folder + "/err").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(folder + "/out"), ReadWholeFile(folder + "/err")};
}

// The files a convert run printed after "WORD ", by the address's order.
std::vector<std::string> Printed(const std::string& out, const std::string& word) {
  std::vector<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(word + " ", 0) == 0) paths.push_back(line.substr(word.size() + 1));
  return paths;
}

// The JSON chunk of a binary glTF file.
nlohmann::json GltfJson(const std::string& glb) {
  if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);
  return nlohmann::json::parse(glb.substr(20, length), nullptr, false);
}

// The validator's verdict on each file: path to {errors, messages}.
std::map<std::string, nlohmann::json> Validate(const std::vector<std::string>& models, const std::string& folder) {
  std::string command = "node " ORVESSA_SOURCE_DIR "/tests/support/validate_gltf.js";
  for (const std::string& model : models) command += " '" + model + "'";
  const ShellRun run = Shell(command, folder);
  std::map<std::string, nlohmann::json> verdicts;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json verdict = nlohmann::json::parse(line, nullptr, false);
    if (verdict.is_object()) verdicts[verdict.value("path", "")] = verdict;
  }
  return verdicts;
}

class PageModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  ShellRun convert(const std::vector<std::string>& addresses, const std::string& options, const std::string& data) {
    std::string command = ORVESSA_OVONLINE " convert --offline -q " + options + " --data-folder '" + data + "'";
    for (const std::string& address : addresses) command += " '" + address + "'";
    return Shell(command, folder_.path().string());
  }
  TempFolder folder_{"orvessa-model"};
};

TEST_F(PageModelTest, FixturePageModelNamesItsElementsTextAndLinksAtTheirPlaces) {
  const std::string data = folder_.path().string() + "/data";
  const ShellRun run = convert({ORVESSA_FIXTURES "/pages/model.html"}, "--gltf", data);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> models = Printed(run.out, "model");
  ASSERT_EQ(models.size(), 1u) << run.out;
  ASSERT_EQ(Printed(run.out, "scene").size(), 1u);
  EXPECT_EQ(std::filesystem::path(models[0]).replace_extension(".wrl").string(), Printed(run.out, "scene")[0]);

  const nlohmann::json gltf = GltfJson(ReadWholeFile(models[0]));
  ASSERT_TRUE(gltf.is_object());
  std::map<std::string, nlohmann::json> byName;
  for (const nlohmann::json& node : gltf["nodes"]) byName[node.value("name", "")] = node;
  EXPECT_EQ(gltf["scenes"][0]["name"], "Model page");
  ASSERT_TRUE(byName.count("DIV#box.one.two"));
  EXPECT_EQ(byName["DIV#box.one.two"]["translation"], nlohmann::json({40.0, -30.0, 3.0}));
  EXPECT_TRUE(byName.count("Hello"));
  EXPECT_TRUE(byName.count("there"));
  ASSERT_TRUE(byName.count("href http://example.com/x"));
  const nlohmann::json& box = byName["href http://example.com/x"]["extras"]["box"];
  ASSERT_TRUE(box.is_array() && box.size() == 2) << "the link's box, for a viewer's clicks";
  EXPECT_GT(box[0].get<double>(), 10);
  EXPECT_GT(box[1].get<double>(), 5);
  ASSERT_TRUE(byName.count("INPUT"));
  EXPECT_EQ(byName["INPUT"]["translation"], nlohmann::json({10.0, -200.0, 9.0})) << "a slab stands out further";
  EXPECT_FALSE(byName.count("Hidden words"));
  EXPECT_EQ(gltf["images"][0]["mimeType"], "image/jpeg") << "the page picture is embedded";

  const std::map<std::string, nlohmann::json> verdicts = Validate(models, folder_.path().string());
  ASSERT_TRUE(verdicts.count(models[0]));
  EXPECT_EQ(verdicts.at(models[0])["errors"], 0) << verdicts.at(models[0]).dump();
}

TEST_F(PageModelTest, WithoutTheOptionNoModelIsWrittenAndTheSceneIsTheSame) {
  const std::string data = folder_.path().string() + "/data";
  const ShellRun plain = convert({ORVESSA_FIXTURES "/pages/model.html"}, "", data);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(Printed(plain.out, "model"), IsEmpty());
  ASSERT_EQ(Printed(plain.out, "scene").size(), 1u);
  const std::string scenePath = Printed(plain.out, "scene")[0];
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scenePath).replace_extension(".glb")));
  const std::string scene = ReadWholeFile(scenePath);
  // The same page into the same cache, now with its model.
  const ShellRun modelled = convert({ORVESSA_FIXTURES "/pages/model.html"}, "--gltf", data);
  ASSERT_EQ(Printed(modelled.out, "scene"), Printed(plain.out, "scene"));
  EXPECT_EQ(Printed(modelled.out, "model").size(), 1u);
  EXPECT_TRUE(ReadWholeFile(scenePath) == scene) << "the scene file is byte for byte the same";
}

TEST_F(PageModelTest, EverySavedPageModelValidatesWithoutErrors) {
  const std::string pages = RealPagesFolder();
  if (pages.empty()) GTEST_SKIP() << "the saved real-world pages are not on this machine";
  std::vector<std::string> addresses;
  for (const auto& entry : std::filesystem::directory_iterator(pages))
    if (std::filesystem::exists(entry.path() / "index.html")) addresses.push_back((entry.path() / "index.html").string());
  ASSERT_FALSE(addresses.empty());
  const ShellRun run = convert(addresses, "--gltf -j 4", folder_.path().string() + "/data");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> models = Printed(run.out, "model");
  ASSERT_EQ(models.size(), addresses.size()) << run.out << run.err;
  const std::map<std::string, nlohmann::json> verdicts = Validate(models, folder_.path().string());
  std::vector<std::string> closeUps;
  for (const std::string& model : models) {
    ASSERT_TRUE(verdicts.count(model)) << model;
    EXPECT_EQ(verdicts.at(model)["errors"], 0) << verdicts.at(model).dump();
    const nlohmann::json gltf = GltfJson(ReadWholeFile(model));
    EXPECT_GT(gltf["nodes"].size(), 10u) << model << ": elements and text are named";
    // A long page's close-up is a picture of its own, which its close-up fronts show.
    for (const nlohmann::json& mesh : gltf["meshes"])
      if (mesh.value("name", "") == "close-up fronts") {
        const nlohmann::json& material = gltf["materials"][mesh["primitives"][0]["material"].get<std::size_t>()];
        const std::size_t texture = material["pbrMetallicRoughness"]["baseColorTexture"]["index"];
        EXPECT_EQ(gltf["images"][gltf["textures"][texture]["source"].get<std::size_t>()]["name"], "page close-up") << model;
        closeUps.push_back(model);
      }
  }
  EXPECT_THAT(closeUps, Contains(HasSubstr("wiki.newzealand"))) << "the long article has a close-up";
  EXPECT_THAT(closeUps, Not(Contains(HasSubstr("hackernews")))) << "a page read at its own size has none";
}

// A page whose scene X_ITE does not build within the page time-out (20 s:
// its conversion fits, its scene, some 25 s and more here, does not): the
// picture is its first frame (the model: the page's white, not the start
// scene's), under the line that says so, and the program exits 1. Where the
// browser gives no picture while X_ITE holds the page's thread, the program
// says why instead of an empty reason, and exits 1 all the same: the address
// failed. Which of the two happens depends on how far X_ITE has got.
TEST_F(PageModelTest, ViewOfAPageStillBuildingItsScenePicturesItsFirstFrameOrSaysWhyNot) {
  const std::string pages = RealPagesFolder();
  if (pages.empty()) GTEST_SKIP() << "the saved real-world pages are not on this machine";
  const std::string picture = folder_.path().string() + "/view.png";
  const ShellRun run = Shell(std::string("DISPLAY= WAYLAND_DISPLAY= ") + ORVESSA_OVONLINE +
                                 " view --offline --timeout 20000 --data-folder '" + folder_.path().string() +
                                 "/data' --screenshot '" + picture + "' '" + pages + "/huge-es5-spec/index.html'",
                             folder_.path().string());
  EXPECT_THAT(run.err, HasSubstr("did not finish loading within 20000 ms"));
  EXPECT_EQ(run.status, 1) << run.err;
  if (run.out.find("screenshot ") == std::string::npos) {
    EXPECT_THAT(run.err, ::testing::ContainsRegex("cannot take a picture of the view: [^\\n]+\\n")) << "a reason";
    return;
  }
  EXPECT_THAT(run.out, HasSubstr("screenshot " + picture));
  const std::optional<support::RgbPicture> shot = support::ReadPicture(picture);
  ASSERT_TRUE(shot) << "a picture of the view";
  const support::Rgb middle = shot->at(shot->width / 2, shot->height * 3 / 4);
  EXPECT_GT(middle.r + middle.g + middle.b, 3 * 220) << "the page's white, not the start scene";
}

}  // namespace
}  // namespace orvessa::testing
