#pragma once
// The personal space's HTTP machinery (platform/http_transport.h) on
// libcurl: plain HTTP only, no redirects followed, the proxy of the
// environment, each request bounded by one time-out. A request's reply is
// taken whole during send() (up to a bound) and read from memory after.
//
// Failure codes are 12000 + the libcurl error code (CURLE_*), so they never
// meet the HttpClient's own small codes.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_transport.h"

namespace orvessa::platform::curl {

inline constexpr HttpCode kCurlCodeBase = 12000;

class CurlHttpPlatform : public HttpPlatform {
 public:
  struct Options {
    // A request as a whole, connection included, gives up after this.
    std::chrono::milliseconds timeout{15000};
    // The most reply bytes kept; a longer reply fails after them.
    std::size_t largestReply = 16 * 1024 * 1024;
    // Offline runs: only loopback addresses are connected to, with no proxy.
    bool loopbackOnly = false;
  };
  explicit CurlHttpPlatform(Options options);
  ~CurlHttpPlatform() override;

  // The address must be "http://host[:port][/path]"; the cookie goes to
  // that host below the address's folder ("/" for "/x.php"). Pairs are
  // taken from `data` separated by ";", attributes (expires, path, domain,
  // max-age, secure, httponly, samesite) dropped; a tab or line end in the
  // data refuses it.
  HttpCode setCookie(const std::string& address, const std::string& data) override;
  HttpCode openSession(const std::string& agentName, std::unique_ptr<HttpSession>& session) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// A server base address ("http://host[:port][/path]") split for the
// HttpClient: the host name, the port (80 unless it names one), the path
// without a final "/". None for another scheme, a user name or password, a
// query or fragment, or an address libcurl cannot parse.
struct HttpServerAddress {
  std::string host;
  int port = 80;
  std::string path;
};
std::optional<HttpServerAddress> SplitServerAddress(const std::string& address);

}  // namespace orvessa::platform::curl
