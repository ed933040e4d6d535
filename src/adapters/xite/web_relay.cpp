/*
 * Turns relay targets into web addresses, fetches them with libcurl and judges whether what came
 * back is scene content. During a fetch two callbacks fill the answer through one shared Transfer,
 * which also notes when the size limit ended it. Classification goes by the declared type first
 * and looks at the first bytes, inflated if need be, only when the type does not settle it.
 * Fetching and classifying are separate steps: FetchFromWeb() returns whatever was sent, and the
 * caller must classify it before passing it on.
 */
#include "adapters/xite/web_relay.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "adapters/curl/loopback_sockets.h"

namespace orvessa::platform::xite {

namespace {

// How much of a body is looked at to tell what it is.
constexpr std::size_t kSniffBytes = 4096;

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The media type without parameters, lower-cased.
std::string mediaType(std::string_view contentType) {
  // Without a semicolon find() gives npos and the whole text is taken. " Text/HTML ;
  // charset=utf-8" ends up as "text/html".
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  return lowered(type);
}

// Types whose bodies are scene content whatever they hold: images, sounds,
// movies and fonts only draw, play or shape text; the scene formats X_ITE
// reads and scripts of scenes are what scenes are made of.
constexpr std::array<std::string_view, 5> kSceneTypePrefixes = {"image/", "audio/", "video/", "model/", "font/"};
// Compared whole, unlike the prefixes above.
constexpr std::array<std::string_view, 9> kSceneTypes = {
    "x-world/x-vrml",         "application/x-vrml",         "application/vrml",
    "text/javascript",        "application/javascript",     "application/ecmascript",
    "application/x-javascript", "application/vnd.google-earth.kmz", "application/vnd.google-earth.kml+xml"};
constexpr std::array<std::string_view, 2> kPageTypes = {"text/html", "application/xhtml+xml"};

// The first bytes of a scene file of a format X_ITE reads (or of a KMZ).
bool looksLikeScene(std::string_view body) {
  // A UTF-8 byte order mark would otherwise hide the marks looked for below.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  body.remove_prefix(first);
  // Case matters for these. The blank after "solid" and the line end after "ply" keep words such
  // as "plywood" from passing as a mesh.
  for (std::string_view mark : {"#VRML", "#X3D", "glTF", "solid ", "ply\n", "ply\r"})
    if (body.starts_with(mark)) return true;
  // KMZ: a zip archive whose first entry is the KML document.
  if (body.starts_with(std::string_view("PK\x03\x04", 4)) && body.size() > 30) {
    // In a zip entry's header the name's length is at byte 26, low byte first, and the name starts
    // at byte 30: 07 00 means 7, enough for "doc.kml". A name cut short by the end of `body` does
    // not end in ".kml" and fails.
    const std::size_t nameLength = static_cast<unsigned char>(body[26]) | (static_cast<unsigned char>(body[27]) << 8);
    const std::string name = lowered(body.substr(30, nameLength));
    return name.ends_with(".kml");
  }
  const std::string head = lowered(body.substr(0, kSniffBytes));
  // The root element is searched for throughout the head, because an XML declaration, a doctype or
  // comments may stand before it. An HTML document has none of these roots and is turned down.
  if (head.starts_with("<")) {
    for (std::string_view root : {"<x3d", "<collada", "<kml"})
      if (head.find(root) != std::string::npos) return true;
    return false;
  }
  // JSON counts as a scene with an "x3d" key, or with the "asset" key that glTF requires.
  if (head.starts_with("{")) return head.find("\"x3d\"") != std::string::npos || head.find("\"asset\"") != std::string::npos;
  return false;
}

// The first bytes of a gzip stream, inflated; empty when it is not one.
std::string gunzippedStart(std::string_view body) {
  if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1f || static_cast<unsigned char>(body[1]) != 0x8b)
    return {};
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and not a zlib one.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  std::string out(kSniffBytes, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The result is not looked at: the output buffer is usually full before the stream ends, and a
  // damaged or cut stream still yields what came before the damage.
  inflate(&stream, Z_SYNC_FLUSH);
  // avail_out is the room left over: with 4000 of 4096 bytes unused, 96 are kept.
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

// Handed to both curl callbacks as their user pointer. It borrows the answer, which must outlive
// the transfer.
struct Transfer {
  WebAnswer* answer;
  std::size_t maxBytes;
  // Tells a transfer that takeBody() broke off from one that failed for another reason.
  bool tooLarge = false;
};

// Returning fewer bytes than were handed over makes curl end the transfer. With a limit of 100 and
// 90 bytes held, a piece of 10 still fits and one of 11 does not.
std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->answer->body.size() + bytes > transfer->maxBytes) {
    transfer->tooLarge = true;
    return 0;
  }
  transfer->answer->body.append(data, bytes);
  return bytes;
}

// Headers of the last answer only (a redirect's headers come first).
std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A status line opens each answer of a redirect chain, so whatever the answer before it left is
  // dropped here.
  if (line.starts_with("HTTP/")) {
    transfer->answer->headers.clear();
    transfer->answer->body.clear();
    return line.size();
  }
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon. Its full length must still be returned, or
  // curl would take it for an error.
  if (colon == std::string_view::npos) return line.size();
  const std::string name = lowered(line.substr(0, colon));
  // Cut at the first colon only, so the colons in a time of day stay in the value.
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  // What the page's cache and a media element's ranges need; nothing that
  // sets state in the page's origin (cookies) or names other origins.
  for (std::string_view kept : {"cache-control", "expires", "last-modified", "etag", "content-range", "accept-ranges"})
    if (name == kept) transfer->answer->headers.emplace_back(name, std::string(value));
  return line.size();
}

}  // namespace

std::optional<std::string> WebAddressOf(std::string_view relayTarget) {
  if (!relayTarget.starts_with(kWebRelayPrefix)) return std::nullopt;
  relayTarget.remove_prefix(kWebRelayPrefix.size());
  const std::size_t slash = relayTarget.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string scheme = lowered(relayTarget.substr(0, slash));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = relayTarget.substr(slash + 1);
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, hostEnd);
  // With an "@" the text before it would be user data and the real host would come after it; some
  // parsers read a backslash as a slash. Either way the host fetched would differ from the one
  // seen here.
  if (host.empty() || host.find_first_of("@\\ ") != std::string_view::npos) return std::nullopt;
  std::string address = scheme + "://" + std::string(host);
  if (hostEnd == std::string_view::npos) return address + "/";
  rest.remove_prefix(hostEnd);
  // A fragment is not part of what a server is asked for.
  rest = rest.substr(0, rest.find('#'));
  if (!rest.starts_with("/")) address += "/";
  return address + std::string(rest);
}

// Page types are tested first, so HTML stays a page even if its body holds scene text. A known
// scene type is accepted without a look at the body.
WebContent ClassifyWebContent(std::string_view contentType, std::string_view bodyStart) {
  const std::string type = mediaType(contentType);
  if (std::find(kPageTypes.begin(), kPageTypes.end(), type) != kPageTypes.end()) return WebContent::Page;
  for (std::string_view prefix : kSceneTypePrefixes)
    if (type.starts_with(prefix)) return WebContent::Scene;
  if (std::find(kSceneTypes.begin(), kSceneTypes.end(), type) != kSceneTypes.end()) return WebContent::Scene;
  // Many sites send scene files as text/plain, octet-stream or gzip: the
  // content decides, a gzip stream by what it holds.
  const std::string_view start = bodyStart.substr(0, std::max(kSniffBytes, std::size_t{64}));
  if (looksLikeScene(start)) return WebContent::Scene;
  // Gets the whole body, since it limits its own output; what it inflates passes through the same
  // test as a plain body.
  if (const std::string inflated = gunzippedStart(bodyStart); !inflated.empty() && looksLikeScene(inflated))
    return WebContent::Scene;
  return WebContent::Other;
}

// `error` is set only when no complete answer came. A 404 from the site is an answer, with its
// status, headers and body, so callers must check both.
WebAnswer FetchFromWeb(const std::string& address, const std::string& range, const WebFetchLimits& limits) {
  WebAnswer answer;
  // Frees the handle on every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    answer.error = "Cannot start a web request.";
    return answer;
  }
  Transfer transfer{&answer, limits.maxBytes};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, and without this limit of their own one could lead to another
  // protocol.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds));
  // Bounds the whole transfer, connecting included, not just the wait for the next bytes.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.readSeconds));
  // Requests run on server threads, where curl must not use signals for its timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Orvessa scene view");
  if (!range.empty()) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  if (limits.loopbackOnly) curl::RestrictToLoopback(handle);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, takeHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  const CURLcode result = curl_easy_perform(handle);
  // Comes before the check of `result`, which fails as well when takeBody() breaks off and would
  // only speak of a write error.
  if (transfer.tooLarge) {
    answer.status = 502;
    answer.body.clear();
    answer.error = "The answer of " + address + " is too large.";
    return answer;
  }
  if (result != CURLE_OK) {
    answer.status = 502;
    // Part of a body may have arrived before the failure; it must not pass for an answer.
    answer.body.clear();
    answer.error = std::string("Cannot fetch ") + address + ": " + curl_easy_strerror(result);
    return answer;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  char* type = nullptr;
  // The text belongs to the handle, so it is copied before the handle is freed. It is null when
  // the site sent no type, and contentType then stays empty.
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.contentType = type;
  return answer;
}

}  // namespace orvessa::platform::xite
