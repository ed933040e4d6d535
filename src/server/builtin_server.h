#pragma once
// The program's own HTTP server, standing in for the maker's servers where a
// host setting is not set: bound to 127.0.0.1, on a free port or one given,
// answering only under a path prefix of 128 random bits in hex ("/t-..."),
// so that no web page the machine shows can guess its addresses. The prefix
// is drawn anew for each server unless one is given: the jobs keep one per
// data folder, so that addresses and the cookies scoped to them outlive a
// restart. Each room adds its routes before the server starts (the node
// set today: node_set.h); everything else is refused.
//
//   BuiltInServer server;
//   AddNodeSetRoutes(server, folder);
//   if (!server.start(0, error)) ...
//   server.base();  // "http://127.0.0.1:PORT/t-KEY": the hosts are below it
//
// Requests are untrusted: a request that a page of another site made (its
// Sec-Fetch-Site or Origin says so) is 403 whatever its path; paths outside
// the prefix are 404 (the prefix is the only secret, so nothing tells a
// wrong one from a missing file); a path with routes but none of the
// request's method is 405 with Allow; answers carry
// "X-Content-Type-Options: nosniff". Reading is bounded (BuiltInServerLimits):
// a head too large is 431, a body too large 413, a head or body that does not
// arrive in time closes the connection, and a peer address holding too many
// connections is 503. Connections are read and written asynchronously on one
// thread of the server's; handlers run on a small pool of others, and a live
// stream (EventStream) holds none of them.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/event_stream.h"
#include "platform/status.h"

namespace orvessa::server {

struct BuiltInServerLimits {
  std::size_t headBytes = 32 * 1024;       // request line and headers; beyond: 431
  std::size_t bodyBytes = 1 << 20;         // beyond: 413
  // The whole head, from when the server waits for it (an idle kept-alive
  // connection too); the body, from the end of the head. Then it is closed.
  std::chrono::milliseconds headDeadline{5000};
  std::chrono::milliseconds bodyDeadline{30000};
  std::chrono::milliseconds writeDeadline{30000};  // one answer, or one piece of a stream
  int connectionsPerPeer = 64;  // open connections of one peer address; beyond: 503
  int connections = 1024;       // of everyone
  int streams = 512;            // live streams of everyone; beyond, a stream route gets none
  std::size_t streamBacklog = 1 << 20;  // bytes a stream's client has not read yet; beyond, it ends
  // A comment line on a stream idle that long: a peer that went away unseen is found.
  std::chrono::milliseconds streamHeartbeat{25000};
  int workers = 0;  // threads running handlers; 0: from the machine's cores, 4 to 16
};

class BuiltInServer {
 public:
  // Answers a request; `path` is the decoded request path below the prefix
  // ("/3ss/DIV.wrl"), always beginning with "/".
  using Handler = std::function<void(const httplib::Request& request, httplib::Response& response,
                                     const std::string& path)>;
  // Answers a request of a stream route: the answer becomes `stream` when the
  // handler leaves its status 200 (its body, if any, goes first), a plain
  // answer otherwise. `stream` is null for HEAD and where the server carries
  // as many streams as it may (BuiltInServerLimits::streams).
  using StreamHandler = std::function<void(const httplib::Request& request, httplib::Response& response,
                                           const std::string& path, std::shared_ptr<EventStream> stream)>;

  explicit BuiltInServer(BuiltInServerLimits limits = {});
  // Under `prefix` (IsServerPrefix), one kept from an earlier start; a
  // prefix of another form gets a fresh one.
  BuiltInServer(BuiltInServerLimits limits, std::string prefix);
  ~BuiltInServer();  // stops
  BuiltInServer(const BuiltInServer&) = delete;
  BuiltInServer& operator=(const BuiltInServer&) = delete;

  // Adds a route for requests of `method` ("GET" also takes HEAD, whose
  // answer has no body) whose path below the prefix begins with `pathStart`
  // ("/community/"; "/" takes every path). The first route that matches a
  // request answers it: a room's catch-all goes last. Methods: GET, POST,
  // PUT, DELETE, PATCH. Before start() only.
  void addRoute(std::string method, std::string pathStart, Handler handler);
  // A GET route whose answers are Server-Sent Events ("text/event-stream").
  void addStreamRoute(std::string pathStart, StreamHandler handler);

  // Binds 127.0.0.1:`port` (0: a free one) and serves from threads of its
  // own; a failure ("cannot listen on 127.0.0.1:PORT: REASON") when the
  // port cannot be bound.
  platform::Status start(int port) { return start("127.0.0.1", port); }
  // The same on another numeric address ("0.0.0.0": every interface), only
  // where the user asked for it: others on the network then reach the server.
  platform::Status start(const std::string& host, int port);
  // Stops serving, ends every connection and stream, and joins the threads;
  // safe to call twice. A server is started once.
  void stop();

  int port() const { return port_; }
  // "/t-KEY", the prefix every address of this server lies under.
  const std::string& prefix() const { return prefix_; }
  // "http://HOST:PORT" (the address it listens on).
  std::string origin() const;
  // origin() + prefix().
  std::string base() const;
  const BuiltInServerLimits& limits() const { return limits_; }

 private:
  struct Route;
  struct Impl;
  struct Connection;
  // The route that takes the request, with the path below the prefix; none
  // with the refusal set on `response`.
  const Route* routeFor(const httplib::Request& request, httplib::Response& response, std::string& path) const;

  BuiltInServerLimits limits_;
  std::string prefix_;
  std::string host_ = "127.0.0.1";
  int port_ = -1;
  std::unique_ptr<Impl> impl_;
};

// A fresh prefix: "/t-" and 32 lower-case hex digits from the system's
// random source.
std::string NewServerPrefix();
// Whether `text` has the form NewServerPrefix gives.
bool IsServerPrefix(std::string_view text);

// Why the server refuses a request as one that a page of another site made,
// or nothing: Sec-Fetch-Site other than "same-origin" or "none", an Origin
// that is not "http://" + the request's Host, or (on a loopback server,
// `loopback`) a Host that is not a loopback address or "localhost", as a
// page of a name rebound to this machine sends.
std::optional<std::string> ForeignPageRefusal(const httplib::Request& request, bool loopback);

// Whether a numeric address or host name is this machine's loopback:
// 127.0.0.0/8, ::1, either as an IPv4-mapped IPv6 address, or "localhost".
bool IsLoopbackAddress(std::string_view host);

}  // namespace orvessa::server
