#pragma once
// Who a request to the built-in server speaks for, for the rooms that keep
// things per visitor (the community room's names and limits, the
// personal-space store's owners):
//
//   - a user: the cookies "OVUSER=NAME; OVTOKEN=HEX" that AddUser issued
//     (POST users.php); tokens are kept as their SHA-256 only;
//   - a guest of its own: the cookie "OVGUEST=HEX" that the room page issues
//     to a visitor with neither (a random token, kept nowhere: its SHA-256
//     is the guest's key);
//   - a visitor without any of these cookies, who owns nothing: each of its
//     requests gets a key no later request can name.
//
// Names compare without case: "Alice" is taken when "alice" is. A cookie
// that names no one (a wrong token, half the pair, a malformed guest token)
// is refused, never taken for a guest.
//
//   std::shared_ptr<UserDirectory> users = UserDirectory::Open(file, error);
//   std::optional<Visitor> visitor = VisitorOf(request, users.get());

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/status.h"

namespace orvessa::server {

struct Visitor {
  enum class Kind { User, Guest, Anonymous };
  Kind kind = Kind::Anonymous;
  // The key what it stores is kept under: the user's name as registered,
  // "guest:" + the token's SHA-256, or for a visitor without a cookie
  // "nobody:" + a fresh random text.
  std::string owner;
  // The name shown for it: the user's name, or the guest's label
  // ("guest-" and six hex digits).
  std::string shownName;
};

// The most bytes of a user's name.
inline constexpr std::size_t kLongestUserName = 64;

// Why `name` cannot be picked by its form alone (empty, too long, other
// characters than letters, digits, "_" and "-", or reserved: "guest",
// "admin", "system" and the like); none when it can.
std::optional<std::string> NameRefusal(const std::string& name);

// The name shown for an owner key as stored: a user's name, a guest's
// label, "guest" for what the machine's one guest stored before guests had
// keys, or "a visitor without a name".
std::string ShownOwner(const std::string& owner);

// Whether the key is a guest's, or of no one (a visitor without a cookie,
// or the machine's one guest of old): what all guests keep together.
bool IsGuestOwner(const std::string& owner);

// A new secret: 32 lower-case hex digits from the system's random source.
std::string NewSecret();
// What the server keeps of a secret: its SHA-256, in hex.
std::string SecretDigest(const std::string& secret);
// A new guest token (a secret).
std::string NewGuestToken();

// The attributes of the cookies that name a visitor (OVUSER, OVTOKEN,
// OVGUEST) on a server under `prefix`: scoped to it, same-site only, and
// lasting (ten years), so that a browser keeps them past restarts.
std::string VisitorCookieAttributes(const std::string& prefix);

class UserDirectory {
 public:
  // Opens (creating the table when new) the users of the database file, or
  // says why it cannot.
  static platform::Result<std::shared_ptr<UserDirectory>> Open(const std::string& databaseFile);
  ~UserDirectory();
  UserDirectory(const UserDirectory&) = delete;
  UserDirectory& operator=(const UserDirectory&) = delete;

  struct Added {
    int status = 500;   // 200 added; 400 a name of the wrong form; 409 taken; 500 not stored
    std::string why;    // what was wrong, for every status but 200
    std::string token;  // the new user's token (200)
  };
  // A new user of that name, its token returned once.
  Added add(const std::string& name);

  // The user's name as registered when its token matches; none otherwise.
  std::optional<std::string> userOf(const std::string& name, const std::string& token) const;
  // The name as registered when a user holds it in any case; none when free.
  std::optional<std::string> holderOf(const std::string& name) const;

 private:
  struct Impl;
  explicit UserDirectory(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Who the request speaks for (see above), the users being `users` (null: a
// server without users, where every user cookie names no one); none when
// its cookies name no one.
std::optional<Visitor> VisitorOf(const httplib::Request& request, const UserDirectory* users);

}  // namespace orvessa::server
