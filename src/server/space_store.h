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
//   GET  /gifts/                  the gifts the cookie's visitor received
//   GET  /gifts/ID?key=KEY        one gift, for its sender or receiver, or
//                                 whoever holds the key the gift's 303 named
//   POST /users.php               a new user (name): its OVUSER and OVTOKEN
//                                 cookies; 400 with the reason for a name
//                                 of the wrong form or a reserved one, 409
//                                 when the name is taken in any case
//
// Visitors (user_directory.h): a user of the cookies AddUser issued, a
// guest of its own (the room page's OVGUEST cookie), or a visitor without a
// cookie; a cookie that names no one refuses the request. A set, gift or
// space belongs to the visitor who stored it first: no other can change it,
// and what a visitor without a cookie stored nobody can. A guest who picks a
// name takes what it stored along. Each user, each guest and all guests
// together keep at most kQuotas (refused with 429 for the count, 413 for
// the bytes, changing nothing; a visitor over it may still shrink what it
// keeps). Every upload is checked whole (its size, its fields, the blocks of
// its content) before anything is stored, and stored in one transaction;
// every statement is prepared, with its values bound. The schema is
// migrated in place (PRAGMA user_version): what older versions stored stays.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/builtin_server.h"
#include "server/user_directory.h"
#include "platform/status.h"

namespace orvessa::server {

// What one keeper may keep: stored things (decoration sets, gifts given,
// spaces) and their bytes (pages, urls, fields, gift texts, scenes).
struct SpaceQuota {
  std::int64_t items = 0;
  std::int64_t bytes = 0;
};
struct SpaceQuotas {
  SpaceQuota user;       // each user
  SpaceQuota guest;      // each guest, and each upload without a cookie
  SpaceQuota allGuests;  // all guests and visitors without a cookie together
};

class SpaceStore {
 public:
  // The most bytes of one upload's body.
  static constexpr std::size_t kLargestUpload = 256 * 1024;
  // What the store lets visitors keep.
  static constexpr SpaceQuotas kQuotas{
      .user = {.items = 1000, .bytes = 32 << 20},
      .guest = {.items = 100, .bytes = 4 << 20},
      .allGuests = {.items = 2000, .bytes = 64 << 20},
  };

  // Opens (creating it and its tables when new, migrating them when older)
  // the database file, or says why it cannot.
  static platform::Result<std::unique_ptr<SpaceStore>> Open(const std::string& databaseFile,
                                                            const SpaceQuotas& quotas = kQuotas);
  ~SpaceStore();
  SpaceStore(const SpaceStore&) = delete;
  SpaceStore& operator=(const SpaceStore&) = delete;

  // A new user and the cookie text that names it; none when the name is
  // taken or refused (NameRefusal).
  std::optional<std::string> AddUser(const std::string& name);
  // The store's users, which other rooms of the same server ask who a
  // request speaks for.
  std::shared_ptr<const UserDirectory> users() const;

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
