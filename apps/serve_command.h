#pragma once
// The built-in server as the jobs run it: started with the control where a
// host setting it stands in for is not set (TemplateHost: the node set), or
// alone as the "serve" job.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "server/builtin_server.h"
#include "server/community_room.h"

namespace orvessa::platform::chromium {
class WarmBrowserPool;
}  // namespace orvessa::platform::chromium

namespace orvessa::app {

struct BuiltInServerOptions {
  int port = 0;                              // 0: a free port
  std::optional<std::string> nodeSetFolder{};  // instead of the shipped share/nodeset/
  bool nodeSet = true;                       // false: the search alone (convert)
  // The site category tables the search reads instead of SiteCategoryTables().
  std::optional<std::vector<std::string>> siteCategoryTables{};
  // The personal-space room's database file (its folder is made); none: the
  // room is not served.
  std::optional<std::string> spaceDatabase{};
  std::string objectHost{};  // as scenes name it (the room's replies)
  std::string urnDomain = "orvessa";
  // The address to listen on; anything but loopback lets other machines in.
  std::string listenHost = "127.0.0.1";
  // The community room's database file; none: no community room.
  std::optional<std::string> roomDatabase{};
  // The path prefix to serve under (KeptServerPrefix); none: a new one.
  std::optional<std::string> prefix{};
};

// The file that keeps a data folder's server prefix: "server/prefix".
std::string ServerPrefixFileIn(const std::string& dataFolder);

// The data folder's server prefix, the same on every start of the view and
// of serve on that folder, so that the users' cookies (scoped to it) still
// name them after a restart. The prefix is the server's only secret: it is
// kept in a file only the user may read, made (with its folders) with a
// fresh prefix when missing; a file that others may read, or that holds
// anything else, gets a fresh one too. A failure when the file cannot be
// read or written.
platform::Result<std::string> KeptServerPrefix(const std::string& dataFolder);

// The space room's database under a data folder: "server/space.sqlite".
std::string SpaceDatabaseIn(const std::string& dataFolder);

// Puts this start's address in place of ScriptHost and PrintHost where they
// are not set: only the control posts there, during this run.
void NameBuiltInServerHosts(platform::Settings& settings, const server::BuiltInServer& server);

// Whether a view with these settings needs the built-in server: scenes name
// its node set, or the uploads go to it.
bool NeedsBuiltInServer(const platform::Settings& settings);

// "ADDRESS:PORT", "[V6]:PORT" or ":PORT" (loopback) into the options; a
// failure saying why when it is neither.
platform::Status ParseListenAddress(const std::string& text, BuiltInServerOptions& options);

// Whether the address reaches beyond this machine (not 127.0.0.0/8, ::1,
// either IPv4-mapped, or "localhost").
bool ListensBeyondLoopback(const std::string& host);

// The community room's database in a data folder.
std::string RoomDatabaseIn(const std::string& dataFolder);

// The built-in server with the rooms it serves; the server stops before its
// rooms go.
struct BuiltInServices {
  std::unique_ptr<server::CommunityRoom> room;  // none where not served
  std::unique_ptr<server::BuiltInServer> server;
  ~BuiltInServices() {
    if (room) room->close();
    server.reset();
  }
  // CommunityHost for this server: its base address.
  std::string communityHost() const { return server->base(); }
};

// Browsers a long-running job keeps warm for the conversions of the same
// user on the same data folder (`convert` borrows them).
inline constexpr std::size_t kServeWarmBrowsers = 2;
inline constexpr std::size_t kMostWarmBrowsers = 16;

// Starts the pool of warm browsers of a data folder (its socket
// run/browsers.sock inside it, the user's alone), with the browser the
// settings name, first of the kind a convert with these host resolver rules
// asks for (an offline view's: an offline convert's); null when `count` is
// 0, or, said on `err`, when it cannot listen (the job goes on without).
std::unique_ptr<platform::chromium::WarmBrowserPool> StartWarmBrowsers(const std::string& dataFolder,
                                                                       const platform::Settings& settings,
                                                                       const std::string& hostResolverRules,
                                                                       std::size_t count, std::ostream& err);

// Starts the built-in server with its rooms (the search, the personal space
// and the node set as StartBuiltInServer, and the community room when the
// options name its database); a failure as StartBuiltInServer's, or when
// the room's database cannot be opened.
platform::Result<std::unique_ptr<BuiltInServices>> StartBuiltInServices(const BuiltInServerOptions& options);

// Puts the built-in server's stable addresses in place of the host settings
// that are not set (Settings::isSet): TemplateHost becomes
// server::BuiltInTemplateHost(UrnDomain), ObjectHost that + "/objects".
// Settings that are set stay.
void UseBuiltInServerWhereNotSet(platform::Settings& settings);

// Whether scenes converted with these settings name the built-in server's
// node set, so that a view of them needs the server running.
bool NamesBuiltInTemplates(const platform::Settings& settings);

// The shipped node set: share/nodeset/ of the checkout holding the program
// (a build folder in it) or the current folder, else of the install
// (share/ beside bin/); empty when there is none.
std::string FindNodeSetFolder();

// Starts the built-in server with its rooms' routes: the search
// (server/site_search.h) and the node set; a failure when the node set
// folder is missing or the port cannot be bound.
platform::Result<std::unique_ptr<server::BuiltInServer>> StartBuiltInServer(const BuiltInServerOptions& options);

// The "serve" job: runs the server until `stopRequested` holds (`wakeFd`
// becomes readable then), after printing its address to `out`
// ("serving http://127.0.0.1:PORT/t-KEY/ (TemplateHost)", then the line
// "serving http://127.0.0.1:PORT/t-KEY/search (SearchEndpoint)", and a line
// for the personal-space room when it is served, and one for the warm
// browsers `warm` holds, which it keeps until then). Returns 0 when it
// stopped, 2 when it could not start.
int RunServe(const BuiltInServerOptions& options, const std::function<bool()>& stopRequested, int wakeFd,
             std::ostream& out, std::ostream& err, platform::chromium::WarmBrowserPool* warm = nullptr);

}  // namespace orvessa::app
