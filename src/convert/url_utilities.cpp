/*
 * Takes URLs apart and builds cache file paths from them, as pure text work without network or
 * file access. UrlPart picks the operation by name: the server name goes through scheme, slash,
 * login and port checks, then either through the IPv6 pair Ipv6Words and Ipv6Text or through
 * percent decoding and NormalIpv4. A URL refused on the way gives empty text, not an error.
 * CacheFileName and WithNameSuffix work on their own and check nothing about the URL.
 */
#include "convert/url_utilities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>


namespace orvessa::convert {

namespace {

constexpr std::size_t kCacheNameLength = 124;

bool IsSchemeCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Callers rely on -1 to tell a character that is no hex digit from the digit 0.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; a decoded control character makes the name no name.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A '%' without two hex digits after it is kept as it stands. Decoding is done once: "%2541"
    // gives "%41", because the index moves past the digits and the result is not read again.
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      c = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      if (c < 0x20) return std::nullopt;
      i += 2;
    }
    out += static_cast<char>(c);
  }
  return out;
}

// The eight 16-bit words of an IPv6 address: hex groups split by ':', one
// "::" at most, an optional dotted IPv4 tail.
std::optional<std::array<unsigned, 8>> Ipv6Words(std::string_view text) {
  // Words before the "::" collect in head and those after it in tail; `words` points at the list
  // being filled. Without a "::" everything stays in head.
  std::vector<unsigned> head, tail;
  std::vector<unsigned>* words = &head;
  bool elided = false;
  std::size_t at = 0;
  if (text.substr(0, 2) == "::") {
    elided = true;
    words = &tail;
    at = 2;
  } else if (!text.empty() && text.front() == ':') {
    return std::nullopt;
  }
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(':', at), text.size());
    const std::string_view group = text.substr(at, end - at);
    if (group.find('.') != std::string_view::npos) {  // the IPv4 tail ends it
      // Dotted decimals may only be the last group, since they stand for the last two words.
      if (end != text.size()) return std::nullopt;
      unsigned quad[4];
      int parts = 0;
      // The bound includes group.size() so that a trailing dot yields an empty part and is
      // refused.
      for (std::size_t p = 0; p <= group.size() && parts <= 4;) {
        const std::size_t dot = std::min(group.find('.', p), group.size());
        const std::string_view part = group.substr(p, dot - p);
        // Testing for a fifth part first keeps the write to quad in bounds, and the limit of three
        // digits keeps stoi in range. A leading zero is refused here, unlike in Ipv4Part.
        if (parts == 4 || part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos || (part.size() > 1 && part[0] == '0'))
          return std::nullopt;
        quad[parts] = static_cast<unsigned>(std::stoi(std::string(part)));
        if (quad[parts++] > 255) return std::nullopt;
        p = dot + 1;
      }
      if (parts != 4) return std::nullopt;
      words->push_back(quad[0] << 8 | quad[1]);
      words->push_back(quad[2] << 8 | quad[3]);
      break;
    }
    if (group.empty() || group.size() > 4 || group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return std::nullopt;
    unsigned word = 0;
    for (unsigned char c : group) word = word * 16 + static_cast<unsigned>(HexValue(c));
    words->push_back(word);
    if (end == text.size()) break;
    at = end + 1;
    // The ':' just passed ended a group, so another one here makes a "::". A second "::" is
    // refused, as the zeros could not be shared out between the two.
    if (at < text.size() && text[at] == ':') {
      if (elided) return std::nullopt;
      elided = true;
      words = &tail;
      ++at;
    } else if (at == text.size()) {
      return std::nullopt;  // a single ':' at the end
    }
  }
  const std::size_t given = head.size() + tail.size();
  // A "::" must stand for at least one word, so at most 7 may be written beside it; without it
  // exactly 8 are needed.
  if (elided ? given > 7 : given != 8) return std::nullopt;
  std::array<unsigned, 8> all{};
  std::copy(head.begin(), head.end(), all.begin());
  std::copy(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return all;
}

// The conventional text of an address: lower-case groups, the longest run of
// two or more zero words as "::", an IPv4 tail for mapped and compatible ones.
std::string Ipv6Text(const std::array<unsigned, 8>& words) {
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && words[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs: 1:0:0:2:0:0:3:4 becomes
    // "1::2:0:0:3:4".
    if (j - i > bestLength && j - i >= 2) bestStart = i, bestLength = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      // Only one colon is written here, because the next group brings its own. A run reaching the
      // last word has no next group and needs the second colon at once: "fe80::".
      text += ':';
      i += bestLength - 1;
      if (i == 7) text += ':';
      continue;
    }
    if (i > 0) text += ':';
    // Applies when the leading zero run covers words 0 to 5, or words 0 to 4 with ffff after them;
    // "::1" has a run of 7 and stays in hex.
    if (i == 6 && bestStart == 0 && (bestLength == 6 || (bestLength == 5 && words[5] == 0xffff))) {
      text += std::to_string(words[6] >> 8) + '.' + std::to_string(words[6] & 255) + '.' +
              std::to_string(words[7] >> 8) + '.' + std::to_string(words[7] & 255);
      break;
    }
    std::string group;
    // The empty test makes a zero word give one "0" instead of nothing.
    for (unsigned w = words[i]; w != 0 || group.empty(); w >>= 4) group.insert(group.begin(), kHex[w & 15]);
    text += group;
  }
  return text;
}

// One part of a numeric IPv4 address: decimal, octal after a 0, hex after 0x.
std::optional<unsigned long long> Ipv4Part(std::string_view part) {
  int base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // An empty part, as in "1..2", or a bare "0x" is no number, so the host is not taken for an
  // address.
  if (part.empty()) return base == 8 ? std::optional<unsigned long long>(0) : std::nullopt;
  unsigned long long value = 0;
  for (unsigned char c : part) {
    const int digit = HexValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after each digit, so the value stays within 32 bits and the next multiplication
    // cannot overflow.
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return value;
}

// A host of one to four numbers is an IPv4 address, written as four decimals.
std::optional<std::string> NormalIpv4(std::string_view host) {
  std::vector<unsigned long long> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::optional<unsigned long long> part = Ipv4Part(host.substr(at, dot - at));
    if (!part || parts.size() == 4) return std::nullopt;
    parts.push_back(*part);
    if (dot == host.size()) break;
    at = dot + 1;
  }
  unsigned long long address = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  // The last number fills all the bytes the earlier ones leave: "127.1" has two parts, so 8 * (5 -
  // 2) = 24 bits are left and the result is 127.0.0.1. A lone number has 32 bits, a limit Ipv4Part
  // has already enforced.
  const int lastBits = 8 * static_cast<int>(5 - parts.size());
  if (lastBits < 32 && parts.back() >= (1ULL << lastBits)) return std::nullopt;
  address |= parts.back();
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 255) + '.' +
         std::to_string((address >> 8) & 255) + '.' + std::to_string(address & 255);
}

// The host name of an absolute address with an authority, as the platform's
// address parser gives it: "scheme:" then one to three slashes, the login
// before the first "@" and the port after the last ":" left out, %XX decoded.
// Anything it would refuse (a bad port, characters no host name holds, no
// host at all, a file address) gives nothing.
std::string ServerName(std::string_view url) {
  // Control characters and spaces anywhere make the text no address.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return {};
  std::size_t schemeLength = 0;
  while (schemeLength < url.size() && IsSchemeCharacter(static_cast<unsigned char>(url[schemeLength]))) ++schemeLength;
  if (schemeLength == 0 || schemeLength > 40 || schemeLength >= url.size() || url[schemeLength] != ':')
    return {};
  std::string scheme(url.substr(0, schemeLength));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lower-cased scheme serves only this comparison; the host keeps the case it is written in.
  if (scheme == "file") return {};

  std::string_view rest = url.substr(schemeLength + 1);
  std::size_t slashes = 0;
  while (slashes < rest.size() && slashes < 4 && rest[slashes] == '/') ++slashes;
  // Counting goes on to a fourth slash just so that it can be refused here. An address without a
  // slash, such as "mailto:name", ends here too.
  if (slashes < 1 || slashes > 3) return {};
  rest.remove_prefix(slashes);

  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t login = authority.find('@'); login != std::string_view::npos)
    authority.remove_prefix(login + 1);

  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled first, since the last ':' of an unbracketed split could lie inside the
  // IPv6 address.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {};
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // At most five digits keeps stoul below in range. An empty port, as in "host:", is accepted.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return {};

  if (!host.empty() && host.front() == '[') {
    // The zone of a link-local address is not part of its name; a shorter
    // conventional text replaces the address as written.
    std::string_view address = host.substr(1, host.size() - 2);
    if (const std::size_t zone = address.find('%'); zone != std::string_view::npos) {
      if (zone + 1 == address.size()) return {};
      address = address.substr(0, zone);
    }
    const std::optional<std::array<unsigned, 8>> words = Ipv6Words(address);
    if (!words) return {};
    const std::string conventional = Ipv6Text(*words);
    // "[0:0:0:0:0:0:0:1]" becomes "[::1]"; an address that would not get shorter stays as written,
    // including the case of its letters.
    return '[' + std::string(conventional.size() < address.size() ? std::string_view(conventional) : address) + ']';
  }
  const std::optional<std::string> decoded = PercentDecoded(host);
  if (!decoded || decoded->empty()) return {};
  // Tested after decoding, so an escaped separator such as "%2F" is refused like a plain one.
  if (decoded->find_first_of(" \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()") != std::string::npos) return {};
  // A name that is not wholly numeric, or whose numbers are out of range, is returned as decoded.
  return NormalIpv4(*decoded).value_or(*decoded);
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
  // The limit counts URL characters only; the dot and the extension come on top, so a long URL
  // cannot cut them off.
  source = source.substr(0, kCacheNameLength);

  std::string name;
  name.reserve(source.size() + extension.size() + 1);
  for (unsigned char c : source) name += IsNameCharacter(c) ? static_cast<char>(c) : '.';
  if (name.empty() || name.back() != '.') name += '.';
  name += extension;

  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

std::string WithNameSuffix(std::string_view cachePath, std::string_view suffix) {
  std::string path(cachePath);
  const std::size_t name = path.find_last_of("/\\") + 1;  // 0 without a folder
  const std::size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder, so the suffix goes to the end: "/c.d/name" and "~2"
  // give "/c.d/name~2".
  path.insert(dot == std::string::npos || dot < name ? path.size() : dot, suffix);
  return path;
}

}  // namespace orvessa::convert
