#pragma once
// The desktop of an X11 display, reached through its window manager as the
// freedesktop window manager hints (EWMH) describe: a _NET_SHOWING_DESKTOP
// client message to the root window, sent only where a window manager runs
// that lists _NET_SHOWING_DESKTOP among what it supports (_NET_SUPPORTED,
// checked through its _NET_SUPPORTING_WM_CHECK window, so that the hints a
// window manager left behind when it ended do not count).
//
// Each request opens the display anew and closes it again: a display that
// comes or goes while the program runs is seen as it is now.

#include <string>

#include "platform/desktop.h"

namespace orvessa::platform::x11 {

class X11Desktop : public Desktop {
 public:
  // `displayName` as XOpenDisplay takes it (":1"); empty: $DISPLAY.
  explicit X11Desktop(std::string displayName = {}) : displayName_(std::move(displayName)) {}

  Status showDesktop() override;

 private:
  std::string displayName_;
};

}  // namespace orvessa::platform::x11
