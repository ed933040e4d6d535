/*
 * Judges whose content an address is, and makes paths, message text and program starts fit for
 * scene use. The functions keep no state; the start limit remembers its recent starts between
 * calls.
 */
#include "host/content_sources.h"


namespace orvessa::host {

platform::ContentSource SourceOfAddress(std::string_view address, std::string_view urnDomain,
                                        platform::ContentSource requester) {
  using platform::ContentSource;
  ContentSource byAddress = ContentSource::Web;
  if (platform::IsOwnSceneAddress(address, urnDomain)) byAddress = ContentSource::Own;
  else if (!address.empty() && platform::IsLocalAddress(address)) byAddress = ContentSource::User;
  return platform::LessTrusted(byAddress, requester);
}

std::string FileAddressOfPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // '%' is escaped too, so a file really named "a%20b" gives "a%2520b", not the address of "a
    // b". Bytes from 0x80 up pass unchanged.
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

// Starts at 0, 10, 20, 30 and 40 s fill the limit: one at 50 s is refused, one at 60 s granted as
// the first expires. Refusals are not recorded, so asking again never lengthens the wait.
bool ProgramStartLimit::take(Clock::time_point now) {
  while (!started_.empty() && now - started_.front() >= kWindow) started_.pop_front();
  if (started_.size() >= kMost) return false;
  started_.push_back(now);
  return true;
}

}  // namespace orvessa::host
