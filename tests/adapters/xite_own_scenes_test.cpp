// The scene browser's own scenes in real headless Chromium: the overlay's
// buttons clicked with real mouse events, the pointer going to the scene off
// them, the start scene's ways into a page, and the prototypes that stored
// and saved spaces name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/xite/xite_scene_view.h"
#include "support/xite_view_fixture.h"
#include "support/drop_store_header.h"
#include "support/temp_folder.h"
#include "support/vrml_reader_check.h"
#include "space/decoration_set.h"
#include "space/scene_nodes.h"

namespace orvessa::platform::xite {
namespace {

using orvessa::testing::TempFolder;

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kShare = ORVESSA_SOURCE_DIR "/share/sceneview";
const std::string kOverlay = "urn:inet:orvessa:browser:../protos/FOV_OCX_hud.wrl";
const std::string kStartScene = "urn:inet:orvessa:browser:OrvessaBrowser.wrl";

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}


// A scene that fills the view with one touchable wall: a click on it raises
// OnEvent('scenetouched','').
const char* kTouchWall = R"(#VRML V2.0 utf8
Viewpoint { position 0 0 10 }
Transform {
  translation 0 0 -1
  children [
    DEF WallTouch TouchSensor {}
    Shape { appearance Appearance { material Material { diffuseColor 0.3 0.3 0.3 } } geometry Box { size 60 60 0.1 } }
  ]
}
DEF Reporter Script {
  eventIn SFTime touched
  url "javascript:
    function touched(value, time) {
      Browser.loadURL(new MFString(\"OnEvent('scenetouched','')\"), new MFString());
    }"
}
ROUTE WallTouch.touchTime TO Reporter.touched
)";

// A cube 4 units wide, centred on the origin.
const char* kCube = "#VRML V2.0 utf8\nShape { geometry Box { size 4 4 4 } }\n";

class XiteOwnScenesTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_NO_FATAL_FAILURE(openView());
  }

  // Loads the scene and the overlay; both must load with every prototype.
  void loadBoth(const std::string& sceneAddress) {
    ASSERT_TRUE(view_->invoke("setUI_URL", kOverlay));
    ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, sceneAddress));
    for (const auto& [layer, url] : {std::pair{"overlay", kOverlay}, std::pair{"scene", sceneAddress}}) {
      const XiteSceneView::SceneLoad* load = waitForReport(layer, url);
      ASSERT_NE(load, nullptr) << url << " never finished loading";
      ASSERT_TRUE(load->ok) << url << ": " << load->error;
      EXPECT_THAT(load->failedPrototypes, ::testing::IsEmpty()) << url;
    }
    ASSERT_TRUE(waitUntilTrue("document.getElementById('overlay').classList.contains('loaded')"));
  }

  // Where the node DEF'd `name` (a button or panel, placed by its field
  // "position", inside the Transform DEF'd `parent` when one is named) is
  // drawn in the page: both layers look from 0 0 10 down -z with a vertical
  // field of view of 45 degrees over the 1024 x 768 view.
  std::pair<double, double> drawnPlace(const std::string& layer, const std::string& name,
                                       const std::string& parent = "") {
    const json place = view_->evaluate("(() => { const s = orvessaSceneView.layers." + layer +
                                       ".currentScene; const p = s.getNamedNode('" + name +
                                       "').position; const t = " +
                                       (parent.empty() ? "{x: 0, y: 0, z: 0}" : "s.getNamedNode('" + parent + "').translation") +
                                       "; return [p.x + t.x, p.y + t.y, p.z + t.z]; })()");
    const double x = place[0], y = place[1], z = place[2];
    const double pixelsPerUnit = 384.0 / ((10.0 - z) * std::tan(0.785398 / 2));
    return {512 + x * pixelsPerUnit, 384 - y * pixelsPerUnit};
  }
  // A click of the first mouse button, as the user's mouse gives it: a move
  // to the place, a press and a release.
  void click(std::pair<double, double> place) {
    auto mouse = [&](const char* type, json extra) {
      json params = {{"type", type}, {"x", place.first}, {"y", place.second}};
      params.update(extra);
      browser().connection().call("Input.dispatchMouseEvent", params, view_->sessionId());
    };
    mouse("mouseMoved", json::object());
    mouse("mousePressed", {{"button", "left"}, {"buttons", 1}, {"clickCount", 1}});
    mouse("mouseReleased", {{"button", "left"}, {"buttons", 0}, {"clickCount", 1}});
  }
  // The events raised until the first one arrives, and those that follow
  // from what the page did in the frames after it.
  std::vector<std::pair<std::string, std::string>> eventsOfClick(std::pair<double, double> place) {
    events_.clear();
    click(place);
    loop().runUntil([&] { return !events_.empty(); }, 15s);
    settle();  // anything that should not follow
    return events_;
  }
  // Lets the page draw a few more frames (the scenes' sensors, routes and
  // scripts run in them) and hands what it sent meanwhile to the host.
  void settle() {
    view_->evaluate("new Promise(done => { let frames = 0; const next = () => ++frames === " +
                    std::to_string(kSettlingFrames) + " ? done(true) : requestAnimationFrame(next); "
                    "requestAnimationFrame(next); })");
    loop().runUntil([] { return false; }, 0ms);
  }
  static constexpr int kSettlingFrames = 10;

  TempFolder folder_{"orvessa-own-scenes"};
};

using Events = std::vector<std::pair<std::string, std::string>>;

TEST(OwnSceneFiles, EveryShippedSceneReadsInAnIndependentVrmlReader) {
  int files = 0;
  for (const char* folder : {"/browser", "/protos"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kShare + folder)) {
      if (entry.path().extension() != ".wrl") continue;
      SCOPED_TRACE(entry.path().string());
      ++files;
      EXPECT_THAT(support::VrmlReaderErrors(readFile(entry.path())), ::testing::IsEmpty());
    }
  }
  EXPECT_GE(files, 10);
}

TEST_F(XiteOwnScenesTest, EachOverlayButtonSendsItsCommandAndKeepsTheKeyboardWithTheScene) {
  loadBoth(folder_.write("wall.wrl", kTouchWall));
  struct Case {
    const char* button;  // DEF name in the overlay
    Events events;       // in the order sent
  } cases[] = {
      // A scene shown directly (Home's) ends first, so the page reached shows.
      {"Back", {{"'stop'", "''"}, {"'back'", "''"}}},
      {"Forward", {{"'stop'", "''"}, {"'forward'", "''"}}},
      {"Home", {{"'home'", "''"}}},
      {"Refresh", {{"'refresh'", "''"}}},
      {"Address", {{"'window.open'", "''"}}},
      {"Chat", {{"'chat'", "''"}}},
      {"Save", {{"'newsave'", "''"}}},
      {"Split", {{"'togglesplitscreen'", "''"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(eventsOfClick(drawnPlace("overlay", c.button, "Toolbar")), c.events);
    EXPECT_EQ(view_->evaluate("document.activeElement && document.activeElement.id"), "scene");
  }
}

TEST_F(XiteOwnScenesTest, PointerOffTheButtonsReachesTheScene) {
  loadBoth(folder_.write("wall.wrl", kTouchWall));
  const std::pair<double, double> places[] = {
      {512, 500},  // the middle of the view, below the row of buttons
      {40, 700},   // a corner
      // Between two buttons of the row (their gap, 0.07 units wide).
      {(drawnPlace("overlay", "Home", "Toolbar").first + drawnPlace("overlay", "Refresh", "Toolbar").first) / 2,
       drawnPlace("overlay", "Home", "Toolbar").second},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(std::to_string(place.first) + ", " + std::to_string(place.second));
    EXPECT_EQ(eventsOfClick(place), (Events{{"'scenetouched'", "''"}}));
  }
  // A press in the scene released over a button is the scene's.
  events_.clear();
  const auto back = drawnPlace("overlay", "Back", "Toolbar");
  auto mouse = [&](const char* type, std::pair<double, double> place, const char* button, int buttons) {
    browser().connection().call("Input.dispatchMouseEvent",
                                {{"type", type}, {"x", place.first}, {"y", place.second}, {"button", button},
                                 {"buttons", buttons}, {"clickCount", 1}},
                                view_->sessionId());
  };
  mouse("mouseMoved", {512, 500}, "none", 0);
  mouse("mousePressed", {512, 500}, "left", 1);
  mouse("mouseMoved", back, "left", 1);
  mouse("mouseReleased", back, "left", 0);
  loop().runUntil([&] { return !events_.empty(); }, 15s);
  settle();
  EXPECT_EQ(events_, (Events{{"'scenetouched'", "''"}}));
  // A button after the scene had the pointer: the overlay again.
  EXPECT_EQ(eventsOfClick(drawnPlace("overlay", "Save", "Toolbar")), (Events{{"'newsave'", "''"}}));
}

TEST_F(XiteOwnScenesTest, WithoutAnOverlayEveryClickIsTheScenes) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, folder_.write("wall.wrl", kTouchWall)));
  ASSERT_NE(waitForReport("scene", "wall.wrl"), nullptr);
  // Where the overlay would draw its first button.
  EXPECT_EQ(eventsOfClick({512 - 3.57 * 384 / (10 * std::tan(0.785398 / 2)), 384 - 3.55 * 384 / (10 * std::tan(0.785398 / 2))}),
            (Events{{"'scenetouched'", "''"}}));
}

TEST_F(XiteOwnScenesTest, StartSceneLeadsIntoAPage) {
  loadBoth(kStartScene);
  EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('Title').children[0].geometry.string[0]"),
            "Orvessa");
  EXPECT_EQ(eventsOfClick(drawnPlace("scene", "SamplePage")), (Events{{"'gotourl'", "'https://example.com/'"}}));
  EXPECT_EQ(eventsOfClick(drawnPlace("scene", "OpenAddress")), (Events{{"'window.open'", "''"}}));
}

// The bounding box of a named node's content (a prototype instance's: of its
// first node), as [centre x, y, z, size x, y, z].
std::string boundsOf(const std::string& name) {
  return "(() => { try { let n = orvessaSceneView.layers.scene.currentScene.getNamedNode('" + name +
         "').getValue(); const b = (n.getInnerNode ? n.getInnerNode() : n).getBBox(new X3D.Box3()); const c = b.center, s = b.size;"
         " return [c.x, c.y, c.z, s.x, s.y, s.z].map((v) => Math.round(v * 1000) / 1000); }"
         " catch (e) { return String(e); } })()";
}

// The personal space a converted page's scene ends with (as the converter
// writes it), seen from where a page is seen first.
const char* kPageWithSpace = R"(#VRML V2.0 utf8
Viewpoint { position 512 -288 927 fieldOfView 0.785398 }
Transform { translation 512 -384 -1 children Shape { geometry Box { size 1024 768 1 } } }
PROTO DecorationsController
[
	exposedField SFString siteID ""
	exposedField MFString DeleteIDs []
	exposedField SFBool lock FALSE
]
{
	Group { }
}
DEF _CONTACT_UI Group
{
	children
	[
		DEF theDecorationsController DecorationsController { }
	]
}
DEF BookmarkingNodes Group
{
	children
	[
		DEF WSDropObjectsRoot Group { }
	]
}
)";

// A user adds objects to a page from the view's tools (real clicks on the
// page's button): each is a new, changed WSMover in the dropped-objects
// root, standing in front of the page where the view looks, the next one a
// little aside; the save commands read them as new objects with the own
// object's address, the way "newsave" uploads them.
TEST_F(XiteOwnScenesTest, AddedObjectsGoIntoThePersonalSpaceWhereTheViewLooks) {
  loadBoth(folder_.write("space.wrl", kPageWithSpace));
  ASSERT_TRUE(waitUntilTrue("!document.getElementById('tools').hidden && !document.getElementById('decorate').hidden"));
  const auto addButton = [&] {
    click({40, 700});  // the pointer moving over the view shows the tools
    EXPECT_TRUE(waitUntilTrue("document.getElementById('tools').classList.contains('shown')"));
    const json place = view_->evaluate("(() => { const r = document.getElementById('addObject').getBoundingClientRect();"
                                       " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    return std::pair<double, double>{place[0], place[1]};
  };
  click(addButton());
  view_->evaluate("document.getElementById('objectKind').value = 'ball.wrl'");
  click(addButton());
  const std::string movers =
      "(() => { try { const root = orvessaSceneView.layers.scene.currentScene.getNamedNode('WSDropObjectsRoot');"
      " return Array.from(root.children, (m) => { const n = m.getValue();"
      " const b = (n.getInnerNode ? n.getInnerNode() : n).getBBox(new X3D.Box3());"
      " return [m.getNodeTypeName(), m.changed, m.url[0], m.name,"
      " [m.translation.x, m.translation.y, m.translation.z],"
      " [b.center.x, b.center.y, b.center.z, b.size.x, b.size.y, b.size.z].map((v) => Math.round(v))]; });"
      " } catch (e) { return String(e); } })()";  // its prototype still loading
  const json expected = json::parse(R"([
    ["WSMover", true, "urn:inet:orvessa:browser:../objects/box.wrl", "Box", [512, -288, 60], [512, -288, 60, 120, 120, 120]],
    ["WSMover", true, "urn:inet:orvessa:browser:../objects/ball.wrl", "Ball", [552, -328, 60], [552, -328, 60, 120, 120, 120]]
  ])");
  json got;
  loop().runUntil([&] { return (got = view_->evaluate(movers)) == expected; }, 20s);
  EXPECT_EQ(got, expected);

  const platform::SceneNodeRef bookmarks = view_->getNode("BookmarkingNodes");
  ASSERT_TRUE(bookmarks);
  space::DecorationSet set;
  ASSERT_TRUE(set.collectMovers(space::FindChildNode(bookmarks, "WSDropObjectsRoot"), false));
  EXPECT_EQ(set.content(),
            "url [\"urn:inet:orvessa:browser:../objects/box.wrl\"]\nname \"Box\"\ntranslation 512 -288 60\n"
            "rotation 0 0 1 0\nscale 1 1 1\n\n"
            "url [\"urn:inet:orvessa:browser:../objects/ball.wrl\"]\nname \"Ball\"\ntranslation 552 -328 60\n"
            "rotation 0 0 1 0\nscale 1 1 1\n\n");
  EXPECT_EQ(set.newMovers().size(), 2u);
}

// A scene without a personal space offers nothing to add.
TEST_F(XiteOwnScenesTest, ASceneWithoutAPersonalSpaceOffersNoObjects) {
  loadBoth(folder_.write("wall.wrl", kTouchWall));
  EXPECT_EQ(view_->evaluate("document.getElementById('decorate').hidden"), true);
  EXPECT_EQ(view_->evaluate("document.getElementById('tools').hidden"), true);
}

TEST_F(XiteOwnScenesTest, DropStorePrototypesLoadWithTheStoresDeclarations) {
  const std::string cube = "file://" + folder_.write("cube.wrl", kCube);
  const std::string objectHost = "http://127.0.0.1:1";
  // The store's header, as the drop store writes it (without its byte-order mark).
  const std::string store = support::DropStoreHeaderText(objectHost);
  const std::string objects = "DEF File customFile { path \"" + cube + "\" translation 10 0 0 }\n"
                              "DEF Item OV20050221_Item { displayName \"Chair\" geometry \"sphere\" translation 0 5 0 }\n"
                              "DEF Ray rayLoader { start 0 0 10 end 0 0 -7 file \"" + cube + "\" }\n"
                              "DEF Moved Mover { name \"m1\" translation 1 2 3 children Shape { geometry Box {} } }\n"
                              "DEF Loader protoLoader { protoUrl \"" + cube + "\" }\n";
  EXPECT_THAT(support::VrmlReaderErrors(store + objects), ::testing::IsEmpty());
  const std::string file = folder_.write("store.wrl", store + objects);
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, file));
  const XiteSceneView::SceneLoad* load = waitForReport("scene", "store.wrl");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->ok) << load->error;
  EXPECT_THAT(load->failedPrototypes, ::testing::IsEmpty());

  struct Case {
    const char* node;
    const char* bounds;  // centre and size once its content has loaded
  } cases[] = {
      {"File", "[10,0,0,4,4,4]"},
      {"Ray", "[0,0,-7,4,4,4]"},
      {"Moved", "[1,2,3,2,2,2]"},
      {"Loader", "[0,0,0,4,4,4]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const json expected = json::parse(c.bounds);
    json got;
    loop().runUntil([&] { return (got = view_->evaluate(boundsOf(c.node))) == expected; }, 20s);
    EXPECT_EQ(got, expected);
  }

  // The item: its sphere (1 unit, at 0 5 0) with its flat name below it; the
  // name alone once displayMode is 2; nothing once deleted.
  auto itemBounds = [&](const char* change, auto holds) {
    SCOPED_TRACE(change);
    view_->evaluate(std::string("(() => { const item = orvessaSceneView.layers.scene.currentScene.getNamedNode('Item'); ") +
                    change + "; return 1; })()");
    json got;
    loop().runUntil([&] { return (got = view_->evaluate(boundsOf("Item"))).is_array() && holds(got); }, 20s);
    EXPECT_TRUE(got.is_array() && holds(got)) << got.dump();
  };
  itemBounds("", [](const json& b) {
    return b[0] == 0 && b[2] == 0 && b[5] == 1 && b[1].get<double>() + b[4].get<double>() / 2 == 5.5 &&
           b[1].get<double>() < 5;
  });
  itemBounds("item.displayMode = 2", [](const json& b) { return b[5] == 0 && b[1].get<double>() < 4.5; });
  itemBounds("item.deleteMe = true", [](const json& b) { return b[3] <= 0 && b[4] <= 0 && b[5] <= 0; });
}

TEST_F(XiteOwnScenesTest, SavedSpacePrototypesLoadWithTheSavedScenesDeclarations) {
  const std::string cube = "file://" + folder_.write("cube.wrl", kCube);
  const std::string objectHost = "http://127.0.0.1:1";
  // The declarations of a saved space's scene, and the converter's InlineScaleToFit.
  const std::string head = "#VRML V2.0 utf8"
                           "\nEXTERNPROTO WSMover"
                           "\n["
                           "\n\tfield MFString url"
                           "\n\tfield SFString name"
                           "\n\texposedField SFString mode"
                           "\n\texposedField SFVec3f translation"
                           "\n\texposedField SFRotation rotation"
                           "\n\texposedField SFVec3f scale"
                           "\n]"
                           "\n["
                           "\n\t\"" + objectHost + "/WSMover.wrl#WSMover\""
                           "\n\t\"urn:inet:orvessa:browser:../protos/WSMover.wrl#WSMover\""
                           "\n]"
                           "\nEXTERNPROTO rayLoader"
                           "\n["
                           "\n\tfield SFVec3f start"
                           "\n\tfield SFVec3f end"
                           "\n\tfield SFString file"
                           "\n\texposedField SFBool reduntant"
                           "\n]"
                           "\n["
                           "\n\t\"urn:inet:orvessa:browser:../protos/rayLoader.wrl#rayLoader\""
                           "\n\t\"" + objectHost + "/rayLoader.wrl#rayLoader\""
                           "\n]"
                           "\nEXTERNPROTO protoLoader\n"
                           "[\n"
                           "\tfield SFString protoUrl\n"
                           "]\n"
                           "\n["
                           "\"urn:inet:orvessa:browser:../protos/protoLoader.wrl#protoLoader\"\n"
                           "\"" + objectHost + "/protoLoader.wrl#protoLoader\"\n"
                           "\n]"
                           "\nEXTERNPROTO InlineScaleToFit [ exposedField MFString url exposedField SFFloat fitSize ] ["
                           "\n\t\"urn:inet:orvessa:basepath_proto:scale_inline_to_fit.wrl#InlineScaleToFit\","
                           "\n\t\"urn:inet:orvessa:browser:../protos/scale_inline_to_fit.wrl#InlineScaleToFit\","
                           "\n\t\"" + objectHost + "/scale_inline_to_fit.wrl#InlineScaleToFit\","
                           "\n]\n";
  const std::string objects = "DEF Object WSMover { url \"" + cube + "\" name \"chair\" translation 0 1 0 }\n"
                              "DEF Ray rayLoader { start 0 0 10 end 3 0 0 file \"" + cube + "\" reduntant TRUE }\n"
                              "DEF Loader protoLoader { protoUrl \"" + cube + "\" }\n"
                              "DEF Fitted InlineScaleToFit { url \"" + cube + "\" fitSize 1 }\n";
  EXPECT_THAT(support::VrmlReaderErrors(head + objects), ::testing::IsEmpty());
  const std::string file = folder_.write("space.wrl", head + objects);
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, file));
  const XiteSceneView::SceneLoad* load = waitForReport("scene", "space.wrl");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->ok) << load->error;
  EXPECT_THAT(load->failedPrototypes, ::testing::IsEmpty());

  struct Case {
    const char* node;
    const char* bounds;
  } cases[] = {
      {"Object", "[0,1,0,4,4,4]"},
      {"Ray", "[3,0,0,4,4,4]"},
      {"Loader", "[0,0,0,4,4,4]"},
      {"Fitted", "[0,0,0,1,1,1]"},  // the 4-unit cube, scaled to fit 1 unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const json expected = json::parse(c.bounds);
    json got;
    loop().runUntil([&] { return (got = view_->evaluate(boundsOf(c.node))) == expected; }, 20s);
    EXPECT_EQ(got, expected);
  }
  // A new fitSize fits the content again.
  view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('Fitted').fitSize = 2");
  json got;
  loop().runUntil([&] { return (got = view_->evaluate(boundsOf("Fitted"))) == json::parse("[0,0,0,2,2,2]"); }, 20s);
  EXPECT_EQ(got, json::parse("[0,0,0,2,2,2]"));
}

}  // namespace
}  // namespace orvessa::platform::xite
