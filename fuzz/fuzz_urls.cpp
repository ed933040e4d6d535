// UrlPart and CacheFileName on any bytes: the page URL comes from the server.
// The first byte picks the folder and extension, the rest is the URL.

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/url_utilities.h"
#include "fuzz_support.h"

using orvessa::fuzz::Require;

namespace {

// The set has an empty folder, two that end in a separator (one of each kind) and two that end in
// none, so both sides of the separator rule in CheckCacheName are run.
constexpr std::string_view kFolders[] = {"", "C:\\cache\\VisitedSites\\", "/tmp/cache/", "C:\\c", "rel"};
constexpr std::string_view kExtensions[] = {"wrl", "jpg"};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Spelled out as ranges instead of isalnum, which depends on the locale and is undefined for the
// negative char values that arbitrary bytes can give.
bool IsKept(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsNameCharacter(char c) { return IsKept(c) || c == '.'; }

void CheckCacheName(std::string_view url, std::string_view extension, std::string_view folder) {
  const std::string path = orvessa::convert::CacheFileName(url, extension, folder);
  std::string prefix(folder);
  // "rel" becomes "rel/" and "C:\c" becomes "C:\c/", while an empty folder stays empty and adds no
  // separator.
  if (!prefix.empty() && !IsSeparator(prefix.back())) prefix += '/';
  Require(path.compare(0, prefix.size(), prefix) == 0, "path begins with the folder and one separator", path);
  const std::string_view name = std::string_view(path).substr(prefix.size());
  const std::string suffix = "." + std::string(extension);
  // The size is compared first because the subtraction would wrap for a name shorter than the
  // suffix; the stem taken below relies on it too.
  Require(name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix,
          "name ends with '.' and the extension", path);
  const std::string_view stem = name.substr(0, name.size() - suffix.size());
  Require(stem.size() <= 124, "at most 124 characters before '.' and the extension", path);
  for (char c : stem) Require(IsNameCharacter(c), "name holds only letters, digits, '_' and '.'", path);

  // Character by character from the URL after its first "://".
  std::string_view source = url;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) source = url.substr(scheme + 3);
  source = source.substr(0, 124);
  // The stem may be one character short, but only when the last source character is one that would
  // have been written as '.'. This check also keeps source[i] in range in the loop below.
  Require(stem.size() == source.size() || (stem.size() + 1 == source.size() && !IsKept(source.back())),
          "one name character per URL character", path);
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const char c = source[i];
    Require(stem[i] == (IsKept(c) ? c : '.'), "URL character kept or written as '.'", path);
  }
}

void CheckTrimFile(std::string_view url) {
  const std::string trimmed = orvessa::convert::UrlPart(url, "trimFile");
  if (trimmed.size() == url.size()) {
    Require(trimmed == url, "an untrimmed URL is kept whole", trimmed);
    return;
  }
  Require(trimmed.size() < url.size() && url.substr(0, trimmed.size()) == trimmed, "trimFile gives a prefix", trimmed);
  const std::string_view rest = url.substr(trimmed.size());
  // The sizes differ and trimmed is the shorter, so rest holds at least one character.
  Require(IsSeparator(rest[0]), "cut at a separator", trimmed);
  Require(rest.find_first_of("/\\", 1) == std::string_view::npos, "cut at the last separator", trimmed);
  Require(trimmed.empty() || !IsSeparator(trimmed.back()), "no cut inside a double separator", trimmed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The remainder picks the folder and the quotient the extension: byte 7 gives 7 % 5 = 2,
  // "/tmp/cache/", and 7 / 5 = 1, "jpg". Bytes 0 to 9 already reach all ten pairs.
  const std::string_view folder = kFolders[data[0] % std::size(kFolders)];
  const std::string_view extension = kExtensions[(data[0] / std::size(kFolders)) % std::size(kExtensions)];
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

  CheckCacheName(url, extension, folder);
  CheckTrimFile(url);
  const std::string server = orvessa::convert::UrlPart(url, "server");
  if (url.find('\0') != std::string_view::npos) Require(server.empty(), "a URL holding NUL has no server", server);
  Require(orvessa::convert::UrlPart(url, "path").empty(), "unknown part names give empty text");
  return 0;
}
