/*
 * Keeps what visitors upload (decoration sets with their movers, gifts and whole space scenes) in
 * one SQLite database, and serves it back as VRML scenes and HTML pages. An upload is parsed and
 * checked first; then its visitor is found from the cookie, and the write runs inside
 * changeWithinQuotas, which measures usage before and after it in one transaction and rolls back
 * what goes over. Scenes of sets are put together from rows on each request, while a space is
 * stored as text. The handlers share one connection and hold Impl::lock around their statements;
 * the helpers in Impl and Room do not take that lock themselves, so their callers must.
 */
#include "server/space_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "scene/scene_text.h"
#include "server/sqlite_statement.h"

namespace orvessa::server {

namespace {


// The schema, one step per version (PRAGMA user_version). A database of an
// older version gets the steps it lacks in one transaction and keeps its
// rows; databases from before the steps were counted hold step 1's tables.
constexpr const char* kSchemaSteps[] = {
    R"(
CREATE TABLE IF NOT EXISTS decoration_sets (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, page TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sets_by_page ON decoration_sets (page);
CREATE TABLE IF NOT EXISTS movers (id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, url TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS mover_fields (mover_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,
                                         PRIMARY KEY (mover_id, name));
CREATE TABLE IF NOT EXISTS gifts (id INTEGER PRIMARY KEY, sender TEXT NOT NULL, receiver TEXT NOT NULL,
                                  page TEXT NOT NULL, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS spaces (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, page TEXT NOT NULL,
                                   scene TEXT NOT NULL, UNIQUE (owner, page));
)",
    // What each keeper keeps is counted on every upload.
    R"(
CREATE INDEX IF NOT EXISTS sets_by_owner ON decoration_sets (owner);
CREATE INDEX IF NOT EXISTS movers_by_set ON movers (set_id);
CREATE INDEX IF NOT EXISTS gifts_by_sender ON gifts (sender);
CREATE INDEX IF NOT EXISTS gifts_by_receiver ON gifts (receiver);
)",
    // A gift's page opens for whoever holds its key: the control's window
    // that sent it has no cookie.
    R"(
ALTER TABLE gifts ADD COLUMN key_sha256 TEXT;
)",
};

// --- what an upload carries -------------------------------------------------

bool IsDigits(const std::string& text) {
  // Eighteen digits are at most 999999999999999999, which fits a signed 64-bit integer. The
  // std::stoll calls on identifiers in this code rely on this check having passed, since
  // std::stoll throws on text that is no number or is out of range.
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A name is 1 to 64 letters, digits and underscores and does not begin with a digit, so it can be
// written into a scene as it is.
bool IsFieldName(const std::string& text) {
  if (text.empty() || text.size() > 64 || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Line breaks and tabs count as control bytes. Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool IsNumbers(const std::string& text, int count) {
  std::istringstream in(text);
  // The classic locale makes "." the decimal point, as in scene files, whatever the global locale
  // is.
  in.imbue(std::locale::classic());
  double value;
  int read = 0;
  while (in >> value) ++read;
  // A rotation "0 1 0 1.57" gives four numbers and passes; "0 1 0" runs out after three and is
  // refused.
  return in.eof() && read == count;
}

// The fields the served scenes write, and the values each may hold: a
// scene file is made of them, so nothing else gets in. A rotation is an
// axis and an angle.
struct ServedField {
  std::string_view name;
  int numbers;  // 0: a text, written quoted
};
// ValueRefusal checks uploads against this table and moversOf writes only the fields named in it,
// so a field outside it is stored but not shown. A field added here must also be declared in
// wsMoverDeclaration, or the scene would set a field its prototype lacks.
constexpr ServedField kServedFields[] = {
    {"name", 0}, {"mode", 0}, {"translation", 3}, {"rotation", 4}, {"scale", 3},
};

const ServedField* ServedFieldNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kServedFields), std::end(kServedFields),
                                  [&](const ServedField& field) { return field.name == name; });
  return found == std::end(kServedFields) ? nullptr : found;
}

// Why a field's value cannot be served; empty when it can (or the field is
// not served).
std::string ValueRefusal(const std::string& name, const std::string& value) {
  const ServedField* field = ServedFieldNamed(name);
  if (!field) return {};
  // ParseContent has already taken off the outer quotes, so a quote found here is inside the text.
  if (field->numbers == 0)
    return value.find_first_of("\"\\") == std::string::npos ? "" : name + " holds a quote or a backslash";
  if (IsNumbers(value, field->numbers)) return {};
  return name + " takes " + std::to_string(field->numbers) + " numbers, not " + value.substr(0, 40);
}

// One block of an upload. Either `id` or `url` is filled, depending on the block's first line, and
// addDecoration tells an update from a new mover by whether `id` is empty.
struct MoverBlock {
  std::string id;   // setwsid: the stored mover; empty for a new one
  std::string url;  // new ones
  std::vector<std::pair<std::string, std::string>> fields;
};

// Movers stay in upload order, which is the order in which new identifiers are answered. The
// identifiers in `deleted` have passed IsDigits.
struct Content {
  std::vector<MoverBlock> movers;
  std::vector<std::string> deleted;
};

// Reads a decoration content text; an error text when it is malformed.
std::string ParseContent(std::string text, Content& content) {
  // Removing the CR lets an empty line compare as empty. A CR that stands alone stays, and is
  // refused as a control byte where it falls in a value.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A last newline does not start another line: "a\n" gives one line and "a\n\n" gives "a" and an
  // empty one. The last block of an upload must therefore end with two newlines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  constexpr std::size_t kMostMovers = 1000;
  // The loop over a block's fields moves `i` too and leaves it on the empty line, which the ++i
  // here then steps over.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("DEL[")) {
      if (!line.ends_with("]") || i + 1 != lines.size()) return "the deletion block must close the content";
      // Four bytes of "DEL[" and the closing bracket come off: "DEL[12 15]" has 10 bytes, so 5 are
      // taken from position 4, "12 15".
      std::istringstream ids(line.substr(4, line.size() - 5));
      for (std::string id; ids >> id;) {
        if (!IsDigits(id)) return "a deleted identifier is not a number";
        content.deleted.push_back(id);
      }
      continue;
    }
    MoverBlock block;
    if (line.starts_with("setwsid ")) {
      block.id = line.substr(8);
      if (!IsDigits(block.id)) return "a mover identifier is not a number";
    } else if (line.starts_with("url [\"") && line.ends_with("\"]")) {
      block.url = line.substr(6, line.size() - 8);
      // A list of several addresses has quotes between them and is refused here, so a mover has
      // one url string.
      if (block.url.find_first_of("\"\\") != std::string::npos || HasControlBytes(block.url))
        return "a mover's url is not one plain address";
    } else {
      return "a block begins with neither setwsid nor url: " + line.substr(0, 40);
    }
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      const std::size_t blank = lines[i].find(' ');
      const std::string name = lines[i].substr(0, blank);
      std::string value = blank == std::string::npos ? "" : lines[i].substr(blank + 1);
      // One pair of outer quotes is dropped, so `name "Ball"` is stored as Ball. The size test
      // keeps a single quote from being taken as both ends.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // A line without a blank gets an empty value, as does one with only a pair of quotes; both
      // are malformed.
      if (!IsFieldName(name) || value.empty() || HasControlBytes(value))
        return "a malformed field line: " + lines[i].substr(0, 40);
      if (std::string why = ValueRefusal(name, value); !why.empty()) return why;
      block.fields.emplace_back(name, value);
    }
    // The text ran out before an empty line closed the block, as in an upload cut short, so
    // nothing of it is taken.
    if (i >= lines.size()) return "a block does not end with an empty line";
    content.movers.push_back(std::move(block));
    // Counted after the block is added, so 1000 movers pass and the 1001st is refused.
    if (content.movers.size() > kMostMovers) return "too many movers in one upload";
  }
  return {};
}

// The fields of a key=value form, every one kept (the library's own parse
// drops a repeated pair, which would hide a field given twice).
httplib::Params ParseForm(const std::string& body) {
  // Params is a multimap, so a name given twice has two entries; OneField and the size checks of
  // the form readers depend on seeing both.
  httplib::Params fields;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    // The flag turns "+" into a blank. Splitting comes before decoding, so an escaped "&" or "="
    // stays part of its name or value. A piece without "=" is a name with an empty value.
    fields.emplace(httplib::detail::decode_url(piece.substr(0, equals), true),
                   equals == std::string::npos ? "" : httplib::detail::decode_url(piece.substr(equals + 1), true));
  }
  return fields;
}

// The single value of a form field; none when absent or given twice.
std::optional<std::string> OneField(const httplib::Params& params, const std::string& name) {
  if (params.count(name) != 1) return std::nullopt;
  return params.find(name)->second;
}

std::string FormEncoded(const std::string& text) {
  // The high half of a byte picks the first digit and the low half the second: "/" is 0x2F, so 2
  // and 15 give "%2F". This is the inverse of the decoding in ParseForm, where "+" is a blank.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

// Both kinds of quotes are escaped besides the markup signs, so the result may stand in an
// attribute value as well as in text.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The length is in bytes. The control byte test also keeps line breaks out of the stored address.
bool IsPageAddress(const std::string& text) { return !text.empty() && text.size() <= 2048 && !HasControlBytes(text); }

}  // namespace

namespace {

// What a keeper keeps: its stored things and their bytes.
struct Usage {
  std::int64_t items = 0;
  std::int64_t bytes = 0;
};

// The usage query, its keeper named by `who` (a condition on a column).
std::string UsageQuery(std::string (*who)(const char* column)) {
  // SQLite's LENGTH counts characters for text and bytes for a blob, so without the cast a page in
  // UTF-8 would be counted too small.
  const auto bytes = [](const char* column) { return std::string("LENGTH(CAST(") + column + " AS BLOB))"; };
  // The result is one row: items in column 0, bytes in column 1. Movers are not items of their
  // own, but their urls and fields count as bytes of the set's owner. A gift counts for its
  // sender, not its receiver. SUM over no rows is NULL, and NULL added to a number is NULL, so
  // each sum needs its COALESCE.
  return "SELECT (SELECT COUNT(*) FROM decoration_sets WHERE " + who("owner") +
         ") + (SELECT COUNT(*) FROM gifts WHERE " + who("sender") + ") + (SELECT COUNT(*) FROM spaces WHERE " +
         who("owner") + "), (SELECT COALESCE(SUM(" + bytes("page") + "), 0) FROM decoration_sets WHERE " +
         who("owner") + ") + (SELECT COALESCE(SUM(" + bytes("m.url") +
         "), 0) FROM movers m JOIN decoration_sets s ON m.set_id = s.id WHERE " + who("s.owner") +
         ") + (SELECT COALESCE(SUM(" + bytes("f.name") + " + " + bytes("f.value") +
         "), 0) FROM mover_fields f JOIN movers m ON f.mover_id = m.id JOIN decoration_sets s ON m.set_id = s.id "
         "WHERE " + who("s.owner") + ") + (SELECT COALESCE(SUM(" + bytes("page") + " + " + bytes("content") +
         "), 0) FROM gifts WHERE " + who("sender") + ") + (SELECT COALESCE(SUM(" + bytes("page") + " + " +
         bytes("scene") + "), 0) FROM spaces WHERE " + who("owner") + ")";
}
// One keeper, bound as ?1; all guests: the keys IsGuestOwner takes.
const std::string kOwnerUsage = UsageQuery([](const char* column) { return std::string(column) + " = ?1"; });
// This text has no parameter, which is why usageOf binds only when an owner is given. The prefixes
// must stay in step with the keys IsGuestOwner takes, or some guests would escape the common
// count.
const std::string kGuestsUsage = UsageQuery([](const char* column) {
  const std::string c = column;
  return "(" + c + " = '' OR " + c + " GLOB 'guest:*' OR " + c + " GLOB 'nobody:*')";
});

}  // namespace

struct SpaceStore::Impl {
  sqlite3* db = nullptr;
  // The helpers below expect it to be held already, and std::mutex cannot be locked twice by one
  // thread, so they must not lock it.
  std::mutex lock;  // one connection, handlers on several threads
  // SQLite takes null here as nothing to do, and a handle whose opening failed must be closed too;
  // Open leaves both cases to this destructor.
  ~Impl() { sqlite3_close(db); }

  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  std::shared_ptr<UserDirectory> users;
  SpaceQuotas quotas;

  // The visitor a request speaks for; none for a cookie that names no one.
  std::optional<Visitor> visitorOf(const httplib::Request& request) const { return VisitorOf(request, users.get()); }

  // What `owner` keeps; with none, what all guests keep together.
  Usage usageOf(const std::optional<std::string>& owner) {
    Statement usage(db, (owner ? kOwnerUsage : kGuestsUsage).c_str());
    if (owner) usage.bind(1, *owner);
    if (!usage.row()) return {};
    return {usage.number(0), usage.number(1)};
  }

  // `setId` must have passed IsDigits. `page` is written only when the set exists and keeps its
  // value otherwise.
  std::optional<std::string> ownerOf(const std::string& setId, std::string& page) {
    Statement find(db, "SELECT owner, page FROM decoration_sets WHERE id = ?1");
    find.bind(1, std::stoll(setId));
    if (!find.row()) return std::nullopt;
    page = find.text(1);
    return find.text(0);
  }
};

namespace {

// A refusal: the status and a key=value text that says why.
void Refuse(httplib::Response& response, int status, const std::string& why) {
  // Answers that succeed carry ERROR=FALSE in the same place, so a reader of the text can tell the
  // two apart. The reason is encoded because it may hold text from the upload, such as an "&".
  response.status = status;
  response.set_content("ERROR=" + FormEncoded(why), "text/plain");
}

// A stored space's script hands its objects to the scene's first top-level
// "WSDropHandler" node; served alone, the scene has none, and its objects
// would show nowhere. One is added (a group that takes them) unless the
// scene declares its own.
std::string WithDropHandler(const std::string& scene) {
  static constexpr std::string_view kHandler =
      "PROTO WSDropHandler [ eventIn MFNode addChildren ] { Group { addChildren IS addChildren } }\n"
      "WSDropHandler {}\n";
  if (scene.find("PROTO WSDropHandler") != std::string::npos) return scene;
  std::string served = scene;
  // Without the line break the added text could continue the scene's last line, and be lost if
  // that line is a comment.
  if (!served.empty() && served.back() != '\n') served += '\n';
  return served.append(kHandler);
}

// `store` points into the SpaceStore that `keeper` owns. The routes share one Room, so the store
// lives as long as any route can still be called.
struct Room {
  SpaceStore::Impl& store;
  std::string objectHost;
  std::string urnDomain;
  std::shared_ptr<SpaceStore> keeper;

  // Makes `change` in one write transaction and keeps it only when the
  // visitor is within its quotas after it, or keeps no more than before;
  // false with the refusal set on `response`, nothing changed.
  bool changeWithinQuotas(const Visitor& visitor, httplib::Response& response, const char* notStored,
                          const std::function<bool()>& change) {
    const struct {
      std::optional<std::string> keeper;  // none: all guests
      const SpaceQuota& quota;
      const char* who;
    } counted[] = {
        {visitor.owner, visitor.kind == Visitor::Kind::User ? store.quotas.user : store.quotas.guest,
         visitor.kind == Visitor::Kind::User ? "this user" : "this guest"},
        {std::nullopt, store.quotas.allGuests, "the guests together"},
    };
    // A named user is measured only against the user quota. A guest is measured twice, alone and
    // with all guests together, since new guest keys would otherwise each bring a fresh allowance.
    const std::size_t quotasCounted = visitor.kind == Visitor::Kind::User ? 1 : 2;
    // IMMEDIATE takes the database's write lock at once, so no other connection to the file can
    // change the counts between the two measurements. The caller must hold the store's lock, and
    // `change` must not begin a transaction of its own.
    if (!store.exec("BEGIN IMMEDIATE")) return Refuse(response, 500, "the store is busy"), false;
    Usage before[2];
    for (std::size_t i = 0; i < quotasCounted; ++i) before[i] = store.usageOf(counted[i].keeper);
    if (!change()) {
      store.exec("ROLLBACK");
      return Refuse(response, 500, notStored), false;
    }
    for (std::size_t i = 0; i < quotasCounted; ++i) {
      // The same connection sees its own uncommitted rows, so this counts the change as if it were
      // already kept.
      const Usage after = store.usageOf(counted[i].keeper);
      const SpaceQuota& quota = counted[i].quota;
      // With a quota of 10 and 12 items already kept, a change that leaves 12 or 11 passes and one
      // that makes 13 is refused. A visitor over a lowered quota can thus still edit and delete.
      if (after.items > quota.items && after.items > before[i].items) {
        store.exec("ROLLBACK");
        return Refuse(response, 429,
                      std::string(counted[i].who) + " may keep at most " + std::to_string(quota.items) +
                          " sets, gifts and spaces"),
               false;
      }
      // Bytes are tested apart from items, since replacing a space or adding movers to a set can
      // grow the bytes with the item count unchanged.
      if (after.bytes > quota.bytes && after.bytes > before[i].bytes) {
        store.exec("ROLLBACK");
        return Refuse(response, 413,
                      std::string(counted[i].who) + " may keep at most " + std::to_string(quota.bytes) +
                          " bytes of sets, gifts and spaces"),
               false;
      }
    }
    // A COMMIT that fails may leave the transaction open, and the next BEGIN on this connection
    // would then fail, so it is ended here.
    if (!store.exec("COMMIT")) {
      store.exec("ROLLBACK");
      return Refuse(response, 500, notStored), false;
    }
    return true;
  }

  // A prototype must be declared before its first use, so spaceScene puts this ahead of the
  // movers. The list has to cover whatever moversOf writes: WSMoverId, url and the names in
  // kServedFields.
  std::string wsMoverDeclaration() const {
    return "EXTERNPROTO WSMover [\n"
           "\texposedField SFString WSMoverId\n\texposedField SFBool changed\n\tfield MFString url\n"
           "\tfield SFString name\n\texposedField SFString mode\n\texposedField SFVec3f translation\n"
           "\texposedField SFRotation rotation\n\texposedField SFVec3f scale\n] [\n"
           "\t\"urn:inet:" + scene::InSceneString(urnDomain) + ":browser:../protos/WSMover.wrl#WSMover\"\n]\n";
  }

  // The movers of the sets the statement lists (their ids in column 0);
  // `fixed`: shown where they are, not to be dragged (on their page, where
  // a move would not be saved), whatever mode they were stored with.
  std::string moversOf(Statement& sets, bool fixed = false) {
    // Steps `sets` to its end, so the caller cannot read rows from that statement afterwards. Sets
    // without movers add nothing to the text. The nested queries are ordered, so unchanged rows
    // give the same scene each time.
    std::string text;
    while (sets.row()) {
      Statement movers(store.db, "SELECT id, url FROM movers WHERE set_id = ?1 ORDER BY id");
      movers.bind(1, sets.number(0));
      while (movers.row()) {
        text += "\t\tWSMover {\n\t\t\tWSMoverId \"" + std::to_string(movers.number(0)) + "\"\n\t\t\turl [ " +
                scene::QuotedSceneString(movers.text(1)) + " ]\n";
        Statement fields(store.db, "SELECT name, value FROM mover_fields WHERE mover_id = ?1 ORDER BY name");
        fields.bind(1, movers.number(0));
        while (fields.row()) {
          const std::string name = fields.text(0), value = fields.text(1);
          const ServedField* served = ServedFieldNamed(name);
          // A stored mode is left out when `fixed`, because the line below writes its own and a
          // node must not set one field twice.
          if (!served || (fixed && name == "mode")) continue;
          const bool quoted = served->numbers == 0;
          // Texts are quoted for the scene; vectors and rotations must stand bare, as VRML reads a
          // quoted value as a string.
          text += "\t\t\t" + name + " " + (quoted ? scene::QuotedSceneString(value) : value) + "\n";
        }
        if (fixed) text += "\t\t\tmode \"fixed\"\n";
        text += "\t\t}\n";
      }
    }
    return text;
  }

  // A space scene as the save commands read it: the set's id in the
  // controller, its movers below the dropped-objects root.
  std::string spaceScene(const std::string& siteId, const std::string& movers) const {
    return std::string(scene::kVrmlHeader) + "\n" + wsMoverDeclaration() +
           "PROTO DecorationsController [\n\texposedField SFString siteID \"\"\n\texposedField MFString DeleteIDs []\n"
           "\texposedField SFBool lock FALSE\n] { Group {} }\n"
           "DEF _CONTACT_UI Group { children [ DEF theDecorationsController DecorationsController { siteID " +
           scene::QuotedSceneString(siteId) + " } ] }\nDEF BookmarkingNodes Group { children [ DEF WSDropObjectsRoot Group {\n\tchildren [\n" +
           movers + "\t]\n} ] }\n";
  }

  // The form both set uploads send, SET_ID, NAM and CONT once each, checked
  // whole; none with the refusal set on `response`.
  struct SetForm {
    // What readSetForm hands on: the fields as sent, and `parsed`, the blocks read from `content`.
    // addDecoration stores the blocks, while addGift stores the text and needs the parsing only as
    // a check.
    std::string setId, page, content;
    Content parsed;
  };
  // A gift names the set it goes with; a decoration set may be new (no
  // SET_ID).
  static std::optional<SetForm> readSetForm(const httplib::Request& request, httplib::Response& response,
                                            const char* tooLarge, bool setRequired) {
    // The size is tested before anything is decoded or split, so an oversized body costs no
    // parsing.
    if (request.body.size() > SpaceStore::kLargestUpload) return Refuse(response, 413, tooLarge), std::nullopt;
    const httplib::Params form = ParseForm(request.body);
    const auto setId = OneField(form, "SET_ID");
    const auto page = OneField(form, "NAM");
    const auto content = OneField(form, "CONT");
    // The size counts every pair sent, so an unknown fourth field is refused as well as a missing
    // or repeated one.
    if (!setId || !page || !content || form.size() != 3)
      return Refuse(response, 400, "the form needs SET_ID, NAM and CONT once each"), std::nullopt;
    if (setRequired && !IsDigits(*setId))
      return Refuse(response, 400, "SET_ID names no set to give to"), std::nullopt;
    if (!setRequired && !setId->empty() && !IsDigits(*setId))
      return Refuse(response, 400, "SET_ID is not a number"), std::nullopt;
    if (!IsPageAddress(*page)) return Refuse(response, 400, "NAM is not a page address"), std::nullopt;
    SetForm read{*setId, *page, *content, {}};
    if (const std::string why = ParseContent(read.content, read.parsed); !why.empty())
      return Refuse(response, 400, why), std::nullopt;
    return read;
  }

  // Adds to, changes or deletes from one set. The form is read before the lock is taken, so a long
  // upload does not hold up other requests; every refusal about ownership comes before the first
  // write.
  void addDecoration(const httplib::Request& request, httplib::Response& response) {
    std::optional<SetForm> read = readSetForm(request, response, "the upload is too large", false);
    if (!read) return;
    const std::string &setId = read->setId, &page = read->page;
    Content& parsed = read->parsed;

    std::lock_guard guard(store.lock);
    const std::optional<Visitor> visitor = store.visitorOf(request);
    if (!visitor) return Refuse(response, 403, "the cookie names no user or guest of this server");
    const std::string& user = visitor->owner;
    // 0 stands for a set still to be made; SQLite numbers the rows of such a table from 1.
    std::int64_t set = 0;
    if (!setId.empty()) {
      std::string setPage;
      const std::optional<std::string> owner = store.ownerOf(setId, setPage);
      if (!owner) return Refuse(response, 404, "there is no set " + setId);
      if (*owner != user) return Refuse(response, 403, "the set " + setId + " belongs to another visitor");
      if (setPage != page) return Refuse(response, 400, "the set " + setId + " is of another page");
      set = std::stoll(setId);
    } else {
      // An upload without SET_ID goes to the visitor's oldest set for the page when there is one,
      // so repeated uploads extend it instead of making a new set each time.
      Statement mine(store.db, "SELECT id FROM decoration_sets WHERE owner = ?1 AND page = ?2 ORDER BY id LIMIT 1");
      mine.bind(1, user).bind(2, page);
      if (mine.row()) set = mine.number(0);
    }
    // The identifiers an update or deletion names must be the set's own.
    for (const auto& ids : {&parsed.deleted}) {
      for (const std::string& id : *ids) {
        Statement own(store.db, "SELECT 1 FROM movers WHERE id = ?1 AND set_id = ?2");
        own.bind(1, std::stoll(id)).bind(2, set);
        if (!own.row()) return Refuse(response, 400, "the mover " + id + " is not in this set");
      }
    }
    for (const MoverBlock& block : parsed.movers) {
      if (block.id.empty()) continue;
      // The writes below find mover_fields by mover identifier alone, so this check is what keeps
      // an upload from changing movers of another set. While `set` is 0 no mover can match, so an
      // upload that makes a new set cannot name stored movers.
      Statement own(store.db, "SELECT 1 FROM movers WHERE id = ?1 AND set_id = ?2");
      own.bind(1, std::stoll(block.id)).bind(2, set);
      if (!own.row()) return Refuse(response, 400, "the mover " + block.id + " is not in this set");
    }

    std::string newIds;
    // Besides writing rows, this fills in `set` and `newIds`, which the answer needs once the
    // transaction is kept.
    const auto change = [&] {
      bool ok = true;
      if (set == 0) {
        Statement add(store.db, "INSERT INTO decoration_sets (owner, page) VALUES (?1, ?2)");
        ok = add.bind(1, user).bind(2, page).run();
        // Read straight after the insert, because the movers inserted below change the
        // connection's last row id.
        set = sqlite3_last_insert_rowid(store.db);
      }
      for (const MoverBlock& block : parsed.movers) {
        std::int64_t mover = 0;
        if (block.id.empty()) {
          Statement add(store.db, "INSERT INTO movers (set_id, url) VALUES (?1, ?2)");
          // Once a write has failed, `ok` keeps the later ones from running, and
          // changeWithinQuotas rolls back those already made.
          ok = ok && add.bind(1, set).bind(2, block.url).run();
          mover = sqlite3_last_insert_rowid(store.db);
          // Two new movers give for example "17|18", in the order of their blocks, so the sender
          // can tell which identifier belongs to which.
          newIds += (newIds.empty() ? "" : "|") + std::to_string(mover);
        } else {
          mover = std::stoll(block.id);
        }
        for (const auto& [name, value] : block.fields) {
          // The key is mover and name, so a field sent again replaces the old value and fields not
          // sent keep theirs.
          Statement put(store.db, "INSERT OR REPLACE INTO mover_fields (mover_id, name, value) VALUES (?1, ?2, ?3)");
          ok = ok && put.bind(1, mover).bind(2, name).bind(3, value).run();
        }
      }
      // Deletions come last, so a mover both changed and deleted in one upload ends up gone. The
      // tables declare no cascade, so its fields have to be deleted here along with it.
      for (const std::string& id : parsed.deleted) {
        Statement fields(store.db, "DELETE FROM mover_fields WHERE mover_id = ?1");
        Statement mover(store.db, "DELETE FROM movers WHERE id = ?1 AND set_id = ?2");
        ok = ok && fields.bind(1, std::stoll(id)).run() && mover.bind(1, std::stoll(id)).bind(2, set).run();
      }
      return ok;
    };
    if (!changeWithinQuotas(*visitor, response, "the set could not be stored", change)) return;
    const std::string address = objectHost + "/decorations/" + std::to_string(set) + ".wrl";
    response.set_content("ERROR=FALSE&SETID=" + std::to_string(set) + "&SETWSID=" + newIds +
                             "&URL=" + FormEncoded(address),
                         "text/plain");
  }

  // Stores a gift for the owner of the set that SET_ID names; the sender comes from the cookie and
  // the receiver from the database, not from the form.
  void addGift(const httplib::Request& request, httplib::Response& response, const std::string& giftsBase) {
    std::optional<SetForm> read = readSetForm(request, response, "the gift is too large", true);
    if (!read) return;
    const std::string &setId = read->setId, &page = read->page, &content = read->content;
    std::lock_guard guard(store.lock);
    const std::optional<Visitor> visitor = store.visitorOf(request);
    if (!visitor) return Refuse(response, 403, "the cookie names no user or guest of this server");
    std::string setPage;
    const std::optional<std::string> receiver = store.ownerOf(setId, setPage);
    if (!receiver) return Refuse(response, 404, "there is no set " + setId);
    std::int64_t gift = 0;
    // The key itself leaves only in the Location address below. The table gets its digest, so the
    // key cannot be shown again later.
    const std::string key = NewSecret();
    const auto change = [&] {
      Statement add(store.db,
                    "INSERT INTO gifts (sender, receiver, page, content, key_sha256) VALUES (?1, ?2, ?3, ?4, ?5)");
      const bool added =
          add.bind(1, visitor->owner).bind(2, *receiver).bind(3, page).bind(4, content).bind(5, SecretDigest(key)).run();
      gift = sqlite3_last_insert_rowid(store.db);
      return added;
    };
    if (!changeWithinQuotas(*visitor, response, "the gift could not be stored", change)) return;
    // 303 makes the client fetch the new address with GET, whatever method sent the form.
    response.status = 303;
    response.set_header("Location", giftsBase + std::to_string(gift) + "?key=" + key);
    response.set_content("ERROR=FALSE", "text/plain");
  }

  void print(const httplib::Request& request, httplib::Response& response, const std::string& spacesBase) {
    if (request.body.size() > SpaceStore::kLargestUpload) return Refuse(response, 413, "the space is too large");
    const httplib::Params form = ParseForm(request.body);
    const auto ac = OneField(form, "ac");
    const auto sid = OneField(form, "SID");
    const auto tpl = OneField(form, "TPL");
    const auto name = OneField(form, "NAM");
    auto scene = OneField(form, "CONT");
    // Five pairs in all, each of them named here, so extra or repeated fields are refused.
    if (!ac || *ac != "updfile" || !sid || !tpl || *tpl != "A_custom/updfileWS" || !name || !scene ||
        form.size() != 5)
      return Refuse(response, 400, "the form needs ac=updfile, SID, TPL=A_custom/updfileWS, NAM and CONT once each");
    // The page address comes escaped once more than the form.
    std::string page = httplib::detail::decode_url(*name, false);
    // A page "a b" arrives as "a%2520b.wrl": reading the form gives "a%20b.wrl", the second
    // decoding "a b.wrl", and cutting the four bytes of ".wrl" leaves "a b". The second decoding
    // leaves "+" alone.
    if (!page.ends_with(".wrl")) return Refuse(response, 400, "NAM does not name a .wrl");
    page.resize(page.size() - 4);
    if (!IsPageAddress(page)) return Refuse(response, 400, "NAM is not a page address");
    while (!scene->empty() && (scene->back() == '\n' || scene->back() == '\r')) scene->pop_back();
    // The namespace is written out in full because the local `scene` hides its short name.
    if (!scene->starts_with(orvessa::scene::kVrmlHeader)) return Refuse(response, 400, "CONT is not a VRML 2.0 scene");
    std::lock_guard guard(store.lock);
    const std::optional<Visitor> visitor = store.visitorOf(request);
    if (!visitor) return Refuse(response, 403, "the cookie names no user or guest of this server");
    const auto change = [&] {
      // A visitor has one space per page, and saving again replaces its scene. The update keeps
      // the row's id, so the address given out for the space stays the same.
      Statement put(store.db,
                    "INSERT INTO spaces (owner, page, scene) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (owner, page) DO UPDATE SET scene = excluded.scene");
      return put.bind(1, visitor->owner).bind(2, page).bind(3, *scene + "\n").run();
    };
    if (!changeWithinQuotas(*visitor, response, "the space could not be stored", change)) return;
    // When the row was updated rather than inserted, the last inserted row id does not name it, so
    // the id is looked up. The lock is still held, so no other handler can come between.
    Statement id(store.db, "SELECT id FROM spaces WHERE owner = ?1 AND page = ?2");
    id.bind(1, visitor->owner).bind(2, page);
    id.row();
    response.status = 303;
    response.set_header("Location", spacesBase + std::to_string(id.number(0)) + ".wrl");
    response.set_content("ERROR=FALSE", "text/plain");
  }

  // Makes a user of the given name and answers with its cookies. A refusal by the directory passes
  // its own status and reason on, and no cookie is set.
  void addUser(const httplib::Request& request, httplib::Response& response, const std::string& cookiePath) {
    if (request.get_param_value_count("name") != 1) return Refuse(response, 400, "the form needs name once");
    const std::string name = request.get_param_value("name");
    const std::optional<Visitor> before = store.visitorOf(request);
    const UserDirectory::Added added = store.users->add(name);
    if (added.status != 200) return Refuse(response, added.status, added.why);
    // What the guest stored stays its own under the name it picked.
    if (before && before->kind == Visitor::Kind::Guest) {
      std::lock_guard guard(store.lock);
      // The four updates stand or fall together, so a guest's things are not split between the old
      // owner key and the new name.
      bool ok = store.exec("BEGIN IMMEDIATE");
      for (const char* sql : {"UPDATE decoration_sets SET owner = ?2 WHERE owner = ?1",
                              "UPDATE spaces SET owner = ?2 WHERE owner = ?1", "UPDATE gifts SET sender = ?2 WHERE sender = ?1",
                              "UPDATE gifts SET receiver = ?2 WHERE receiver = ?1"}) {
        Statement move(store.db, sql);
        ok = ok && move.bind(1, before->owner).bind(2, name).run();
      }
      if (!ok || !store.exec("COMMIT")) store.exec("ROLLBACK");
    }
    const std::string attributes = VisitorCookieAttributes(cookiePath);
    // Each set_header call adds a header line instead of replacing the one before, so both cookies
    // are sent.
    response.set_header("Set-Cookie", "OVUSER=" + name + attributes);
    response.set_header("Set-Cookie", "OVTOKEN=" + added.token + attributes);
    response.set_content("OK=1\n", "text/plain; charset=utf-8");
  }

  // Serves three kinds of address: all sets of a page, one set, and one stored space. The `break`s
  // in the loop lead to the 404 at the end.
  void objects(const httplib::Request& request, httplib::Response& response, const std::string& path) {
    static constexpr std::string_view kDecorations = "/objects/decorations/", kSpaces = "/objects/spaces/";
    std::lock_guard guard(store.lock);
    // Tested before the numbered addresses, where "page" would fail IsDigits and end as not found.
    if (path == std::string(kDecorations) + "page.wrl") {
      const std::string page = request.get_param_value("page");
      Statement sets(store.db, "SELECT id FROM decoration_sets WHERE page = ?1 ORDER BY id");
      sets.bind(1, page);
      const std::string movers = moversOf(sets, true);
      // moversOf has used up `sets`, so the first set's id needs a query of its own. A page
      // without sets still gets a scene, with no movers and an empty siteID.
      Statement first(store.db, "SELECT id FROM decoration_sets WHERE page = ?1 ORDER BY id LIMIT 1");
      first.bind(1, page);
      const std::string siteId = first.row() ? std::to_string(first.number(0)) : "";
      response.set_content(spaceScene(siteId, movers), "model/vrml");
      return;
    }
    for (auto [base, table] : {std::pair{kDecorations, "decoration_sets"}, std::pair{kSpaces, "spaces"}}) {
      if (!path.starts_with(base) || !path.ends_with(".wrl")) continue;
      // "/objects/spaces/12.wrl" has 22 bytes; less the 16 of the base and 4 of the ending, 2 are
      // left, "12".
      const std::string id = path.substr(base.size(), path.size() - base.size() - 4);
      if (!IsDigits(id)) break;
      if (std::string_view(table) == "spaces") {
        Statement space(store.db, "SELECT scene FROM spaces WHERE id = ?1");
        space.bind(1, std::stoll(id));
        if (!space.row()) break;
        response.set_content(WithDropHandler(space.text(0)), "model/vrml");
        return;
      }
      // The query returns the very id it is given; it exists because moversOf takes its sets from
      // a statement.
      Statement sets(store.db, "SELECT id FROM decoration_sets WHERE id = ?1");
      sets.bind(1, std::stoll(id));
      const std::string movers = moversOf(sets);
      // A set whose movers are all deleted gives the same empty text as a set that does not exist,
      // so existence is asked separately.
      Statement exists(store.db, "SELECT 1 FROM decoration_sets WHERE id = ?1");
      exists.bind(1, std::stoll(id));
      if (!exists.row()) break;
      response.set_content(spaceScene(id, movers), "model/vrml");
      return;
    }
    response.status = 404;
    response.set_content("not found\n", "text/plain");
  }

  // Shows the visitor's received gifts at "/gifts/" and one gift at "/gifts/ID". The visitor is
  // checked in both cases, so a cookie that names no one is refused even when the address holds a
  // key.
  void gifts(const httplib::Request& request, httplib::Response& response, const std::string& path) {
    std::lock_guard guard(store.lock);
    const std::optional<Visitor> visitor = store.visitorOf(request);
    if (!visitor) return Refuse(response, 403, "the cookie names no user or guest of this server");
    const std::string& user = visitor->owner;
    const std::string id = path.substr(std::string("/gifts/").size());
    std::string html = "<!doctype html><meta charset=utf-8><title>Gifts</title>";
    if (id.empty()) {
      Statement list(store.db, "SELECT id, sender, page FROM gifts WHERE receiver = ?1 ORDER BY id");
      list.bind(1, user);
      html += "<h1>Gifts for " + HtmlEscaped(ShownOwner(user)) + "</h1><ul>";
      while (list.row())
        html += "<li><a href=\"" + std::to_string(list.number(0)) + "\">" + HtmlEscaped(list.text(2)) +
                "</a> from " + HtmlEscaped(ShownOwner(list.text(1))) + "</li>";
      html += "</ul>";
    } else {
      if (!IsDigits(id)) return Refuse(response, 404, "there is no such gift");
      // Who may see the gift is part of the query, so a gift of others and one that does not exist
      // give the same answer.
      Statement gift(store.db,
                     "SELECT sender, receiver, page, content FROM gifts WHERE id = ?1 AND "
                     "(sender = ?2 OR receiver = ?2 OR key_sha256 = ?3)");
      const std::string key = request.get_param_value("key");
      // Gifts stored before the third schema step have NULL in key_sha256, and a comparison with
      // NULL is not true in SQL, so no key opens them; their sender and receiver still can.
      gift.bind(1, std::stoll(id)).bind(2, user).bind(3, key.empty() ? std::string() : SecretDigest(key));
      if (!gift.row()) return Refuse(response, 404, "there is no such gift");
      html += "<h1>A gift</h1><p>From " + HtmlEscaped(ShownOwner(gift.text(0))) + " to " +
              HtmlEscaped(ShownOwner(gift.text(1))) +
              " on " + HtmlEscaped(gift.text(2)) + "</p><pre>" + HtmlEscaped(gift.text(3)) + "</pre>";
    }
    // The page is plain markup and needs no scripts, styles or images, so the browser is told to
    // load none.
    response.set_header("Content-Security-Policy", "default-src 'none'");
    response.set_header("Referrer-Policy", "no-referrer");  // a gift's address holds its key
    response.set_content(html, "text/html; charset=utf-8");
  }
};

}  // namespace

SpaceStore::SpaceStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SpaceStore::~SpaceStore() = default;

// Opens or creates the database and brings its tables up to date before anyone can use the store.
// On each failure `impl` goes out of scope, which closes the connection.
platform::Result<std::unique_ptr<SpaceStore>> SpaceStore::Open(const std::string& databaseFile,
                                                               const SpaceQuotas& quotas) {
  auto impl = std::make_unique<Impl>();
  impl->quotas = quotas;
  if (sqlite3_open_v2(databaseFile.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    return platform::Status::Failure("cannot open " + databaseFile + ": " +
                                     (impl->db ? sqlite3_errmsg(impl->db) : "out of memory"));
  // A statement that finds the file locked by another connection keeps trying for up to 5000
  // milliseconds before it fails as busy.
  sqlite3_busy_timeout(impl->db, 5000);
  platform::Result<std::shared_ptr<UserDirectory>> users = UserDirectory::Open(databaseFile);
  if (!users) return users.status();
  impl->users = std::move(*users);
  // The version is read inside the write transaction, so two processes starting on one file cannot
  // both find the old version and run the same steps.
  if (!impl->exec("BEGIN IMMEDIATE"))
    return platform::Status::Failure("cannot set up " + databaseFile + ": " + sqlite3_errmsg(impl->db));
  Statement version(impl->db, "PRAGMA user_version");
  const std::int64_t found = version.row() ? version.number(0) : 0;
  constexpr std::int64_t kVersion = std::size(kSchemaSteps);
  bool ok = found <= kVersion;
  // `found` is also the index of the first step lacking: a database at version 1 gets the entries
  // 1 and 2. A new or uncounted one reads 0 and gets all three. The last step's ALTER TABLE would
  // fail if run twice, so a step must not be repeated or reordered; changes go into a new one at
  // the end.
  for (std::int64_t step = found; ok && step < kVersion; ++step) ok = impl->exec(kSchemaSteps[step]);
  const std::string stamp = "PRAGMA user_version = " + std::to_string(kVersion);
  if (!ok || (found < kVersion && !impl->exec(stamp.c_str())) || !impl->exec("COMMIT")) {
    // The message is taken before the ROLLBACK, since the next call on the connection replaces its
    // error text.
    const platform::Status failed =
        found > kVersion ? platform::Status::Failure(
                               "cannot read " + databaseFile + ": a newer version of the program wrote it",
                               platform::StatusCode::Unreadable)
                         : platform::Status::Failure("cannot set up " + databaseFile + ": " + sqlite3_errmsg(impl->db));
    impl->exec("ROLLBACK");
    return failed;
  }
  return std::unique_ptr<SpaceStore>(new SpaceStore(std::move(impl)));
}

// Returns the two cookies in the form a request's Cookie header has, without the attributes
// addUser sets; none when the directory does not add the name.
std::optional<std::string> SpaceStore::AddUser(const std::string& name) {
  const UserDirectory::Added added = impl_->users->add(name);
  if (added.status != 200) return std::nullopt;
  return "OVUSER=" + name + "; OVTOKEN=" + added.token;
}

std::shared_ptr<const UserDirectory> SpaceStore::users() const { return impl_->users; }

void AddSpaceRoutes(BuiltInServer& server, std::shared_ptr<SpaceStore> store, const std::string& objectHost,
                    const std::string& urnDomain) {
  // The handlers capture this one Room by shared pointer, and so share its store and its lock.
  auto room = std::make_shared<Room>(Room{*store->impl_, objectHost, urnDomain, store});
  // Answers point below this start's prefix.
  const std::string prefix = server.prefix();
  server.addRoute("POST", "/addDecoration.php",
                  [room](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    // Only the exact path is answered; a longer one that reaches this handler gets
                    // 404. The other POST routes below do the same.
                    if (path != "/addDecoration.php") return Refuse(response, 404, "no such page");
                    room->addDecoration(request, response);
                  });
  server.addRoute("POST", "/addGift.php",
                  [room, prefix](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    if (path != "/addGift.php") return Refuse(response, 404, "no such page");
                    // The base carries this start's prefix, so the redirect leads to the "/gifts/"
                    // route below.
                    room->addGift(request, response, prefix + "/gifts/");
                  });
  server.addRoute("POST", "/csbin/community/print",
                  [room, prefix](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    if (path != "/csbin/community/print") return Refuse(response, 404, "no such page");
                    room->print(request, response, prefix + "/objects/spaces/");
                  });
  // A user picks a name once: the answer's cookies name that user to every
  // upload under this prefix (they are not HttpOnly: the control reads the
  // room page's cookie and sends it with the uploads).
  server.addRoute("POST", "/users.php",
                  [room, prefix](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    if (path != "/users.php") return Refuse(response, 404, "no such page");
                    room->addUser(request, response, prefix);
                  });
  server.addRoute("GET", "/objects/",
                  [room](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    room->objects(request, response, path);
                  });
  server.addRoute("GET", "/gifts/",
                  [room](const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    room->gifts(request, response, path);
                  });
}

}  // namespace orvessa::server
