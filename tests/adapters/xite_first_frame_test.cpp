// The view's first frame against real X_ITE in headless Chromium: the page's
// model beside a scene file (NAME.glb for NAME.wrl) is drawn before the scene
// has loaded and gives way to it; a scene without one, or with one that does
// not load, is shown as before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/gltf/model_encoder.h"
#include "support/rgb_picture.h"
#include "support/temp_folder.h"
#include "support/xite_view_fixture.h"

namespace orvessa::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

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

// A loopback site whose prototype file is answered only once the test lets
// it: a scene that names it stays loading, its first frame on view, meanwhile.
class HeldPrototype {
 public:
  HeldPrototype() {
    server_.Get("/held.wrl", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return free_; });
      response.set_content("#VRML V2.0 utf8\nPROTO Held [ ] { Group { } }\n", "model/vrml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HeldPrototype() {
    release();
    server_.stop();
    thread_.join();
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      free_ = true;
    }
    released_.notify_all();
  }
  std::string scene() const {
    return "#VRML V2.0 utf8\nEXTERNPROTO Held [ ] \"http://127.0.0.1:" + std::to_string(port_) + "/held.wrl\"\n" +
           "Held { }\nShape { geometry Box { size 100 100 100 } }\n";
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

// The red page with a link on it: page pixels 100 to 300 across, 100 to 150
// down, to https://example.org/next (its node's place is the box's top left).
platform::PageModel PageWithALink() {
  platform::PageModel model = RedPage();
  model.nodes[0].children = {1};
  model.nodes.push_back({.name = "A", .translation = {100, -100, 0}, .mesh = {}, .children = {2}});
  model.nodes.push_back(
      {.name = "href https://example.org/next", .translation = {0, 0, 0}, .mesh = {}, .children = {}, .box = {200, 50}});
  return model;
}

class FirstFramePointerTest : public FirstFrameTest {
 protected:
  // The first frame of the page with a link, its scene held loading.
  void showHeld() {
    write("held.glb", model(PageWithALink()));
    ASSERT_TRUE(post(platform::RegisteredMessage::SetOVBrowserURL, write("held.wrl", held_.scene())));
    using namespace std::chrono_literals;
    ASSERT_TRUE(loop().runUntil([&] { return view_->firstFrameShown(); }, 40s));
  }
  // Page pixels to the view's: the start view shows the page one to one, its
  // top 96 pixels below the view's.
  void mouse(const char* type, double pageX, double pageY, const char* button = "left", int buttons = 0) {
    browser().connection().call("Input.dispatchMouseEvent",
                                {{"type", type}, {"x", pageX}, {"y", pageY + 96}, {"button", button},
                                 {"buttons", buttons}, {"clickCount", 1}},
                                view_->sessionId());
  }
  void click(double pageX, double pageY) {
    mouse("mouseMoved", pageX, pageY, "none");
    mouse("mousePressed", pageX, pageY, "left", 1);
    mouse("mouseReleased", pageX, pageY);
  }
  void drag(double fromX, double fromY, double toX, double toY) {
    mouse("mouseMoved", fromX, fromY, "none");
    mouse("mousePressed", fromX, fromY, "left", 1);
    for (int step = 1; step <= 5; ++step)
      mouse("mouseMoved", fromX + (toX - fromX) * step / 5, fromY + (toY - fromY) * step / 5, "left", 1);
    mouse("mouseReleased", toX, toY);
  }
  // The angle the first frame has turned by.
  double turned() { return view_->evaluate("orvessaSceneView.firstFrame.camera().orientation[3]").get<double>(); }
  // Until the page has handled what was sent before.
  void settle() { view_->evaluate("new Promise((done) => requestAnimationFrame(() => done(true)))"); }
  HeldPrototype held_;
};

TEST_F(FirstFramePointerTest, AClickOnALinkOfTheFirstFrameFollowsItAsTheScenesLinkWould) {
  ASSERT_NO_FATAL_FAILURE(showHeld());
  EXPECT_EQ(view_->evaluate("orvessaSceneView.firstFrame.links()"), 1);
  click(600, 400);  // beside the link
  settle();
  EXPECT_THAT(events_, IsEmpty());
  click(200, 125);
  using namespace std::chrono_literals;
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
  EXPECT_THAT(events_, ElementsAre(std::make_pair(std::string("'gotourl'"), std::string("'https://example.org/next'"))));
  EXPECT_EQ(turned(), 0) << "a click does not turn the view";
  held_.release();
  EXPECT_TRUE(waitForLoad("scene", "held.wrl"));
}

TEST_F(FirstFramePointerTest, ADragTurnsTheFirstFrameEvenFromALinkAndTheSceneTakesOverFromThere) {
  ASSERT_NO_FATAL_FAILURE(showHeld());
  drag(200, 125, 400, 125);  // starts on the link
  settle();
  EXPECT_THAT(events_, IsEmpty()) << "a drag from a link follows nothing";
  const json camera = view_->evaluate("orvessaSceneView.firstFrame.camera()");
  const double angle = camera["orientation"][3].get<double>();
  EXPECT_GT(angle, 0.3) << camera.dump();
  EXPECT_NEAR(camera["orientation"][1].get<double>(), -1, 0.01) << "a drag to the right turns the page to the right";
  EXPECT_NEAR(camera["position"][0].get<double>(), 512 - 927 * std::sin(angle), 1) << "around the centre of rotation";

  held_.release();
  ASSERT_TRUE(waitForLoad("scene", "held.wrl"));
  ASSERT_TRUE(waitUntilTrue("!document.getElementById('first').classList.contains('shown')"));
  const json scene = view_->evaluate(
      "(() => { const vp = orvessaSceneView.layers.scene.getActiveLayer().getViewpoint();"
      " const p = vp.getUserPosition(), o = vp.getUserOrientation();"
      " return { position: [p.x, p.y, p.z], orientation: [o.x, o.y, o.z, o.angle] }; })()");
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(scene["position"][i].get<double>(), camera["position"][i].get<double>(), 0.5) << i;
  EXPECT_NEAR(scene["orientation"][3].get<double>(), angle, 0.01) << scene.dump();
}

// What the host said failed before (a page that did not load, a renderer
// that died) is over once a later scene's first frame is on view: the line
// does not stand over the new page while its scene builds.
TEST_F(FirstFramePointerTest, AFailureToldBeforeGoesWhenALaterScenesFirstFrameIsShown) {
  view_->showFailure("cannot load http://unreachable.example/: net::ERR_NAME_NOT_RESOLVED");
  ASSERT_TRUE(waitUntilTrue("!document.getElementById('failure').hidden"));
  ASSERT_NO_FATAL_FAILURE(showHeld());
  EXPECT_TRUE(waitUntilTrue("document.getElementById('failure').hidden"))
      << view_->evaluate("document.getElementById('failure').textContent").dump();
  held_.release();
  EXPECT_TRUE(waitForLoad("scene", "held.wrl"));
}

// A scene after another is shown in a new document of the page, whose first
// frame needs no X_ITE: it is drawn before X_ITE is even fetched.
TEST_F(FirstFramePointerTest, ANewDocumentDrawsTheFirstFrameBeforeXiteStarts) {
  ASSERT_TRUE(post(platform::RegisteredMessage::SetOVBrowserURL, write("before.wrl", kScene)));
  ASSERT_TRUE(waitForLoad("scene", "before.wrl"));
  ASSERT_NO_FATAL_FAILURE(showHeld());
  EXPECT_EQ(view_->documentsLoaded(), 2u);
  EXPECT_EQ(view_->evaluate(
                "(() => { const shown = performance.getEntriesByName('first frame shown')[0];"
                " const xite = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/x_ite.js'));"
                " return Boolean(shown) && (!xite || xite.startTime >= shown.startTime); })()"),
            true);
  held_.release();
  EXPECT_TRUE(waitForLoad("scene", "held.wrl"));
}

// A view for a single picture keeps the first frame: while the page's thread
// is held (as X_ITE building a big scene holds it), the picture is that.
class KeptFirstFrameTest : public FirstFramePointerTest {
 protected:
  void SetUp() override {
    XiteViewFixture::SetUp();
    ASSERT_FALSE(folder_.path().empty());
    auto options = defaultOptions();
    options.keepFirstFrame = true;
    openView(options);
    view_->onFirstFrame = [this](const std::string&) { journal_.push_back("shown"); };
  }
};

TEST_F(KeptFirstFrameTest, APictureWhileThePageCannotDrawIsTheFirstFrame) {
  ASSERT_NO_FATAL_FAILURE(showHeld());
  // The page busy for longer than a picture waits.
  browser().connection().post("Runtime.evaluate",
                              {{"expression", "(() => { const end = Date.now() + 60000; while (Date.now() < end); })()"}},
                              view_->sessionId());
  const auto png = view_->capturePng();
  ASSERT_TRUE(png) << view_->captureFailure();
  EXPECT_TRUE(view_->capturedFirstFrame());
  EXPECT_FALSE(view_->captureFailure().empty()) << "why the view gave none itself";
  const std::string path = write("shot.png", std::string(png->begin(), png->end()));
  const std::optional<support::RgbPicture> shot = support::ReadPicture(path);
  ASSERT_TRUE(shot);
  const support::Rgb middle = shot->at(shot->width / 2, shot->height / 2);
  EXPECT_GT(middle.r, 200);
  EXPECT_LT(middle.g + middle.b, 80) << "the red page of the first frame";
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
