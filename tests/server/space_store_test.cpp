// The personal-space room over real HTTP on 127.0.0.1, with its database in
// a temporary folder: decoration sets stored, served back and kept across a
// restart; users and guests kept apart; gifts and spaces; bad uploads and
// uploads over the quotas refused whole; a database of the earlier schema
// read and migrated.

#include "server/space_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <iomanip>
#include <sstream>

#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

// Runs the personal-space room over loopback HTTP, with SQLite in a temporary folder, and checks
// what is stored, who may change it and what is refused. SpaceRoom joins a store to a server and
// posts forms as a browser would; the cookie text given to a call says who is asking: a user, a
// guest or no one. Results are read back through the served pages or, with StoreContents, straight
// from the database. The tests expect ids by number, counted from 1 in a new database, so adding
// an upload to a test shifts the ids after it.
const std::string kObjectHost = "urn:inet:orvessa:templates:/objects";

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + name + "=" + httplib::detail::encode_query_param(value);
  return body;
}

// One running room over a database file. Making a second one on the same path shows what a
// restart, or another server beside the first, finds there.
class SpaceRoom {
 public:
  explicit SpaceRoom(const std::string& database, const SpaceQuotas& quotas = SpaceStore::kQuotas) {
    platform::Result<std::unique_ptr<SpaceStore>> opened = SpaceStore::Open(database, quotas);
    // A constructor cannot use the ASSERT macros, so a failed open is reported here and leaves
    // `store` null and the routes unset.
    EXPECT_TRUE(opened) << opened.reason();
    if (opened) store = std::move(*opened);
    if (store) AddSpaceRoutes(server, store, kObjectHost, "orvessa");
    EXPECT_TRUE(server.start(0).ok());
  }
  httplib::Result post(const std::string& path, const std::string& body, const std::string& cookie = "") {
    // Each call has a client of its own and keeps no cookies, so the argument alone decides who is
    // asking.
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
    // Folds the outcomes into one text: the plain body for a 200, "status N: " before the body of
    // any other answer, and "no answer" when none came. Stored and Refused match on these
    // beginnings.
    auto result = post("/addDecoration.php", Form({{"SET_ID", setId}, {"NAM", page}, {"CONT", content}}), cookie);
    if (!result) return "no answer";
    return result->status == 200 ? result->body : "status " + std::to_string(result->status) + ": " + result->body;
  }
  std::string scene(const std::string& setId) {
    auto result = get("/objects/decorations/" + setId + ".wrl");
    return result ? result->body : "no answer";
  }
  // The cookies users.php gives, as a browser sends them back; the answer
  // itself when it gives none.
  std::string pickName(const std::string& name, const std::string& cookie = "") {
    auto picked = post("/users.php", Form({{"name", name}}), cookie);
    if (!picked) return "no answer";
    std::string cookies;
    // Set-Cookie comes once for each cookie, so all headers of that name are walked. A cookie is
    // cut at its first ';', as a browser sends back the name and value without the attributes.
    for (auto [at, end] = picked->headers.equal_range("Set-Cookie"); at != end; ++at)
      cookies += (cookies.empty() ? "" : "; ") + at->second.substr(0, at->second.find(';'));
    return cookies.empty() ? "status " + std::to_string(picked->status) + ": " + picked->body : cookies;
  }

  // Declared before the server and so destroyed after it: this reference outlives the server's
  // shutdown.
  std::shared_ptr<SpaceStore> store;
  BuiltInServer server;
};

// A block that begins with a url, and has no setwsid, adds a new mover. The empty line at the end
// closes the block.
const std::string kChair = "url [\"chair.wrl\"]\ntranslation 1 0 2\nname \"chair\"\n\n";

// A guest's cookie, as the room page issues it.
std::string GuestCookie() { return "OVGUEST=" + NewGuestToken(); }

TEST(SpaceStore, DecorationSetsAreStoredUpdatedServedAndKept) {
  TempFolder folder("space-store");
  const std::string database = (folder.path() / "space.sqlite").string();
  const std::string guest = GuestCookie();
  {
    // The scope closes this room before the second one opens the same file, as a restart would.
    SpaceRoom room(database);
    // The two blocks become movers 1 and 2. SETWSID returns the new ids joined by "|", in the
    // order of the blocks, so that the sender can name them in later updates.
    EXPECT_EQ(room.decorate("", "http://site/page", kChair + "url [\"lamp.wrl\"]\ntranslation 0 0 0\n\n", guest),
              "ERROR=FALSE&SETID=1&SETWSID=1|2&URL=urn%3Ainet%3Aorvessa%3Atemplates%3A%2Fobjects%2Fdecorations%2F1%2Ewrl");
    // An update, and a deletion, of the set's own movers; the "\r\n" of a form-encoded text too.
    EXPECT_EQ(room.decorate("1", "http://site/page", "setwsid 1\r\ntranslation 5 0 5\r\n\r\nDEL[2]\r\n", guest),
              "ERROR=FALSE&SETID=1&SETWSID=&URL=urn%3Ainet%3Aorvessa%3Atemplates%3A%2Fobjects%2Fdecorations%2F1%2Ewrl");
    // Without a set id, the visitor's set of that page is the one changed.
    EXPECT_TRUE(
        room.decorate("", "http://site/page", "setwsid 1\nscale 2 2 2\n\n", guest).starts_with("ERROR=FALSE&SETID=1&"));
  }
  SpaceRoom again(database);
  const std::string scene = again.scene("1");
  EXPECT_TRUE(scene.starts_with("#VRML V2.0 utf8\nEXTERNPROTO WSMover")) << scene;
  EXPECT_NE(scene.find("DEF theDecorationsController DecorationsController { siteID \"1\" }"), std::string::npos);
  // The three uploads are merged field by field: the name is from the first, the translation of
  // the second replaces 1 0 2, and the scale is from the third. The fields are served in
  // alphabetical order.
  EXPECT_NE(scene.find("WSMoverId \"1\"\n\t\t\turl [ \"chair.wrl\" ]\n\t\t\tname \"chair\"\n\t\t\tscale 2 2 2\n"
                       "\t\t\ttranslation 5 0 5\n"),
            std::string::npos)
      << scene;
  EXPECT_EQ(scene.find("lamp.wrl"), std::string::npos);
  // Asks by page address instead of set id, and without a cookie: looking at a decorated page
  // needs no identity.
  const auto byPage = again.get("/objects/decorations/page.wrl?page=http%3A%2F%2Fsite%2Fpage");
  ASSERT_TRUE(byPage);
  EXPECT_NE(byPage->body.find("chair.wrl"), std::string::npos);
  // On its page an object stays where it was saved (a drag there is not
  // saved); the set alone keeps its objects as they were stored.
  EXPECT_NE(byPage->body.find("\t\t\ttranslation 5 0 5\n\t\t\tmode \"fixed\"\n\t\t}"), std::string::npos) << byPage->body;
  EXPECT_EQ(scene.find("mode \""), std::string::npos);
  EXPECT_EQ(again.get("/objects/decorations/9.wrl")->status, 404);
}

TEST(SpaceStore, OneUserCannotChangeAnothersSet) {
  TempFolder folder("space-users");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  // AddUser returns the user's cookies as ready text for a request, or nothing when the name
  // cannot be had.
  const std::optional<std::string> ann = room.store->AddUser("ann"), bob = room.store->AddUser("bob");
  ASSERT_TRUE(ann && bob);
  EXPECT_FALSE(room.store->AddUser("ann"));  // taken
  EXPECT_FALSE(room.store->AddUser("a b"));
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, *ann).starts_with("ERROR=FALSE&SETID=1&SETWSID=1&"));
  const std::string before = room.scene("1");
  // Names a user that exists, with a token that is not hers, so the name alone must not be enough.
  const std::string wrongToken = "OVUSER=ann; OVTOKEN=" + std::string(64, '0');
  // A set named by its id and owned by another gives 403. With the id left empty, the upload goes
  // to the visitor's own set, which does not hold mover 1, and that gives 400.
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
    // The beginning checked above would also fit a body of ERROR=FALSE, the sign of success, so
    // that is ruled out here.
    EXPECT_EQ(answer.find("ERROR=FALSE"), std::string::npos);
  }
  // A refusal leaves the set as it was. The id 2 given to Bob below shows further that his refused
  // uploads left no set of his behind.
  EXPECT_EQ(room.scene("1"), before);
  // Bob's own set of the same page is another.
  EXPECT_TRUE(room.decorate("", "http://p/", kChair, *bob).starts_with("ERROR=FALSE&SETID=2&"));
}

TEST(SpaceStore, AUserPicksANameOnceAndItsCookiesNameItToTheUploads) {
  TempFolder folder("space-login");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  // Posts directly and not through pickName, which drops the cookie attributes that are checked
  // below.
  auto picked = room.post("/users.php", Form({{"name", "cy"}}));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->status, 200) << picked->body;
  // The answer's two cookies, as a browser would send them back.
  std::string cookie;
  for (auto [at, end] = picked->headers.equal_range("Set-Cookie"); at != end; ++at) {
    // Max-Age is 10 years of 365 days: 3,650 times 86,400 seconds. The path is the server's
    // prefix, so the browser sends the cookies to pages below it.
    EXPECT_NE(at->second.find("; Path=" + room.server.prefix() + "; Max-Age=315360000; SameSite=Strict"), std::string::npos)
        << at->second;
    cookie += (cookie.empty() ? "" : "; ") + at->second.substr(0, at->second.find(';'));
  }
  ASSERT_TRUE(cookie.starts_with("OVUSER=cy; OVTOKEN=")) << cookie;
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, cookie).starts_with("ERROR=FALSE&SETID=1&"));
  const std::string bob = *room.store->AddUser("bob");
  // Bob has valid cookies, so it is the ownership of set 1 that refuses him.
  EXPECT_TRUE(room.decorate("1", "http://p/", "setwsid 1\ntranslation 9 9 9\n\n", bob).starts_with("status 403"));
  struct Case {
    const char* name;
    std::string body;
    int status;
    // Written as it stands in the reply, where the reason is form-encoded and a blank is a "+".
    const char* why;  // in the answer's ERROR=
  } cases[] = {
      {"a name taken", Form({{"name", "cy"}}), 409, "is+taken"},
      {"a name taken in another case", Form({{"name", "CY"}}), 409, "is+taken"},
      {"a name with a blank", Form({{"name", "c y"}}), 400, "only+letters"},
      {"markup", Form({{"name", "<b>x</b>"}}), 400, "only+letters"},
      {"an empty name", Form({{"name", ""}}), 400, "is+empty"},
      {"a name too long", Form({{"name", std::string(kLongestUserName + 1, 'x')}}), 400, "longer+than+64"},
      {"the guest's name", Form({{"name", "guest"}}), 400, "reserved"},
      {"the guest's name in capitals", Form({{"name", "GUEST"}}), 400, "reserved"},
      {"a guest's label", Form({{"name", "guest-1a2b3c"}}), 400, "reserved"},
      {"admin", Form({{"name", "Admin"}}), 400, "reserved"},
      {"system", Form({{"name", "system"}}), 400, "reserved"},
      {"no name", Form({{"other", "cy"}}), 400, "needs+name"},
      {"two names", Form({{"name", "dee"}, {"name", "eve"}}), 400, "needs+name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = room.post("/users.php", c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_THAT(answer->body, ::testing::StartsWith("ERROR="));
    EXPECT_THAT(answer->body, ::testing::HasSubstr(c.why));
    // A refusal must set no cookie, or the browser would take on an identity, or lose the one it
    // has.
    EXPECT_FALSE(answer->has_header("Set-Cookie"));
  }
  // Names of reserved words' neighbours are names like any other.
  EXPECT_TRUE(room.pickName("guesthouse").starts_with("OVUSER=guesthouse; OVTOKEN="));
}

TEST(SpaceStore, BadUploadsAreRefusedAndChangeNothing) {
  TempFolder folder("space-bad");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string guest = GuestCookie();
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, guest).starts_with("ERROR=FALSE&SETID=1&"));
  const std::string before = room.scene("1");
  // The cases differ in what is wrong: size, the set of fields, the set named, and the grammar of
  // CONT. Several try to close a value early and add scene text, which would end up in the served
  // world.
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
    // Sent by the set's owner, so a refusal is about the upload and not about who sent it.
    const auto answer = room.post("/addDecoration.php", c.body, guest);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_TRUE(answer->body.starts_with("ERROR=")) << answer->body.substr(0, 200);
    EXPECT_EQ(answer->body.find("ERROR=FALSE"), std::string::npos);
    // Matters most for the half-valid upload: its first block is correct and its second names
    // mover 7, which does not exist. The scale 3 3 3 of the first must be undone with the rest.
    EXPECT_EQ(room.scene("1"), before);
  }
}

TEST(SpaceStore, GiftsGoToTheSetsOwnerAndAreListedForThem) {
  TempFolder folder("space-gifts");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string ann = *room.store->AddUser("ann"), bob = *room.store->AddUser("bob");
  ASSERT_TRUE(room.decorate("", "http://p/", kChair, ann).starts_with("ERROR=FALSE&SETID=1&"));
  // The sender names a set and not a person; the gift goes to the owner of that set, here ann.
  const auto given = room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", kChair}}), bob);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->status, 303);
  const std::string location = given->get_header_value("Location");
  // The key of 32 hex digits in the address lets its holder open the gift without a cookie.
  EXPECT_THAT(location, ::testing::MatchesRegex(room.server.prefix() + "/gifts/1\\?key=[0-9a-f]{32}"));
  // The window that sent the gift follows that address without a cookie.
  EXPECT_EQ(room.get(location.substr(room.server.prefix().size()))->status, 200);
  // The key has the right form but the wrong value. The answer is 404 and not 403, so it does not
  // tell that gift 1 exists.
  EXPECT_EQ(room.get("/gifts/1?key=" + std::string(32, '0'))->status, 404);
  // An empty key must count as a wrong one and not as a key that was not asked for.
  EXPECT_EQ(room.get("/gifts/1?key=")->status, 404);
  const auto listed = room.get("/gifts/", ann);
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->body.find("<a href=\"1\">http://p/</a> from bob"), std::string::npos) << listed->body;
  // The list holds gifts received. Bob sent this one, so his own list stays empty.
  EXPECT_EQ(room.get("/gifts/", bob)->body.find("href"), std::string::npos);
  EXPECT_EQ(room.get("/gifts/1", ann)->status, 200);
  EXPECT_EQ(room.get("/gifts/1")->status, 404);  // the guest is neither
  // No set to give to, and a malformed gift.
  EXPECT_EQ(room.post("/addGift.php", Form({{"SET_ID", ""}, {"NAM", "http://p/"}, {"CONT", kChair}}))->status, 400);
  // Refused although set 1 exists: a gift's content goes through a syntax check before it is kept.
  EXPECT_EQ(room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "x\n"}}))->status, 400);
  // Shows that neither refused gift was stored.
  EXPECT_EQ(room.get("/gifts/2", ann)->status, 404);
}

// What a served space ends with: the node its script hands the objects to.
const std::string kServedHandler =
    "PROTO WSDropHandler [ eventIn MFNode addChildren ] { Group { addChildren IS addChildren } }\n"
    "WSDropHandler {}\n";

TEST(SpaceStore, SpacesAreStoredAsScenes) {
  TempFolder folder("space-print");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string scene = "#VRML V2.0 utf8\nDEF Scr Script {}\n";
  // The page address arrives escaped twice, as the control sends it.
  const std::string body = "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fp%252F.wrl&CONT=" +
                           httplib::detail::encode_query_param(scene) + "\n";
  // The page name goes through two rounds of decoding: http%253A becomes http%3A and then "http:".
  // The line end after the form is not part of the scene, as the comparison below shows.
  const auto stored = room.post("/csbin/community/print", body);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 303);
  EXPECT_EQ(stored->get_header_value("Location"), room.server.prefix() + "/objects/spaces/1.wrl");
  // The handler is added when the space is served and begins on a new line, as the stored scene
  // ends with one.
  EXPECT_EQ(room.get("/objects/spaces/1.wrl")->body, scene + kServedHandler);
  // A scene with a handler of its own is served as it is.
  const std::string own = "#VRML V2.0 utf8\nPROTO WSDropHandler [ eventIn MFNode addChildren ] { Transform {} }\n";
  // Another page address, so this becomes space 2 and does not replace the first.
  ASSERT_EQ(room.post("/csbin/community/print", "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fq%252F.wrl&CONT=" +
                                                     httplib::detail::encode_query_param(own) + "\n")
                ->status,
            303);
  EXPECT_EQ(room.get("/objects/spaces/2.wrl")->body, own);
  // In turn: an action other than updfile, a page name without the .wrl ending, and a text without
  // the VRML header line.
  for (const std::string& bad : {std::string("ac=other&SID=&TPL=A_custom/updfileWS&NAM=p.wrl&CONT=%23VRML%20V2.0%20utf8"),
                                 std::string("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=p&CONT=%23VRML%20V2.0%20utf8"),
                                 std::string("ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=p.wrl&CONT=hello")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(room.post("/csbin/community/print", bad)->status, 400);
  }
  EXPECT_EQ(room.get("/objects/spaces/3.wrl")->status, 404);
}

// Names mover 1, so it fits a set that holds this mover and is refused for others.
const std::string kMoved = "setwsid 1\ntranslation 9 9 9\n\n";

// Whether a decoration reply or refusal begins so.
::testing::Matcher<std::string> Stored(const std::string& setId) {
  // The closing "&" matters: without it, set 1 would also match an answer for set 10.
  return ::testing::StartsWith("ERROR=FALSE&SETID=" + setId + "&");
}
::testing::Matcher<std::string> Refused(int status) {
  // Relies on the form that decorate() gives to answers other than 200.
  return ::testing::StartsWith("status " + std::to_string(status) + ": ERROR=");
}

TEST(SpaceStore, EachGuestKeepsItsOwnSetsAndWhatNoCookieStoredNobodyChanges) {
  TempFolder folder("space-guests");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string ann = GuestCookie(), bea = GuestCookie();
  ASSERT_THAT(room.decorate("", "http://p/", kChair, ann), Stored("1"));
  const std::string annsSet = room.scene("1");
  // Another guest, and a visitor without a cookie, cannot change it, and
  // get sets of their own for the same page.
  EXPECT_THAT(room.decorate("1", "http://p/", kMoved, bea), Refused(403));
  EXPECT_THAT(room.decorate("1", "http://p/", kMoved), Refused(403));
  EXPECT_THAT(room.decorate("", "http://p/", kMoved, bea), Refused(400));  // mover 1 is not in bea's set
  EXPECT_THAT(room.decorate("", "http://p/", kChair, bea), Stored("2"));
  EXPECT_EQ(room.scene("1"), annsSet);
  EXPECT_THAT(room.decorate("1", "http://p/", kMoved, ann), Stored("1"));
  // The owner's own change goes through, so the refusals above were not caused by the upload
  // itself.
  EXPECT_NE(room.scene("1"), annsSet);

  // What a visitor without a cookie stored stays as it is, for everyone.
  ASSERT_THAT(room.decorate("", "http://q/", kChair), Stored("3"));
  // Same page, same content, yet a new set: without a cookie there is no owner by which the
  // earlier set could be found again.
  EXPECT_THAT(room.decorate("", "http://q/", kChair), Stored("4"));
  const std::string nobodys = room.scene("3");
  // Mover ids run on through all sets. The chair was stored in sets 1, 2 and 3 in turn, so the one
  // in set 3 is mover 3.
  const std::string moveThree = "setwsid 3\ntranslation 9 9 9\n\n";
  const std::string otherUser = *room.store->AddUser("cy");
  // The empty cookie is the important case: a visitor without an identity must not pass for the
  // owner of what no one owns.
  for (const std::string& cookie : {std::string(), ann, bea, otherUser}) {
    SCOPED_TRACE(cookie);
    EXPECT_THAT(room.decorate("3", "http://q/", moveThree, cookie), Refused(403));
    EXPECT_THAT(room.decorate("", "http://q/", moveThree, cookie), Refused(400));
  }
  EXPECT_EQ(room.scene("3"), nobodys);

  // Spaces too: a guest replaces its own; a save without a cookie never
  // replaces one.
  const auto save = [&](const std::string& text, const std::string& cookie) {
    auto answer = room.post("/csbin/community/print",
                            "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=http%253A%252F%252Fp%252F.wrl&CONT=" +
                                httplib::detail::encode_query_param("#VRML V2.0 utf8\n# " + text + "\n"),
                            cookie);
    return answer ? answer->get_header_value("Location") : "no answer";
  };
  const std::string spaces = room.server.prefix() + "/objects/spaces/";
  EXPECT_EQ(save("ann's", ann), spaces + "1.wrl");
  // The same owner and page, so the number stays 1 and the scene is replaced.
  EXPECT_EQ(save("ann's again", ann), spaces + "1.wrl");
  EXPECT_EQ(save("no one's", ""), spaces + "2.wrl");
  // A new number although the page is the same: the save before it stays as it was.
  EXPECT_EQ(save("no one's again", ""), spaces + "3.wrl");
  EXPECT_EQ(room.get("/objects/spaces/1.wrl")->body, "#VRML V2.0 utf8\n# ann's again\n" + kServedHandler);
  EXPECT_EQ(room.get("/objects/spaces/2.wrl")->body, "#VRML V2.0 utf8\n# no one's\n" + kServedHandler);

  // A malformed guest cookie names no one.
  EXPECT_THAT(room.decorate("", "http://p/", kChair, "OVGUEST=not-a-token"), Refused(403));
}

TEST(SpaceStore, AGuestThatPicksANameTakesWhatItStoredAlong) {
  TempFolder folder("space-guest-named");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string guest = GuestCookie(), bob = *room.store->AddUser("bob");
  ASSERT_THAT(room.decorate("", "http://p/", kChair, guest), Stored("1"));
  ASSERT_THAT(room.decorate("", "http://q/", kChair, bob), Stored("2"));
  // The guest now has both a set of its own and a gift sent, and both have to move to the new
  // name.
  ASSERT_EQ(room.post("/addGift.php", Form({{"SET_ID", "2"}, {"NAM", "http://q/"}, {"CONT", kChair}}), guest)->status,
            303);
  // The guest's cookie goes along with the name, which is how the store knows whose things to hand
  // over.
  const std::string named = room.pickName("dee", guest);
  ASSERT_TRUE(named.starts_with("OVUSER=dee; OVTOKEN=")) << named;
  // The browser sends both: the name's cookies speak for it.
  EXPECT_THAT(room.decorate("", "http://p/", kMoved, guest + "; " + named), Stored("1"));
  // The set belongs to the name now, so the old guest token by itself has lost its right to it.
  EXPECT_THAT(room.decorate("1", "http://p/", kMoved, guest), Refused(403));
  // The gift was sent before the name was picked, but the list shows the new name as its sender.
  EXPECT_NE(room.get("/gifts/", bob)->body.find("from dee"), std::string::npos);
  EXPECT_EQ(room.get("/gifts/1", named)->status, 200);
}

TEST(SpaceStore, GiftsOfGuestsAndOfNoOneNameThemSo) {
  TempFolder folder("space-guest-gifts");
  SpaceRoom room((folder.path() / "space.sqlite").string());
  const std::string ann = *room.store->AddUser("ann"), guest = GuestCookie();
  ASSERT_THAT(room.decorate("", "http://p/", kChair, ann), Stored("1"));
  // The order fixes the ids checked below: gift 1 is from the guest and gift 2 from the visitor
  // without a cookie.
  for (const std::string& cookie : {guest, std::string()})
    ASSERT_EQ(room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", kChair}}), cookie)->status,
              303);
  const std::string listed = room.get("/gifts/", ann)->body;
  // A guest is shown by a label of six hex digits. The "<" right after them makes sure that no
  // more of an identifier follows.
  EXPECT_THAT(listed, ::testing::ContainsRegex("<a href=\"1\">http://p/</a> from guest-[0-9a-f]{6}<"));
  EXPECT_THAT(listed, ::testing::HasSubstr("<a href=\"2\">http://p/</a> from a visitor without a name<"));
  EXPECT_EQ(room.get("/gifts/1", guest)->status, 200);  // its sender
  // A new guest is someone else, though it is a guest as well.
  EXPECT_EQ(room.get("/gifts/1", GuestCookie())->status, 404);
  // Gift 2 has no known sender, so a visitor without a cookie is not taken for the one who sent
  // it.
  EXPECT_EQ(room.get("/gifts/2")->status, 404);
}

// Everything the store holds, to tell that a refused upload changed nothing.
std::string StoreContents(const std::string& database) {
  sqlite3* db = nullptr;
  // A separate, read-only connection beside the store's own: it sees what has been committed and
  // cannot change the data.
  sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string contents;
  // The fixed order makes two readings comparable as text. The users table is not among these, so
  // a newly picked name does not show in the result.
  for (const char* sql : {"SELECT id || owner || page FROM decoration_sets ORDER BY id",
                          "SELECT id || '/' || set_id || url FROM movers ORDER BY id",
                          "SELECT mover_id || name || value FROM mover_fields ORDER BY mover_id, name",
                          "SELECT id || sender || receiver || page || content FROM gifts ORDER BY id",
                          "SELECT id || owner || page || scene FROM spaces ORDER BY id"}) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
      contents += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) + std::string("\n");
    // A statement must be finalized before the close, which SQLite refuses while one is still
    // open.
    sqlite3_finalize(statement);
    // Marks the end of a table, so that the rows of one cannot be read as rows of the next.
    contents += "--\n";
  }
  sqlite3_close(db);
  return contents;
}

TEST(SpaceStore, UploadsOverAQuotaAreRefusedAndChangeNothing) {
  TempFolder folder("space-quota");
  const std::string database = (folder.path() / "space.sqlite").string();
  // Sets, spaces and gifts sent count together as items. The limit for all guests is below twice
  // that for one guest, so two guests can reach it while one of them is still within its own.
  const SpaceQuotas quotas{.user = {.items = 3, .bytes = 2000},
                           .guest = {.items = 2, .bytes = 1500},
                           .allGuests = {.items = 3, .bytes = 2500}};
  SpaceRoom room(database, quotas);
  const std::string ann = *room.store->AddUser("ann"), guest = GuestCookie(), otherGuest = GuestCookie();
  // At 1,950 bytes the name alone is under the user's 2,000. It goes over together with what ann
  // already keeps, so the sum is tested and not the single upload.
  const std::string big = "setwsid 1\nname \"" + std::string(1950, 'x') + "\"\n\n";
  const std::string gift = Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", kChair}});
  const auto space = [](const std::string& page) {
    return "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=" + page + ".wrl&CONT=%23VRML%20V2.0%20utf8";
  };
  const auto set = [](const std::string& id, const std::string& page, const std::string& content) {
    return Form({{"SET_ID", id}, {"NAM", page}, {"CONT", content}});
  };
  // The steps run in order on one store and build on each other. Ann's two sets and one space fill
  // her three items. The guest's gift and set fill its two, and the first gift of the other guest
  // is the third for all guests.
  const struct {
    const char* name;
    std::string cookie, path, body;
    int status;
    const char* why;
  } steps[] = {
      {"the user's first set", ann, "/addDecoration.php", set("", "http://p/", kChair), 200, ""},
      {"the user's second", ann, "/addDecoration.php", set("", "http://q/", kChair), 200, ""},
      {"the user's space", ann, "/csbin/community/print", space("r"), 303, ""},
      {"one set more", ann, "/addDecoration.php", set("", "http://s/", kChair), 429, "this+user+may+keep+at+most+3+"},
      {"a gift more", ann, "/addGift.php", gift, 429, "this+user+may+keep+at+most+3+"},
      {"a space more", ann, "/csbin/community/print", space("t"), 429, "this+user"},
      {"too many bytes", ann, "/addDecoration.php", set("1", "http://p/", big), 413, "2000+bytes"},
      {"the same space again", ann, "/csbin/community/print", space("r"), 303, ""},
      {"a guest's first", guest, "/addGift.php", gift, 303, ""},
      {"a guest's second", guest, "/addDecoration.php", set("", "http://p/", kChair), 200, ""},
      {"a guest's third", guest, "/csbin/community/print", space("r"), 429, "this+guest+may+keep+at+most+2+"},
      {"a guest's bytes", guest, "/addDecoration.php", set("3", "http://p/", "setwsid 3\nname \"" + std::string(1450, 'x') + "\"\n\n"), 413, "this+guest+may+keep+at+most+1500+bytes"},
      {"another guest's first", otherGuest, "/addGift.php", gift, 303, ""},
      {"another guest's second", otherGuest, "/addGift.php", gift, 429, "the+guests+together+may+keep+at+most+3+"},
      {"no cookie", "", "/addDecoration.php", set("", "http://p/", kChair), 429, "the+guests+together"},
      {"a user, not a guest", ann, "/addDecoration.php", set("1", "http://p/", "setwsid 1\nscale 2 2 2\n\n"), 200, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Read again before each step, because the accepted ones change the contents.
    const std::string before = StoreContents(database);
    const httplib::Result answer = room.post(step.path, step.body, step.cookie);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, step.status) << answer->body;
    // An accepted step has no ERROR text to check and is meant to change the store.
    if (step.status < 400) continue;
    EXPECT_THAT(answer->body, ::testing::StartsWith("ERROR="));
    // Names the quota that was hit. The other guest's second gift would be within its own two
    // items, so the text must speak of the guests together.
    EXPECT_THAT(answer->body, ::testing::HasSubstr(step.why));
    EXPECT_EQ(StoreContents(database), before);
  }
  // Over a quota made smaller, a keeper may still make what it keeps
  // smaller, and nothing more.
  SpaceRoom smaller(database, {.user = {.items = 1, .bytes = 100}, .guest = quotas.guest, .allGuests = quotas.allGuests});
  // Ann keeps three items where one is now allowed, so a new set is refused by the count. The next
  // upload adds no item, only a field to mover 2, and is refused by the bytes.
  EXPECT_THAT(smaller.decorate("", "http://u/", kChair, ann), Refused(429));
  EXPECT_THAT(smaller.decorate("2", "http://q/", "setwsid 2\nscale 2 2 2\n\n", ann), Refused(413));
  // Deleting the chair is accepted though ann still has more than one item: what counts here is
  // that the upload makes her share smaller.
  EXPECT_THAT(smaller.decorate("1", "http://p/", "DEL[1]\n", ann), Stored("1"));
}

TEST(SpaceStore, EachPlacementFieldTakesItsOwnCountOfNumbers) {
  TempFolder folder("space-counts");
  const std::string database = (folder.path() / "space.sqlite").string();
  SpaceRoom room(database);
  const std::string ann = *room.store->AddUser("ann"), bob = *room.store->AddUser("bob");
  ASSERT_THAT(room.decorate("", "http://p/", kChair, ann), Stored("1"));
  // Translation and scale take three numbers and rotation takes four. Each field is tried with the
  // right count, one too few, one too many and a word in place of a number.
  const struct {
    const char* line;
    bool stored;
  } cases[] = {
      {"translation 1 2 3", true},      {"translation 1 2", false},   {"translation 1 2 3 4", false},
      {"translation 1 2 x", false},     {"scale 2 2 2", true},        {"scale 2 2", false},
      {"scale 2 2 2 2", false},         {"scale 2 2 x", false},       {"rotation 0 1 0 1.5", true},
      {"rotation 0 1 0", false},        {"rotation 0 1 0 1.5 2", false}, {"rotation 0 1 0 x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An update of a stored mover, and a gift of a new one, read the same fields.
    const struct {
      const char* path;
      std::string body, cookie;
      // Success looks different on the two routes: a decoration answers 200, a gift answers 303
      // and leads on to its page.
      int storedStatus;
    } uploads[] = {
        {"/addDecoration.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "setwsid 1\n" + std::string(c.line) + "\n\n"}}),
         ann, 200},
        {"/addGift.php", Form({{"SET_ID", "1"}, {"NAM", "http://p/"}, {"CONT", "url [\"a.wrl\"]\n" + std::string(c.line) + "\n\n"}}),
         bob, 303},
    };
    for (const auto& upload : uploads) {
      SCOPED_TRACE(upload.path);
      // Read for each upload, as an accepted line has changed the store by the time the next one
      // comes.
      const std::string before = StoreContents(database);
      const httplib::Result answer = room.post(upload.path, upload.body, upload.cookie);
      ASSERT_TRUE(answer);
      if (c.stored) {
        EXPECT_EQ(answer->status, upload.storedStatus) << answer->body;
        // Needs a line that brings something new: an update that repeats the stored value would
        // leave the contents equal and fail here.
        EXPECT_NE(StoreContents(database), before);
        continue;
      }
      EXPECT_EQ(answer->status, 400) << answer->body;
      EXPECT_THAT(answer->body, ::testing::StartsWith("ERROR="));
      // The reason must be the count of numbers, so that a refusal for another cause does not
      // pass.
      EXPECT_THAT(answer->body, ::testing::HasSubstr("numbers"));
      EXPECT_EQ(StoreContents(database), before);
    }
  }
  // The accepted lines have gathered in mover 1, and the refused ones between them left no trace.
  EXPECT_THAT(room.scene("1"), ::testing::HasSubstr("\t\t\trotation 0 1 0 1.5\n\t\t\tscale 2 2 2\n\t\t\ttranslation 1 2 3\n"));
}

// A gift's page shows what others stored as text: markup in a page address,
// a name, a url or a sender's name is not markup of the page.
TEST(SpaceStore, GiftPagesShowStoredTextsAsText) {
  TempFolder folder("space-gift-markup");
  const std::string database = (folder.path() / "space.sqlite").string();
  SpaceRoom room(database);
  const std::string ann = *room.store->AddUser("ann"), bob = *room.store->AddUser("bob");
  ASSERT_THAT(room.decorate("", "http://p/", kChair, ann), Stored("1"));
  // Carries a tag, both kinds of quote and an ampersand, the characters that must be escaped in a
  // page.
  const std::string page = "http://p/?a=<script>alert('page')</script>&b=\"x\"";
  // The name already contains "&amp;". Its ampersand has to be escaped again, to "&amp;amp;", or
  // the reader would see "&" where the giver wrote "&amp;".
  const std::string content = "url [\"<img src=x onerror=alert(1)>.wrl\"]\nname \"<b>&amp;</b>\"\n\n";
  const auto given = room.post("/addGift.php", Form({{"SET_ID", "1"}, {"NAM", page}, {"CONT", content}}), bob);
  ASSERT_TRUE(given);
  ASSERT_EQ(given->status, 303) << given->body;
  {
    // A sender's name as a store of older rules may have kept it.
    sqlite3* db = nullptr;
    // Written past the store, which refuses such a name in users.php.
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // The room has the same file open, so a lock held at this moment is waited for, up to 5 s.
    sqlite3_busy_timeout(db, 5000);
    // No id is given, so SQLite takes the next one and the gift becomes number 2.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO gifts (sender, receiver, page, content) VALUES "
                           "('<i>eve</i>', 'ann', 'http://q/', 'a gift')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  const auto listed = room.get("/gifts/", ann);
  ASSERT_TRUE(listed);
  EXPECT_THAT(listed->body, ::testing::HasSubstr("<a href=\"1\">http://p/?a=&lt;script&gt;alert(&#39;page&#39;)&lt;/script&gt;"
                                                 "&amp;b=&quot;x&quot;</a> from bob<"));
  EXPECT_THAT(listed->body, ::testing::HasSubstr("<a href=\"2\">http://q/</a> from &lt;i&gt;eve&lt;/i&gt;<"));
  const auto shown = room.get("/gifts/1", ann);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_THAT(shown->body, ::testing::HasSubstr(" on http://p/?a=&lt;script&gt;"));
  EXPECT_THAT(shown->body, ::testing::HasSubstr("<pre>url [&quot;&lt;img src=x onerror=alert(1)&gt;.wrl&quot;]\n"
                                                "name &quot;&lt;b&gt;&amp;amp;&lt;/b&gt;&quot;\n\n</pre>"));
  EXPECT_THAT(room.get("/gifts/2", ann)->body, ::testing::HasSubstr("<p>From &lt;i&gt;eve&lt;/i&gt; to ann on "));
  // Goes through pointers, as an httplib::Result can be moved but not copied and so cannot stand
  // in a braced list by value.
  for (const auto* answer : {&listed, &shown}) {
    const std::string& body = (*answer)->body;
    for (const char* markup : {"<script", "<img", "<b>", "<i>"}) EXPECT_EQ(body.find(markup), std::string::npos) << markup;
  }
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::ostringstream hex;
  hex << std::hex << std::setfill('0');
  // The width holds for one output, so it is set for each byte; with the fill it writes 10 as
  // "0a". Without the cast the byte would be printed as a character.
  for (unsigned int i = 0; i < length; ++i) hex << std::setw(2) << static_cast<int>(digest[i]);
  return hex.str();
}

TEST(SpaceStore, ADatabaseOfTheEarlierSchemaIsReadAndMigratedInPlace) {
  TempFolder folder("space-migrate");
  const std::string database = (folder.path() / "space.sqlite").string();
  {
    // As the store wrote it before its schema had versions, when the
    // machine's one guest stored under "" and names differed by case.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // The old tables hold the hashes of tokens, so the test makes them from tokens it knows and
    // can then ask with the plain ones. Ownership is stored as text, with '' for the guest.
    const std::string old = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE users (name TEXT PRIMARY KEY, token_sha256 TEXT NOT NULL);
CREATE TABLE decoration_sets (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, page TEXT NOT NULL);
CREATE INDEX sets_by_page ON decoration_sets (page);
CREATE TABLE movers (id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, url TEXT NOT NULL);
CREATE TABLE mover_fields (mover_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,
                           PRIMARY KEY (mover_id, name));
CREATE TABLE gifts (id INTEGER PRIMARY KEY, sender TEXT NOT NULL, receiver TEXT NOT NULL,
                    page TEXT NOT NULL, content TEXT NOT NULL);
CREATE TABLE spaces (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, page TEXT NOT NULL,
                     scene TEXT NOT NULL, UNIQUE (owner, page));
INSERT INTO users VALUES ('ann', ')" + Sha256Hex("ann-token") + R"('), ('alice', ')" +
                            Sha256Hex("alice-token") + R"('), ('Alice', ')" + Sha256Hex("Alice-token") + R"(');
INSERT INTO decoration_sets VALUES (1, 'ann', 'http://p/'), (2, '', 'http://p/');
INSERT INTO movers VALUES (1, 1, 'chair.wrl'), (2, 2, 'lamp.wrl');
INSERT INTO mover_fields VALUES (1, 'translation', '1 2 3'), (2, 'translation', '4 5 6');
INSERT INTO gifts VALUES (1, '', 'ann', 'http://p/', 'a gift');
INSERT INTO spaces VALUES (1, '', 'http://p/', '#VRML V2.0 utf8
# the guest''s
');
)";
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the room opens the file, so the migration finds no other connection to it.
    sqlite3_close(db);
  }
  SpaceRoom room(database);
  ASSERT_TRUE(room.store);
  // This page has two sets, ann's and the old guest's; the request without a cookie must still
  // show the guest's lamp.
  EXPECT_NE(room.get("/objects/decorations/page.wrl?page=http%3A%2F%2Fp%2F")->body.find("lamp.wrl"), std::string::npos);
  EXPECT_NE(room.scene("1").find("translation 1 2 3"), std::string::npos);
  EXPECT_EQ(room.get("/objects/spaces/1.wrl")->body, "#VRML V2.0 utf8\n# the guest's\n" + kServedHandler);
  const std::string annsCookie = "OVUSER=ann; OVTOKEN=ann-token";
  // An old gift with an empty sender is shown as from "guest", unlike a new one without a cookie,
  // which is from a visitor without a name.
  EXPECT_THAT(room.get("/gifts/", annsCookie)->body, ::testing::HasSubstr("from guest<"));
  EXPECT_THAT(room.decorate("1", "http://p/", kMoved, annsCookie), Stored("1"));
  // What the one guest of old stored belongs to no one now.
  for (const std::string& cookie : {std::string(), GuestCookie(), annsCookie}) {
    SCOPED_TRACE(cookie);
    EXPECT_THAT(room.decorate("2", "http://p/", "setwsid 2\nscale 2 2 2\n\n", cookie), Refused(403));
  }
  // Names of old that differ by case stay two users; a third is refused.
  EXPECT_THAT(room.decorate("", "http://a/", kChair, "OVUSER=alice; OVTOKEN=alice-token"), Stored("3"));
  // Set 4 and not 3: the token tells the two users apart although their names differ by case
  // alone.
  EXPECT_THAT(room.decorate("", "http://a/", kChair, "OVUSER=Alice; OVTOKEN=Alice-token"), Stored("4"));
  // The name is spelled like one user and the token belongs to the other. The answer is set 3,
  // alice's, so the token decides which of the two is meant.
  EXPECT_THAT(room.decorate("", "http://a/", kChair, "OVUSER=Alice; OVTOKEN=alice-token"), Stored("3"));
  // pickName returns the answer itself here, since a refused name brings no cookies.
  EXPECT_EQ(room.pickName("ALICE"), "status 409: ERROR=the+name+ALICE+is+taken");

  // The schema is the new one, and opening it again changes nothing.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  // SQLite keeps this number in the file for the application's use; it is 0 until it is set, as in
  // the old database above.
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  // Has to be read before the statement is finalized, which ends the row's life.
  const int migrated = sqlite3_column_int(version, 0);
  sqlite3_finalize(version);
  sqlite3_close(db);
  EXPECT_GE(migrated, 2);
  const std::string contents = StoreContents(database);
  SpaceRoom again(database);
  // Opening the file a second time finds the new version, so the migration must not run over its
  // own results.
  EXPECT_EQ(StoreContents(database), contents);
}

}  // namespace
}  // namespace orvessa::server
