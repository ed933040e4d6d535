// The X11 desktop on a real X server (Xvfb): with no window manager, with
// the hints one left behind when it ended, and with openbox, which shows the
// desktop when asked.

#include <gtest/gtest.h>

#include "adapters/x11/x11_desktop.h"

// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its int results Status, a macro; these tests mean the platform's.
#undef Status

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace orvessa::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::OwnFolderChildProcess;

// An X server of the test's own; it picks a free display number itself.
class XServer {
 public:
  XServer() : server_("orvessa-xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}) {
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && server_.running();) {
      const std::string out = server_.out();
      if (!out.empty() && out.back() == '\n') {
        name_ = ":" + out.substr(0, out.size() - 1);
        display_ = XOpenDisplay(name_.c_str());
        if (display_) return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    // Ended so that it removes its lock file and socket (a kill leaves them).
    server_.signal(SIGTERM);
    server_.wait(10s);
  }
  bool ready() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }
  Display* display() { return display_; }
  Window root() { return DefaultRootWindow(display_); }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The first item of a 32-bit property of the root window.
  std::optional<unsigned long> rootValue(const char* property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display_, root(), atom(property), 0, 1, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        actualType == type && format == 32 && count > 0)
      value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
  }
  // Whether the root's _NET_SUPPORTED lists the atom.
  bool supports(const char* hint) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, root(), atom("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &actualType, &format,
                           &count, &after, &data) == Success &&
        actualType == XA_ATOM && format == 32)
      for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<unsigned long*>(data)[i] == atom(hint);
    if (data) XFree(data);
    return found;
  }
  bool waitFor(const std::function<bool()>& condition) {
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(50ms))
      if (condition()) return true;
    return false;
  }

 private:
  OwnFolderChildProcess server_;
  std::string name_;
  Display* display_ = nullptr;
};

TEST(X11Desktop, WithoutAWindowManagerNothingIsSentAndItSaysWhy) {
  XServer x;
  ASSERT_TRUE(x.ready());
  // Hints a window manager left behind: its check window is gone.
  const Atom showing = x.atom("_NET_SHOWING_DESKTOP");
  XChangeProperty(x.display(), x.root(), x.atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&showing), 1);
  const unsigned long goneWindow = 0x3a00007;
  XChangeProperty(x.display(), x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&goneWindow), 1);
  XSync(x.display(), False);

  const Status result = X11Desktop(x.name()).showDesktop();
  EXPECT_FALSE(result);
  EXPECT_NE(result.reason().find("no window manager"), std::string::npos) << result.reason();
  EXPECT_EQ(x.rootValue("_NET_SHOWING_DESKTOP", XA_CARDINAL), std::nullopt);
}

TEST(X11Desktop, NoDisplayToOpen) {
  // A display number no server has (displays go up to a few hundred here).
  const Status result = X11Desktop(":59999").showDesktop();
  EXPECT_FALSE(result);
  EXPECT_NE(result.reason().find("cannot open the X display :59999"), std::string::npos) << result.reason();
}

TEST(X11Desktop, OpenboxShowsTheDesktop) {
  XServer x;
  ASSERT_TRUE(x.ready());
  // A window to step aside, as the user's would.
  const Window window = XCreateSimpleWindow(x.display(), x.root(), 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(x.display(), window);
  XSync(x.display(), False);
  OwnFolderChildProcess openbox("orvessa-openbox", {"openbox", "--sm-disable"},
                                {"DISPLAY=" + x.name(), "XDG_CONFIG_HOME=/nonexistent", "DBUS_SESSION_BUS_ADDRESS="});
  ASSERT_TRUE(x.waitFor([&] { return x.supports("_NET_SHOWING_DESKTOP"); })) << openbox.err();
  ASSERT_NE(x.rootValue("_NET_SHOWING_DESKTOP", XA_CARDINAL), std::optional<unsigned long>(1));

  const Status result = X11Desktop(x.name()).showDesktop();
  EXPECT_TRUE(result) << result.reason();
  EXPECT_TRUE(x.waitFor([&] { return x.rootValue("_NET_SHOWING_DESKTOP", XA_CARDINAL) == 1ul; })) << openbox.err();
}

}  // namespace
}  // namespace orvessa::platform::x11
