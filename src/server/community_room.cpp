/*
 * Runs chat rooms over HTTP: it serves a page, keeps messages in SQLite and pushes them to open
 * browsers as Server-Sent Events. A visitor goes through three routes in order: the page hands out
 * a guest cookie, the event stream calls join() and sends back a connection id, and a posted form
 * must name that id for post() to take it. post() stores a message and then sends it to the
 * streams of its room; leave() runs once a stream has ended. One mutex guards the database handle,
 * the stream map and the sending budgets. open() has to succeed before join() or post() accept
 * anything, and close() ends the streams but leaves stored messages readable.
 */
#include "server/community_room.h"

#include <arpa/inet.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace orvessa::server {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The room page. Every text that comes from a visitor is set as textContent:
// a message holding markup shows its characters. The policy header below
// forbids anything but this page's own script and its own server.
constexpr const char* kRoomPage = R"PAGE(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Community room</title>
<style>
body { font: 14px sans-serif; margin: 0; display: flex; flex-direction: column; height: 100vh; }
header { background: #234; color: #fff; padding: 6px 8px; }
#room { font-weight: bold; word-break: break-all; }
#log { flex: 1; overflow-y: auto; padding: 6px 8px; margin: 0; list-style: none; }
#log li { margin: 2px 0; white-space: pre-wrap; word-break: break-word; }
#log .name { font-weight: bold; margin-right: 6px; }
#log .notice { color: #a00; }
#log .presence { color: #666; font-style: italic; }
#log time { color: #777; font-size: 12px; margin-right: 6px; }
#present { display: block; font-size: 12px; color: #cde; word-break: break-word; }
form { display: flex; gap: 4px; padding: 6px 8px; border-top: 1px solid #ccc; }
#name { width: 7em; } #text { flex: 1; }
</style></head>
<body>
<header>Room <span id="room"></span> <span id="state">connecting</span><span id="present"></span></header>
<ul id="log"></ul>
<form id="send"><input id="name" maxlength="64" placeholder="Your name">
<input id="text" maxlength="500" placeholder="Say something" autocomplete="off"><button>Send</button></form>
<script>
"use strict";
const room = new URLSearchParams(location.search).get("NAM") || "";
const log = document.getElementById("log"), nameField = document.getElementById("name");
const textField = document.getElementById("text"), state = document.getElementById("state");
document.getElementById("room").textContent = room;
const cookie = key => (document.cookie.split("; ").find(c => c.startsWith(key + "=")) || "").slice(key.length + 1);
// A visitor that picked a name keeps it; the others post as their guest.
function showUser() {
  const user = cookie("OVUSER");
  if (user) { nameField.value = user; nameField.readOnly = true; }
}
showUser();
let connection = "";
// When a message was sent, in the reader's own time: the hour alone today,
// the day too before.
function when(seconds) {
  const at = new Date(seconds * 1000), now = new Date();
  const time = document.createElement("time");
  time.dateTime = at.toISOString();
  time.title = at.toLocaleString();
  const hour = at.toLocaleTimeString([], {hour: "2-digit", minute: "2-digit"});
  time.textContent = at.toDateString() === now.toDateString() ? hour : at.toLocaleDateString() + " " + hour;
  return time;
}
// kind: "" a message, "notice" a refusal, "presence" who came and went.
function line(name, text, kind, postedAt) {
  const item = document.createElement("li");
  item.className = kind === "presence" ? "presence" : kind ? "refusal" : "message";
  if (postedAt) item.append(when(postedAt));
  if (name) { const who = document.createElement("span"); who.className = "name"; who.textContent = name; item.append(who); }
  const said = document.createElement("span"); said.textContent = text;
  if (kind === true || kind === "notice") said.className = "notice";
  else if (kind) said.className = kind;
  item.append(said); log.append(item); log.scrollTop = log.scrollHeight;
}
const present = new Set();
function showPresent() {
  document.getElementById("present").textContent = present.size ? "Here: " + [...present].sort().join(", ") : "";
}
let events = null, lastMessage = 0;
// The room's live stream; opened again once the visitor picked a name, so
// that the others see who is here under the name messages show.
function follow() {
  if (events) events.close();
  events = new EventSource("community/events?room=" + encodeURIComponent(room) + "&after=" + lastMessage);
  events.addEventListener("hello", e => { connection = JSON.parse(e.data).connection; state.textContent = ""; });
  events.addEventListener("present", e => {
    present.clear();
    for (const name of JSON.parse(e.data)) present.add(name);
    showPresent();
  });
  events.addEventListener("joined", e => {
    const name = JSON.parse(e.data).name;
    present.add(name); showPresent(); line("", name + " joined the room", "presence", Date.now() / 1000);
  });
  events.addEventListener("left", e => {
    const name = JSON.parse(e.data).name;
    present.delete(name); showPresent(); line("", name + " left the room", "presence", Date.now() / 1000);
  });
  events.addEventListener("refused", e => { line("", e.data, true); events.close(); state.textContent = "not connected"; });
  events.onmessage = e => {
    const m = JSON.parse(e.data);
    lastMessage = Math.max(lastMessage, m.id);
    line(m.name, m.text, "", m.postedAt);
  };
  events.onerror = () => { state.textContent = "reconnecting"; };
}
follow();
document.getElementById("send").addEventListener("submit", async e => {
  e.preventDefault();
  const name = nameField.value.trim();
  // A name is picked once: it becomes this visitor's own, for the room and
  // for the space uploads of this server. A name refused is not posted under.
  let named = false;
  if (name && !cookie("OVUSER")) {
    const picked = await fetch("users.php", {method: "POST", body: new URLSearchParams({name})}).catch(() => null);
    if (!picked) return line("", "The server does not answer.", true);
    if (!picked.ok) {
      const why = new URLSearchParams((await picked.text()).trim()).get("ERROR") || "the name was refused";
      return line("", "The name cannot be yours: " + why + ".", true);
    }
    showUser();
    named = true;
  }
  const body = new URLSearchParams({connection, room, name, text: textField.value});
  const answer = await fetch("community/messages", {method: "POST", body});
  if (answer.ok) textField.value = ""; else line("", await answer.text(), true);
  if (named) follow();
});
</script></body></html>
)PAGE";

// Inline script and style are allowed because the page carries its own; connect-src 'self' is what
// lets its fetch calls and EventSource reach this server. form-action 'none' does not stop
// sending, since the script cancels the form's submission and posts by fetch. A new image, font or
// outside script on the page would need its own entry here.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

bool ValidUtf8(const std::string& text) { return platform::IsValidUtf8(text); }

// Code points a message may consist of without saying anything: Unicode's
// white space and the invisible joiners and marks that show as nothing.
constexpr struct {
  // Both ends belong to the range, so a single code point is written with equal ends.
  char32_t first, last;
} kBlankCodePoints[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x00AD, 0x00AD},
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x2064}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFEFF, 0xFEFF},
};

// Whether valid UTF-8 text holds nothing but blank code points.
bool IsBlank(const std::string& text) {
  // Decodes one code point per round and stops at the first that is not blank. The text must
  // already be valid UTF-8, as the continuation bytes are read without a check; post() validates
  // before it calls this.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = platform::NextUtf8(text, at).length;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The mask strips the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The no-break space C2 A0 gives C2 & 1F = 2, then (2 << 6) | 0x20 = 0xA0, which the
    // table lists.
    char32_t code = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
    if (!std::any_of(std::begin(kBlankCodePoints), std::end(kBlankCodePoints),
                     [&](const auto& range) { return code >= range.first && code <= range.last; }))
      return false;
    at += length;
  }
  // Empty text ends here too, so it counts as blank and post() refuses it.
  return true;
}

// Eight 32-bit draws of eight hex digits each make 64 digits. The length matters because post()
// takes knowledge of an id as the sign that the sender has joined.
std::string NewConnectionId() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    const unsigned value = source();
    // Goes through the draw a byte at a time, lowest byte first, high digit before low: 0x12345678
    // is written as "78563412".
    for (int shift = 0; shift < 32; shift += 8) {
      id += kHex[(value >> (shift + 4)) & 0xF];
      id += kHex[(value >> shift) & 0xF];
    }
  }
  return id;
}

// The room is left out, since a stream carries one room and its page knows which. The page's
// script reads these keys by name, so renaming one means changing kRoomPage too.
json MessageJson(const RoomMessage& message) {
  return {{"id", message.id}, {"name", message.name}, {"text", message.text}, {"postedAt", message.postedAt}};
}

// A message as its stream event; the id is what a reconnecting browser names.
std::string MessageEvent(const RoomMessage& message) {
  // dump() escapes line breaks inside the text, so a message of several lines still fits the
  // single "data:" line; a raw line break would cut the event short. dump() throws on invalid
  // UTF-8, one more reason why post() checks the text before storing it.
  return "id: " + std::to_string(message.id) + "\ndata: " + MessageJson(message).dump() + "\n\n";
}

// Ignores case for single bytes; in the default C locale that means ASCII letters, and bytes of
// longer UTF-8 sequences must match exactly. Sizes are compared first, so std::equal cannot run
// past the end of b. The unsigned char parameters matter, as std::tolower is undefined for
// negative values.
bool IsSameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Returns nothing, which lets a handler write "return Refuse(...)" to set the answer and leave in
// one statement.
void Refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// The mutex covers each member below. It is not recursive: the helpers here expect the caller to
// hold it and must not lock it themselves.
struct CommunityRoom::Impl {
  mutable std::mutex mutex;
  // Wakes waitForNews(), after a message was stored or when the room closes.
  std::condition_variable news;
  // Null while no database is open; join(), post() and recentLocked() test it before they touch a
  // statement.
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* latest = nullptr;
  sqlite3_stmt* after = nullptr;
  // The highest message id across all rooms, not of one room.
  std::int64_t lastId = 0;
  bool closing = false;
  struct LiveStream {
    std::shared_ptr<EventStream> stream;
    std::string peer;
    std::string room;
    std::string name;  // who holds it, as messages show them; empty: nobody known
  };
  // join() adds an entry and leave() removes it. An id found here is what post() accepts as proof
  // of having joined.
  std::map<std::string, LiveStream> streams;  // by connection

  // A stored message goes to its room's streams at once, under the lock it
  // was stored under: a stream joining meanwhile gets it from the history.
  void announce(const RoomMessage& message) {
    const std::string event = MessageEvent(message);
    for (auto& [connection, live] : streams)
      if (live.room == message.room) live.stream->send(event);
  }
  // Whether anyone but `except` holds a stream of `room` under `name`.
  bool presentElsewhere(const std::string& room, const std::string& name, const std::string& except) const {
    // Names are compared exactly. `except` leaves out the connection that is just joining or
    // leaving, so the answer tells whether that name is present through some other page.
    return std::any_of(streams.begin(), streams.end(), [&](const auto& live) {
      return live.first != except && live.second.room == room && live.second.name == name;
    });
  }
  // An event to every stream of `room` but `except`.
  void tellRoom(const std::string& room, const std::string& event, const std::string& except) {
    for (auto& [connection, live] : streams)
      if (live.room == room && connection != except) live.stream->send(event);
  }
  // recent() with the lock held.
  std::vector<RoomMessage> recentLocked(const std::string& room, std::int64_t after, std::size_t shown) {
    if (!db) return {};
    // The parameter hides the member of the same name, hence this->after. With messages 1 to 5 and
    // shown = 3, after = 0 gives 3, 4, 5, while after = 1 gives 2 to 5: `shown` does not limit a
    // reader that is catching up.
    sqlite3_stmt* statement = after > 0 ? this->after : latest;
    sqlite3_bind_text(statement, 1, room.data(), static_cast<int>(room.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, after > 0 ? after : static_cast<std::int64_t>(shown));
    return rows(statement);
  }
  // A token bucket: posting takes one token, and tokens grow back with time. The count is
  // fractional, so that part of a refill period is not lost between two posts.
  struct Budget {
    double tokens;
    Clock::time_point updated;
  };
  // By "peer " + PeerKey and "visitor " + Visitor::owner.
  std::map<std::string, Budget> budgets;

  // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY while any
  // is left. Finalizing a null statement does nothing, so this also serves a half-finished open()
  // and may run repeatedly.
  void finalize() {
    for (sqlite3_stmt** statement : {&insert, &latest, &after}) {
      sqlite3_finalize(*statement);
      *statement = nullptr;
    }
    if (db) sqlite3_close(db);
    db = nullptr;
  }

  // Expects a statement that is already bound. Its columns must come as id, room, name, text,
  // posted_at, the order in which RoomMessage is filled below.
  std::vector<RoomMessage> rows(sqlite3_stmt* statement) {
    std::vector<RoomMessage> found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto text = [&](int column) {
        // Taking the length from sqlite3_column_bytes keeps text that has a zero byte in it whole.
        // The copy is needed because SQLite's pointer is good only until the next step or reset.
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                     : std::string();
      };
      found.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), sqlite3_column_int64(statement, 4)});
    }
    // The prepared statement is shared by later calls, and SQLite rejects new bindings on one that
    // was stepped and not reset.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
  }
};

// Opens nothing: until open() succeeds, join() gives no connection and post() answers 503.
CommunityRoom::CommunityRoom(CommunityRoomLimits limits) : limits_(limits), impl_(std::make_unique<Impl>()) {}

// close() takes the mutex itself, so it has to return before the lock here is taken.
CommunityRoom::~CommunityRoom() {
  close();
  std::lock_guard lock(impl_->mutex);
  impl_->finalize();
}

// May be called again on the same room: what an earlier call opened is released first. On failure
// everything is released, so the room is left without a database rather than with part of one.
platform::Status CommunityRoom::open(const std::string& databasePath) {
  std::lock_guard lock(impl_->mutex);
  Impl& impl = *impl_;
  impl.finalize();
  if (sqlite3_open_v2(databasePath.c_str(), &impl.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it holds the reason. The
    // message is therefore built before finalize() closes the handle; a null handle means memory
    // ran out.
    const platform::Status failed = platform::Status::Failure("cannot open the room database " + databasePath + ": " +
                                                              (impl.db ? sqlite3_errmsg(impl.db) : "no memory"));
    impl.finalize();
    return failed;
  }
  // Waits up to five seconds for a lock held by another connection to the file before a statement
  // fails as busy. The room's mutex is held meanwhile, so its other callers wait as well.
  sqlite3_busy_timeout(impl.db, 5000);
  // Each statement can run on a database that already has the tables. AUTOINCREMENT keeps ids from
  // being reused even after rows are deleted, which readers rely on when they ask for what follows
  // an id. The index suits both queries below, which pick a room and order by id.
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, room TEXT NOT NULL, "
      "name TEXT NOT NULL, text TEXT NOT NULL, posted_at INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS messages_by_room ON messages (room, id);";
  char* message = nullptr;
  const bool made = sqlite3_exec(impl.db, schema, nullptr, nullptr, &message) == SQLITE_OK;
  if (!made) {
    const platform::Status failed =
        platform::Status::Failure("cannot prepare the room database " + databasePath + ": " + (message ? message : ""));
    sqlite3_free(message);
    impl.finalize();
    return failed;
  }
  // The numbered parameters must agree with the bindings in post() and recentLocked(). The
  // "latest" query takes the newest rows in descending order inside and turns them round outside,
  // so both queries deliver oldest first.
  const struct {
    sqlite3_stmt** statement;
    const char* sql;
  } statements[] = {
      {&impl.insert, "INSERT INTO messages (room, name, text, posted_at) VALUES (?1, ?2, ?3, ?4)"},
      {&impl.latest,
       "SELECT id, room, name, text, posted_at FROM (SELECT * FROM messages WHERE room = ?1 ORDER BY id DESC "
       "LIMIT ?2) ORDER BY id"},
      {&impl.after, "SELECT id, room, name, text, posted_at FROM messages WHERE room = ?1 AND id > ?2 ORDER BY id"},
  };
  for (const auto& s : statements) {
    if (sqlite3_prepare_v2(impl.db, s.sql, -1, s.statement, nullptr) != SQLITE_OK) {
      const platform::Status failed = platform::Status::Failure(
          std::string("cannot prepare the room database's statements: ") + sqlite3_errmsg(impl.db));
      impl.finalize();
      return failed;
    }
  }
  // Picks up the count where an earlier run ended, so waitForNews() does not see old messages as
  // missing; COALESCE turns the null of an empty table into 0.
  sqlite3_stmt* last = nullptr;
  if (sqlite3_prepare_v2(impl.db, "SELECT COALESCE(MAX(id), 0) FROM messages", -1, &last, nullptr) == SQLITE_OK &&
      sqlite3_step(last) == SQLITE_ROW)
    impl.lastId = sqlite3_column_int64(last, 0);
  sqlite3_finalize(last);
  // Cleared last, so a room that was closed takes visitors again only after the whole of open()
  // has succeeded.
  impl.closing = false;
  return {};
}

// The database stays open, so recent() still answers afterwards. Entries remain in the stream map
// until leave() removes them, and leave() announces no departures once `closing` is set.
void CommunityRoom::close() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
    for (auto& [connection, live] : impl_->streams) live.stream->end();
  }
  // Signalled after the lock is released, so that a woken waiter can take the mutex at once.
  impl_->news.notify_all();
}

bool CommunityRoom::closing() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closing;
}

// Returns the new connection's id, or nothing when there is no stream, the room is closed or not
// open, or the peer already holds its full number of streams. The lock is held from reading the
// history to sending it, so a message posted meanwhile is either in the history or announced
// afterwards, not both and not neither.
std::optional<std::string> CommunityRoom::join(std::shared_ptr<EventStream> stream, const std::string& peer,
                                               const std::string& room, std::int64_t after, const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  if (!stream || impl_->closing || !impl_->db) return std::nullopt;
  const auto held = std::count_if(impl_->streams.begin(), impl_->streams.end(),
                                  [&](const auto& live) { return live.second.peer == peer; });
  if (held >= limits_.liveConnections) return std::nullopt;
  std::string id = NewConnectionId();
  // Everything the newcomer needs is gathered into one string: its id, the history, then who is
  // present. The page needs the id from "hello" before it can post.
  std::string first = "event: hello\ndata: " + json{{"connection", id}}.dump() + "\n\n";
  for (const RoomMessage& message : impl_->recentLocked(room, after, limits_.historyShown))
    first += MessageEvent(message);
  // Who is here, this visitor among them; the others hear of a newcomer
  // once, however many pages of the room it holds open.
  const bool newcomer = !name.empty() && !impl_->presentElsewhere(room, name, id);
  // Entered before the names are gathered, so the visitor finds itself in the list. The set drops
  // repeats: a name open on two pages is listed once.
  impl_->streams[id] = {stream, peer, room, name};
  std::set<std::string> present;
  for (const auto& [connection, live] : impl_->streams)
    if (live.room == room && !live.name.empty()) present.insert(live.name);
  first += "event: present\ndata: " + json(present).dump() + "\n\n";
  stream->send(std::move(first));
  // Goes to the others only, as the newcomer has just received the full list. A visitor without a
  // name joins silently.
  if (newcomer) impl_->tellRoom(room, "event: joined\ndata: " + json{{"name", name}}.dump() + "\n\n", id);
  return id;
}

// An id that is unknown or already removed is ignored, so a second call does no harm.
void CommunityRoom::leave(const std::string& connection) {
  std::lock_guard lock(impl_->mutex);
  const auto found = impl_->streams.find(connection);
  if (found == impl_->streams.end()) return;
  // Copied because erasing destroys the entry, while its room and name are still needed. If Ann
  // has two pages open, closing the first tells nobody; closing the second sends "left".
  const Impl::LiveStream gone = found->second;
  impl_->streams.erase(found);
  if (!gone.name.empty() && !impl_->closing && !impl_->presentElsewhere(gone.room, gone.name, connection))
    impl_->tellRoom(gone.room, "event: left\ndata: " + json{{"name", gone.name}}.dump() + "\n\n", connection);
}

// Returns nothing when the message was stored, otherwise the HTTP status and reason. Checks that
// need no shared state run before the lock is taken, and validity comes before IsBlank, which
// depends on it.
std::optional<PostRefusal> CommunityRoom::post(const std::string& connection, const std::string& room,
                                               const Poster& poster, const std::string& text) {
  // Limits count bytes, not characters: a letter outside ASCII takes two to four of them.
  if (text.size() > limits_.longestText)
    return PostRefusal{413, "The message is longer than " + std::to_string(limits_.longestText) + " bytes."};
  if (room.size() > limits_.longestRoom) return PostRefusal{400, "The room name is too long."};
  if (!ValidUtf8(text) || !ValidUtf8(room)) return PostRefusal{400, "The message is not UTF-8 text."};
  if (IsBlank(text)) return PostRefusal{400, "The message is empty."};
  {
    std::lock_guard lock(impl_->mutex);
    Impl& impl = *impl_;
    if (impl.closing || !impl.db) return PostRefusal{503, "The room is closing."};
    if (!impl.streams.count(connection)) return PostRefusal{403, "Join the room first (open its page)."};
    // A sender that takes a new connection, or a new guest cookie, still
    // pays from its address's budget; a user on many addresses, from its own.
    const Clock::time_point now = Clock::now();
    // Brings a budget up to date and returns its tokens; `refill` is the time one token takes.
    // With a burst of 5 and a refill of 2 s, a budget of 1 token has 2.5 after 3 s, and 5, not 11,
    // after 20 s.
    const auto refilled = [&](Impl::Budget& budget) {
      const double earned = std::chrono::duration<double>(now - budget.updated) /
                            std::chrono::duration<double>(limits_.refill);
      budget.tokens = std::min<double>(limits_.burst, budget.tokens + earned);
      budget.updated = now;
      return budget.tokens;
    };
    // The size at which a sweep starts, not a hard cap: budgets still refilling are kept. The
    // sweep runs before any pointer into the map is taken below, so none is left dangling.
    constexpr std::size_t kBudgetsKept = 4096;
    // Full budgets say nothing a new one would not.
    if (impl.budgets.size() > kBudgetsKept)
      for (auto entry = impl.budgets.begin(); entry != impl.budgets.end();)
        entry = refilled(entry->second) >= limits_.burst ? impl.budgets.erase(entry) : std::next(entry);
    // Both pointers stay valid although the second lookup may insert, because std::map does not
    // move its entries. The size matches the two keys in the loop.
    Impl::Budget* paying[2];
    std::size_t payer = 0;
    // The prefixes keep an address and a visitor of the same spelling apart. A new key starts with
    // a full budget.
    for (const std::string& key : {"peer " + poster.peer, "visitor " + poster.visitor}) {
      Impl::Budget& budget =
          impl.budgets.try_emplace(key, Impl::Budget{static_cast<double>(limits_.burst), now}).first->second;
      if (refilled(budget) < 1) return PostRefusal{429, "Too many messages: wait a moment before the next one."};
      paying[payer++] = &budget;
    }
    // Paid only once both budgets are known to hold a token. With 3 tokens for the address and 0.4
    // for the visitor, the post is refused and the address keeps its 3.
    for (Impl::Budget* budget : paying) budget->tokens -= 1;
    // Wall-clock time, as the page shows it as a date; the budgets use the steady clock, which a
    // change of the system time does not disturb.
    const std::int64_t postedAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string& shownName = poster.shownName;
    sqlite3_bind_text(impl.insert, 1, room.data(), static_cast<int>(room.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(impl.insert, 2, shownName.data(), static_cast<int>(shownName.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(impl.insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(impl.insert, 4, postedAt);
    // The result is kept so that the statement can be reset and cleared on failure too, ready for
    // the next post.
    const int stepped = sqlite3_step(impl.insert);
    sqlite3_reset(impl.insert);
    sqlite3_clear_bindings(impl.insert);
    if (stepped != SQLITE_DONE) return PostRefusal{500, "The message could not be stored."};
    // Holds the id of this very insert, because the connection's other inserts wait for the same
    // lock. Announcing under that lock also means streams get messages in the order of their ids.
    impl.lastId = sqlite3_last_insert_rowid(impl.db);
    impl.announce({impl.lastId, room, shownName, text, postedAt});
  }
  impl_->news.notify_all();
  return std::nullopt;
}

std::vector<RoomMessage> CommunityRoom::recent(const std::string& room, std::int64_t after) {
  std::lock_guard lock(impl_->mutex);
  return impl_->recentLocked(room, after, limits_.historyShown);
}

// Returns at once if a newer message exists or the room is closing, otherwise after `wait` at the
// latest. The result may equal `after` when nothing came. News in any room ends the wait, so a
// caller still has to ask recent() about its own.
std::int64_t CommunityRoom::waitForNews(std::int64_t after, std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  impl_->news.wait_for(lock, wait, [&] { return impl_->closing || impl_->lastId > after; });
  return impl_->lastId;
}

std::string PeerKey(const std::string& remoteAddress) {
  unsigned char address[16];
  if (::inet_pton(AF_INET6, remoteAddress.c_str(), address) != 1) return remoteAddress;
  // Ten zero bytes and two of 0xFF mark an IPv4 address carried in IPv6; the last four bytes are
  // that address.
  static constexpr unsigned char kMappedIpv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[INET6_ADDRSTRLEN] = {};
  if (std::equal(std::begin(kMappedIpv4), std::end(kMappedIpv4), address))
    return ::inet_ntop(AF_INET, address + 12, text, sizeof text) ? text : remoteAddress;
  // Clears the lower 64 bits, which a host on an IPv6 network can commonly choose for itself;
  // otherwise each choice would bring a fresh budget.
  std::fill(address + 8, address + 16, 0);
  return ::inet_ntop(AF_INET6, address, text, sizeof text) ? std::string(text) + "/64" : remoteAddress;
}

// To be called before the server starts, as routes are. The handlers hold `room` by reference, so
// it must outlive their use by the server, while `users` is kept alive by the handlers' own copies
// and may be null.
void AddCommunityRoutes(BuiltInServer& server, CommunityRoom& room, std::shared_ptr<const UserDirectory> users) {
  // Each visitor without a name becomes a guest of its own: the cookie goes
  // with its posts, and with the control's uploads, which send this page's.
  const std::string cookiePath = server.prefix();
  server.addRoute("GET", "/login.php", [cookiePath, users](const httplib::Request& request,
                                                           httplib::Response& response, const std::string& path) {
    // Routes match by the beginning of a path, so "/login.php/x" arrives here as well and has to
    // be turned away.
    if (path != "/login.php") return Refuse(response, 404, "Not found.");
    // Cookies that name no one (a user this server no longer knows) would
    // refuse every post: they go, and the visitor starts again as a guest.
    const std::optional<Visitor> visitor = VisitorOf(request, users.get());
    const std::string attributes = VisitorCookieAttributes(cookiePath);
    // A browser drops a cookie only when the path matches the one it was set with. set_header adds
    // a header rather than replacing one, so both cookies and the guest cookie below can go out in
    // one answer.
    if (!visitor)
      for (const char* name : {"OVUSER", "OVTOKEN"})
        response.set_header("Set-Cookie", std::string(name) + "=; Path=" + cookiePath + "; SameSite=Strict; Max-Age=0");
    // Visitors already known as a user or guest keep their cookies, so reloading the page does not
    // change who they are.
    if (!visitor || visitor->kind == Visitor::Kind::Anonymous)
      response.set_header("Set-Cookie", "OVGUEST=" + NewGuestToken() + attributes);
    response.set_header("Content-Security-Policy", kPagePolicy);
    // A stored copy of the page would bypass the cookie handling above.
    response.set_header("Cache-Control", "no-store");
    response.set_content(kRoomPage, "text/html; charset=utf-8");
  });
  server.addStreamRoute("/community/events", [&room, users](const httplib::Request& request, httplib::Response& response,
                                                            const std::string& path, std::shared_ptr<EventStream> stream) {
    // Here `name` is the room's name; the visitor's is `who`.
    const std::string name = request.get_param_value("room");
    if (path != "/community/events") return Refuse(response, 404, "Not found.");
    if (name.size() > room.limits().longestRoom || !ValidUtf8(name)) return Refuse(response, 400, "Bad room name.");
    response.set_header("Cache-Control", "no-store");
    // A browser that reconnects names the last message it got; a page that
    // opens its stream again, the same as "after".
    std::int64_t after = 0;
    // The header has to win, because a reconnecting EventSource repeats its original address. A
    // page opened with after=10 that has received up to 14 sends 14 in the header and still 10 in
    // the address.
    std::string last = request.get_header_value("Last-Event-ID");
    if (last.empty()) last = request.get_param_value("after");
    // Text that is not a number, or too large for one, leaves `after` at 0, which asks for the
    // latest history; a negative number is raised to 0 when joining.
    std::from_chars(last.data(), last.data() + last.size(), after);
    // Who is present is said by the names messages show: a user's, a guest's label.
    const std::optional<Visitor> visitor = VisitorOf(request, users.get());
    // A visitor without a usable name can still read along, but is not listed as present.
    const std::string who = visitor && visitor->kind != Visitor::Kind::Anonymous ? visitor->shownName : std::string();
    std::optional<std::string> connection =
        stream ? room.join(stream, request.remote_addr, name, std::max<std::int64_t>(after, 0), who) : std::nullopt;
    if (!connection) {
      // Said as an event: a page's EventSource shows no error body.
      response.status = 503;
      response.set_content("event: refused\ndata: The room server is full; try again later.\n\n", "text/event-stream");
      return;
    }
    // The id is copied into the callback because `connection` is gone when the handler returns.
    // This is what takes the entry out of the room's map and frees the peer's place.
    stream->whenEnded([&room, id = *connection] { room.leave(id); });
  });
  server.addRoute("POST", "/community/messages", [&room, users](const httplib::Request& request,
                                                                httplib::Response& response, const std::string& path) {
    if (path != "/community/messages") return Refuse(response, 404, "Not found.");
    // Searches within the header because browsers often add a charset after the type.
    if (request.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == std::string::npos)
      return Refuse(response, 415, "Send the message as a form (application/x-www-form-urlencoded).");
    const std::string name = request.get_param_value("name");
    if (name.size() > room.limits().longestName)
      return Refuse(response, 400, "The name is longer than " + std::to_string(room.limits().longestName) + " bytes.");
    if (!ValidUtf8(name)) return Refuse(response, 400, "The name is not UTF-8 text.");
    const std::optional<Visitor> visitor = VisitorOf(request, users.get());
    // No visitor means the cookies match no one; Anonymous, handled next, means there is no
    // identity yet. The two need different advice.
    if (!visitor) return Refuse(response, 403, "The cookie names no user or guest of this server: pick a name again.");
    if (visitor->kind == Visitor::Kind::Anonymous)
      return Refuse(response, 403, "Open the room page first: it gives this visitor its guest name.");
    // A name given must be the visitor's own: a user's in any case, or the
    // guest's label.
    if (!name.empty() && !(visitor->kind == Visitor::Kind::User ? IsSameName(name, visitor->shownName)
                                                                 : name == visitor->shownName)) {
      // Only chooses the wording: a name somebody holds, or one that is free but not picked by
      // this visitor. Both are refused.
      if (users && users->holderOf(name))
        return Refuse(response, 403, "The name " + name + " belongs to another user.");
      return Refuse(response, 403, "The name " + name + " is not yours: pick it first, or send without a name.");
    }
    // The stored name comes from the visitor, not from the form: a user Ann who typed "ann" is
    // shown as "Ann", and a form without a name still gets the right one.
    const Poster poster{PeerKey(request.remote_addr), visitor->owner, visitor->shownName};
    if (std::optional<PostRefusal> refused = room.post(request.get_param_value("connection"),
                                                       request.get_param_value("room"), poster,
                                                       request.get_param_value("text")))
      return Refuse(response, refused->status, refused->reason);
    response.set_content("ok\n", "text/plain; charset=utf-8");
  });
}

}  // namespace orvessa::server
