#pragma once
// The platform's blocking HTTP machinery as the personal-space HttpClient
// drives it: a session for one agent name, a connection to one server, one
// request on it. Closing is destroying: each object closes its handle when
// it goes, and a connection or request may outlive what it came from.
//
// Every operation returns 0 on success, else the client's own code for the
// failure (never 10, 13 or 14, which the HttpClient keeps for itself).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvessa::platform {

using HttpCode = std::uint32_t;

// One request, from its opening until its reply has been read.
class HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  virtual ~HttpRequest() = default;

  // Sends the request with `headers` (header lines as given, without a line
  // end of their own) and `body` (sent with its length as Content-Length),
  // and waits until the reply has begun or the client's time-out expired.
  virtual HttpCode send(std::string_view headers, std::string_view body) = 0;
  // Up to `most` bytes of the reply body into `buffer`; `delivered` 0 at the
  // end of the body. A reply that breaks off fails after what came.
  virtual HttpCode read(char* buffer, std::size_t most, std::size_t& delivered) = 0;
};

// A connection to one server name and port.
class HttpConnection {
 public:
  HttpConnection() = default;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  virtual ~HttpConnection() = default;

  // A request of `verb` for `objectPath` accepting `acceptTypes` (the
  // Accept header, joined by ", "); nothing is sent yet.
  virtual HttpCode openRequest(const std::string& verb, const std::string& objectPath,
                               const std::vector<std::string>& acceptTypes, std::unique_ptr<HttpRequest>& request) = 0;
};

// A session with one agent name (the User-Agent of its requests).
class HttpSession {
 public:
  HttpSession() = default;
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  virtual ~HttpSession() = default;

  virtual HttpCode connect(const std::string& serverName, int port, std::unique_ptr<HttpConnection>& connection) = 0;
};

// The process's HTTP machinery: sessions, and the cookies that requests of
// all its sessions send.
class HttpPlatform {
 public:
  HttpPlatform() = default;
  HttpPlatform(const HttpPlatform&) = delete;
  HttpPlatform& operator=(const HttpPlatform&) = delete;
  virtual ~HttpPlatform() = default;

  // Keeps the cookie `data` ("name=value", or pairs separated by "; ") for
  // `address` ("http://host[:port]/path"): requests to that host whose path
  // lies below the address's folder send it.
  virtual HttpCode setCookie(const std::string& address, const std::string& data) = 0;
  virtual HttpCode openSession(const std::string& agentName, std::unique_ptr<HttpSession>& session) = 0;
};

}  // namespace orvessa::platform
