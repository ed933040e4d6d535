#pragma once
// Whose content a scene is (platform::ContentSource), as the control judges
// the addresses it loads, and the limits on what scene commands may do.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/scene_addresses.h"
#include "platform/scene_view.h"

namespace orvessa::host {

using platform::IsLocalAddress;

// Whose content the address is by itself: the program's own scene files and
// node set ("urn:inet:DOMAIN:browser:", ":basepath_proto:", ":templates:"
// below /3ss/, /places/ or /categories/) are its own; a local file is the
// user's; anything else (the web, the sets users stored on a server) is web
// content. `requester` is whose content asked for it: the result is never
// more trusted than that.
platform::ContentSource SourceOfAddress(std::string_view address, std::string_view urnDomain,
                                        platform::ContentSource requester);

// The file address of an absolute local path ("/home/u/a b.html" gives
// "file:///home/u/a%20b.html"): the bytes an address cannot hold as they are
// escaped.
std::string FileAddressOfPath(std::string_view path);

// For a line on standard error: no control characters, at most 200 bytes of
// the text (then "...").
std::string ShownInMessage(std::string_view text);

// Programs started on behalf of scenes: at most `most` in any `window`, for
// all scenes together, so that no scene starts them without bound.
class ProgramStartLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMost = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // Whether one more may start at `now`; counts it when it may.
  bool take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> started_;
};

}  // namespace orvessa::host
