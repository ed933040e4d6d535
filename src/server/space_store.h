#pragma once
// The personal-space room of the built-in server: what the script host, the
// print host and the object host of the maker's servers keep for users'
// spaces, in an SQLite database file of its own.
//
//   POST /addDecoration.php       a page's decoration set (SET_ID, NAM, CONT);
//                                 the key=value reply the control reads
//   POST /addGift.php             a gift to the owner of the set SET_ID;
//                                 303 to the gift's page
//   POST /csbin/community/print   a whole space as a scene (ac, SID, TPL,
//                                 NAM, CONT); 303 to the stored scene
//   GET  /objects/decorations/ID.wrl       a stored set as a scene
//   GET  /objects/decorations/page.wrl?page=ADDRESS
//                                 every set of that page as one scene
//   GET  /objects/spaces/ID.wrl   a stored space scene
//   GET  /gifts/                  the gifts the cookie's user received
//   GET  /gifts/ID                one gift, for its sender or receiver
//   POST /users.php               a new user (name): its OVUSER and OVTOKEN
//                                 cookies; 409 when the name is taken
//
// Users: a cookie "OVUSER=NAME; OVTOKEN=HEX" that AddUser issued names the
// user; a request without either is the machine's guest user (""); a cookie
// whose token does not match refuses the request. Tokens are kept as their
// SHA-256 only. A set belongs to the user who stored it first: another user
// cannot change it. Every upload is checked whole (its size, its fields,
// the blocks of its content) before anything is stored, and stored in one
// transaction; every statement is prepared, with its values bound.

#include <memory>
#include <optional>
#include <string>

#include "server/builtin_server.h"

namespace orvessa::server {

class SpaceStore {
 public:
  // The most bytes of one upload's body.
  static constexpr std::size_t kLargestUpload = 256 * 1024;

  // Opens (creating it and its tables when new) the database file; null
  // with `error` set when it cannot.
  static std::unique_ptr<SpaceStore> Open(const std::string& databaseFile, std::string& error);
  ~SpaceStore();
  SpaceStore(const SpaceStore&) = delete;
  SpaceStore& operator=(const SpaceStore&) = delete;

  // A new user and the cookie text that names it; none when the name is
  // taken or not 1 to 64 letters, digits, "_" or "-".
  std::optional<std::string> AddUser(const std::string& name);

  struct Impl;

 private:
  explicit SpaceStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend void AddSpaceRoutes(BuiltInServer& server, std::shared_ptr<SpaceStore> store,
                             const std::string& objectHost, const std::string& urnDomain);
};

// Adds the room's routes (before the node set's catch-all). `objectHost` is
// the address scenes name the object host by (the URL of a stored set in
// the decoration reply begins with it); the served scenes take WSMover from
// the scene view's own prototypes, "urn:inet:" + `urnDomain` + ":browser:".
// The routes keep the store.
void AddSpaceRoutes(BuiltInServer& server, std::shared_ptr<SpaceStore> store, const std::string& objectHost,
                    const std::string& urnDomain);

}  // namespace orvessa::server
