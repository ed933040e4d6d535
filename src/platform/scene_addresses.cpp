/*
 * Sorts scene addresses by text alone, without touching files or the network. IsOwnSceneAddress
 * strips the domain's urn prefix and leaves the path after ":templates:" to IsNodeSetPath.
 */
#include "platform/scene_addresses.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvessa::platform {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // The length test comes first because std::equal reads prefix.size() characters of text.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool HasUrlScheme(std::string_view address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  for (char c : address) {
    if (c == ':') return true;
    // A character no scheme may hold before the first colon settles it: "places/a:b" stops at the
    // slash and has no scheme.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool IsLocalAddress(std::string_view address) { return startsWithNoCase(address, "file:") || !HasUrlScheme(address); }

bool IsNodeSetPath(std::string_view path) {
  // Refused anywhere, even inside a name, so "/places/../x" cannot pass on its folder prefix.
  if (path.find("..") != std::string_view::npos) return false;
  return std::any_of(kNodeSetFolders.begin(), kNodeSetFolders.end(),
                     [&](std::string_view folder) { return path.starts_with(folder); });
}

bool IsOwnSceneAddress(std::string_view address, std::string_view urnDomain) {
  const std::string urn = "urn:inet:" + std::string(urnDomain);
  if (!startsWithNoCase(address, urn)) return false;
  // What remains must start with a colon, so for the domain "orvessa" an address under
  // "urn:inet:orvessa2:" fails below.
  address.remove_prefix(urn.size());
  for (std::string_view kind : {":browser:", ":basepath_proto:"})
    if (startsWithNoCase(address, kind)) return true;
  constexpr std::string_view kTemplates = ":templates:";
  return startsWithNoCase(address, kTemplates) && IsNodeSetPath(address.substr(kTemplates.size()));
}

}  // namespace orvessa::platform
