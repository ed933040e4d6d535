// The save commands on an in-memory space scene, HTTP, page view and
// messenger document; and the space upload's body.

#include "space/save_commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_document.h"
#include "fakes/fake_http_platform.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_scene_node.h"
#include "fakes/fake_scene_view.h"
#include "scene/vrml_text_check.h"
#include "space/form_text.h"
#include "space/space_upload.h"

namespace orvessa::space {
namespace {

using fakes::FakeSceneNode;
using namespace platform;

// Runs NewSave, GiftSave and Save on fakes and checks what comes out: HTTP exchanges, opened
// windows, posts to the scene, messages told and fields written back. SpaceScene builds the nodes
// the commands look for, and the SaveCommands fixture joins it with the fakes in one SpaceHost
// whose callbacks record what they receive. The host holds plain pointers to the scene and the
// fakes, so a test with a scene of its own must wire it first and keep it alive while the commands
// run. The SpaceUpload tests at the end check the upload's text directly, without a host.
constexpr int kTypeSFVec3f = 18;

// A space scene as the commands expect it, with one changed new mover; any
// of its DEF nodes may be left out.
struct SpaceScene {
  // Names in `without` are left out of the tree, but the nodes themselves still exist as members,
  // so a test can check that a command did not touch them.
  explicit SpaceScene(std::vector<std::string> without = {}) {
    const auto left = [&](const std::string& name) {
      return std::find(without.begin(), without.end(), name) != without.end();
    };
    mover->add(kKindField, kTypeMFString, "url", "chair.wrl");
    mover->add(kKindExposedField, kTypeSFString, "WSMoverId", "");
    mover->add(kKindExposedField, kTypeSFBool, "changed", "TRUE");
    mover->add(kKindExposedField, kTypeSFVec3f, "translation", "1 0 2");
    controller->add(kKindExposedField, kTypeSFString, "siteID", "");
    // Adding the field does not count as a write: the tests expect 0 writes when a command stops
    // early and 2 when it sets and clears the lock.
    controller->add(kKindExposedField, kTypeSFBool, "lock", "FALSE");
    controller->addStrings("DeleteIDs", {});
    root->addNodes("children", {mover});
    auto contact = FakeSceneNode::make("Group", "_CONTACT_UI");
    // A missing controller is an empty children list in a group that is there, so the search fails
    // one step later than when _CONTACT_UI itself is missing.
    contact->addNodes("children", left("theDecorationsController") ? std::vector<SceneNodeRef>{}
                                                                    : std::vector<SceneNodeRef>{controller});
    auto bookmarks = FakeSceneNode::make("Group", "BookmarkingNodes");
    // Leaving the root out empties only this list, as view.nodes keeps it under its own name. A
    // command that looked it up by name, not through BookmarkingNodes, would go on and fail the
    // test for missing nodes.
    bookmarks->addNodes("children", left("WSDropObjectsRoot") ? std::vector<SceneNodeRef>{}
                                                               : std::vector<SceneNodeRef>{root});
    if (!left("_CONTACT_UI")) view.nodes["_CONTACT_UI"] = contact;
    if (!left("BookmarkingNodes")) view.nodes["BookmarkingNodes"] = bookmarks;
    if (!left("theX3DINLINE")) view.nodes["theX3DINLINE"] = FakeSceneNode::make("Inline", "theX3DINLINE");
    // Also reachable by its own name, as a DEF name is in a running scene.
    view.nodes["WSDropObjectsRoot"] = root;
  }
  // Member initialisers run before the constructor's body, which can therefore fill these nodes
  // although they are declared below it.
  std::shared_ptr<FakeSceneNode> mover = FakeSceneNode::make("WSMover");
  std::shared_ptr<FakeSceneNode> controller = FakeSceneNode::make("DecorationsController", "theDecorationsController");
  std::shared_ptr<FakeSceneNode> root = FakeSceneNode::make("Group", "WSDropObjectsRoot");
  fakes::FakeSceneView view;
};

class SaveCommands : public ::testing::Test {
 protected:
  void SetUp() override { wire(scene); }
  // May be called again within a test to switch scenes. It also sets the fixture's recording
  // callbacks anew, so a test's own postSavePageURL must be assigned after it.
  void wire(SpaceScene& s) {
    host.scene = &s.view;
    host.pageView = &page;
    host.newWindow = &windows;
    // Reads the member when called, so a test can change src after SetUp; the messenger document
    // below works the same way.
    host.SRC = [this] { return src; };
    host.messengerDocument = [this]() -> std::shared_ptr<Document> { return messengerDocument; };
    host.postSavePageURL = [this](const std::string& text) {
      posted.push_back(text);
      // The lock is cleared again before the command returns, so its value has to be taken at the
      // moment of posting. It is read from the fixture's scene, not from the one passed to wire.
      locksWhilePosting.push_back(scene.controller->field("lock")->value.value_or("?"));
    };
    host.setLastResult = [this](std::int32_t status) { lastResult = status; };
    // The same server as the two addresses below, split into host, port and path. The commands
    // append their pages to it: addGift.php for a gift, csbin/community/print for a save.
    host.script = {.http = &http, .hostName = "127.0.0.1", .port = 8000, .path = "/t-k"};
    host.scriptHost = "http://127.0.0.1:8000/t-k";
    host.printHost = "http://127.0.0.1:8000/t-k";
    host.objectHost = "http://objects.example";
    host.urnDomain = "orvessa";
  }
  std::string lock() { return scene.controller->field("lock")->value.value_or("?"); }

  SpaceScene scene;
  fakes::FakeHttpPlatform http;
  fakes::FakePageViewOf<PageView> page;
  fakes::FakeNewWindows windows;
  std::shared_ptr<fakes::FakeDocument> messengerDocument;
  std::string src;
  SpaceHost host;
  std::vector<std::string> posted;
  std::vector<std::string> locksWhilePosting;
  // Empty until a command reports a status, which tells "not called" from every status value.
  std::optional<std::int32_t> lastResult;
};

TEST_F(SaveCommands, NewSavePostsTheDecodedAddressWithTheInlineFlag) {
  for (bool withInline : {true, false}) {
    SCOPED_TRACE(withInline);
    SpaceScene s(withInline ? std::vector<std::string>{} : std::vector<std::string>{"theX3DINLINE"});
    // The posting callback reads the lock through the fixture's scene, so that scene must share
    // the controller of the one under test.
    scene.controller = s.controller;
    wire(s);
    posted.clear();
    http.reply = "ERROR=FALSE&SETID=77&SETWSID=w1&URL=http%3A%2F%2Fh%2Fspace%3Fid%3D77";
    NewSave(host);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::string("http://h/space?id=77&HASBUT=") + (withInline ? "1" : "0"));
    EXPECT_EQ(locksWhilePosting.back(), "TRUE");
    EXPECT_EQ(s.controller->field("lock")->value, "FALSE");
    EXPECT_EQ(s.controller->field("siteID")->value, "77");
    EXPECT_EQ(s.mover->field("WSMoverId")->value, "w1");
  }
}

TEST_F(SaveCommands, NewSaveWithoutAnErrorKeyPostsNothing) {
  // The reply does carry an address, so the missing ERROR key alone keeps it from being posted.
  http.reply = "SETID=77&URL=x";
  NewSave(host);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(lock(), "FALSE");
  EXPECT_EQ(scene.controller->field("lock")->writes, 2);  // set, then cleared
}

TEST_F(SaveCommands, PageAddressAndCookieOfTheUploads) {
  struct Case {
    const char* name;
    std::string src, location;
    std::optional<std::string> cookie;
    bool messenger;
    std::string nam;
    std::size_t cookies;
  } cases[] = {
      {"SRC wins", "http://src/", "http://shown/", "OVUSER=a", true, "http%3A%2F%2Fsrc%2F", 1},
      {"else the page shown", "", "http://shown/", "OVUSER=a", true, "http%3A%2F%2Fshown%2F", 1},
      {"no messenger: no cookie", "http://src/", "", std::nullopt, false, "http%3A%2F%2Fsrc%2F", 0},
      {"a document without cookies", "http://src/", "", std::nullopt, true, "http%3A%2F%2Fsrc%2F", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src = c.src;
    page.location = c.location;
    // Drops the document of the row before, or the row without a messenger would still find its
    // cookie.
    messengerDocument = nullptr;
    if (c.messenger) {
      messengerDocument = std::make_shared<fakes::FakeDocument>();
      messengerDocument->setCookie(c.cookie);
    }
    http.exchanges.clear();
    http.cookies.clear();
    http.reply = "ERROR=FALSE";
    NewSave(host);
    ASSERT_EQ(http.exchanges.size(), 1u);
    // The & on both sides makes this a match of the whole value. It is encoded once here, %3A for
    // a colon, unlike the address in Save's upload.
    EXPECT_NE(http.exchanges[0].body.find("&NAM=" + c.nam + "&"), std::string::npos) << http.exchanges[0].body;
    EXPECT_EQ(http.cookies.size(), c.cookies);
  }
}

TEST_F(SaveCommands, MissingNodesEndTheCommandsQuietly) {
  for (const char* missing : {"_CONTACT_UI", "BookmarkingNodes", "theDecorationsController", "WSDropObjectsRoot"}) {
    SCOPED_TRACE(missing);
    SpaceScene s({missing});
    wire(s);
    // A reply that would otherwise post an address, so an empty `posted` cannot be put down to the
    // server's answer.
    http.reply = "ERROR=FALSE&URL=x";
    http.exchanges.clear();
    windows.taken.clear();
    NewSave(host);
    GiftSave(host);
    EXPECT_TRUE(http.exchanges.empty());
    EXPECT_TRUE(windows.taken.empty());
    EXPECT_TRUE(posted.empty());
    // Not even set and cleared: the commands find their nodes before they take the lock.
    EXPECT_EQ(s.controller->field("lock")->writes, 0);
    EXPECT_EQ(s.mover->field("changed")->value, "TRUE");  // nothing lost: sent next time
  }
  host.scene = nullptr;
  NewSave(host);
  GiftSave(host);
  EXPECT_TRUE(http.exchanges.empty());
}

TEST_F(SaveCommands, GiftSaveOpensTheGiftPageLockedMeanwhile) {
  GiftSave(host);
  ASSERT_EQ(windows.taken.size(), 1u);
  EXPECT_EQ(windows.taken[0].url, "http://127.0.0.1:8000/t-k/addGift.php");
  EXPECT_EQ(windows.taken[0].targetFrame, "_blank");
  // The lock is FALSE before and after, so the count of writes is what shows it was set in
  // between.
  EXPECT_EQ(scene.controller->field("lock")->writes, 2);
  EXPECT_EQ(lock(), "FALSE");
  EXPECT_TRUE(http.exchanges.empty());
}

TEST_F(SaveCommands, SaveUploadsTheSpaceToThePrintPage) {
  // Set to a different address to show the order of choice: Save takes the page shown first, while
  // NewSave takes SRC first.
  src = "http://src/";
  page.location = "http://shown/a b?x=1";  // the page shown wins here
  Save(host);
  EXPECT_EQ(lastResult, kUploadBuilt);
  ASSERT_EQ(windows.taken.size(), 1u);
  const NewWindowNavigation& navigation = windows.taken[0];
  EXPECT_EQ(navigation.url, "http://127.0.0.1:8000/t-k/csbin/community/print");
  EXPECT_EQ(navigation.targetFrame, "_blank");
  const std::string body(navigation.postData->begin(), navigation.postData->end());
  // The name is encoded twice. A colon becomes %3A and then %253A, because the second pass escapes
  // the percent sign; the space is left alone by the first pass and becomes %20 in the second. The
  // ending .wrl is added to the address, query included.
  EXPECT_TRUE(body.starts_with("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fshown%252Fa%20b%253Fx%253D1.wrl&CONT="))
      << body.substr(0, 120);
  EXPECT_EQ(body.back(), '\n');
  EXPECT_NE(body.find("%0AWSMover%0A%7B%0A"), std::string::npos);  // the mover, anonymous
  // No page browser: nothing opens; the body is still built.
  host.newWindow = nullptr;
  // Without this the next check would pass on the status of the first Save.
  lastResult.reset();
  Save(host);
  EXPECT_EQ(lastResult, kUploadBuilt);
}

TEST_F(SaveCommands, NewSaveTellsWhyNothingWasStored) {
  const struct {
    const char* name;
    // In the refused row each + decodes to a space, and the control characters %0A and %1B are
    // each told as a question mark, while the printable [31m stays.
    std::string reply;
    std::string told;  // empty: nothing
  } cases[] = {
      {"stored", "ERROR=FALSE&SETID=1&URL=x", ""},
      {"another user's set", "ERROR=the+set+1+is+not+yours%0A%1B[31m",
       "The decorations of http://src/ were not saved: the server refused it: the set 1 is not yours??[31m"},
      {"no ERROR key", "SETID=77&URL=x", "The decorations of http://src/ were not saved: the script server's answer said nothing of the set"},
  };
  src = "http://src/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> told;
    host.tell = [&](const std::string& text) { told.push_back(text); };
    http.reply = c.reply;
    // Gives each row a changed mover to send, whatever the row before did with the flag.
    scene.mover->field("changed")->value = "TRUE";
    NewSave(host);
    // Compares the whole list, so a second message would fail as well as a missing one.
    EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
  }
}

// The scene that asked hears why nothing was stored, after the address a
// refusal carries (which it always got), and nothing of it when the set was
// stored.
TEST_F(SaveCommands, NewSaveAnswersTheSceneWhyNothingWasStored) {
  const struct {
    const char* name;
    std::string reply;
    // A refusal with an address gives two posts, the address first. Without an ERROR key the
    // address is not posted, only the reason.
    std::vector<std::string> answers;  // in the order posted
  } cases[] = {
      {"stored", "ERROR=FALSE&SETID=1&URL=x", {"SavePageURL x&HASBUT=1"}},
      {"another user's set", "ERROR=the+set+1+belongs+to+another+visitor",
       {"SavePageError the server refused it: the set 1 belongs to another visitor"}},
      {"a refusal with an address", "ERROR=TRUE&URL=why",
       {"SavePageURL why&HASBUT=1", "SavePageError the server refused it: TRUE"}},
      {"no ERROR key", "SETID=77&URL=x", {"SavePageError the script server's answer said nothing of the set"}},
  };
  std::vector<std::string> answers;
  // Both callbacks write to one list, each with its own prefix, because the order between them is
  // part of what is checked.
  host.postSavePageURL = [&](const std::string& text) { answers.push_back("SavePageURL " + text); };
  host.postSavePageError = [&](const std::string& text) { answers.push_back("SavePageError " + text); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    http.reply = c.reply;
    scene.mover->field("changed")->value = "TRUE";
    NewSave(host);
    EXPECT_EQ(answers, c.answers);
  }
}

TEST_F(SaveCommands, SaveTellsWhereTheSpaceIsAndSendsTheSameSpaceOnce) {
  // Lives outside the host and across the calls to Save; this is how the second click knows the
  // space was already sent and where it went.
  SavedSpace saved;
  std::optional<NewWindowAnswer> answer = NewWindowAnswer{"http://127.0.0.1:8000/t-k/objects/spaces/1.wrl", 200, ""};
  std::vector<std::string> told;
  host.tell = [&](const std::string& text) { told.push_back(text); };
  // Reads `answer` at each call, so assigning a new one below changes what the next Save hears.
  host.newWindowAnswer = [&] { return answer; };
  host.savedSpace = &saved;
  page.location = "http://shown/";
  Save(host);
  Save(host);  // a second click
  ASSERT_EQ(windows.taken.size(), 1u);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "The space of http://shown/ is saved: http://127.0.0.1:8000/t-k/objects/spaces/1.wrl",
                      "The space of http://shown/ is saved already, unchanged: "
                      "http://127.0.0.1:8000/t-k/objects/spaces/1.wrl"}));
  // A changed space goes again; a refusal and no answer are told, and the
  // next click tries again.
  told.clear();
  // Moving the mover changes the space, so it no longer equals the one remembered.
  scene.mover->field("translation")->value = "5 0 5";
  answer = NewWindowAnswer{"http://127.0.0.1:8000/t-k/csbin/community/print", 403, ""};
  Save(host);
  // Status 0 stands for no answer at all, and the text says why; with a status such as 403 the
  // message names the status instead.
  answer = NewWindowAnswer{"http://127.0.0.1:8000/t-k/csbin/community/print", 0, "Connection refused"};
  Save(host);
  // One window from the first save, one for the refusal and one for the missing answer. The last
  // two carry the same space, so a failed save is not remembered as sent.
  EXPECT_EQ(windows.taken.size(), 3u);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "The space of http://shown/ was not saved: the server refused it (HTTP 403)",
                      "The space of http://shown/ was not saved: the server did not answer (Connection refused)"}));
}

TEST_F(SaveCommands, SaveNamesTheSceneFileAndIsTheMessengerUsersOnItsOwnServer) {
  const struct {
    const char* name;
    std::string location, src, messengerUrl;
    std::string nam;     // the start of NAM's value
    // The messenger's cookie goes along only when its document lies under the print server's
    // address. The prefix must end at a slash: /t-kx begins like /t-k but is another place, so
    // that row expects no cookie.
    std::string cookie;  // the Cookie line sent; empty: none
  } cases[] = {
      {"a page", "http://shown/", "", "http://127.0.0.1:8000/t-k/login.php?NAM=r", "http%253A%252F%252Fshown",
       "Cookie: OVUSER=ann; OVTOKEN=1\n"},
      // A scene file: the page view rests on about:blank.
      {"a scene file", "about:blank", "file:///home/u/s.wrl", "http://127.0.0.1:8000/t-k/login.php?NAM=r",
       "file%253A%252F%252F%252Fhome", "Cookie: OVUSER=ann; OVTOKEN=1\n"},
      {"a room on another server", "http://shown/", "", "http://rooms.example/login.php?NAM=r",
       "http%253A%252F%252Fshown", ""},
      {"a server whose prefix begins alike", "http://shown/", "", "http://127.0.0.1:8000/t-kx/login.php",
       "http%253A%252F%252Fshown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page.location = c.location;
    src = c.src;
    messengerDocument = std::make_shared<fakes::FakeDocument>();
    messengerDocument->setUrl(c.messengerUrl).setCookie("OVUSER=ann; OVTOKEN=1");
    windows.taken.clear();
    Save(host);
    ASSERT_EQ(windows.taken.size(), 1u);
    const std::string body(windows.taken[0].postData->begin(), windows.taken[0].postData->end());
    // Compares only the start of the name; in the scene file row it comes from SRC, as about:blank
    // names no space.
    EXPECT_TRUE(body.starts_with("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=" + c.nam)) << body.substr(0, 100);
    EXPECT_EQ(windows.taken[0].headers, std::string(kSpaceUploadHeaders) + c.cookie);
  }
}

TEST(SpaceUpload, EmptySpaceGivesHeadThenTail) {
  const std::string body = SpaceUploadBody("http://h/p", "", "http://o", "orvessa");
  // ReservedEncode changes its argument in place, so a lambda called on the spot makes the copy it
  // works on. These are the same two passes, in the same order, as in the upload.
  const std::string head = UrlEscape([] {
    std::string h = SpaceSceneHead("http://o", "orvessa");
    ReservedEncode(h);
    return h;
  }(), false);
  const std::string tail = UrlEscape([] {
    std::string t = SpaceSceneTail();
    ReservedEncode(t);
    return t;
  }(), false);
  // The closing line end is added after the encoding and stays a plain character, unlike the %0A
  // inside the scene.
  EXPECT_EQ(body, "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fh%252Fp.wrl&CONT=" + head + tail + "\n");
  // The scene itself, once the server has decoded the form.
  const std::string scene = SpaceSceneHead("http://o", "orvessa") + SpaceSceneTail();
  EXPECT_TRUE(scene.starts_with("#VRML V2.0 utf8\nEXTERNPROTO WSMover\n[\n\tfield MFString url"));
  EXPECT_NE(scene.find("\n\t\"http://o/WSMover.wrl#WSMover\"\n\t\"urn:inet:orvessa:browser:../protos/WSMover.wrl#WSMover\""),
            std::string::npos);
  // With no movers the droppedNodes list is still written, with nothing between its brackets.
  EXPECT_NE(scene.find("\n\tfield MFNode droppedNodes\n\t[\n\n\t]\nfield\tSFInt32\ti 0"), std::string::npos);
  EXPECT_TRUE(scene.ends_with("\nROUTE\tTime.cycleTime TO\tScr.reloadProtos"));
}

// The settings stand inside the scene's strings: one with a quote or a line
// end leaves the scene whole.
TEST(SpaceUpload, TheSceneStaysWholeWhateverTheSettings) {
  // The quote gets a backslash before it, the line end is dropped and the backslash is doubled:
  // "x, line end, y becomes \"xy, and orv\essa becomes orv\\essa.
  const std::string scene = SpaceSceneHead("http://o.example/\"x\ny", "orv\\essa") + SpaceSceneTail();
  // The local string named scene does not hide the namespace here: a name before :: is looked up
  // among namespaces and types, not variables.
  EXPECT_EQ(scene::VrmlTextProblem(scene), std::nullopt) << scene;
  EXPECT_NE(scene.find("\t\"http://o.example/\\\"xy/WSMover.wrl#WSMover\""), std::string::npos) << scene;
  EXPECT_NE(scene.find("\"urn:inet:orv\\\\essa:browser:"), std::string::npos) << scene;
}

TEST(SpaceUpload, BackslashArrivesAsSlashAndNoPlaceForTheResult) {
  // The backslash turns into a slash before the two encoding passes, so c:\x is sent as c:/x, with
  // %252F for the slash.
  EXPECT_NE(SpaceUploadBody("c:\\x", "", "o", "u").find("NAM=c%253A%252Fx.wrl"), std::string::npos);
  fakes::FakeSceneView view;
  EXPECT_EQ(BuildSpaceUpload(&view, "p", "o", "u", nullptr), kNoPlaceForResult);
  std::optional<std::vector<unsigned char>> data;
  // A missing view is no error: the upload is still built. Only a missing place for the result is
  // refused, as above.
  EXPECT_EQ(BuildSpaceUpload(nullptr, "p", "o", "u", &data), kUploadBuilt);
  ASSERT_TRUE(data);
  // The data ends with the text's last character; no terminating zero byte is sent.
  EXPECT_NE(data->back(), 0);
}

}  // namespace
}  // namespace orvessa::space
