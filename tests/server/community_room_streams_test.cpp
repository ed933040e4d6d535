// The community room's live streams on streams of its own making: each
// peer address holds only so many, whatever the others hold, and closing the
// room ends them all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "server/community_room.h"
#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A stream that keeps what it was sent.
class KeptStream final : public EventStream {
 public:
  bool send(std::string bytes) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    sent_ += bytes;
    return true;
  }
  void end() override {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  bool ended() const override {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  void whenEnded(std::function<void()>) override {}
  std::string sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::string sent_;
};

class CommunityRoomStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::Status opened = room_.open((folder_.path() / "community.sqlite").string());
    ASSERT_TRUE(opened) << opened.reason();
  }
  // A stream of `peer` joined to room "r", and its connection.
  std::pair<std::shared_ptr<KeptStream>, std::optional<std::string>> join(const std::string& peer) {
    auto stream = std::make_shared<KeptStream>();
    return {stream, room_.join(stream, peer, "r")};
  }

  TempFolder folder_{"orvessa-room-streams"};
  CommunityRoom room_;
};

TEST_F(CommunityRoomStreamsTest, EachPeerHoldsItsOwnShareOfLiveConnections) {
  const int share = room_.limits().liveConnections;
  std::vector<std::string> held;
  for (int i = 0; i < share; ++i) {
    auto [stream, connection] = join("127.0.0.5");
    ASSERT_TRUE(connection) << i;
    EXPECT_THAT(stream->sent(), StartsWith("event: hello\ndata: {\"connection\":\"" + *connection + "\"}\n\n"));
    held.push_back(*connection);
  }
  EXPECT_FALSE(join("127.0.0.5").second) << "one peer took more than its share";
  // Others are not locked out by it.
  for (const char* other : {"127.0.0.6", "::1", "192.0.2.7"}) EXPECT_TRUE(join(other).second) << other;
  room_.leave(held.front());
  EXPECT_TRUE(join("127.0.0.5").second);
  EXPECT_FALSE(join("127.0.0.5").second);
  EXPECT_FALSE(room_.join(nullptr, "127.0.0.9", "r"));
}

// Who is present, and who comes and goes: a name is said once however many
// pages of the room it holds, and leaves with its last one.
TEST_F(CommunityRoomStreamsTest, StreamsSayWhoIsPresentAndWhoJoinsAndLeaves) {
  const auto joinAs = [&](const std::string& name, const std::string& room = "r") {
    auto stream = std::make_shared<KeptStream>();
    const std::optional<std::string> connection = room_.join(stream, "127.0.0.1", room, 0, name);
    EXPECT_TRUE(connection) << name;
    return std::pair{stream, connection.value_or("")};
  };
  auto [ann, annConnection] = joinAs("Ann");
  EXPECT_THAT(ann->sent(), HasSubstr("event: present\ndata: [\"Ann\"]\n\n"));
  auto [bob, bobConnection] = joinAs("Bob");
  EXPECT_THAT(bob->sent(), HasSubstr("event: present\ndata: [\"Ann\",\"Bob\"]\n\n"));
  EXPECT_THAT(ann->sent(), HasSubstr("event: joined\ndata: {\"name\":\"Bob\"}\n\n"));
  EXPECT_THAT(bob->sent(), Not(HasSubstr("event: joined"))) << "a newcomer is not told of itself";
  auto [elsewhere, elsewhereConnection] = joinAs("Cy", "other room");
  EXPECT_THAT(ann->sent(), Not(HasSubstr("Cy"))) << "another room's visitors are not this one's";
  auto [anonymous, anonymousConnection] = joinAs("");
  EXPECT_THAT(anonymous->sent(), HasSubstr("event: present\ndata: [\"Ann\",\"Bob\"]\n\n"));

  // Bob's second page of the room: nobody is told he joined again, nor that
  // he left when one of his two pages goes.
  const std::size_t before = ann->sent().size();
  auto [bobAgain, bobAgainConnection] = joinAs("Bob");
  room_.leave(bobConnection);
  EXPECT_EQ(ann->sent().size(), before);
  room_.leave(bobAgainConnection);
  EXPECT_THAT(ann->sent().substr(before), HasSubstr("event: left\ndata: {\"name\":\"Bob\"}\n\n"));
  room_.leave(anonymousConnection);
  EXPECT_THAT(ann->sent(), Not(HasSubstr("\"name\":\"\"")));
}

TEST_F(CommunityRoomStreamsTest, ClosingTheRoomEndsEveryStreamAndTakesNoMore) {
  auto [first, one] = join("127.0.0.1");
  auto [second, two] = join("127.0.0.2");
  ASSERT_TRUE(one && two);
  room_.close();
  EXPECT_TRUE(first->ended());
  EXPECT_TRUE(second->ended());
  EXPECT_FALSE(join("127.0.0.3").second);
}

}  // namespace
}  // namespace orvessa::server
