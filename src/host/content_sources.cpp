#include "host/content_sources.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvessa::host {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool hasScheme(std::string_view address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  for (char c : address) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

constexpr std::array<std::string_view, 3> kNodeSetFolders = {"/3ss/", "/places/", "/categories/"};

bool isOwnAddress(std::string_view address, std::string_view urnDomain) {
  const std::string urn = "urn:inet:" + std::string(urnDomain);
  if (!startsWithNoCase(address, urn)) return false;
  address.remove_prefix(urn.size());
  for (std::string_view kind : {":browser:", ":basepath_proto:"})
    if (startsWithNoCase(address, kind)) return true;
  if (!startsWithNoCase(address, ":templates:")) return false;
  address.remove_prefix(std::string_view(":templates:").size());
  if (address.find("..") != std::string_view::npos) return false;
  return std::any_of(kNodeSetFolders.begin(), kNodeSetFolders.end(),
                     [&](std::string_view folder) { return address.starts_with(folder); });
}

}  // namespace

bool IsLocalAddress(std::string_view address) { return startsWithNoCase(address, "file:") || !hasScheme(address); }

platform::ContentSource SourceOfAddress(std::string_view address, std::string_view urnDomain,
                                        platform::ContentSource requester) {
  using platform::ContentSource;
  ContentSource byAddress = ContentSource::Web;
  if (isOwnAddress(address, urnDomain)) byAddress = ContentSource::Own;
  else if (!address.empty() && IsLocalAddress(address)) byAddress = ContentSource::User;
  return platform::LessTrusted(byAddress, requester);
}

std::string FileAddressOfPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '%' || c == '#' || c == '?') {
      address += '%';
      address += kHex[u >> 4];
      address += kHex[u & 0x0F];
    } else {
      address += c;
    }
  }
  return address;
}

std::string ShownInMessage(std::string_view text) {
  constexpr std::size_t kShown = 200;
  std::string out;
  for (char c : text.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (text.size() > kShown) out += "...";
  return out;
}

bool ProgramStartLimit::take(Clock::time_point now) {
  while (!started_.empty() && now - started_.front() >= kWindow) started_.pop_front();
  if (started_.size() >= kMost) return false;
  started_.push_back(now);
  return true;
}

}  // namespace orvessa::host
