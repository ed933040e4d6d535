/*
 * Keeps the server's users in an SQLite table and works out whom an HTTP request speaks for.
 * Adding a user checks the name, stores it with the SHA-256 digest of a fresh random token and
 * hands the token back once; later lookups hash the token presented and compare digests. The
 * cookies of a request resolve to a user, a guest or a nameless visitor, each with an owner string
 * under which other code can file things. Threads sharing a directory take turns on one connection
 * through its mutex.
 */
#include "server/user_directory.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iomanip>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string_view>

#include "server/sqlite_statement.h"

namespace orvessa::server {

namespace {

// Owner strings of guests and nameless visitors start with these prefixes. Their colon is a
// character NameRefusal rejects, so no newly added user name can equal such an owner.
constexpr std::string_view kGuestOwner = "guest:", kNobodyOwner = "nobody:", kGuestLabel = "guest-";
constexpr std::size_t kGuestTokenLength = 32;

// Names no user may pick: they would pass for the server, its keepers or
// its guests. A prefix row refuses every name that begins with it.
constexpr struct {
  std::string_view text;
  bool prefix;
} kReservedNames[] = {
    {"guest", false},   {"guests", false},   {"guest-", true},        {"admin", false},    {"admins", false},
    {"administrator", false}, {"root", false}, {"system", false},     {"server", false},   {"moderator", false},
    {"operator", false}, {"staff", false},   {"support", false},      {"owner", false},    {"nobody", false},
    {"anonymous", false}, {"everyone", false}, {"orvessa", false},
};

std::string Folded(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
  return folded;
}

// Matches whatever the case: "Guest-7" folds to "guest-7" and falls under the "guest-" prefix row,
// while "admin2" passes because "admin" must match whole.
bool IsReserved(const std::string& name) {
  const std::string folded = Folded(name);
  return std::any_of(std::begin(kReservedNames), std::end(kReservedNames), [&](const auto& reserved) {
    return reserved.prefix ? folded.starts_with(reserved.text) : folded == reserved.text;
  });
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::ostringstream hex;
  hex << std::hex << std::setfill('0');
  // The width applies to one output only, so it is set again for each byte; with the fill, byte 10
  // becomes "0a" and the digest keeps two digits per byte. The cast makes the stream print a
  // number, not a character.
  for (unsigned int i = 0; i < length; ++i) hex << std::setw(2) << static_cast<int>(digest[i]);
  return hex.str();
}

// Each word gives eight zero-padded hex digits, so 4 words make 32 characters.
std::string RandomHex(int words) {
  std::random_device device;
  std::ostringstream hex;
  hex << std::hex << std::setfill('0');
  for (int i = 0; i < words; ++i) hex << std::setw(8) << static_cast<std::uint32_t>(device());
  return hex.str();
}

// Compares without telling how much of a guess was right.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Accepts exactly the form NewGuestToken produces, so uppercase hex digits are refused. A change
// to the token's length or alphabet must keep the two in step.
bool IsGuestToken(const std::string& text) {
  return text.size() == kGuestTokenLength &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// The request's cookie pairs.
std::map<std::string, std::string> CookiesOf(const httplib::Request& request) {
  std::map<std::string, std::string> cookies;
  for (auto [at, end] = request.headers.equal_range("Cookie"); at != end; ++at) {
    std::istringstream pairs(at->second);
    for (std::string pair; std::getline(pairs, pair, ';');) {
      pair.erase(0, pair.find_first_not_of(' '));
      // Splits at the first equals sign, so a value may contain more of them. A pair without one
      // is skipped, and of two cookies with the same name the later wins.
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos) cookies[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
  }
  return cookies;
}


}  // namespace

std::optional<std::string> NameRefusal(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kLongestUserName)
    return "the name is longer than " + std::to_string(kLongestUserName) + " characters";
  // Must come before names are used as owners: it keeps out the colon that marks guest and
  // nameless owners.
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }))
    return "a name holds only letters, digits, _ and -";
  if (IsReserved(name)) return "the name " + name + " is reserved";
  return std::nullopt;
}

// Turns an owner string into a label for people. A guest shows the first six digits of its token's
// digest: "guest:3fa9c1..." becomes "guest-3fa9c1", a form the reserved prefix keeps users from
// picking.
std::string ShownOwner(const std::string& owner) {
  if (owner.starts_with(kGuestOwner)) return std::string(kGuestLabel) + owner.substr(kGuestOwner.size(), 6);
  if (owner.starts_with(kNobodyOwner)) return "a visitor without a name";
  if (owner.empty()) return "guest";
  return owner;
}

bool IsGuestOwner(const std::string& owner) {
  return owner.empty() || owner.starts_with(kGuestOwner) || owner.starts_with(kNobodyOwner);
}

std::string NewSecret() { return RandomHex(kGuestTokenLength / 8); }

std::string SecretDigest(const std::string& secret) { return Sha256Hex(secret); }

std::string VisitorCookieAttributes(const std::string& prefix) {
  return "; Path=" + prefix + "; Max-Age=315360000; SameSite=Strict";
}

std::string NewGuestToken() { return NewSecret(); }

// The connection and the mutex that guards it, mutable so that const lookups can lock. Closing
// also covers an open that failed, since SQLite may hand out a handle even then and closing null
// does nothing.
struct UserDirectory::Impl {
  sqlite3* db = nullptr;
  mutable std::mutex lock;
  ~Impl() { sqlite3_close(db); }
  bool exec(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

UserDirectory::UserDirectory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UserDirectory::~UserDirectory() = default;

platform::Result<std::shared_ptr<UserDirectory>> UserDirectory::Open(const std::string& databaseFile) {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(databaseFile.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return platform::Status::Failure("cannot open " + databaseFile + ": " +
                                     (impl->db ? sqlite3_errmsg(impl->db) : "out of memory"));
  // Waits up to five seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(impl->db, 5000);
  if (!impl->exec("PRAGMA journal_mode = WAL;"
                  "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, token_sha256 TEXT NOT NULL);"))
    return platform::Status::Failure("cannot set up the users of " + databaseFile + ": " + sqlite3_errmsg(impl->db));
  // Where names of old differ in case only the index cannot be made; add()
  // still refuses a third.
  impl->exec("CREATE UNIQUE INDEX IF NOT EXISTS users_by_folded_name ON users (name COLLATE NOCASE)");
  return std::shared_ptr<UserDirectory>(new UserDirectory(std::move(impl)));
}

UserDirectory::Added UserDirectory::add(const std::string& name) {
  if (std::optional<std::string> why = NameRefusal(name)) return {400, *why, {}};
  const std::string token = RandomHex(8);
  // Taken before the statements are made, so they are finalized before the mutex is released.
  std::lock_guard guard(impl_->lock);
  // Checked and stored in one write transaction: another process on the
  // same file cannot slip the same name in between.
  if (!impl_->exec("BEGIN IMMEDIATE")) return {500, "the users are busy", {}};
  Statement taken(impl_->db, "SELECT name FROM users WHERE name = ?1 COLLATE NOCASE LIMIT 1");
  if (taken.bind(1, name).row()) {
    impl_->exec("ROLLBACK");
    return {409, "the name " + name + " is taken", {}};
  }
  Statement add(impl_->db, "INSERT INTO users (name, token_sha256) VALUES (?1, ?2)");
  // The row counts only once COMMIT succeeds; if either step fails, the rollback ends the
  // transaction so that the next add can begin its own.
  if (!add.bind(1, name).bind(2, Sha256Hex(token)).run() || !impl_->exec("COMMIT")) {
    impl_->exec("ROLLBACK");
    return {500, "the user could not be stored", {}};
  }
  // The only time the plain token leaves here: the table holds just its digest, so a lost token
  // cannot be read back.
  return {200, {}, token};
}

// Finds the name in any case but returns the stored spelling, so "ANNA" with the right token
// yields "Anna" and the owner string stays the same.
std::optional<std::string> UserDirectory::userOf(const std::string& name, const std::string& token) const {
  const std::string digest = Sha256Hex(token);
  std::lock_guard guard(impl_->lock);
  Statement find(impl_->db, "SELECT name, token_sha256 FROM users WHERE name = ?1 COLLATE NOCASE");
  find.bind(1, name);
  // Names of old may differ in case only: the token tells which is meant.
  while (find.row())
    if (SameSecret(find.text(1), digest)) return find.text(0);
  return std::nullopt;
}

std::optional<std::string> UserDirectory::holderOf(const std::string& name) const {
  std::lock_guard guard(impl_->lock);
  Statement find(impl_->db, "SELECT name FROM users WHERE name = ?1 COLLATE NOCASE LIMIT 1");
  if (!find.bind(1, name).row()) return std::nullopt;
  return find.text(0);
}

std::optional<Visitor> VisitorOf(const httplib::Request& request, const UserDirectory* users) {
  const auto cookies = CookiesOf(request);
  const auto user = cookies.find("OVUSER"), token = cookies.find("OVTOKEN"), guest = cookies.find("OVGUEST");
  if (user != cookies.end() || token != cookies.end()) {
    // Half a pair, or a pair that matches no user, refuses the request instead of falling back to
    // the guest cookie or to a nameless visitor.
    if (user == cookies.end() || token == cookies.end() || !users) return std::nullopt;
    const std::optional<std::string> name = users->userOf(user->second, token->second);
    if (!name) return std::nullopt;
    return Visitor{Visitor::Kind::User, *name, *name};
  }
  if (guest != cookies.end()) {
    if (!IsGuestToken(guest->second)) return std::nullopt;
    // The owner is built from the token's digest, so the same cookie leads to the same owner each
    // time without the owner revealing the token.
    const std::string owner = std::string(kGuestOwner) + Sha256Hex(guest->second);
    return Visitor{Visitor::Kind::Guest, owner, ShownOwner(owner)};
  }
  // A fresh random owner for every request, so a later request without a cookie does not match
  // what an earlier one stored.
  return Visitor{Visitor::Kind::Anonymous, std::string(kNobodyOwner) + RandomHex(4), {}};
}

}  // namespace orvessa::server
