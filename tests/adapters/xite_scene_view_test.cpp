// The X_ITE scene view in real headless Chromium: scenes through the
// registered messages, the overlay, "urn:inet:" addresses, OnEvent from scene
// scripts, and what the page's server hands out.

#include <FreeImage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/xite/xite_scene_view.h"
#include "support/temp_folder.h"
#include "support/xite_view_fixture.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using orvessa::testing::TempFolder;

std::string scene(const std::string& name) { return ORVESSA_FIXTURES "/scenes/" + name; }

// The type name of the node DEF'd `name` in a layer's scene; null when there is none.
std::string namedNodeType(const std::string& layer, const std::string& name) {
  return "(() => { try { return orvessaSceneView.layers." + layer + ".currentScene.getNamedNode('" + name +
         "').getNodeTypeName(); } catch (e) { return null; } })()";
}

class XiteSceneViewTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openView());
  }
};

TEST_F(XiteSceneViewTest, SetOVBrowserURLLoadsTheSceneInPlaceOfTheCurrentOne) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  EXPECT_EQ(view_->evaluate(namedNodeType("scene", "NamedBox")), "Transform");
  EXPECT_EQ(view_->currentScene(), scene("named_box.wrl"));

  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, "urn:inet:orvessa:browser:test.wrl"));
  ASSERT_TRUE(waitForLoad("scene", "test.wrl"));
  EXPECT_EQ(view_->evaluate(namedNodeType("scene", "BrowserTest")), "OrvessaTest");
  EXPECT_EQ(view_->evaluate(namedNodeType("scene", "NamedBox")), nullptr);
}

TEST_F(XiteSceneViewTest, UrnAddressesResolveToTheBrowsersOwnFiles) {
  struct Case {
    const char* address;  // what the host posts
    const char* node;     // a DEF node of the scene, an instance of the test prototype
    const char* label;
  } cases[] = {
      {"urn:inet:orvessa:browser:test.wrl", "BrowserTest", "browser"},
      // The scene names its prototype "urn:inet:orvessa:basepath_proto:test_proto.wrl".
      {ORVESSA_FIXTURES "/scenes/urn_proto.wrl", "ProtoTest", "basepath_proto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    loads_.clear();
    ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, c.address));
    ASSERT_TRUE(waitForLoad("scene", c.address));
    EXPECT_EQ(view_->evaluate(namedNodeType("scene", c.node)), "OrvessaTest");
    EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('" + std::string(c.node) +
                              "').label"),
              c.label);
  }
}

TEST_F(XiteSceneViewTest, OnEventUrlOfAScriptIsRaisedAtTheHost) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("on_event.wrl")));
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], std::make_pair(std::string("'gotourl'"), std::string("'next.html'")));
  EXPECT_TRUE(waitForLoad("scene", "on_event.wrl"));
}

TEST_F(XiteSceneViewTest, ASceneAScriptLoadsGoesToTheHostToLoadInADocumentOfItsOwn) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("other_url.wrl")));
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
  EXPECT_EQ(events_[0], GotoUrlEvent("file://" + scene("named_box.wrl")));
  EXPECT_EQ(view_->evaluate(namedNodeType("scene", "NamedBox")), nullptr);
}

TEST_F(XiteSceneViewTest, NothingOfAReplacedSceneKeepsRunning) {
  // A scene whose script counts on a timer, and tries to open a window that
  // would outlive it.
  const TempFolder folder("orvessa-ticking");
  const std::string ticking =
      folder.write("ticking.wrl", "#VRML V2.0 utf8\nDEF Ticker Script { url \"javascript:\n"
                                  "function initialize() {\n"
                                  "  setInterval(function () { window.orvessaTicks = (window.orvessaTicks || 0) + 1; }, 10);\n"
                                  "  var frame = document.createElement('iframe'); document.body.appendChild(frame);\n"
                                  "  window.orvessaPopup = String(frame.contentWindow.open('about:blank'));\n"
                                  "}\" }\n");
  const unsigned before = view_->documentsLoaded();
  const auto pages = [&] {
    unsigned count = 0;
    for (const json& target : browser().connection().call("Target.getTargets").at("targetInfos"))
      if (target.value("type", std::string()) == "page") ++count;
    return count;
  };
  const unsigned pagesBefore = pages();
  view_->setTitle("Ticking - Orvessa");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, ticking));
  ASSERT_TRUE(waitUntilTrue("(window.orvessaTicks || 0) > 5"));
  EXPECT_EQ(view_->evaluate("window.orvessaPopup"), "null");
  EXPECT_EQ(pages(), pagesBefore);

  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  EXPECT_GT(view_->documentsLoaded(), before);
  EXPECT_EQ(view_->evaluate("typeof window.orvessaTicks"), "undefined");
  EXPECT_EQ(view_->evaluate("document.title"), "Ticking - Orvessa");  // the window's title stays
  // The page cannot go back to the document before.
  EXPECT_EQ(view_->evaluate("history.length"), 1);
  // Nor can a scene register a worker that would serve later pages.
  EXPECT_EQ(view_->evaluate("navigator.serviceWorker.register('/.orvessa/sceneview/scene_view.js')"
                            ".then(() => 'registered', () => 'refused')"),
            "refused");
}

TEST_F(XiteSceneViewTest, MessagesReachTheViewAfterTheHandlerReturns) {
  const std::string progressShown = "!document.getElementById('progress').hidden";
  const std::string address = "http://example.org/page.html";
  bool handled = false;
  loop().post([&] {
    ASSERT_TRUE(post(RegisteredMessage::NotifyTransmogStart, address));
    ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
    // Still inside the handler: neither message has reached the view or its page.
    EXPECT_EQ(view_->evaluate(progressShown), false);
    EXPECT_EQ(view_->currentScene(), "");
    handled = true;
  });
  ASSERT_TRUE(loop().runUntil([&] { return !view_->currentScene().empty(); }, 40s));
  EXPECT_TRUE(handled);
  EXPECT_EQ(view_->evaluate(progressShown), true);
  EXPECT_EQ(view_->evaluate("document.getElementById('progress').textContent"), "Converting " + address);
  // Shown until the scene has loaded.
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  EXPECT_EQ(view_->evaluate(progressShown), false);
}

// Scene scripts run in the page and can call its report binding themselves:
// a report of an unknown kind, or with a field of another type than
// reports.json gives it, is dropped, and the view goes on.
TEST_F(XiteSceneViewTest, AReportWithAFieldOfAnotherTypeIsDroppedAndTheViewGoesOn) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  loads_.clear();
  const char* reports[] = {
      R"({"kind": 5})",
      R"js({"kind": ["event"], "url": "OnEvent('gotourl','x')"})js",
      R"({"kind": "noSuchKind", "url": "x"})",
      R"({"kind": "ready", "document": 1})",
      R"({"kind": "failed", "error": {"why": 1}})",
      R"({"kind": "loaded", "layer": "scene", "url": 3, "ok": true, "error": "", "failedPrototypes": []})",
      R"({"kind": "loaded", "layer": "scene", "url": "x.wrl", "ok": "yes", "error": "", "failedPrototypes": []})",
      R"({"kind": "loaded", "layer": "scene", "url": "x.wrl", "ok": true, "error": "", "failedPrototypes": "A"})",
      R"({"kind": "event", "url": 7})",
      R"({"kind": "navigate", "url": ["https://example.com/"]})",
      R"({"kind": "replaced", "layer": "scene", "era": "0"})",
      R"({"kind": "replaced", "layer": "scene", "era": -1})",
      R"({"kind": "call", "id": "one", "call": "getTitle", "args": []})",
      R"({"kind": "call", "id": 1, "call": "getTitle", "args": {"0": 1}})",
  };
  for (const char* report : reports) {
    SCOPED_TRACE(report);
    view_->evaluate("orvessaSceneViewReport(" + json(report).dump() + "), true");
  }
  // A well-formed one after them is still heard.
  view_->evaluate(R"js(orvessaSceneViewReport(JSON.stringify({kind: "event", url: "OnEvent('heard','yes')"})), true)js");
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 30s));
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, std::string>>{{"'heard'", "'yes'"}}));
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(view_->pageFailure(), "");
  EXPECT_EQ(view_->evaluate(namedNodeType("scene", "NamedBox")), "Transform");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("red_box.wrl")));
  EXPECT_TRUE(waitForLoad("scene", "red_box.wrl"));
}

TEST_F(XiteSceneViewTest, SetUIURLLoadsTheOverlayScene) {
  EXPECT_TRUE(view_->invoke("setUI_URL", "urn:inet:orvessa:browser:test.wrl"));
  ASSERT_TRUE(waitForLoad("overlay", "test.wrl"));
  EXPECT_EQ(view_->evaluate(namedNodeType("overlay", "BrowserTest")), "OrvessaTest");
  EXPECT_FALSE(view_->invoke("noSuchMethod", "x"));
}

TEST_F(XiteSceneViewTest, ServerGivesLocalFilesOnlyOfGrantedFoldersAndOnlyToThePage) {
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  auto status = [&](const std::string& path) {
    return view_->evaluate("fetch(" + nlohmann::json(path).dump() + ").then(r => r.status)");
  };
  EXPECT_EQ(status(scene("on_event.wrl")), 200);            // beside the scene shown
  EXPECT_EQ(status(ORVESSA_FIXTURES "/chromium/basic.html"), 404);  // outside its folder
  EXPECT_EQ(status(scene("../scenes/../chromium/basic.html")), 404);

  // Another client of the machine has no key.
  httplib::Client other(view_->origin());
  auto answer = other.Get("/.orvessa/sceneview/index.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  answer = other.Get(scene("on_event.wrl").c_str());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
}


TEST_F(XiteSceneViewTest, SceneWhoseExternProtoUrlsAllFailFinishesAndNamesThePrototype) {
  TempFolder folder("orvessa-scene-view");
  ASSERT_FALSE(folder.path().empty());
  // Every url fails: files missing beside the scene, a port nobody listens on,
  // two urls of one file, two declarations sharing their urls; one declaration
  // loads. Each failing url of a declaration used to leave its loads pending.
  const std::string file = folder.write("failing_protos.wrl", R"(#VRML V2.0 utf8
EXTERNPROTO Missing [ exposedField SFString label ] [ "places/Missing.wrl#Missing", "3ss/Missing.wrl#Missing", ]
EXTERNPROTO Refused [ exposedField SFString label ] [ "http://127.0.0.1:1/a/Refused.wrl#Refused", "http://127.0.0.1:1/b/Refused.wrl#Refused" ]
EXTERNPROTO SameFile [ exposedField SFString label ] [ "common.wrl#One", "common.wrl#Other" ]
EXTERNPROTO Shared [ exposedField SFString label ] [ "places/Shared.wrl#Shared", "3ss/Shared.wrl#Shared" ]
EXTERNPROTO SharedToo [ exposedField SFString label ] [ "places/Shared.wrl#Shared", "3ss/Shared.wrl#Shared" ]
EXTERNPROTO Found [ exposedField SFString label ] [ "places/Found.wrl#OrvessaTest", "urn:inet:orvessa:basepath_proto:test_proto.wrl#OrvessaTest" ]
DEF M Missing { label "m" }
Refused { label "r" }
SameFile { label "s" }
Shared { label "a" }
SharedToo { label "b" }
DEF F Found { label "found" }
)");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, file));
  const XiteSceneView::SceneLoad* load = waitForReport("scene", "failing_protos.wrl");
  ASSERT_NE(load, nullptr) << "the scene never finished loading";
  EXPECT_TRUE(load->ok) << load->error;
  EXPECT_THAT(load->failedPrototypes,
              ::testing::UnorderedElementsAre("Missing", "Refused", "SameFile", "Shared", "SharedToo"));
  EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('F').label"), "found");

  // A scene whose prototypes all load names none.
  loads_.clear();
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("urn_proto.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "urn_proto.wrl"));
  EXPECT_TRUE(loads_.back().failedPrototypes.empty());
}

// X_ITE as setup.sh patches it copies an interest or callback map only when it
// changes while the map is iterated; what a round calls stays X_ITE's: an entry
// added during a round waits for the next one, an entry removed is not called.
TEST_F(XiteSceneViewTest, PatchedXiteKeepsTheRoundsOfInterestsAndFieldCallbacks) {
  const json calls = view_->evaluate(R"((() => {
    const field = new X3D.SFInt32(0), calls = [];
    const late = { run() { calls.push("late interest"); } };
    const removed = { run() { calls.push("removed interest"); } };
    const first = { run() {
      calls.push("first interest");
      field.addInterest("run", late);
      field.removeInterest("run", removed);
    } };
    field.addInterest("run", first);
    field.addInterest("run", removed);
    field.addFieldCallback("first", () => {
      calls.push("first callback");
      field.addFieldCallback("late", () => calls.push("late callback"));
      field.removeFieldCallback("removed");
    });
    field.addFieldCallback("removed", () => calls.push("removed callback"));
    field.processEvent();
    calls.push("next round");
    field.processEvent();
    field.removeInterest("run", late);
    field.removeFieldCallback("late");
    calls.push("after removal");
    field.processEvent();
    // Outside a round the maps change in place: adding N is not N copies.
    const other = new X3D.SFInt32(), one = { run() {} }, two = { run() {} };
    other.addInterest("run", one);
    other.addFieldCallback("one", () => {});
    const interests = other.getInterests(), callbacks = other.getFieldCallbacks();
    other.addInterest("run", two);
    other.removeInterest("run", one);
    other.addFieldCallback("two", () => {});
    other.removeFieldCallback("one");
    calls.push(other.getInterests() === interests && other.getFieldCallbacks() === callbacks ? "in place" : "copied",
               other.getInterests().size + other.getFieldCallbacks().size);
    return calls;
  })())");
  EXPECT_EQ(calls, json::parse(R"(["first interest", "first callback", "next round",
    "first interest", "late interest", "first callback", "late callback", "after removal",
    "first interest", "first callback", "in place", 2])"));
}

TEST_F(XiteSceneViewTest, AFailedSceneIsShownOnTheViewUntilASceneLoads) {
  const std::string failureShown = "!document.getElementById('failure').hidden";
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, ORVESSA_FIXTURES "/scenes/syntax_error.wrl"));
  loop().runUntil([&] { return !loads_.empty(); }, 40s);
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_FALSE(loads_[0].ok);
  EXPECT_TRUE(loads_[0].current);
  EXPECT_EQ(view_->evaluate(failureShown), true);
  EXPECT_THAT(view_->evaluate("document.getElementById('failure').textContent").get<std::string>(),
              ::testing::HasSubstr("syntax_error.wrl"));

  // The next address loads as usual, and the line goes.
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  EXPECT_TRUE(loads_.back().current);
  EXPECT_EQ(view_->evaluate(failureShown), false);

  // A failure the host saw is shown the same way, and a load already under
  // way when it was seen does not clear it; the next scene given does.
  loads_.clear();
  loop().post([&] {
    post(RegisteredMessage::SetOVBrowserURL, scene("urn_proto.wrl"));
    loop().post([&] { view_->showFailure("cannot load http://127.0.0.1:1/"); });
  });
  ASSERT_TRUE(waitForLoad("scene", "urn_proto.wrl"));
  EXPECT_EQ(view_->evaluate("document.getElementById('failure').textContent"), "cannot load http://127.0.0.1:1/");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  EXPECT_EQ(view_->evaluate(failureShown), false);
}

TEST_F(XiteSceneViewTest, PrototypesThatNoAddressGaveAreNamed) {
  // Its prototype's only address is a file that does not exist.
  const TempFolder folder("orvessa-missing-proto");
  const std::string missing =
      folder.write("missing_proto.wrl", "#VRML V2.0 utf8\nEXTERNPROTO Gone [ ] \"no_such_proto.wrl#Gone\"\nGone {}\n"
                                        "DEF NamedBox Transform { children Shape { geometry Box {} } }\n");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, missing));
  ASSERT_TRUE(waitForLoad("scene", "missing_proto.wrl"));
  EXPECT_EQ(loads_.back().failedPrototypes, std::vector<std::string>{"Gone"});
  EXPECT_THAT(view_->evaluate("document.getElementById('failure').textContent").get<std::string>(),
              ::testing::HasSubstr("Gone"));
}

TEST_F(XiteSceneViewTest, AReplacedLoadIsNotTheCurrentOne) {
  loop().post([&] {
    post(RegisteredMessage::SetOVBrowserURL, ORVESSA_FIXTURES "/scenes/urn_proto.wrl");
    post(RegisteredMessage::SetOVBrowserURL, scene("named_box.wrl"));
  });
  ASSERT_TRUE(waitForLoad("scene", "named_box.wrl"));
  // The first went with its document, or was reported as not current.
  for (const auto& load : loads_) {
    SCOPED_TRACE(load.url);
    EXPECT_EQ(load.current, load.url.find("named_box.wrl") != std::string::npos);
  }
}

TEST_F(XiteSceneViewTest, CapturePngGivesTheViewAsDrawnAndTheTitleFollows) {
  view_->setTitle("A page - Orvessa");
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene("red_box.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "red_box.wrl"));
  EXPECT_EQ(view_->evaluate("document.title"), "A page - Orvessa");
  // The scene, not the overlay drawn over it, takes the keyboard.
  EXPECT_EQ(view_->evaluate("document.activeElement && document.activeElement.id"), "scene");
  std::optional<std::vector<unsigned char>> png = view_->capturePng();
  ASSERT_TRUE(png);
  FIMEMORY* memory = FreeImage_OpenMemory(png->data(), static_cast<DWORD>(png->size()));
  FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
  FreeImage_CloseMemory(memory);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(picture), 1024u);
  EXPECT_EQ(FreeImage_GetHeight(picture), 768u);
  RGBQUAD middle{}, corner{};
  FreeImage_GetPixelColor(picture, 512, 384, &middle);
  FreeImage_GetPixelColor(picture, 2, 2, &corner);
  FreeImage_Unload(picture);
  EXPECT_GT(middle.rgbRed, 200);  // the box, drawn
  EXPECT_LT(middle.rgbGreen, 60);
  EXPECT_LT(corner.rgbRed, 60);   // the background around it
}

}  // namespace
}  // namespace orvessa::platform::xite
