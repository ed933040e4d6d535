#pragma once
// Scene files from the web, fetched for the scene view page by its own
// server: the page's origin is the loopback server, so X_ITE's fetches of
// other sites would be cross-origin, and most sites send no CORS headers.
// The page asks its server instead, under
//
//   /.orvessa/web/SCHEME/HOST[:PORT]/PATH[?QUERY]   for SCHEME://HOST[:PORT]/PATH[?QUERY]
//
// and the server fetches the address itself: no cookies, no referrer, no
// credentials of the browser reach the other site. What comes back is given
// to the page only when it is scene content (a scene, a texture, a sound, a
// movie, a font, a script of a scene); a page (HTML) comes back empty with
// its type, which is all X_ITE needs to hand it on as a navigation; anything
// else is refused. So a scene's script cannot read the pages and files of
// the sites and intranet servers the machine reaches.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvessa::platform::xite {

// The address prefix of the relay on the page's server.
inline constexpr std::string_view kWebRelayPrefix = "/.orvessa/web/";

// The web address a relay request target ("/.orvessa/web/http/h:1/p?q") names
// ("http://h:1/p?q"); none for another target, scheme or an empty host.
std::optional<std::string> WebAddressOf(std::string_view relayTarget);

enum class WebContent {
  Scene,  // given to the page as it is
  Page,   // an HTML page: given as an empty page of its type
  Other,  // refused
};

// What an answer with this Content-Type and these first bytes of its body
// (at most a few kilobytes are looked at; gzip bodies are looked into) is.
WebContent ClassifyWebContent(std::string_view contentType, std::string_view bodyStart);

struct WebAnswer {
  int status = 502;          // 502 when the site could not be reached
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // kept for the page (caching, ranges)
  std::string error;         // why it failed, for the answer's text
};

struct WebFetchLimits {
  int connectSeconds = 10;
  int readSeconds = 30;
  std::size_t maxBytes = 256u << 20;
  long maxRedirects = 8;
  bool loopbackOnly = false;  // an offline run: loopback addresses only
};

// Fetches `address` (http or https; certificates checked against the
// system's store) with GET and, when given, a Range header; follows
// redirects to http and https only; no cookie is sent or kept. Blocking:
// runs on a thread of the page's server.
WebAnswer FetchFromWeb(const std::string& address, const std::string& range, const WebFetchLimits& limits = {});

}  // namespace orvessa::platform::xite
