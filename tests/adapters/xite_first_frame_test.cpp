// The view's first frame against real X_ITE in headless Chromium: the page's
// model beside a scene file (NAME.glb for NAME.wrl) is drawn before the scene
// has loaded and gives way to it; a scene without one, or with one that does
// not load, is shown as before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/gltf/model_encoder.h"
#include "support/temp_folder.h"
#include "support/xite_view_fixture.h"

namespace orvessa::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kScene =
    "#VRML V2.0 utf8\nShape { appearance Appearance { material Material { diffuseColor 0 0 1 } } "
    "geometry Box { size 100 100 100 } }\n";

// A red square of 1024 x 768 facing the start view.
platform::PageModel RedPage() {
  platform::PageModel model;
  platform::ModelMesh mesh;
  mesh.name = "front";
  mesh.positions = {0, 0, 1, 1024, 0, 1, 1024, -768, 1, 0, -768, 1};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.colors = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  mesh.indices = {0, 3, 2, 0, 2, 1};
  model.meshes.push_back(mesh);
  model.nodes.push_back({.name = "PAGE", .translation = {0, 0, 0}, .mesh = 0, .children = {}});
  return model;
}

class FirstFrameTest : public XiteViewFixture {
 protected:
  void SetUp() override {
    XiteViewFixture::SetUp();
    ASSERT_FALSE(folder_.path().empty());
    openView();
    view_->onSceneLoaded = [this](const SceneLoad& load) {
      loads_.push_back(load);
      journal_.push_back("loaded");
    };
    view_->onFirstFrame = [this](const std::string&) { journal_.push_back("shown"); };
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string model(const platform::PageModel& page) {
    platform::gltf::TinyGltfModelEncoder encoder;
    const auto bytes = encoder.encodeBinary(page);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  TempFolder folder_{"orvessa-first-frame"};
  std::vector<std::string> journal_;
};

TEST_F(FirstFrameTest, ModelBesideTheSceneIsShownFirstAndGivesWayToTheScene) {
  const std::string glb = model(RedPage());
  ASSERT_FALSE(glb.empty());
  write("page.glb", glb);
  const std::string scene = write("page.wrl", kScene);
  ASSERT_TRUE(post(platform::RegisteredMessage::SetOVBrowserURL, scene));
  ASSERT_TRUE(waitForLoad("scene", "page.wrl"));
  EXPECT_THAT(journal_, ElementsAre("shown", "loaded"));
  EXPECT_TRUE(view_->firstFrameShown());
  EXPECT_EQ(view_->evaluate("document.getElementById('first').classList.contains('shown')"), false)
      << "the scene has taken over";
}

TEST_F(FirstFrameTest, SceneWithoutAModelOrWithABrokenOneLoadsAsBefore) {
  struct Case {
    std::string name;
    std::string model;  // empty: none beside the scene
  };
  for (const Case& c : {Case{"plain", ""}, Case{"broken", "glTF not really"}}) {
    journal_.clear();
    if (!c.model.empty()) write(c.name + ".glb", c.model);
    const std::string scene = write(c.name + ".wrl", kScene);
    ASSERT_TRUE(post(platform::RegisteredMessage::SetOVBrowserURL, scene));
    ASSERT_TRUE(waitForLoad("scene", c.name + ".wrl")) << c.name;
    EXPECT_THAT(journal_, ElementsAre("loaded")) << c.name;
    EXPECT_FALSE(view_->firstFrameShown()) << c.name;
    EXPECT_EQ(view_->evaluate("document.getElementById('first').classList.contains('shown')"), false) << c.name;
  }
}

// The model is drawn from the view the laid-out page starts in, so that the
// scene takes over without a jump.
TEST(FirstFrameView, IsThePageLayoutsStartView) {
  const auto text = [](const std::string& path) {
    std::ifstream in(std::string(ORVESSA_SOURCE_DIR) + "/" + path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string layout = text("share/nodeset/3ss/DOCUMENT.wrl");
  std::smatch view;
  ASSERT_TRUE(std::regex_search(layout, view,
                                std::regex(R"(DEF PageView Viewpoint\s*\{[^}]*?position ([-0-9. ]+)\n\s*centerOfRotation ([-0-9. ]+)\n\s*fieldOfView ([0-9.]+))")));
  EXPECT_NE(text("share/sceneview/scene_view.js")
                .find("position " + view[1].str() + " centerOfRotation " + view[2].str() + " fieldOfView " + view[3].str()),
            std::string::npos)
      << "the first frame's Viewpoint differs from DOCUMENT.wrl's PageView";
}

}  // namespace
}  // namespace orvessa::testing
