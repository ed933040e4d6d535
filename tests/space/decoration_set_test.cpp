// Collecting the movers, assigning their identifiers, and the decoration
// and gift uploads, on in-memory nodes and HTTP.

#include "space/decoration_set.h"

#include <gtest/gtest.h>

#include "fakes/fake_http_platform.h"
#include "fakes/fake_scene_node.h"

namespace orvessa::space {
namespace {

using fakes::FakeHttpPlatform;
using fakes::FakeSceneNode;
using namespace platform;

// Checks how a DecorationSet turns scene nodes into upload text and a server's reply back into
// node fields. collectMovers walks the children of a root, writes a block for each mover that
// needs saving and remembers the new ones; assignMoverIds later gives these their identifiers in
// the same order. The two uploads build on that: uploadDecorations posts the text and applies the
// reply, while uploadGift passes a form to a new browser window and gets nothing back. The helpers
// below build the nodes, and the tests read the fields again to see what was changed.
constexpr int kTypeSFVec3f = 18;

// A WSMover as the scene has it; an absent text leaves the field out.
std::shared_ptr<FakeSceneNode> Mover(std::optional<std::string> id, std::optional<std::string> changed,
                                     std::string url = "chair.wrl") {
  auto mover = FakeSceneNode::make("WSMover");
  // The url is expected only in the blocks of new movers; a known one is written with its setwsid
  // line instead.
  mover->add(kKindField, kTypeMFString, "url", url);
  // An empty text still adds the field, which is how a mover without an identifier yet looks.
  if (id) mover->add(kKindExposedField, kTypeSFString, "WSMoverId", *id);
  if (changed) mover->add(kKindExposedField, kTypeSFBool, "changed", *changed);
  mover->add(kKindExposedField, kTypeSFVec3f, "translation", "1 0 2");
  // An event input with a value of its own: 9 9 9 must not appear in any block, as only the
  // translation field is saved.
  mover->add(kKindEventIn, kTypeSFVec3f, "set_translation", "9 9 9");
  // An empty value, which gets no line in the expected blocks.
  mover->add(kKindExposedField, kTypeSFString, "mode", "");
  return mover;
}

// The children may include null, which one test uses.
std::shared_ptr<FakeSceneNode> Root(std::vector<SceneNodeRef> children) {
  auto root = FakeSceneNode::make("Group", "WSDropObjectsRoot");
  root->addNodes("children", std::move(children));
  return root;
}

// siteID is the number of the set on the server. An absent siteId leaves the field out, while an
// empty one means that no set is stored yet; DeleteIDs is there in both cases, if need be empty.
std::shared_ptr<FakeSceneNode> Controller(std::optional<std::string> siteId, std::vector<std::string> deleted = {}) {
  auto controller = FakeSceneNode::make("DecorationsController", "theDecorationsController");
  if (siteId) controller->add(kKindExposedField, kTypeSFString, "siteID", *siteId);
  controller->addStrings("DeleteIDs", std::move(deleted));
  return controller;
}

// Gives "?" for a field that holds no value, so this cannot pass for an empty text.
std::string Value(FakeSceneNode& node, const std::string& field) { return node.field(field)->value.value_or("?"); }

TEST(CollectMovers, OneBlockPerChangedMover) {
  struct Case {
    const char* name;
    std::optional<std::string> id, changed;
    bool gift;
    std::string content;
    // How many movers wait for an identifier afterwards; a known mover is written but not listed.
    std::size_t listed;
    // A mover passed over for no_save keeps its TRUE, while a known mover left out of a gift is
    // reset to FALSE although nothing was written for it.
    std::string changedAfter;
  } cases[] = {
      {"known", "abc", "TRUE", false, "setwsid abc\ntranslation 1 0 2\n\n", 0, "FALSE"},
      {"new", "", "TRUE", false, "url [\"chair.wrl\"]\ntranslation 1 0 2\n\n", 1, "FALSE"},
      {"unchanged", "abc", "FALSE", false, "", 0, "FALSE"},
      {"no_save inside", "x-no_save-y", "TRUE", false, "", 0, "TRUE"},
      {"to_save is no identifier", "to_save", "TRUE", false, "url [\"chair.wrl\"]\ntranslation 1 0 2\n\n", 1, "FALSE"},
      {"cloneProto is no identifier", "cloneProto7", "TRUE", false, "url [\"chair.wrl\"]\ntranslation 1 0 2\n\n", 1,
       "FALSE"},
      {"gift skips known, resets them", "abc", "TRUE", true, "", 0, "FALSE"},
      {"gift takes new", "", "TRUE", true, "url [\"chair.wrl\"]\ntranslation 1 0 2\n\n", 1, "FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = Mover(c.id, c.changed);
    // A new set for each case, so that content and list hold this mover's share alone.
    DecorationSet set;
    ASSERT_TRUE(set.collectMovers(Root({mover}), c.gift));
    EXPECT_EQ(set.content(), c.content);
    EXPECT_EQ(set.newMovers().size(), c.listed);
    EXPECT_EQ(Value(*mover, "changed"), c.changedAfter);
  }
}

TEST(CollectMovers, OthersSkippedAndMoversWithoutChangedWrittenEveryTime) {
  auto always = Mover("abc", std::nullopt);
  // The type name is compared with case, so this node is no mover and its zzz must not show up.
  auto lowerCase = FakeSceneNode::make("wsmover");
  lowerCase->add(kKindExposedField, kTypeSFString, "WSMoverId", "zzz");
  auto empty = FakeSceneNode::make("WSMover");  // no fields: no block
  auto root = Root({nullptr, lowerCase, always, empty});
  // Without a changed field there is nothing to reset, so the second round has to write the same
  // block as the first.
  for (int round = 0; round < 2; ++round) {
    DecorationSet set;
    ASSERT_TRUE(set.collectMovers(root, false));
    EXPECT_EQ(set.content(), "setwsid abc\ntranslation 1 0 2\n\n");
  }
  DecorationSet set;
  // No root is a failure, unlike a root without children below.
  EXPECT_FALSE(set.collectMovers(nullptr, false));
  EXPECT_EQ(set.content(), "");
  // A root without children still lists nothing and succeeds.
  EXPECT_TRUE(set.collectMovers(FakeSceneNode::make("Group"), false));
}

// Identifiers containing to_save or no_save are left out of the block. A blank follows each
// identifier written unless it is the last of the whole list, so {"id1", "id2to_save", "id3"}
// gives "id1 ", nothing, then "id3".
TEST(CollectMovers, DeletionBlock) {
  struct Case {
    std::vector<std::string> deleted;
    std::string block;
  } cases[] = {
      {{"id1", "id2to_save", "id3"}, "DEL[id1 id3]\n"},
      {{"id1", "id2", "id3no_save"}, "DEL[id1 id2 ]\n"},  // the blank stays: the skipped one was last
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto controller = Controller("", c.deleted);
    std::string result;
    FakeHttpPlatform http;
    DecorationSet set;
    // The root has no movers, so CONT holds the deletion block alone.
    set.uploadDecorations({.http = &http, .hostName = "h"}, "p", "", controller, Root({}), result);
    ASSERT_EQ(http.exchanges.size(), 1u);
    // CONT is the last field, so everything after the six characters of "&CONT=" is its value.
    std::string cont = http.exchanges[0].body.substr(http.exchanges[0].body.find("&CONT=") + 6);
    // Encoded step by step below: "DEL[id1 id3]\n" becomes DEL%5Bid1+id3%5D%0D%0A. The search goes
    // on behind each replacement, so inserted text is not looked at again.
    std::string expected = c.block;
    // The block arrives form-encoded.
    for (auto [from, to] : {std::pair{"[", "%5B"}, std::pair{"]", "%5D"}, std::pair{"\n", "%0D%0A"},
                            std::pair{" ", "+"}})
      for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + std::strlen(to)))
        expected.replace(at, std::strlen(from), to);
    EXPECT_EQ(cont, expected);
  }
}

TEST(AssignMoverIds, WritesInListOrderOnlyWhenTheCountsMatch) {
  auto first = Mover("", "TRUE"), second = Mover("", "TRUE");
  DecorationSet set;
  ASSERT_TRUE(set.collectMovers(Root({first, second}), false));
  // One identifier for two movers: no pairing is certain, so nothing is written, and the list
  // stays for the matching call that follows.
  EXPECT_FALSE(set.assignMoverIds({"a1"}));
  EXPECT_EQ(Value(*first, "WSMoverId"), "");
  EXPECT_EQ(set.newMovers().size(), 2u);
  EXPECT_TRUE(set.assignMoverIds({"a1", "a2"}));
  EXPECT_EQ(Value(*first, "WSMoverId"), "a1");
  EXPECT_EQ(Value(*second, "WSMoverId"), "a2");
  // Movers that have their identifiers are no longer new, so the list is emptied.
  EXPECT_TRUE(set.newMovers().empty());
}

// Holds one upload's surroundings. A test sets the reply, and if need be the controller, before it
// calls upload, then reads the recorded exchange and result.
class UploadDecorations : public ::testing::Test {
 protected:
  int upload(std::vector<SceneNodeRef> movers, const std::string& cookie = "") {
    return set.uploadDecorations(server, "scheme://host/path", cookie, controller, Root(std::move(movers)), result);
  }
  FakeHttpPlatform http;
  // Keeps a pointer to http, which is therefore declared first.
  ScriptServer server{.http = &http, .hostName = "scripts.example", .port = 8080, .path = "/t-1"};
  std::shared_ptr<FakeSceneNode> controller = Controller("");
  DecorationSet set;
  // Not empty, so the tests can tell that the reply's address is appended and that a failure
  // leaves the text alone.
  std::string result = "before:";
};

TEST_F(UploadDecorations, WhatIsPosted) {
  http.reply = "ERROR=FALSE&SETID=1&URL=x";
  // 0 means stored and 1 means not stored, whatever the cause.
  EXPECT_EQ(upload({Mover("abc", "TRUE")}, "OVUSER=ann"), 0);
  ASSERT_EQ(http.exchanges.size(), 1u);
  const FakeHttpPlatform::Exchange& sent = http.exchanges[0];
  EXPECT_EQ(sent.agent, "saveAgent");
  EXPECT_EQ(sent.server, "scripts.example");
  EXPECT_EQ(sent.port, 8080);
  EXPECT_EQ(sent.verb, "POST");
  EXPECT_EQ(sent.path, "/t-1/addDecoration.php");
  // The cookie is not among the headers; it is set for the request's address, as checked further
  // down.
  EXPECT_EQ(sent.headers, "Content-Type: application/x-www-form-urlencoded");
  EXPECT_EQ(sent.acceptTypes, std::vector<std::string>{"*/*"});
  // Page and content are form-encoded: a blank becomes "+" and a line end becomes %0D%0A, so the
  // empty line closing the block shows as two of them in a row. SET_ID is empty because the
  // controller has no siteID yet.
  EXPECT_EQ(sent.body, "SET_ID=&NAM=scheme%3A%2F%2Fhost%2Fpath&CONT=setwsid+abc%0D%0Atranslation+1+0+2%0D%0A%0D%0A");
  ASSERT_EQ(http.cookies.size(), 1u);
  EXPECT_EQ(http.cookies[0].first, "http://scripts.example:8080/t-1/addDecoration.php");
  EXPECT_EQ(http.cookies[0].second, "OVUSER=ann");
}

TEST_F(UploadDecorations, NoCookieNoneSetAndSiteIdSentUnencoded) {
  controller = Controller("12&x=y");
  http.reply = "ERROR=FALSE";
  upload({});
  EXPECT_TRUE(http.cookies.empty());
  // The siteID goes into the body as it stands, "&" included, while the page beside it is encoded.
  EXPECT_EQ(http.exchanges.at(0).body, "SET_ID=12&x=y&NAM=scheme%3A%2F%2Fhost%2Fpath&CONT=");
}

TEST_F(UploadDecorations, RepliesAndWhatTheyChange) {
  // Only ERROR=FALSE counts as stored. Identifiers that do not fit, two for three movers, do not
  // undo that: the code is 0 and siteID is written, but the movers keep their empty identifiers. A
  // refusal with ERROR=TRUE still appends its URL, whereas a reply without ERROR appends nothing.
  struct Case {
    const char* name;
    std::string reply;
    int movers;
    int code;
    std::string result, siteId, firstId;
  } cases[] = {
      {"stored", "ERROR=FALSE&SETID=77&SETWSID=a1|a2&URL=a%2Fb%3Fc", 2, 0, "before:a/b?c", "77", "a1"},
      {"stored, ids do not match", "ERROR=FALSE&SETID=77&SETWSID=a1|a2&URL=a%2Fb%3Fc", 3, 0, "before:a/b?c", "77", ""},
      {"refused", "ERROR=TRUE&URL=x", 1, 1, "before:x", "", ""},
      {"no ERROR", "SETID=5&URL=x", 1, 1, "before:", "", ""},
      {"empty reply", "", 1, 1, "before:", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = Controller("");
    http.reply = c.reply;
    result = "before:";
    std::vector<SceneNodeRef> movers;
    std::shared_ptr<FakeSceneNode> first;
    for (int i = 0; i < c.movers; ++i) {
      auto mover = Mover("", "TRUE");
      // The first mover is kept for the check at the end; each case has at least one, so it is not
      // null there.
      if (!first) first = mover;
      movers.push_back(mover);
    }
    // Used instead of the fixture's set, so new movers of an earlier case cannot upset the count
    // of identifiers.
    DecorationSet fresh;
    EXPECT_EQ(fresh.uploadDecorations(server, "p", "", controller, Root(movers), result), c.code);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Value(*controller, "siteID"), c.siteId);
    EXPECT_EQ(Value(*first, "WSMoverId"), c.firstId);
  }
}

TEST_F(UploadDecorations, AFailedExchangeChangesNothingButTheResetChanges) {
  using FailAt = FakeHttpPlatform::FailAt;
  for (FailAt step : {FailAt::Session, FailAt::Connect, FailAt::OpenRequest, FailAt::Send, FailAt::Read}) {
    SCOPED_TRACE(static_cast<int>(step));
    http.failAt = step;
    // A reply that would succeed if it were read, so an unchanged siteID shows that it was not
    // applied.
    http.reply = "ERROR=FALSE&SETID=77&URL=x";
    controller = Controller("5");
    auto mover = Mover("", "TRUE");
    result = "before:";
    DecorationSet fresh;
    EXPECT_EQ(fresh.uploadDecorations(server, "p", "", controller, Root({mover}), result), 1);
    EXPECT_EQ(result, "before:");
    EXPECT_EQ(Value(*controller, "siteID"), "5");
    // The changed fields are reset while the movers are collected, before the exchange, and a
    // failure does not set them back.
    EXPECT_EQ(Value(*mover, "changed"), "FALSE");
  }
  DecorationSet none;
  EXPECT_EQ(none.uploadDecorations(server, "p", "", controller, nullptr, result), 1);
}

TEST(UploadGift, HandsTheFormToANewWindow) {
  auto controller = Controller("9");
  // A gift carries new movers only, so the chair must be missing from the body and the lamp
  // present.
  auto known = Mover("abc", "TRUE"), fresh = Mover("", "TRUE", "lamp.wrl");
  fakes::FakeNewWindows windows;
  DecorationSet set;
  EXPECT_EQ(set.uploadGift("http://scripts.example/x", "http://p/", controller, Root({known, fresh}), &windows), 0);
  ASSERT_EQ(windows.taken.size(), 1u);
  const NewWindowNavigation& navigation = windows.taken[0];
  EXPECT_EQ(navigation.url, "http://scripts.example/x/addGift.php");
  EXPECT_EQ(navigation.targetFrame, "_blank");
  EXPECT_EQ(navigation.headers, "Content-Type: application/x-www-form-urlencoded");
  // The form is handed over as bytes, and turned into a text here for the comparison.
  const std::string body(navigation.postData->begin(), navigation.postData->end());
  EXPECT_EQ(body, "SET_ID=9&NAM=http%3A%2F%2Fp%2F&CONT=url+%5B%22lamp%2Ewrl%22%5D%0D%0Atranslation+1+0+2%0D%0A%0D%0A");
  EXPECT_EQ(Value(*known, "changed"), "FALSE");
  EXPECT_EQ(Value(*controller, "siteID"), "9");  // nothing comes back
  DecorationSet noBrowser;
  // Without a browser the call still answers 0 and simply opens nothing; without a root it answers
  // 1 before any window is asked for. The count below stays at the one window from before.
  EXPECT_EQ(noBrowser.uploadGift("h", "p", controller, Root({}), nullptr), 0);
  EXPECT_EQ(noBrowser.uploadGift("h", "p", controller, nullptr, &windows), 1);
  EXPECT_EQ(windows.taken.size(), 1u);
}

}  // namespace
}  // namespace orvessa::space
