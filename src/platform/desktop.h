#pragma once
// The user's desktop, as the control's "showdesktop" command asks it to step
// aside: every window is moved out of the way so that the desktop shows.

#include "platform/status.h"

namespace orvessa::platform {


class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop() = default;

  // Asks the desktop to show itself; returns once the request is made (the
  // window manager carries it out on its own time). A failure says in one
  // line why this desktop cannot.
  virtual Status showDesktop() = 0;
};

}  // namespace orvessa::platform
