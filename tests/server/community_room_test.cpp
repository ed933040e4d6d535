// The community room over real HTTP on 127.0.0.1: live messages between the
// visitors of one room, refusals with a reason, and a history that outlives
// the server.

#include "server/community_room.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/temp_folder.h"

namespace orvessa::server {
namespace {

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
  void SetUp() override { start(); }
  void start() {
    room_ = std::make_unique<CommunityRoom>(limits_);
    std::string error;
    ASSERT_TRUE(room_->open((folder_.path() / "community.sqlite").string(), error)) << error;
    server_ = std::make_unique<BuiltInServer>();
    AddCommunityRoutes(*server_, *room_);
    ASSERT_TRUE(server_->start(0, error)) << error;
  }
  // The server goes before the room, since its routes were given that room. The folder stays, so
  // start() opens the same database file again.
  void restart() {
    room_->close();
    server_.reset();
    room_.reset();
    start();
  }
  void TearDown() override {
    if (room_) room_->close();
    // Google Test calls TearDown even after a failed check in SetUp, when there may be no server
    // yet; resetting an empty pointer does nothing.
    server_.reset();
  }
  httplib::Result say(const std::string& connection, const std::string& room, const std::string& name,
                      const std::string& text) {
    // A client of its own for each post, because the visitor's client is busy with its open
    // stream. What ties the post to the visitor is the connection id alone.
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(30);
    return c.Post(server_->prefix() + "/community/messages",
                  httplib::Params{{"connection", connection}, {"room", room}, {"name", name}, {"text", text}});
  }

  CommunityRoomLimits limits_;
  TempFolder folder_{"orvessa-community-room"};
  std::unique_ptr<CommunityRoom> room_;
  std::unique_ptr<BuiltInServer> server_;
};

TEST_F(CommunityRoomTest, VisitorsOfOneRoomSeeEachOthersMessagesLiveAndNoOtherRoomsMessages) {
  Visitor ann(server_->port(), server_->prefix(), "http%3A%2F%2Fa.example%2F");
  Visitor bob(server_->port(), server_->prefix(), "http%3A%2F%2Fa.example%2F");
  Visitor elsewhere(server_->port(), server_->prefix(), "http%3A%2F%2Fb.example%2F");
  const std::string annId = ann.connection(), bobId = bob.connection();
  // The id is not needed here. The call waits until this visitor has joined, so that an empty list
  // at the end does not just mean that it came too late.
  elsewhere.connection();
  ASSERT_NE(annId, bobId);

  ASSERT_EQ(say(annId, "http%3A%2F%2Fa.example%2F", "Ann", "hello Bob")->status, 200);
  bob.waitFor("hello Bob");
  ASSERT_EQ(say(bobId, "http%3A%2F%2Fa.example%2F", "Bob", "hi Ann")->status, 200);
  // A message arrives on the reader's thread, apart from the answer to the post, so the test waits
  // for the last text before it compares the lists.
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
  ASSERT_EQ(say(ann.connection(), "r", "<b>Ann</b>", text)->status, 200);
  ann.waitFor("alert(2)");
  const std::vector<std::pair<std::string, std::string>> expected = {{"<b>Ann</b>", text}};
  // messages() has already undone the JSON escapes, so a server that escaped for HTML as well
  // would show up here as "&lt;b&gt;".
  EXPECT_EQ(ann.messages(), expected);
  // The page that shows them allows no script but its own.
  httplib::Client c("127.0.0.1", server_->port());
  const httplib::Result page = c.Get(server_->prefix() + "/login.php?NAM=r");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("default-src 'none'"));
  // textContent inserts a string as plain text, while innerHTML would parse it as markup, so the
  // page has to use the first and must not contain the second.
  EXPECT_THAT(page->body, HasSubstr("textContent"));
  EXPECT_EQ(page->body.find("innerHTML"), std::string::npos);
}

TEST_F(CommunityRoomTest, BadPostsGetAReasonAndTheRoomGoesOn) {
  Visitor ann(server_->port(), server_->prefix(), "r");
  const std::string id = ann.connection();
  // The oversized text is one character past the limit in limits_, but its expected reason names
  // 500 outright, so a new limit has to be changed here too.
  const struct {
    const char* name;
    std::string connection, text, name_;
    int status;
    const char* reason;
  } cases[] = {
      {"oversized", id, std::string(limits_.longestText + 1, 'x'), "Ann", 413, "longer than 500"},
      {"empty", id, "", "Ann", 400, "empty"},
      {"long name", id, "hi", std::string(41, 'n'), 400, "name is longer"},
      {"not UTF-8", id, "\xff\xfe", "Ann", 400, "not UTF-8"},
      {"never joined", "0123", "hi", "Ann", 403, "Join the room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result answer = say(c.connection, "r", c.name_, c.text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_THAT(answer->body, HasSubstr(c.reason));
  }
  EXPECT_EQ(say(id, "r", "Ann", "still here")->status, 200);
  ann.waitFor("still here");
  // One message in all, so none of the refused posts reached the visitors.
  EXPECT_EQ(ann.messages().size(), 1u);
}

TEST_F(CommunityRoomTest, AFloodIsRefusedForItsConnectionOnly) {
  Visitor flooder(server_->port(), server_->prefix(), "r");
  Visitor other(server_->port(), server_->prefix(), "r");
  const std::string id = flooder.connection();
  int taken = 0, refused = 0;
  std::string reason;
  for (int i = 0; i < 20; ++i) {
    const httplib::Result answer = say(id, "r", "F", "spam " + std::to_string(i));
    ASSERT_TRUE(answer);
    if (answer->status == 200) ++taken;
    if (answer->status == 429) {
      ++refused;
      reason = answer->body;
    }
  }
  // The burst, and perhaps one earned while the loop ran.
  EXPECT_GE(taken, limits_.burst);
  // The bounds leave room for a slow run: of 20 posts, at least the burst and at most two more are
  // taken, and the rest must be refused.
  EXPECT_LE(taken, limits_.burst + 2);
  EXPECT_GE(refused, 20 - limits_.burst - 2);
  EXPECT_THAT(reason, HasSubstr("Too many messages"));
  // The second visitor is in the same room, so this shows that the allowance belongs to the
  // connection and not to the room.
  EXPECT_EQ(say(other.connection(), "r", "O", "my turn")->status, 200);
}

TEST_F(CommunityRoomTest, TheHistoryOutlivesARestartOfTheServer) {
  {
    Visitor ann(server_->port(), server_->prefix(), "r");
    ASSERT_EQ(say(ann.connection(), "r", "Ann", "remember me")->status, 200);
    ann.waitFor("remember me");
  }
  // The first visitor has left and the old server is gone after this, so the text can reach the
  // next visitor only through the database file.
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
