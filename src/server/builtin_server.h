#pragma once
// The program's own HTTP server, standing in for the maker's servers where a
// host setting is not set: bound to 127.0.0.1, on a free port or one given,
// answering only under a path prefix drawn at random on every start
// ("/t-" + 128 bits in hex), so that no web page the machine shows can guess
// its addresses. Each room adds its routes before the server starts (the node
// set today: node_set.h); everything else is refused.
//
//   BuiltInServer server;
//   AddNodeSetRoutes(server, folder);
//   if (!server.start(0, error)) ...
//   server.base();  // "http://127.0.0.1:PORT/t-KEY": the hosts are below it
//
// Requests are untrusted: paths outside the prefix are 404 (the prefix is
// the only secret, so nothing tells a wrong one from a missing file), a path
// with routes but none of the request's method is 405 with Allow, bodies are
// limited, and answers carry "X-Content-Type-Options: nosniff". The server
// runs on threads of its own; handlers are called on them.

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvessa::server {

class BuiltInServer {
 public:
  // Answers a request; `path` is the decoded request path below the prefix
  // ("/3ss/DIV.wrl"), always beginning with "/".
  using Handler = std::function<void(const httplib::Request& request, httplib::Response& response,
                                     const std::string& path)>;

  BuiltInServer();
  ~BuiltInServer();  // stops
  BuiltInServer(const BuiltInServer&) = delete;
  BuiltInServer& operator=(const BuiltInServer&) = delete;

  // Adds a route for requests of `method` ("GET" also takes HEAD, whose
  // answer has no body) whose path below the prefix begins with `pathStart`
  // ("/community/"; "/" takes every path). The first route that matches a
  // request answers it: a room's catch-all goes last. Methods: GET, POST,
  // PUT, DELETE, PATCH. Before start() only.
  void addRoute(std::string method, std::string pathStart, Handler handler);

  // Binds 127.0.0.1:`port` (0: a free one) and serves from threads of its
  // own; false with `error` set when the port cannot be bound.
  bool start(int port, std::string& error) { return start("127.0.0.1", port, error); }
  // The same on another address ("0.0.0.0": every interface), only where
  // the user asked for it: others on the network then reach the server.
  bool start(const std::string& host, int port, std::string& error);
  // Stops serving and joins the threads; safe to call twice.
  void stop();

  int port() const { return port_; }
  // "/t-KEY", the prefix every address of this start lies under.
  const std::string& prefix() const { return prefix_; }
  // "http://HOST:PORT" (the address it listens on).
  std::string origin() const;
  // origin() + prefix().
  std::string base() const;

 private:
  struct Route;
  // The route that takes the request, with the path below the prefix; none
  // with the refusal set on `response`.
  const Route* routeFor(const httplib::Request& request, httplib::Response& response, std::string& path) const;

  std::string prefix_;
  std::string host_ = "127.0.0.1";
  int port_ = -1;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fresh prefix: "/t-" and 32 lower-case hex digits from the system's
// random source.
std::string NewServerPrefix();

}  // namespace orvessa::server
