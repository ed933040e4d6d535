/*
 * Takes URLs apart and derives cache file paths from them. UrlPart leaves the host name to
 * libcurl's URL parser but finds the folder part by plain text search, so that part also works on
 * text that is no valid URL. CacheFileName maps a URL to a flat file name, and WithNameSuffix
 * makes a variant of such a path.
 */
#include "convert/url_utilities.h"

#include <curl/curl.h>
#include <memory>


namespace orvessa::convert {

namespace {

constexpr std::size_t kCacheNameLength = 124;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string ServerName(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return {};
  // The parser wants a terminated text; a URL holding a NUL is no URL.
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return {};
  // Without CURLU_GUESS_SCHEME or a default scheme, a text without a scheme
  // is refused, as the platform cracker refuses it.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, CURLU_URLDECODE) != CURLUE_OK || host == nullptr)
    return {};
  // libcurl allocates the host text, so it is held here to be freed with curl_free once it has
  // been copied.
  std::unique_ptr<char, TextDeleter> owned(host);
  return std::string(host);
}

std::string TrimFile(std::string_view url) {
  const std::size_t at = url.find_last_of("/\\");
  if (at == std::string_view::npos) return std::string(url);
  if (at > 0 && (url[at - 1] == '/' || url[at - 1] == '\\')) return std::string(url);
  return std::string(url.substr(0, at));
}

bool IsNameCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string UrlPart(std::string_view url, std::string_view partName) {
  if (partName == "server") return ServerName(url);
  if (partName == "trimFile") return TrimFile(url);
  return {};
}

std::string CacheFileName(std::string_view url, std::string_view extension, std::string_view folder) {
  std::string_view source = url;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
    source = url.substr(scheme + 3);
  // The limit applies to the URL text alone; the final dot and the extension are added on top of
  // it.
  source = source.substr(0, kCacheNameLength);

  std::string name;
  name.reserve(source.size() + extension.size() + 1);
  for (unsigned char c : source) name += IsNameCharacter(c) ? static_cast<char>(c) : '.';
  // A name that already ends in a dot gets no second one: with "wrl", "h/" gives "h.wrl" and "h/a"
  // gives "h.a.wrl".
  if (name.empty() || name.back() != '.') name += '.';
  name += extension;

  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

std::string WithNameSuffix(std::string_view cachePath, std::string_view suffix) {
  std::string path(cachePath);
  // When no separator is found, npos + 1 wraps around to 0, so the name starts at the beginning.
  const std::size_t name = path.find_last_of("/\\") + 1;  // 0 without a folder
  const std::size_t dot = path.rfind('.');
  // A dot that belongs to a folder is not an extension, so "/c.d/h" with "~2" becomes "/c.d/h~2".
  path.insert(dot == std::string::npos || dot < name ? path.size() : dot, suffix);
  return path;
}

}  // namespace orvessa::convert
