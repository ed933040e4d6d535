// Scene nodes of the X_ITE scene view in real headless Chromium: nodes by DEF
// name, their interfaces and value texts read and written back, children,
// the space look-ups on a real scene, stale nodes, the scripts' getWorld and
// reloadProtos, and replies reaching the scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/xite/xite_scene_view.h"
#include "support/xite_view_fixture.h"
#include "space/scene_nodes.h"
#include "support/temp_folder.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvessa::testing::TempFolder;

// ORVESSA_FIXTURES has to be a string literal, because it is joined to "/scenes/" at compile time.
// The name is not checked here; a wrong one shows up when show() asserts that the load went well.
std::string scene(const std::string& name) { return ORVESSA_FIXTURES "/scenes/" + name; }

// The helpers split the work: show() replaces the scene and blocks until its load is reported,
// waitFor() lets scripts and queued messages run, and value() reads without waiting. A test that
// expects a script or a message to change something therefore needs waitFor() before its plain
// reads. An ASSERT that fails inside show() ends show() alone, so the test carries on with its
// next line.
class XiteSceneNodeTest : public orvessa::testing::XiteViewFixture {
 protected:
  // A fatal failure returns from the function it happens in and no further. Without the macro
  // around the first call, openView() would still run after a failed fixture setup.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openView());
  }
  // The base teardown goes first, so the folder that a scene may have been loaded from is let go
  // only after the fixture is done.
  void TearDown() override {
    XiteViewFixture::TearDown();
    temporary_.reset();
  }

  // Loads a scene as the host does and waits until it has loaded.
  void show(const std::string& address) {
    // Loads reported before this call must go, or showing a file of the same name twice would
    // match the old report at once.
    loads_.clear();
    ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, address));
    const XiteSceneView::SceneLoad* found = nullptr;
    // The result of runUntil is dropped on purpose: a timeout leaves found null, which the
    // assertion on it reports together with the address.
    loop().runUntil(
        [&] {
          // Overlay loads are skipped and file names alone are compared, so the reported url may
          // spell the path differently from the address. There is no break, so the latest matching
          // load wins. The pointer found leads into loads_ and has to be used before that list
          // changes.
          for (const auto& load : loads_)
            if (load.layer == "scene" && load.url.find(fs::path(address).filename().string()) != std::string::npos)
              found = &load;
          return found != nullptr;
        },
        40s);
    ASSERT_TRUE(found) << address;
    ASSERT_TRUE(found->ok) << found->error;
  }
  // Runs the loop until `ready` holds or 40 s have passed.
  bool waitFor(const std::function<bool()>& ready) { return loop().runUntil(ready, 40s); }
  // Gives nullopt for a null node, for an unknown field and for a field that has no text, such as
  // a node-valued one or one of a replaced scene. Comparing the result with a string then fails
  // the expectation instead of dereferencing null.
  std::optional<std::string> value(const SceneNodeRef& node, const std::string& field) {
    if (!node) return std::nullopt;
    SceneFieldRef f = node->getField(field);
    return f ? f->getValueText() : std::nullopt;
  }
  // A folder of the test's own, made when first asked for.
  fs::path temporaryFolder() {
    // Later calls return the same folder, so a test can add files beside a scene it has already
    // shown.
    if (!temporary_) temporary_.emplace("orvessa-nodes");
    return temporary_->path();
  }

  std::optional<TempFolder> temporary_;
};

// The scene file the converter writes for a fixture page, in a data folder of
// the test's own; empty when the conversion failed.
std::string convertedScene(const fs::path& dataFolder, const std::string& page) {
  // The single quotes keep spaces in the paths intact, so neither path may contain a single quote
  // itself. The error stream is discarded, since the result is picked out of standard output.
  const std::string command = std::string(ORVESSA_OVONLINE) + " convert --offline -q --data-folder '" +
                              dataFolder.string() + "' '" + ORVESSA_FIXTURES + "/pages/" + page + "' 2>/dev/null";
  std::string output;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    // The output is read to its end before pclose, so the converter can't stall on a full pipe or
    // lose its reader halfway. fread returning 0 ends the loop.
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) output.append(buffer, n);
    // A non-zero exit status counts as failure even if a scene line was printed. If popen itself
    // fails, output stays empty and the missing marker gives the same empty result.
    if (::pclose(out) != 0) return {};
  }
  const std::string marker = "scene ";
  const std::size_t at = output.find(marker);
  if (at == std::string::npos) return {};
  // Takes what follows the first marker up to the end of its line. For "scene /d/a.wrl" and a
  // newline, at is 0, the path starts at 6, the newline is at 14, and the length is 14 - 0 - 6 =
  // 8. With no newline the length is huge and substr stops at the end of the output.
  return output.substr(at + marker.size(), output.find('\n', at) - at - marker.size());
}

TEST_F(XiteSceneNodeTest, AConvertedPageLoadsWithItsDocumentNodeAndElements) {
  const std::string converted = convertedScene(temporaryFolder() / "data", "headings.html");
  ASSERT_FALSE(converted.empty());
  show(converted);
  SceneNodeRef document = view_->getNode("ThisDocument");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->getTypeName(), "DOCUMENT");
  EXPECT_EQ(value(document, "title"), "Headings");
  EXPECT_EQ(value(document, "width"), "1039");
  // The elements hang below the page node, nested as the page nests them:
  // every element kind of the page has its prototype's instance in the scene.
  const nlohmann::json types = view_->evaluate(R"((() => {
    const types = [];
    const walk = (node) => {
      if (!node) return;
      types.push(node.getNodeTypeName());
      try { for (const child of node.children ?? []) walk(child); } catch (e) {}
    };
    for (const node of orvessaSceneView.layers.scene.currentScene.rootNodes) walk(node);
    return types;
  })())");
  // This checks that the types are present, not how they nest or how often they occur. The walk
  // above goes depth first through children, and a node whose children can't be read simply ends
  // its branch.
  for (const char* type : {"DOCUMENT", "PAGE", "BODY", "H1", "H2", "H3", "SPAN", "DIV", "FONT", "TEXT"})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type << " in " << types.dump();
}

TEST_F(XiteSceneNodeTest, NodesByDefNameWithTheirInterface) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef chair = view_->getNode("Chair");
  ASSERT_TRUE(chair);
  EXPECT_EQ(chair->getTypeName(), "WSMover");
  EXPECT_EQ(chair->getName(), "Chair");
  // The order is that of the node's interface, since entries are compared by index. The bare 18,
  // 12 and 3 are the type codes that the table in ValueTextsOfEachTypeReadAndWrittenBack gives for
  // its vec3, rotation and time fields.
  const std::vector<FieldInfo> expected = {
      {kKindExposedField, kTypeSFString, "WSMoverId"}, {kKindExposedField, kTypeMFString, "url"},
      {kKindExposedField, kTypeSFBool, "changed"},     {kKindExposedField, 18, "translation"},
      {kKindExposedField, 12, "rotation"},             {kKindField, kTypeSFString, "name"},
      {kKindEventIn, kTypeSFBool, "deleteMe"},         {kKindEventOut, 3, "touched"},
  };
  // Has to be fatal: the loop below is bounded by the node's count and would read past the end of
  // expected if the node had more fields.
  ASSERT_EQ(chair->getFieldCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < chair->getFieldCount(); ++i) EXPECT_EQ(chair->getFieldInfo(i), expected[i]) << i;
  EXPECT_FALSE(chair->getFieldInfo(chair->getFieldCount()));
  EXPECT_FALSE(chair->getFieldInfo(-1));

  SceneNodeRef group = view_->getNode("BookmarkingNodes");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->getTypeName(), "Group");
  EXPECT_TRUE(group->getField("children"));

  EXPECT_FALSE(view_->getNode("NoSuchNode"));
  EXPECT_FALSE(view_->getNode(""));
  // A name with both kinds of quotes and a backslash has to pass as plain data and find nothing,
  // rather than break a script it is put into.
  EXPECT_FALSE(view_->getNode("it's \"quoted\"\\"));
  EXPECT_FALSE(chair->getField("noSuchField"));
  // Field names are case sensitive: the interface above has "changed".
  EXPECT_FALSE(chair->getField("Changed"));
}

TEST_F(XiteSceneNodeTest, ValueTextsOfEachTypeReadAndWrittenBack) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef values = view_->getNode("AllValues");
  ASSERT_TRUE(values);
  // Rows pair by index with the fields of AllValues, so a field added to that node needs its row
  // at the same place. The texts show the format: lists of several items stand in brackets with
  // commas, a single item stands bare, and an empty list is "[ ]". String lists leave off the
  // outermost quotes, so a", "b is two strings, and quotes or backslashes inside a string are
  // escaped.
  struct Case {
    const char* field;
    int type;
    std::optional<std::string> text;  // as read
    // Must already be in the form the view reads back, because the two texts are compared exactly:
    // one item goes without brackets, as in "3" for times. Null marks the node-valued fields,
    // which can't be written as text.
    const char* written;              // a new value written and read back
  } cases[] = {
      {"b", kTypeSFBool, "TRUE", "FALSE"},
      {"image", 2, "2 1 1 0xff 0x0", "1 1 1 0x80"},
      {"time", 3, "1.5", "20"},
      {"color", 4, "1 0.5 0.25", "0 0 1"},
      {"colors", 5, "[ 1 0 0, 0 1 0 ]", "0.5 0.5 0.5"},
      {"float", 6, "0.125", "-3.5"},
      {"floats", 7, "[ 1.5, 2 ]", "[ 3, 4, 5 ]"},
      {"int", 8, "-7", "12"},
      {"ints", 9, "[ 1, 2, 3 ]", "[ ]"},
      {"node", kTypeSFNode, std::nullopt, nullptr},
      {"nodes", kTypeMFNode, std::nullopt, nullptr},
      {"rotation", 12, "0 1 0 1.5", "1 0 0 3"},
      {"rotations", 13, "[ 0 1 0 1, 1 0 0 2 ]", "0 0 1 0"},
      {"string", kTypeSFString, "say \\\"hi\\\" \\\\ there", "plain"},
      {"strings", kTypeMFString, "a\", \"b \\\"c\\\"", "one\", \"two"},
      {"vec2", 16, "1 2", "5 6"},
      {"vec2s", 17, "[ 1 2, 3 4 ]", "7 8"},
      {"vec3", 18, "1 2 3", "4 5 6"},
      {"vec3s", 19, "1 2 3", "[ 1 1 1, 2 2 2 ]"},
      {"times", 25, "[ 1, 2.5 ]", "3"},
      {"double", kTypeUnknown, "2.5", "0.25"},
  };
  for (int i = 0; i < values->getFieldCount(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.field);
    ASSERT_EQ(values->getFieldInfo(i)->name, c.field);
    EXPECT_EQ(values->getFieldInfo(i)->type, c.type);
    SceneFieldRef field = values->getField(c.field);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->getValueText(), c.text);
    if (!c.written) {
      // Even "NULL" is refused for the node-valued fields, so their content can't be cleared
      // through a text.
      EXPECT_FALSE(field->setValueText("NULL"));
      continue;
    }
    EXPECT_TRUE(field->setValueText(c.written));
    EXPECT_EQ(field->getValueText(), c.written);
  }
  // A text that is no value of the type changes nothing.
  SceneFieldRef number = values->getField("int");
  EXPECT_FALSE(number->setValueText("not a number"));
  // The value is the 12 that the loop wrote, no longer the -7 of the scene file.
  EXPECT_EQ(number->getValueText(), "12");
  // The scene sees what was written.
  EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('AllValues').string"), "plain");
  // The text one", "two was split at the inner quotes into two strings, not stored as one.
  EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('AllValues').strings.length"), 2);
}

TEST_F(XiteSceneNodeTest, ViewsOfTheirTypeOnly) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef controller = view_->getNode("theDecorationsController");
  ASSERT_TRUE(controller);
  // A field converts to a view of its own type and gives null for the others, so a caller can find
  // out the type by trying.
  SceneFieldRef deleted = controller->getField("DeleteIDs");
  ASSERT_TRUE(deleted);
  auto strings = deleted->asMFString();
  ASSERT_TRUE(strings);
  ASSERT_EQ(strings->getCount(), 2);
  EXPECT_EQ(strings->getItem(0), "id1");
  EXPECT_EQ(strings->getItem(1), "id2to_save");
  EXPECT_FALSE(strings->getItem(2));
  EXPECT_FALSE(deleted->asMFNode());
  EXPECT_FALSE(deleted->asSFString());
  EXPECT_FALSE(deleted->asSFBool());

  auto site = controller->getField("siteID")->asSFString();
  ASSERT_TRUE(site);
  EXPECT_EQ(site->getValueText(), "77");
  EXPECT_TRUE(site->setValueText("78"));
  // The field is fetched again, which shows that the write went to the node and not just to the
  // view object that made it.
  EXPECT_EQ(controller->getField("siteID")->getValueText(), "78");

  SceneFieldRef lock = controller->getField("lock");
  auto flag = lock->asSFBool();
  ASSERT_TRUE(flag);
  EXPECT_FALSE(lock->asSFString());
  EXPECT_TRUE(flag->setBool(true));
  EXPECT_EQ(lock->getValueText(), "TRUE");
  EXPECT_TRUE(flag->setBool(false));
  EXPECT_EQ(lock->getValueText(), "FALSE");
}

TEST_F(XiteSceneNodeTest, ChildrenWalkAndTheSpaceLookUps) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef bookmarks = view_->getNode("BookmarkingNodes");
  auto children = bookmarks->getField("children")->asMFNode();
  ASSERT_TRUE(children);
  ASSERT_EQ(children->getCount(), 3);
  EXPECT_EQ(children->getItem(1)->getName(), "WSDropObjectsRoot");
  EXPECT_FALSE(children->getItem(3));
  EXPECT_FALSE(children->getItem(-1));

  // (X_ITE keeps DEF names unique in a scene: the first of two children of
  // one name is a unit test's case.)
  SceneNodeRef spare = space::FindChildNode(bookmarks, "Spare2");
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->getTypeName(), "Transform");
  EXPECT_FALSE(space::FindChildNode(bookmarks, "spare2"));
  SceneNodeRef root = space::FindChildNode(bookmarks, "WSDropObjectsRoot");
  ASSERT_TRUE(root);
  EXPECT_FALSE(space::FindChildNode(bookmarks, "Chair"));  // a grandchild
  SceneNodeRef controller = space::FindChildNode(view_->getNode("_CONTACT_UI"), "theDecorationsController");
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->getTypeName(), "Controller");

  // The whole text is compared, tabs and newlines included. The WSMover block holds the type's
  // exposedField and field entries in interface order and leaves out the events deleteMe and
  // touched. The EXTERNPROTO declaration comes before the Lamp that uses it, as VRML requires.
  EXPECT_EQ(space::WriteDroppedNodes(*view_),
            "\nprotoLoader\n{\n\tprotoUrl \"p.wrl#Lamp\"\n}"
            "\nWSMover\n{\n\tWSMoverId \"abc\"\n\turl [\"chair.wrl\"]\n\tchanged TRUE\n\ttranslation 1 0 2\n"
            "\trotation 0 0 1 0\n\tname \"chair\"\n}"
            "\nEXTERNPROTO Lamp\n[\n\texposedfield SFVec3f size\n\texposedfield SFString label\n]\n[\"p.wrl#Lamp\"]"
            "\nLamp\n{\n\tsize 2 2 2\n}");
}

TEST_F(XiteSceneNodeTest, NodesOfAReplacedSceneReadAsNone) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef chair = view_->getNode("Chair");
  ASSERT_TRUE(chair);
  // These handles are taken while the first scene is shown, one of each sort, so that each can be
  // tried after the scene is gone.
  SceneFieldRef id = chair->getField("WSMoverId");
  auto url = chair->getField("url")->asMFString();
  auto children = view_->getNode("WSDropObjectsRoot")->getField("children")->asMFNode();
  ASSERT_TRUE(id && url && children);

  show(scene("named_box.wrl"));
  EXPECT_FALSE(view_->getNode("Chair"));
  // Kept in a variable because the count of 1 at the end is this node; a temporary would have been
  // released by then.
  SceneNodeRef box = view_->getNode("NamedBox");
  EXPECT_TRUE(box);
  EXPECT_EQ(chair->getTypeName(), "WSMover");  // what it was stays
  EXPECT_FALSE(chair->getField("WSMoverId"));
  EXPECT_FALSE(id->getValueText());
  EXPECT_FALSE(id->setValueText("x"));
  // A stale list counts as empty, so code looping over it does nothing instead of failing.
  EXPECT_EQ(url->getCount(), 0);
  EXPECT_FALSE(url->getItem(0));
  EXPECT_FALSE(children->getItem(0));
  // The page's table keeps the new scene's node only.
  EXPECT_EQ(view_->evaluate("orvessaSceneView.nodes.size()"), 1);
}

TEST_F(XiteSceneNodeTest, HandlesAreReleasedWithTheirLastReference) {
  show(scene("space_nodes.wrl"));
  const std::string size = "orvessaSceneView.nodes.size()";
  {
    SceneNodeRef chair = view_->getNode("Chair");
    auto url = chair->getField("url")->asMFString();
    // The list view alone has to keep the page's handle alive. The handle goes when url leaves the
    // block, hence the inner scope and the count of 0 after it.
    chair.reset();
    EXPECT_EQ(view_->evaluate(size), 1);  // the view keeps its node
    EXPECT_EQ(url->getItem(0), "chair.wrl");
  }
  EXPECT_EQ(view_->evaluate(size), 0);
}

TEST_F(XiteSceneNodeTest, NodesOutliveTheView) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef chair = view_->getNode("Chair");
  SceneFieldRef id = chair->getField("WSMoverId");
  // Destroys the view while node and field are still held. From here they must answer without it:
  // texts and writes fail quietly, and the name comes from what the node kept.
  view_.reset();
  EXPECT_FALSE(id->getValueText());
  EXPECT_FALSE(id->setValueText("x"));
  EXPECT_EQ(chair->getName(), "Chair");
}

TEST_F(XiteSceneNodeTest, OverlayNodesAreFoundAfterTheScenes) {
  show(scene("named_box.wrl"));
  ASSERT_TRUE(view_->invoke("setUI_URL", scene("space_nodes.wrl")));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& load : loads_)
      if (load.layer == "overlay") return true;
    return false;
  }));
  SceneNodeRef contact = view_->getNode("_CONTACT_UI");
  ASSERT_TRUE(contact);
  EXPECT_TRUE(space::FindChildNode(contact, "theDecorationsController"));
  // With both layers loaded, a node of the main scene is still found.
  EXPECT_EQ(view_->getNode("NamedBox")->getTypeName(), "Transform");
}

TEST_F(XiteSceneNodeTest, ScriptsGetTheWorldAndReloadProtos) {
  const fs::path folder = temporaryFolder();
  // The scene is copied because its prototype file gets written next to it later, which must not
  // happen among the shared fixtures.
  fs::copy_file(scene("world_script.wrl"), folder / "world_script.wrl");
  show((folder / "world_script.wrl").string());

  SceneNodeRef probe = view_->getNode("Probe");
  ASSERT_TRUE(probe);
  ASSERT_TRUE(waitFor([&] { return value(probe, "found") == "Handler"; })) << value(probe, "found").value_or("-");
  EXPECT_EQ(value(probe, "count"), "6");  // every top-level node, the script too
  auto handled = view_->getNode("Handler")->getField("children")->asMFNode();
  ASSERT_TRUE(handled);
  ASSERT_EQ(handled->getCount(), 2);
  EXPECT_EQ(handled->getItem(0)->getName(), "Dropped1");
  EXPECT_EQ(view_->getNode("SecondHandler")->getField("children")->asMFNode()->getCount(), 0);

  // The scene's prototype file was missing; once it is there a script's
  // reloadProtos brings it in.
  const std::string lateState = "orvessaSceneView.layers.scene.currentScene.externprotos[0].loadState";
  // The first load has to have failed before the file is written; otherwise that load could pick
  // the file up and the reload would prove nothing.
  ASSERT_TRUE(waitFor([&] { return view_->evaluate(lateState) == view_->evaluate("X3D.X3DConstants.FAILED_STATE"); }));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // reload is triggered.
  std::ofstream(folder / "late_proto.wrl") << "#VRML V2.0 utf8\nPROTO Late [ exposedField SFString label \"\" ] "
                                              "{ Group {} }\n";
  ASSERT_TRUE(view_->getNode("Scr")->getField("set_reload")->asSFBool()->setBool(true));
  EXPECT_TRUE(waitFor([&] { return value(probe, "reloads") == "1"; }));
  EXPECT_TRUE(
      waitFor([&] { return view_->evaluate(lateState) == view_->evaluate("X3D.X3DConstants.COMPLETE_STATE"); }));
  EXPECT_EQ(value(view_->getNode("LateOne"), "label"), "late");
  // X_ITE's own world is untouched.
  EXPECT_EQ(view_->evaluate("typeof orvessaSceneView.layers.scene.getWorld().getLayerSet"), "function");
}

TEST_F(XiteSceneNodeTest, RepliesReachTheSceneAfterTheHandlerReturns) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef replies = view_->getNode("OrvessaReplies");
  ASSERT_TRUE(replies);
  bool handled = false;
  // Posting both messages from inside a loop task makes the test stand in for a handler: a read in
  // the same task must not see the reply yet. A failed ASSERT leaves the lambda alone, and handled
  // then stays false for the check below.
  loop().post([&] {
    ASSERT_TRUE(post(RegisteredMessage::SavePageURL, "http://example.org/set?id=7&HASBUT=1"));
    ASSERT_TRUE(post(RegisteredMessage::HTMLElementImageURL, "logo|/tmp/x._logo.jpg"));
    EXPECT_EQ(value(replies, "SavePageURL"), "");
    handled = true;
  });
  // Waits for the second message and then reads the first without waiting, so this also relies on
  // replies arriving in the order they were posted.
  ASSERT_TRUE(waitFor([&] { return value(replies, "HTMLElementImageURL") == "logo|/tmp/x._logo.jpg"; }));
  EXPECT_TRUE(handled);
  EXPECT_EQ(value(replies, "SavePageURL"), "http://example.org/set?id=7&HASBUT=1");
  EXPECT_EQ(view_->evaluate("orvessaSceneView.replies.length"), 0);
}

// Why a save stored nothing reaches the scene that asked, as the saved
// set's address does, and the view says either over the scene.
TEST_F(XiteSceneNodeTest, ASaveThatStoredNothingIsToldToTheSceneAndOnTheView) {
  show(scene("space_nodes.wrl"));
  SceneNodeRef replies = view_->getNode("OrvessaReplies");
  ASSERT_TRUE(replies);
  // Gives an empty text while the line is hidden, and puts "refused " in front when the element
  // has that class, so one string comparison covers visibility, style and wording.
  const std::string line = "(() => { const l = document.getElementById('saved');"
                           " return l.hidden ? '' : (l.classList.contains('refused') ? 'refused ' : '') + l.textContent; })()";
  EXPECT_EQ(view_->evaluate(line), "");
  const std::string why = "the server refused it: the set 1 belongs to another visitor";
  ASSERT_TRUE(post(RegisteredMessage::SavePageError, why));
  EXPECT_TRUE(waitFor([&] { return value(replies, "SavePageError") == why; }));
  EXPECT_EQ(view_->evaluate(line), "refused Not saved: " + why);
  ASSERT_TRUE(post(RegisteredMessage::SavePageURL, "urn:inet:orvessa:templates:/objects/decorations/2.wrl&HASBUT=0"));
  EXPECT_TRUE(waitFor([&] { return value(replies, "SavePageURL").value_or("") != ""; }));
  // The shown address loses its "&HASBUT=0" ending, and the missing "refused " prefix shows that
  // the earlier failure's class was taken off again.
  EXPECT_EQ(view_->evaluate(line), "Saved: urn:inet:orvessa:templates:/objects/decorations/2.wrl");
}

TEST_F(XiteSceneNodeTest, RepliesWaitForASceneThatTakesThem) {
  show(scene("named_box.wrl"));
  ASSERT_TRUE(post(RegisteredMessage::SavePageURL, "http://example.org/a&HASBUT=0"));
  // The reply is held in the page's queue, so it has to survive the scene being replaced. Waiting
  // for the count of 1 makes sure it is queued before the next show().
  ASSERT_TRUE(waitFor([&] { return view_->evaluate("orvessaSceneView.replies.length") == 1; }));
  show(scene("space_nodes.wrl"));
  EXPECT_TRUE(waitFor([&] { return value(view_->getNode("OrvessaReplies"), "SavePageURL") == "http://example.org/a&HASBUT=0"; }));
  EXPECT_EQ(view_->evaluate("orvessaSceneView.replies.length"), 0);
}

}  // namespace
}  // namespace orvessa::platform::xite
