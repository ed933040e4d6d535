/*
 * Starts the program's built-in server, keeps it running until asked to stop, and points host
 * settings at it. RunServe builds the services through StartBuiltInServices, which opens the
 * community room and hands it to StartServer; that attaches the routes for site search, rooms,
 * spaces and the node set before it starts listening. The helpers around this path work out its
 * inputs: the listen address, the node set folder, the database paths and a server prefix that
 * stays the same between runs. Failures travel upwards as a Status or Result, and RunServe turns
 * them into a message and an exit status.
 */
#include "apps/serve_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "apps/site_search_setup.h"
#include "adapters/chromium/browser/warm_browsers.h"
#include "adapters/libxml2/libxml2_documents.h"
#include "server/node_set.h"
#include "server/site_search.h"
#include "server/space_store.h"

namespace orvessa::app {

namespace fs = std::filesystem;

// Fills in only what was not set explicitly. Both values are built from urnDomain, so that setting
// must have its final value before this call.
void UseBuiltInServerWhereNotSet(platform::Settings& settings) {
  if (!settings.isSet("TemplateHost")) settings.templateHost = server::BuiltInTemplateHost(settings.urnDomain);
  if (!settings.isSet("ObjectHost")) settings.objectHost = server::BuiltInTemplateHost(settings.urnDomain) + "/objects";
}

// Separate from the template and object hosts because these two take their value from base() of an
// existing server object, not from the settings alone.
void NameBuiltInServerHosts(platform::Settings& settings, const server::BuiltInServer& server) {
  if (!settings.isSet("ScriptHost")) settings.scriptHost = server.base();
  if (!settings.isSet("PrintHost")) settings.printHost = server.base();
}

bool NeedsBuiltInServer(const platform::Settings& settings) {
  return NamesBuiltInTemplates(settings) || !settings.isSet("ScriptHost") || !settings.isSet("PrintHost");
}

std::string SpaceDatabaseIn(const std::string& dataFolder) { return dataFolder + "/server/space.sqlite"; }

// Compares the value rather than asking isSet, so the answer is the same whether the built-in name
// was filled in as a default or written out by the user.
bool NamesBuiltInTemplates(const platform::Settings& settings) {
  return settings.templateHost == server::BuiltInTemplateHost(settings.urnDomain);
}

// Tries the surroundings of the program's own folder first, then those of the current folder, then
// the installed layout. Errors only make a step find nothing; an empty result means that no folder
// was found, which StartServer reports as a failure.
std::string FindNodeSetFolder() {
  std::error_code ignored;
  const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
  std::string folder;
  if (!program.empty()) folder = server::NodeSetFolderNear(program.parent_path().string());
  if (folder.empty()) folder = server::NodeSetFolderNear(fs::current_path(ignored).string());
  if (folder.empty() && !program.empty()) {
    // Two levels up from the program file: /usr/bin/ovonline gives /usr, hence /usr/share/nodeset.
    const fs::path installed = program.parent_path().parent_path() / "share/nodeset";
    if (fs::is_directory(installed, ignored)) folder = installed.string();
  }
  return folder;
}

std::string ServerPrefixFileIn(const std::string& dataFolder) { return dataFolder + "/server/prefix"; }

namespace {

std::string SystemReason() { return std::strerror(errno); }

// The prefix the file keeps; none when it is missing (`missing`), is not a
// regular file of the user's alone, or holds anything else; a failure when
// it cannot be read at all.
platform::Result<std::optional<std::string>> ReadKeptPrefix(const std::string& file, bool& missing) {
  // O_NOFOLLOW makes a symlink at this name fail with ELOOP, and O_NONBLOCK keeps the open from
  // waiting for a writer if the name is a FIFO.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    missing = errno == ENOENT;
    // A symlink is not an error here: it counts as present but unusable, with `missing` false, so
    // KeptServerPrefix replaces it by a rename.
    if (!missing && errno != ELOOP) return platform::Status::Failure("cannot read " + file + ": " + SystemReason());
    return std::optional<std::string>();
  }
  struct stat status {};
  char text[64] = {};
  ssize_t length = -1;
  // The checks use the open descriptor, so they apply to the very file that is read. The mask 077
  // refuses any group or other permission: 0600 leaves 0 and passes, 0644 leaves 044 and does not.
  // A refused file keeps length at -1 and its content is never read.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & 077) == 0)
    length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::string_view kept(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.remove_suffix(1);
  if (!server::IsServerPrefix(kept)) return std::optional<std::string>();
  return std::optional<std::string>(kept);
}

}  // namespace

// Returns the prefix already in the file, or makes one and stores it. The new text is written in
// full to a temporary file and only then given the real name, so another start never reads a
// partial prefix.
platform::Result<std::string> KeptServerPrefix(const std::string& dataFolder) {
  const std::string file = ServerPrefixFileIn(dataFolder);
  std::error_code made;
  fs::create_directories(fs::path(file).parent_path(), made);
  if (made)
    return platform::Status::Failure("cannot make the folder " + fs::path(file).parent_path().string() + ": " +
                                     made.message());
  // Two starts on a new folder at once agree: the first file in place stays.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool missing = false;
    const platform::Result<std::optional<std::string>> kept = ReadKeptPrefix(file, missing);
    if (!kept) return kept.status();
    if (*kept) return **kept;
    const std::string prefix = server::NewServerPrefix();
    // The temporary file sits in the same folder as its target because link and rename work only
    // within one file system.
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // the user's alone (0600)
    if (fd < 0) return platform::Status::Failure("cannot write " + file + ": " + SystemReason());
    const std::string line = prefix + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int writeError = errno;
    written = ::close(fd) == 0 && written;
    // Unlike rename, link fails when the target exists, so a file that another start put in place
    // since the read is not overwritten.
    if (written && missing && ::link(temporary.c_str(), file.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return prefix;
    }
    // Another start won the race. The next pass reads its prefix and returns that, and the one
    // made here is dropped.
    if (written && missing && errno == EEXIST) {
      ::unlink(temporary.c_str());
      continue;
    }
    // A file others may read, or of another form, is replaced whole.
    if (written && !missing && ::rename(temporary.c_str(), file.c_str()) == 0) return prefix;
    const std::string reason = written ? SystemReason() : std::strerror(writeError);
    ::unlink(temporary.c_str());
    return platform::Status::Failure("cannot write " + file + ": " + reason);
  }
  // Reached only when each of the three passes found the file missing on reading but present on
  // linking.
  return platform::Status::Failure("cannot settle " + file + ": it keeps changing");
}

namespace {

// The rooms' routes go before the node set's: its catch-all takes every
// other path.
platform::Result<std::unique_ptr<server::BuiltInServer>> StartServer(const BuiltInServerOptions& options,
                                                                     server::CommunityRoom* room) {
  auto server = std::make_unique<server::BuiltInServer>(server::BuiltInServerLimits{}, options.prefix.value_or(""));
  server::AddSiteSearchRoutes(*server, std::make_shared<platform::libxml2::Libxml2Documents>(),
                              options.siteCategoryTables ? *options.siteCategoryTables : SiteCategoryTables());
  // Stays null without a space database; the rooms then get no user list and the space routes are
  // left out.
  std::shared_ptr<server::SpaceStore> store;
  if (options.spaceDatabase) {
    std::error_code ignored;
    // The error is dropped because the result of opening the store just below decides whether the
    // start goes on.
    fs::create_directories(fs::path(*options.spaceDatabase).parent_path(), ignored);
    platform::Result<std::unique_ptr<server::SpaceStore>> opened = server::SpaceStore::Open(*options.spaceDatabase);
    if (!opened) return platform::Status::Failure("the personal-space store: " + opened.reason());
    store = std::move(*opened);
  }
  // The room's names are the store's users.
  if (room) server::AddCommunityRoutes(*server, *room, store ? store->users() : nullptr);
  if (store) server::AddSpaceRoutes(*server, store, options.objectHost, options.urnDomain);
  if (options.nodeSet) {
    const std::string folder = options.nodeSetFolder ? *options.nodeSetFolder : FindNodeSetFolder();
    if (folder.empty())
      return platform::Status::Failure(
          "the node set (share/nodeset/) was not found beside the program, in the current folder or its parents");
    if (!server::AddNodeSetRoutes(*server, folder))
      return platform::Status::Failure("the node set folder " + folder + " does not exist");
  }
  // Comes last so that the first request already finds the whole set of routes in place.
  if (const platform::Status started = server->start(options.listenHost, options.port); !started)
    return platform::Status::Failure("the built-in server cannot start: " + started.reason());
  return server;
}

}  // namespace

// Runs without a community room, even when the options name a room database.
platform::Result<std::unique_ptr<server::BuiltInServer>> StartBuiltInServer(const BuiltInServerOptions& options) {
  return StartServer(options, nullptr);
}

// The room is opened before the server exists, since its routes are given the room itself. The
// returned object owns both, which keeps the room available while the server runs.
platform::Result<std::unique_ptr<BuiltInServices>> StartBuiltInServices(const BuiltInServerOptions& options) {
  auto services = std::make_unique<BuiltInServices>();
  if (options.roomDatabase) {
    services->room = std::make_unique<server::CommunityRoom>();
    if (const platform::Status opened = services->room->open(*options.roomDatabase); !opened) return opened;
  }
  platform::Result<std::unique_ptr<server::BuiltInServer>> server = StartServer(options, services->room.get());
  if (!server) return server.status();
  services->server = std::move(*server);
  return services;
}

// Changes the options only after both parts have passed their checks, so a failure leaves them as
// they were.
platform::Status ParseListenAddress(const std::string& text, BuiltInServerOptions& options) {
  // The last colon separates the port, as an IPv6 address has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    return platform::Status::Failure(
        "--listen takes ADDRESS:PORT (e.g. 127.0.0.1:8080, [::1]:8080 or :8080), not \"" + text + "\"",
        platform::StatusCode::InvalidArgument);
  }
  std::string host = text.substr(0, colon);
  const std::string portText = text.substr(colon + 1);
  int port = -1;
  const auto [end, failed] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The number must use up the whole text, so "80x" fails, and so does an empty port. Port 0 is
  // accepted.
  if (failed != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    return platform::Status::Failure("--listen: the port must be a number from 0 to 65535, not \"" + portText + "\"",
                                     platform::StatusCode::InvalidArgument);
  }
  // inet_pton takes an IPv6 address without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  // Sixteen bytes hold the larger of the two results, an IPv6 address; the bytes are not used
  // beyond the check.
  unsigned char address[16];
  if (host != "localhost" && ::inet_pton(AF_INET, host.c_str(), address) != 1 &&
      ::inet_pton(AF_INET6, host.c_str(), address) != 1) {
    return platform::Status::Failure("--listen: \"" + host + "\" is not a numeric IPv4 or IPv6 address",
                                     platform::StatusCode::InvalidArgument);
  }
  options.listenHost = host == "localhost" ? "127.0.0.1" : host;
  options.port = port;
  return {};
}

bool ListensBeyondLoopback(const std::string& host) { return !server::IsLoopbackAddress(host); }

std::string RoomDatabaseIn(const std::string& dataFolder) { return dataFolder + "/community.sqlite"; }

// Returns null both when no browsers are wanted and when the pool cannot open. The second case is
// only reported to `err`, so the caller can carry on without warm browsers.
std::unique_ptr<platform::chromium::WarmBrowserPool> StartWarmBrowsers(const std::string& dataFolder,
                                                                       const platform::Settings& settings,
                                                                       const std::string& hostResolverRules,
                                                                       std::size_t count, std::ostream& err) {
  if (count == 0) return nullptr;
  platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = hostResolverRules;
  auto opened = platform::chromium::WarmBrowserPool::open(platform::chromium::WarmBrowsersSocketIn(dataFolder), launch,
                                                          std::min(count, kMostWarmBrowsers));
  if (!opened) {
    err << "ovonline: no browsers kept warm for convert: " << opened.reason() << std::endl;
    return nullptr;
  }
  return std::move(*opened);
}

// Blocks until stopRequested returns true or poll fails for a reason other than a signal. The
// result is 2 when the services cannot start and 0 otherwise. `warm` may be null and stays the
// caller's.
int RunServe(const BuiltInServerOptions& options, const std::function<bool()>& stopRequested, int wakeFd,
             std::ostream& out, std::ostream& err, platform::chromium::WarmBrowserPool* warm) {
  if (ListensBeyondLoopback(options.listenHost))
    err << "ovonline: warning: listening on " << options.listenHost
        << ": other machines can reach the node set, the community room and the personal-space uploads; "
           "anyone who learns the address can read and post in the rooms and store spaces as guests"
        << std::endl;
  platform::Result<std::unique_ptr<BuiltInServices>> started = StartBuiltInServices(options);
  if (!started) {
    err << "ovonline: " << started.reason() << "\n";
    return 2;
  }
  std::unique_ptr<BuiltInServices> services = std::move(*started);
  out << "serving " << services->server->base() << "/ (TemplateHost)" << std::endl;
  out << "serving " << services->server->base() << server::kSiteSearchPath << " (SearchEndpoint)" << std::endl;
  if (options.spaceDatabase)
    out << "serving " << services->server->base() << "/ (ScriptHost, PrintHost), keeping spaces in "
        << *options.spaceDatabase << std::endl;
  if (services->room)
    out << "serving " << services->communityHost() << " (CommunityHost), messages kept in " << *options.roomDatabase
        << std::endl;
  if (warm) out << "keeping browsers warm for convert at " << warm->socketPath() << std::endl;
  while (!stopRequested()) {
    pollfd wake{.fd = wakeFd, .events = POLLIN, .revents = 0};
    // With a negative wakeFd poll watches nothing and simply waits, so a stop is noticed within
    // about a second; a readable wakeFd ends the wait at once. The loop never reads from wakeFd,
    // so it relies on stopRequested turning true once there is something to read. A signal (EINTR)
    // just leads to another check.
    if (::poll(&wake, wakeFd >= 0 ? 1 : 0, 1000) < 0 && errno != EINTR) break;
  }
  // Tears down the server and the room before the exit status is returned.
  services.reset();
  return 0;
}

}  // namespace orvessa::app
