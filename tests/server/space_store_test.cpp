// The personal-space room over real HTTP on 127.0.0.1, with its database in
// a temporary folder: decoration sets stored, served back and kept across a
// restart; users kept apart; gifts and spaces; bad uploads refused whole.

#include "server/space_store.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "server/temp_folder.h"

namespace orvessa::server {
namespace {

// Runs the space store's routes through real requests and judges them by their replies and by the
// scene served afterwards. Each test makes a temporary folder first and a SpaceRoom on a database
// file in it second, so the room is gone before the folder is removed. Form builds the request
// bodies, decorate and scene wrap the two requests used most, and a cookie text passed along
// decides which user is asking. The refusal tests take the scene before the bad requests and
// compare it afterwards, so a refusal that still wrote something shows up.
const std::string kObjectHost = "urn:inet:orvessa:templates:/objects";

// Takes a list of pairs and not a map, because the order of the fields is kept and a name may come
// twice, which the "CONT twice" and "two names" cases need. Only values are percent-encoded; names
// go out as written. {{"a", "1"}, {"b", "x y"}} gives a=1&b=x%20y.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + name + "=" + httplib::detail::encode_query_param(value);
  return body;
}

// One running server with its store. A test that wants a restart destroys one room and makes
// another on the same database path. The store is also reachable directly, so that tests can add
// users without going through the form.
class SpaceRoom {
 public:
  // Failures are only recorded here, since gtest's ASSERT macros return from the function and
  // cannot be used in a constructor. Hence the check of store before the routes are added: after a
  // failed open there is nothing to serve.
  explicit SpaceRoom(const std::string& database) {
    std::string error;
    store = SpaceStore::Open(database, error);
    EXPECT_TRUE(store) << error;
    if (store) AddSpaceRoutes(server, store, kObjectHost, "orvessa");
    // The port is not fixed by the test; post and get ask server.port() for it on each request, so
    // they work only after this start.
    EXPECT_TRUE(server.start(0, error)) << error;
  }
  // Each call uses a client of its own, so no cookie or connection is carried from one request to
  // the next. An empty cookie sends no Cookie header at all, which makes the request the guest's.
  httplib::Result post(const std::string& path, const std::string& body, const std::string& cookie = "") {
    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client.Post((server.prefix() + path).c_str(), headers, body, "application/x-www-form-urlencoded");
  }
  httplib::Result get(const std::string& path, const std::string& cookie = "") {
    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client.Get((server.prefix() + path).c_str(), headers);
  }
  // The decoration reply's body, or "status N: body".
  std::string decorate(const std::string& setId, const std::string& page, const std::string& content,
                       const std::string& cookie = "") {
    auto result = post("/addDecoration.php", Form({{"SET_ID", setId}, {"NAM", page}, {"CONT", content}}), cookie);
    // An httplib result is false when no HTTP answer came, and reading its status would then be
    // invalid.
    if (!result) return "no answer";
    // Folding status and body into one string lets a test check both with one starts_with, such as
    // "status 403: ERROR=".
    return result->status == 200 ? result->body : "status " + std::to_string(result->status) + ": " + result->body;
  }
  // Gives the body whatever the status is, so a set that vanished shows as a changed text when
  // compared with an earlier scene.
  std::string scene(const std::string& setId) {
    auto result = get("/objects/decorations/" + setId + ".wrl");
    return result ? result->body : "no answer";
  }

  // Declared before the server, so it is destroyed after it: members go in reverse order, and the
  // server's routes use this store.
  std::shared_ptr<SpaceStore> store;
  BuiltInServer server;
};

// One block of an upload: it has a url line and no setwsid line, so it makes a new mover, and the
// empty line at its end closes it. Another block can be appended directly.
const std::string kChair = "url [\"chair.wrl\"]\ntranslation 1 0 2\nname \"chair\"\n\n";

TEST(SpaceStore, DecorationSetsAreStoredUpdatedServedAndKept) {
  TempFolder folder("space-store");
  const std::string database = (folder.path() / "space.sqlite").string();
  {
    SpaceRoom room(database);
    // Two blocks without an identifier make two movers, and SETWSID lists the new identifiers in
    // block order, parted by "|". URL is kObjectHost followed by /decorations/1.wrl,
    // percent-encoded down to the dot.
    EXPECT_EQ(room.decorate("", "http://site/page", kChair + "url [\"lamp.wrl\"]\ntranslation 0 0 0\n\n"),
              "ERROR=FALSE&SETID=1&SETWSID=1|2&URL=urn%3Ainet%3Aorvessa%3Atemplates%3A%2Fobjects%2Fdecorations%2F1%2Ewrl");
    // An update, and a deletion, of the set's own movers; the "\r\n" of a form-encoded text too.
    EXPECT_EQ(room.decorate("1", "http://site/page", "setwsid 1\r\ntranslation 5 0 5\r\n\r\nDEL[2]\r\n"),
              "ERROR=FALSE&SETID=1&SETWSID=&URL=urn%3Ainet%3Aorvessa%3Atemplates%3A%2Fobjects%2Fdecorations%2F1%2Ewrl");
    // Without a set id, the user's set of that page is the one changed.
    EXPECT_TRUE(room.decorate("", "http://site/page", "setwsid 1\nscale 2 2 2\n\n").starts_with("ERROR=FALSE&SETID=1&"));
  }
  // The first room went out of scope above, so this one opens a closed database and can know the
  // set only from the file.
  SpaceRoom again(database);
  const std::string scene = again.scene("1");
  EXPECT_TRUE(scene.starts_with("#VRML V2.0 utf8\nEXTERNPROTO WSMover")) << scene;
  EXPECT_NE(scene.find("DEF theDecorationsController DecorationsController { siteID \"1\" }"), std::string::npos);
  // The mover is the sum of three uploads: url and name from the first, translation 5 0 5 from the
  // second in place of 1 0 2, and scale 2 2 2 from the third.
  EXPECT_NE(scene.find("WSMoverId \"1\"\n\t\t\turl [ \"chair.wrl\" ]\n\t\t\tname \"chair\"\n\t\t\tscale 2 2 2\n"
                       "\t\t\ttranslation 5 0 5\n"),
            std::string::npos)
      << scene;
  // The lamp was mover 2, which DEL[2] removed.
  EXPECT_EQ(scene.find("lamp.wrl"), std::string::npos);
  // The same set is found by its page address, given percent-encoded in the query, instead of by
  // its number.
  const auto byPage = again.get("/objects/decorations/page.wrl?page=http%3A%2F%2Fsite%2Fpage");
  ASSERT_TRUE(byPage);
  EXPECT_NE(byPage->body.find("chair.wrl"), std::string::npos);
  EXPECT_EQ(again.get("/objects/decorations/9.wrl")->status, 404);
}

TEST(SpaceStore, OneUserCannotChangeAnothersSet) {
  TempFolder folder("space-users");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  // AddUser answers with the text of the user's cookies, which is passed to decorate as it is, or
  // with nothing when the name is refused.
  const std::optional<std::string> ann = room.store->AddUser("ann"), bob = room.store->AddUser("bob");
  ASSERT_TRUE(ann && bob);
  EXPECT_FALSE(room.store->AddUser("ann"));  // taken
  // A blank is not allowed in a name.
  EXPECT_FALSE(room.store->AddUser("a b"));
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, *ann).starts_with("ERROR=FALSE&SETID=1&SETWSID=1&"));
  const std::string before = room.scene("1");
  // Names the set's real owner, so the refusal can only come from the token.
  const std::string wrongToken = "OVUSER=ann; OVTOKEN=" + std::string(64, '0');
  // The first four cases name set 1 and fail on who is asking, with 403. The last two leave the
  // set id empty, so the upload is for bob's own set of the page; mover 1 is not in it, and the
  // content is refused with 400.
  struct Case {
    const char* name;
    std::string setId, content, cookie;
    int status;
  } cases[] = {
      {"another user's set", "1", "setwsid 1\ntranslation 9 9 9\n\n", *bob, 403},
      {"the guest on a user's set", "1", "setwsid 1\ntranslation 9 9 9\n\n", "", 403},
      {"a wrong token", "1", "setwsid 1\ntranslation 9 9 9\n\n", wrongToken, 403},
      {"a user without a token", "1", "setwsid 1\ntranslation 9 9 9\n\n", "OVUSER=ann", 403},
      {"another set's mover", "", "setwsid 1\ntranslation 9 9 9\n\n", *bob, 400},
      {"deleting another set's mover", "", "DEL[1]\n", *bob, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = room.decorate(c.setId, "http://p/", c.content, c.cookie);
    EXPECT_TRUE(answer.starts_with("status " + std::to_string(c.status) + ": ERROR=")) << answer;
    // Needed beside the check above, because "ERROR=FALSE", the sign of success, also starts with
    // "ERROR=".
    EXPECT_EQ(answer.find("ERROR=FALSE"), std::string::npos);
  }
  EXPECT_EQ(room.scene("1"), before);
  // Bob's own set of the same page is another.
  EXPECT_TRUE(room.decorate("", "http://p/", kChair, *bob).starts_with("ERROR=FALSE&SETID=2&"));
}

TEST(SpaceStore, AUserPicksANameOnceAndItsCookiesNameItToTheUploads) {
  TempFolder folder("space-login");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  // Picks the name through the form, unlike the other tests, which call AddUser on the store.
  auto picked = room.post("/users.php", Form({{"name", "cy"}}));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->status, 200) << picked->body;
  // The answer's two cookies, as a browser would send them back.
  std::string cookie;
  // The name and the token come in two headers of the same name, so the whole range is walked.
  for (auto [at, end] = picked->headers.equal_range("Set-Cookie"); at != end; ++at) {
    EXPECT_NE(at->second.find("; Path=" + room.server.prefix() + "; SameSite=Strict"), std::string::npos)
        << at->second;
    // Keeps what stands before the first ";", so "OVUSER=cy; Path=..." gives OVUSER=cy, and joins
    // the pairs with "; " as a Cookie header has them.
    cookie += (cookie.empty() ? "" : "; ") + at->second.substr(0, at->second.find(';'));
  }
  ASSERT_TRUE(cookie.starts_with("OVUSER=cy; OVTOKEN=")) << cookie;
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, cookie).starts_with("ERROR=FALSE&SETID=1&"));
  const std::string bob = *room.store->AddUser("bob");
  // A refusal for bob shows that the set made with the cookies belongs to cy and not to the guest.
  EXPECT_TRUE(room.decorate("1", "http://p/", "setwsid 1\ntranslation 9 9 9\n\n", bob).starts_with("status 403"));
  // A single name that cannot be had, taken or malformed, answers 409; a form that does not hold
  // exactly one name field answers 400.
  struct Case {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"a name taken", Form({{"name", "cy"}}), 409},
      {"a name with a blank", Form({{"name", "c y"}}), 409},
      {"no name", Form({{"other", "cy"}}), 400},
      {"two names", Form({{"name", "dee"}, {"name", "eve"}}), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = room.post("/users.php", c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    // A refused request must not hand out cookies, least of all for the name already taken.
    EXPECT_FALSE(answer->has_header("Set-Cookie"));
  }
}

TEST(SpaceStore, BadUploadsAreRefusedAndChangeNothing) {
  TempFolder folder("space-bad");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  ASSERT_TRUE(room.decorate("", "http://p/", kChair).starts_with("ERROR=FALSE&SETID=1&"));
  // Set 1 with its one mover is the state that has to survive each case below.
  const std::string before = room.scene("1");
  // Most cases differ from a valid upload in one point, so the status can be put down to it. The
  // last one pairs a good block for mover 1 with one for mover 7, which does not exist: the scale
  // 3 3 3 of the first must not be kept either.
  struct Case {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"oversized", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\nname \"" + std::string(300000, 'x') + "\"\n\n"}}), 413},
      {"no CONT", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}}), 400},
      {"CONT twice", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", ""}, {"CONT", ""}}), 400},
      {"a field more", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", ""}, {"X", ""}}), 400},
      {"SET_ID not a number", Form({{"SET_ID", "1 OR 1=1"}, {"NAM", "http://p/"}, {"CONT", ""}}), 400},
      {"no such set", Form({{"SET_ID", "99"}, {"NAM", "http://p/"}, {"CONT", ""}}), 404},
      {"another page's set", Form({{"SET_ID", "1"}, {"NAM", "http://q/"}, {"CONT", ""}}), 400},
      {"empty page", Form({{"SET_ID", ""}, {"NAM", ""}, {"CONT", ""}}), 400},
      {"unknown block", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "move 1\n\n"}}), 400},
      {"block without its empty line", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\nscale 1 1 1"}}), 400},
      {"scene text in a value", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\ntranslation 1 0 2 } Script {\n\n"}}), 400},
      {"a quote in a url", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "url [\"a\" ] } Group { \"\"]\n\n"}}), 400},
      {"a quote in a name", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\nname \"a\"b\"\n\n"}}), 400},
      {"a bad field name", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\n{x} 1\n\n"}}), 400},
      {"a deletion before a block", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "DEL[1]\nsetwsid 1\nscale 1 1 1\n\n"}}), 400},
      {"a deleted id not a number", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "DEL[1 x]\n"}}), 400},
      {"a half-valid upload", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\nscale 3 3 3\n\nsetwsid 7\nscale 1 1 1\n\n"}}), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = room.post("/addDecoration.php", c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_TRUE(answer->body.starts_with("ERROR=")) << answer->body.substr(0, 200);
    EXPECT_EQ(answer->body.find("ERROR=FALSE"), std::string::npos);
    // Compared inside the loop, so the trace names the case that changed the set.
    EXPECT_EQ(room.scene("1"), before);
  }
}

TEST(SpaceStore, GiftsGoToTheSetsOwnerAndAreListedForThem) {
  TempFolder folder("space-gifts");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string ann = *room.store->AddUser("ann"), bob = *room.store->AddUser("bob");
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, ann).starts_with("ERROR=FALSE&SETID=1&"));
  // Bob gives to set 1, which is ann's; the content has the same block form as a decoration
  // upload.
  const auto given = room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", kChair}}), bob);
  ASSERT_TRUE(given);
  // 303 makes the browser fetch the gift's page with a GET, so reloading it does not give the gift
  // again.
  EXPECT_EQ(given->status, 303);
  EXPECT_EQ(given->get_header_value("Location"), room.server.prefix() + "/gifts/1");
  const auto listed = room.get("/gifts/", ann);
  ASSERT_TRUE(listed);
  // The link is relative: from /gifts/ the address "1" leads to /gifts/1.
  EXPECT_NE(listed->body.find("<a href=\"1\">http://p/</a> from bob"), std::string::npos) << listed->body;
  // The list holds gifts received, so the giver's is empty.
  EXPECT_EQ(room.get("/gifts/", bob)->body.find("href"), std::string::npos);
  EXPECT_EQ(room.get("/gifts/1", ann)->status, 200);
  EXPECT_EQ(room.get("/gifts/1")->status, 404);  // the guest is neither
  // No set to give to, and a malformed gift.
  EXPECT_EQ(room.post("/addGift.php", Form({{"SET_ID", ""}, {"NAM", "http://p/"}, {"CONT", kChair}}))->status, 400);
  EXPECT_EQ(room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "x\n"}}))->status, 400);
  // Gift 1 is the only one stored; the two refused posts above left no second.
  EXPECT_EQ(room.get("/gifts/2", ann)->status, 404);
}

TEST(SpaceStore, SpacesAreStoredAsScenes) {
  TempFolder folder("space-print");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  // The first line matters: content without the VRML header is refused below.
  const std::string scene = "#VRML V2.0 utf8\nDEF Scr Script {}\n";
  // The page address arrives escaped twice, as the control sends it.
  const std::string body = "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fp%252F.wrl&CONT=" +
                           httplib::detail::encode_query_param(scene) + "\n";
  const auto stored = room.post("/csbin/community/print", body);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 303);
  EXPECT_EQ(stored->get_header_value("Location"), room.server.prefix() + "/objects/spaces/1.wrl");
  // The body posted ends with a line feed after the CONT value, and the stored scene comes back
  // without it.
  EXPECT_EQ(room.get("/objects/spaces/1.wrl")->body, scene);
  // Each body breaks one rule: another ac value, a page name without .wrl, and content that does
  // not start as a VRML scene.
  for (const std::string& bad : {std::string("ac=other&SID=&TPL=A_custom/updfileWS&NAM=p.wrl&CONT=%23VRML%20V2.0%20utf8"),
                                 std::string("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=p&CONT=%23VRML%20V2.0%20utf8"),
                                 std::string("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=p.wrl&CONT=hello")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(room.post("/csbin/community/print", bad)->status, 400);
  }
  // The refused posts took no number and stored no scene.
  EXPECT_EQ(room.get("/objects/spaces/2.wrl")->status, 404);
}

}  // namespace
}  // namespace orvessa::server
