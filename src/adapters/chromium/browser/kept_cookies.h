#pragma once
// Cookies a browser keeps from one run to the next. The browser's profile
// goes with it, so the cookies of one path (the built-in server's prefix,
// where the users' names live) are kept in a file of the user's alone
// instead: put into the browser when it starts, and written back, with what
// changed in it, when it closes. Several browsers of one program, and
// programs at once, share the file: each writes only what it changed, under
// a lock, so one browser's older copy never undoes another's new name.
//
//   KeptCookies kept = KeptCookies::load(connection, contextId, {file, "/t-..."}, timeout);
//   ... the browser runs ...
//   kept.save();   // before the browser closes

#include <chrono>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "adapters/chromium/protocol/devtools_connection.h"

namespace orvessa::platform::chromium {

struct KeptCookiesPlace {
  std::string file;        // empty: nothing is kept
  std::string pathPrefix;  // the cookies kept: those of this path and below it
};

class KeptCookies {
 public:
  KeptCookies() = default;
  // Puts the file's cookies into the browser's context `contextId` (empty:
  // the default one). A missing or unreadable file keeps nothing yet.
  static KeptCookies load(DevToolsConnection& connection, std::string contextId, KeptCookiesPlace place,
                          std::chrono::milliseconds timeout);
  // Writes what changed since load() into the file (made the user's alone);
  // false when it cannot. Throws nothing.
  bool save();

 private:
  using Cookies = std::map<std::string, nlohmann::json>;  // by name, domain and path
  // The browser's cookies under the prefix, as the file keeps them.
  Cookies current() const;

  DevToolsConnection* connection_ = nullptr;
  std::string contextId_;
  KeptCookiesPlace place_;
  std::chrono::milliseconds timeout_{5000};
  Cookies loaded_;
};

}  // namespace orvessa::platform::chromium
