// The community room over real HTTP on 127.0.0.1: live messages between the
// visitors of one room, each under its own name or guest label, refusals with
// a reason, limits per peer address and per visitor, and a history that
// outlives the server.

#include "server/community_room.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using nlohmann::json;

// One visitor's live stream of a room, read on a thread of its own.
class Visitor {
 public:
  // The room name is encoded once more for the query, so a name that already holds "%3A" travels
  // as "%253A" and is "%3A" again after the server has decoded it.
  Visitor(int port, const std::string& prefix, const std::string& room) : client_("127.0.0.1", port) {
    client_.set_read_timeout(60);
    // Started in the body and not in the initializer list, because the mutex, the text and the
    // flag that the thread uses are declared after reader_ and must exist first. The prefix and
    // the room are captured by value, as the thread outlives the constructor's arguments.
    reader_ = std::thread([this, prefix, room] {
      client_.Get(prefix + "/community/events?room=" + httplib::detail::encode_query_param(room),
                  [this](const char* data, std::size_t size) {
                    std::lock_guard lock(mutex_);
                    stream_.append(data, size);
                    changed_.notify_all();
                    // Returning false ends the Get. The flag is read under the same lock that
                    // guards the text.
                    return !stopping_;
                  });
    });
  }
  // The lock is given up before the join, because the reader may need it in its callback to
  // finish; holding it would leave both threads waiting for each other.
  ~Visitor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // The flag is seen only when more data arrives, so a silent stream has to be broken off from
    // here. The join comes before the members that the thread uses are destroyed.
    client_.stop();
    reader_.join();
  }
  // Waits until the stream holds `text`; the stream so far.
  std::string waitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so text that came earlier is found at once.
    // After 30 seconds the stream is returned as it is, without a failure, and the caller's own
    // checks have to notice what is lacking.
    changed_.wait_for(lock, 30s, [&] { return stream_.find(text) != std::string::npos; });
    return stream_;
  }
  std::string connection() {
    const std::string stream = waitFor("event: hello");
    // Takes the first data line after the hello event, skips the 6 characters of "data: " and
    // parses the rest of the line. The id in it is what say() has to send along.
    const std::size_t data = stream.find("data: ", stream.find("event: hello"));
    return json::parse(stream.substr(data + 6, stream.find('\n', data) - data - 6)).at("connection");
  }
  // The messages the stream carried, as (name, text).
  std::vector<std::pair<std::string, std::string>> messages() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> found;
    // Data lines of messages begin with the key "id", which tells them from the hello line. The
    // match starts at the line feed, so the JSON begins 7 characters on: with a match at 100 and
    // the next line feed at 150, it is the 43 characters from 107 to 149.
    for (std::size_t at = stream_.find("\ndata: {\"id\""); at != std::string::npos;
         at = stream_.find("\ndata: {\"id\"", at + 1)) {
      const json message = json::parse(stream_.substr(at + 7, stream_.find('\n', at + 1) - at - 7));
      found.emplace_back(message.at("name"), message.at("text"));
    }
    return found;
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stream_;
  bool stopping_ = false;
};

class CommunityRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Result<std::shared_ptr<UserDirectory>> opened =
        UserDirectory::Open((folder_.path() / "users.sqlite").string());
    ASSERT_TRUE(opened) << opened.reason();
    users_ = std::move(*opened);
    start();
  }
  void start() {
    room_ = std::make_unique<CommunityRoom>(limits_);
    const platform::Status opened = room_->open((folder_.path() / "community.sqlite").string());
    ASSERT_TRUE(opened) << opened.reason();
    server_ = std::make_unique<BuiltInServer>();
    AddCommunityRoutes(*server_, *room_, users_);
    ASSERT_TRUE(server_->start(0).ok());
  }
  // The cookies of a new user of that name, as users.php gives them.
  std::string userCookie(const std::string& name) {
    const UserDirectory::Added added = users_->add(name);
    EXPECT_EQ(added.status, 200) << added.why;
    return "OVUSER=" + name + "; OVTOKEN=" + added.token;
  }
  static std::string guestCookie() { return "OVGUEST=" + NewGuestToken(); }
  void restart() {
    room_->close();
    server_.reset();
    room_.reset();
    start();
  }
  void TearDown() override {
    if (room_) room_->close();
    server_.reset();
  }
  // Posts with `cookie`, from the loopback address `from` (the peer the
  // server sees).
  httplib::Result say(const std::string& connection, const std::string& room, const std::string& name,
                      const std::string& text, const std::string& cookie, const std::string& from = "127.0.0.1") {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(30);
    c.set_interface(from);
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return c.Post((server_->prefix() + "/community/messages").c_str(), headers,
                  httplib::detail::params_to_query_str(
                      {{"connection", connection}, {"room", room}, {"name", name}, {"text", text}}),
                  "application/x-www-form-urlencoded");
  }

  CommunityRoomLimits limits_;
  TempFolder folder_{"orvessa-community-room"};
  std::shared_ptr<UserDirectory> users_;
  std::unique_ptr<CommunityRoom> room_;
  std::unique_ptr<BuiltInServer> server_;
};

TEST_F(CommunityRoomTest, VisitorsOfOneRoomSeeEachOthersMessagesLiveAndNoOtherRoomsMessages) {
  Visitor ann(server_->port(), server_->prefix(), "http%3A%2F%2Fa.example%2F");
  Visitor bob(server_->port(), server_->prefix(), "http%3A%2F%2Fa.example%2F");
  Visitor elsewhere(server_->port(), server_->prefix(), "http%3A%2F%2Fb.example%2F");
  const std::string annId = ann.connection(), bobId = bob.connection();
  elsewhere.connection();
  ASSERT_NE(annId, bobId);

  const std::string annCookie = userCookie("Ann"), bobCookie = userCookie("Bob");
  ASSERT_EQ(say(annId, "http%3A%2F%2Fa.example%2F", "Ann", "hello Bob", annCookie)->status, 200);
  bob.waitFor("hello Bob");
  ASSERT_EQ(say(bobId, "http%3A%2F%2Fa.example%2F", "Bob", "hi Ann", bobCookie)->status, 200);
  ann.waitFor("hi Ann");

  const std::vector<std::pair<std::string, std::string>> both = {{"Ann", "hello Bob"}, {"Bob", "hi Ann"}};
  EXPECT_EQ(ann.messages(), both);
  EXPECT_EQ(bob.waitFor("hi Ann").find("hi Ann") != std::string::npos, true);
  EXPECT_EQ(bob.messages(), both);
  EXPECT_TRUE(elsewhere.messages().empty());
}

TEST_F(CommunityRoomTest, MarkupAndScriptAreCarriedAsTheirCharacters) {
  Visitor ann(server_->port(), server_->prefix(), "r");
  const std::string text = "<img src=x onerror=alert(1)><script>alert(2)</script>&amp; \"quoted\"";
  ASSERT_EQ(say(ann.connection(), "r", "Ann", text, userCookie("Ann"))->status, 200);
  ann.waitFor("alert(2)");
  const std::vector<std::pair<std::string, std::string>> expected = {{"Ann", text}};
  EXPECT_EQ(ann.messages(), expected);
  // The page that shows them allows no script but its own.
  httplib::Client c("127.0.0.1", server_->port());
  const httplib::Result page = c.Get(server_->prefix() + "/login.php?NAM=r");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("default-src 'none'"));
  EXPECT_THAT(page->body, HasSubstr("textContent"));
  EXPECT_EQ(page->body.find("innerHTML"), std::string::npos);
}

TEST_F(CommunityRoomTest, BadPostsGetAReasonAndTheRoomGoesOn) {
  Visitor ann(server_->port(), server_->prefix(), "r");
  const std::string id = ann.connection();
  const std::string cookie = userCookie("Ann");
  const struct {
    const char* name;
    std::string connection, text, name_;
    int status;
    const char* reason;
  } cases[] = {
      {"oversized", id, std::string(limits_.longestText + 1, 'x'), "Ann", 413, "longer than 500"},
      {"empty", id, "", "Ann", 400, "empty"},
      {"blanks", id, " \t\r\n \f\v", "Ann", 400, "empty"},
      {"wide blanks", id, "\u00A0\u2003\u3000\u2028", "Ann", 400, "empty"},
      {"invisible marks", id, "\u200B\u200D\uFEFF\u2060 ", "Ann", 400, "empty"},
      {"long name", id, "hi", std::string(limits_.longestName + 1, 'n'), 400, "name is longer"},
      {"not UTF-8", id, "\xff\xfe", "Ann", 400, "not UTF-8"},
      {"never joined", "0123", "hi", "Ann", 403, "Join the room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result answer = say(c.connection, "r", c.name_, c.text, cookie);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_THAT(answer->body, HasSubstr(c.reason));
  }
  EXPECT_EQ(say(id, "r", "Ann", " still here\t", cookie)->status, 200);
  ann.waitFor("still here");
  EXPECT_EQ(ann.messages().size(), 1u);
}

TEST_F(CommunityRoomTest, AFloodIsRefusedForItsSenderOnly) {
  Visitor flooder(server_->port(), server_->prefix(), "r");
  Visitor other(server_->port(), server_->prefix(), "r");
  const std::string id = flooder.connection(), cookie = guestCookie();
  int taken = 0, refused = 0;
  std::string reason;
  for (int i = 0; i < 20; ++i) {
    const httplib::Result answer = say(id, "r", "", "spam " + std::to_string(i), cookie);
    ASSERT_TRUE(answer);
    if (answer->status == 200) ++taken;
    if (answer->status == 429) {
      ++refused;
      reason = answer->body;
    }
  }
  // The burst, and perhaps one earned while the loop ran.
  EXPECT_GE(taken, limits_.burst);
  EXPECT_LE(taken, limits_.burst + 2);
  EXPECT_GE(refused, 20 - limits_.burst - 2);
  EXPECT_THAT(reason, HasSubstr("Too many messages"));
  EXPECT_EQ(say(other.connection(), "r", "", "my turn", guestCookie(), "127.0.0.2")->status, 200);
}

// A budget that does not refill while a test runs.
class CommunityRoomFloodTest : public CommunityRoomTest {
 protected:
  CommunityRoomFloodTest() { limits_.refill = std::chrono::hours(1); }
};

// A flooder that changes its connection, its guest cookie or its address
// after each refusal still gets only the burst; others do not pay for it.
TEST_F(CommunityRoomFloodTest, ANewConnectionGuestOrAddressBuysNoMoreMessages) {
  enum Change { Connection, Guest, Address };
  const struct {
    const char* name;
    Change change;
    bool user;                  // the flooder is a user, else a guest
    const char* samePeerGuest;  // another guest on an address the flooder posted from
    int samePeerStatus;
  } cases[] = {
      {"a new connection", Connection, false, "127.0.0.1", 429},
      {"a new guest cookie", Guest, false, "127.0.0.1", 429},
      {"a user on a new address", Address, true, "127.0.0.21", 200},
  };
  constexpr int kChanges = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    auto stream = std::make_unique<Visitor>(server_->port(), server_->prefix(), "r");
    std::string connection = stream->connection();
    std::string cookie = c.user ? userCookie("flooder" + std::to_string(c.change)) : guestCookie();
    std::string from = "127.0.0.1";
    int taken = 0, changes = 0, address = 20;
    for (int i = 0; changes < kChanges; ++i) {
      const httplib::Result answer = say(connection, "r", "", "spam " + std::to_string(i), cookie, from);
      ASSERT_TRUE(answer);
      if (answer->status == 200) {
        ++taken;
        ASSERT_LE(taken, limits_.burst) << "a flooder got more than its burst";
        continue;
      }
      ASSERT_EQ(answer->status, 429) << answer->body;
      ++changes;
      switch (c.change) {
        case Connection:
          stream = std::make_unique<Visitor>(server_->port(), server_->prefix(), "r");
          connection = stream->connection();
          break;
        case Guest: cookie = guestCookie(); break;
        case Address: from = "127.0.0." + std::to_string(++address); break;
      }
    }
    EXPECT_EQ(taken, limits_.burst);
    // Another guest: on the flooder's address it shares the address's
    // budget; on an address of its own it posts.
    EXPECT_EQ(say(connection, "r", "", "me too", guestCookie(), c.samePeerGuest)->status, c.samePeerStatus);
    EXPECT_EQ(say(connection, "r", "", "my turn", guestCookie(), "127.0.0.99")->status, 200);
  }
}

TEST_F(CommunityRoomTest, APostIsShownUnderItsSendersOwnNameOrGuestLabelOnly) {
  Visitor reader(server_->port(), server_->prefix(), "r");
  const std::string id = reader.connection();
  const std::string alice = userCookie("alice"), bob = userCookie("bob"), guest = guestCookie(),
                    otherGuest = guestCookie();
  const std::string wrongToken = "OVUSER=alice; OVTOKEN=" + std::string(64, '0');
  const struct {
    const char* name;
    std::string cookie, postedName;
    int status;
    const char* reasonOrShown;  // the refusal's reason, or for 200 the name shown ("guest-": a label)
  } cases[] = {
      {"the user under its name", alice, "alice", 200, "alice"},
      {"the user in another case", alice, "ALICE", 200, "alice"},
      {"the user without a name", alice, "", 200, "alice"},
      {"another user under it", bob, "alice", 403, "belongs to another user"},
      {"a guest under it", guest, "alice", 403, "belongs to another user"},
      {"a guest under it in another case", guest, "Alice", 403, "belongs to another user"},
      {"a guest under a name nobody holds", guest, "carol", 403, "not yours"},
      {"a user under a name nobody holds", bob, "carol", 403, "not yours"},
      {"a guest without a name", guest, "", 200, "guest-"},
      {"another guest without a name", otherGuest, "", 200, "guest-"},
      {"no cookie", "", "", 403, "Open the room page"},
      {"a wrong token", wrongToken, "alice", 403, "names no user"},
      {"half the pair", "OVUSER=alice", "", 403, "names no user"},
      {"a malformed guest token", "OVGUEST=1234", "", 403, "names no user"},
  };
  std::vector<std::string> shown;
  int address = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result answer =
        say(id, "r", c.postedName, std::string("from ") + c.name, c.cookie, "127.0.0." + std::to_string(++address));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status != 200) {
      EXPECT_THAT(answer->body, HasSubstr(c.reasonOrShown));
      continue;
    }
    const std::string text = std::string("from ") + c.name;
    reader.waitFor(text);
    const auto messages = reader.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().second, text);
    shown.push_back(messages.back().first);
    if (std::string(c.reasonOrShown) == "guest-")
      EXPECT_THAT(messages.back().first, ::testing::MatchesRegex("guest-[0-9a-f]{6}"));
    else
      EXPECT_EQ(messages.back().first, c.reasonOrShown);
  }
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_NE(shown[3], shown[4]) << "two guests share a label";
  EXPECT_EQ(reader.messages().size(), 5u);
}

TEST_F(CommunityRoomTest, ThePageMakesEachVisitorWithoutACookieAGuestOfItsOwn) {
  const auto page = [&](const std::string& cookie) {
    httplib::Client c("127.0.0.1", server_->port());
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return c.Get((server_->prefix() + "/login.php?NAM=r").c_str(), headers);
  };
  const httplib::Result first = page(""), second = page("");
  ASSERT_TRUE(first && second);
  // Lasting: a browser keeps its guest past a restart.
  const std::regex form("OVGUEST=([0-9a-f]{32}); Path=" + server_->prefix() + "; Max-Age=315360000; SameSite=Strict");
  std::smatch one, two;
  const std::string a = first->get_header_value("Set-Cookie"), b = second->get_header_value("Set-Cookie");
  ASSERT_TRUE(std::regex_match(a, one, form)) << a;
  ASSERT_TRUE(std::regex_match(b, two, form)) << b;
  EXPECT_NE(one[1], two[1]);
  // A visitor with a cookie keeps it.
  for (const std::string& cookie : {"OVGUEST=" + one[1].str(), userCookie("dora")}) {
    SCOPED_TRACE(cookie);
    const httplib::Result again = page(cookie);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_FALSE(again->has_header("Set-Cookie"));
  }
  // Cookies that name no one go, and the visitor is a guest again.
  const httplib::Result stale = page("OVUSER=dora; OVTOKEN=" + std::string(64, '0'));
  ASSERT_TRUE(stale);
  std::vector<std::string> cookies;
  for (auto [at, end] = stale->headers.equal_range("Set-Cookie"); at != end; ++at) cookies.push_back(at->second);
  const std::string attributes = "; Path=" + server_->prefix() + "; SameSite=Strict";
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0], "OVUSER=" + attributes + "; Max-Age=0");
  EXPECT_EQ(cookies[1], "OVTOKEN=" + attributes + "; Max-Age=0");
  EXPECT_TRUE(std::regex_match(cookies[2], form)) << cookies[2];
}

TEST(PeerKey, CountsAnAddressOrItsNetwork) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},
      {"::1", "::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff::9", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(PeerKey(c.address), c.key);
  }
}

TEST_F(CommunityRoomTest, TheHistoryOutlivesARestartOfTheServer) {
  {
    Visitor ann(server_->port(), server_->prefix(), "r");
    ASSERT_EQ(say(ann.connection(), "r", "Ann", "remember me", userCookie("Ann"))->status, 200);
    ann.waitFor("remember me");
  }
  restart();
  Visitor later(server_->port(), server_->prefix(), "r");
  later.waitFor("remember me");
  const std::vector<std::pair<std::string, std::string>> expected = {{"Ann", "remember me"}};
  EXPECT_EQ(later.messages(), expected);
}

TEST_F(CommunityRoomTest, AFullServerSaysSoToTheNextVisitor) {
  // Held by pointer, because a Visitor has a mutex and a thread that refers to it, and so cannot
  // be moved when the vector grows.
  std::vector<std::unique_ptr<Visitor>> visitors;
  for (int i = 0; i < limits_.liveConnections; ++i) {
    visitors.push_back(std::make_unique<Visitor>(server_->port(), server_->prefix(), "r"));
    // Waiting for the hello event makes sure that this place is taken; otherwise the request below
    // could arrive while one is still free.
    visitors.back()->connection();
  }
  httplib::Client c("127.0.0.1", server_->port());
  c.set_read_timeout(30);
  const httplib::Result answer = c.Get(server_->prefix() + "/community/events?room=r");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_THAT(answer->body, HasSubstr("full"));
}

}  // namespace
}  // namespace orvessa::server
