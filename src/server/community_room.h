#pragma once
// The community room: one chat room per page address on the built-in
// server, standing in for CommunityHost where that setting is not set.
//
//   CommunityRoom room;
//   if (!room.open(dataFolder + "/community.sqlite", error)) ...
//   AddCommunityRoutes(server, room);   // before server.start()
//
// The messenger's address is CommunityHost + "/login.php?NAM=" + room name;
// that path answers the room page, which lists the room's recent messages,
// follows new ones live (Server-Sent Events) and posts them. A message is
// shown under the name of the user who sent it (its cookie names it: a
// name the visitor picked through users.php) or under the guest label of a
// visitor without a name (the page's OVGUEST cookie, issued with the page):
// nobody posts under a name that is not its own (user_directory.h).
// Messages are kept in SQLite, so a room's history outlives the server.
// Everything received is untrusted: text is stored and sent as data and
// shown by the page as text, never as markup; each message is limited in
// length, and each peer address and each user or guest in rate; a refusal
// is an answer with a status and a plain-text reason.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/builtin_server.h"
#include "server/user_directory.h"
#include "platform/status.h"

namespace orvessa::server {

struct RoomMessage {
  std::int64_t id = 0;  // increasing per database
  std::string room;
  std::string name;
  std::string text;
  std::int64_t postedAt = 0;  // seconds since the epoch
};

struct CommunityRoomLimits {
  std::size_t longestText = 500;     // bytes of one message
  std::size_t longestName = kLongestUserName;  // bytes of a name
  std::size_t longestRoom = 2048;    // bytes of a room name
  std::size_t historyShown = 50;     // messages a new visitor gets
  // Per peer address and per user or guest: a burst of `burst` messages,
  // then one per `refill`; a message takes one of each.
  int burst = 5;
  std::chrono::milliseconds refill{2000};
  // Live connections of one peer address at once (the server caps everyone's).
  int liveConnections = 8;
};

// Why a post was refused, with the HTTP status that says it.
struct PostRefusal {
  int status = 400;
  std::string reason;
};

// Who sends a message: the rate limits' keys and the name it is shown under.
struct Poster {
  std::string peer;       // the peer's address (IPv6 counts by its /64)
  std::string visitor;    // the user's or guest's key (Visitor::owner)
  std::string shownName;  // Visitor::shownName
};

class CommunityRoom {
 public:
  explicit CommunityRoom(CommunityRoomLimits limits = {});
  ~CommunityRoom();  // close()
  CommunityRoom(const CommunityRoom&) = delete;
  CommunityRoom& operator=(const CommunityRoom&) = delete;

  // Opens (creating when missing) the database file, or says why not.
  platform::Status open(const std::string& databasePath);
  // Ends every live connection; the database stays on disk.
  void close();

  // A new live connection of `room` from `peer` (an address) on `stream`,
  // held by the visitor shown as `name` (empty: nobody known): its id, which
  // its posts name. The stream gets a "hello" event with the id, the room's
  // messages after `after` (0: the last historyShown), a "present" event
  // (a JSON list of the names holding a stream of the room, sorted), then
  // each new message as it is stored, and "joined" and "left" events
  // ({"name": ...}) when a name comes to the room or its last stream there
  // goes, until leave(). None when the peer holds liveConnections already
  // or the room is closing.
  std::optional<std::string> join(std::shared_ptr<EventStream> stream, const std::string& peer,
                                  const std::string& room, std::int64_t after = 0, const std::string& name = {});
  void leave(const std::string& connection);

  // Stores and announces a message; the refusal when it is not taken (an
  // empty or blank text, one too long, not UTF-8, a connection that never
  // joined, or a poster whose peer or visitor is out of messages).
  std::optional<PostRefusal> post(const std::string& connection, const std::string& room, const Poster& poster,
                                  const std::string& text);
  // The room's last messages, oldest first; with `after`, only later ones.
  std::vector<RoomMessage> recent(const std::string& room, std::int64_t after = 0);
  // Waits up to `wait` for a message later than `after` (in any room) or the
  // close; the id of the latest message.
  std::int64_t waitForNews(std::int64_t after, std::chrono::milliseconds wait);
  bool closing() const;
  const CommunityRoomLimits& limits() const { return limits_; }

 private:
  CommunityRoomLimits limits_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The room's routes: GET /login.php (the room page; a visitor without a
// cookie, or whose cookies name no one, gets a guest cookie, and those
// cookies expire), GET /community/events (the live stream), POST
// /community/messages (a form of connection, room, text and an optional
// name, which must be the visitor's own). The room is borrowed and must
// outlive the server; `users` tells who a request's cookie names (null: a
// server without users, where everyone posts as a guest).
void AddCommunityRoutes(BuiltInServer& server, CommunityRoom& room, std::shared_ptr<const UserDirectory> users);

// The key of a peer's rate limit: the address itself, an IPv6 address's
// first 64 bits (one subscriber's network), an IPv4-mapped one as IPv4.
std::string PeerKey(const std::string& remoteAddress);

}  // namespace orvessa::server
