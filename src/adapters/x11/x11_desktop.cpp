#include "adapters/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its int results Status, a macro; this file means the platform's.
#undef Status

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace orvessa::platform::x11 {
namespace {

// A window id read from a property may name a window that is gone; Xlib's
// default handler would end the program on that error.
thread_local bool xRequestFailed = false;
int RecordError(Display*, XErrorEvent*) {
  xRequestFailed = true;
  return 0;
}

class ErrorsRecorded {
 public:
  ErrorsRecorded() : previous_(XSetErrorHandler(RecordError)) { xRequestFailed = false; }
  ~ErrorsRecorded() { XSetErrorHandler(previous_); }
  ErrorsRecorded(const ErrorsRecorded&) = delete;
  ErrorsRecorded& operator=(const ErrorsRecorded&) = delete;

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

struct DisplayClosed {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The values of a 32-bit property of `window` (atoms, windows); none when it
// is not there, has another type, or the window is gone.
std::optional<std::vector<unsigned long>> ListProperty(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  xRequestFailed = false;
  const int status = XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &actualFormat,
                                        &count, &after, &data);
  XSync(display, False);
  std::optional<std::vector<unsigned long>> values;
  if (status == Success && !xRequestFailed && actualType == type && actualFormat == 32) {
    // Xlib hands 32-bit items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.emplace(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// The window manager's check window, when one runs that says so: the root
// names it and it names itself.
std::optional<Window> RunningWindowManager(Display* display, Window root) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto fromRoot = ListProperty(display, root, check, XA_WINDOW);
  if (!fromRoot || fromRoot->empty()) return std::nullopt;
  const Window child = static_cast<Window>(fromRoot->front());
  const auto fromChild = ListProperty(display, child, check, XA_WINDOW);
  if (!fromChild || fromChild->empty() || fromChild->front() != child) return std::nullopt;
  return child;
}

}  // namespace

Status X11Desktop::showDesktop() {
  const char* name = displayName_.empty() ? std::getenv("DISPLAY") : displayName_.c_str();
  if (!name || !*name) return Status::Failure("there is no X display (DISPLAY is unset)");
  std::unique_ptr<Display, DisplayClosed> display(XOpenDisplay(name));
  if (!display) return Status::Failure(std::string("cannot open the X display ") + name);
  ErrorsRecorded errors;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  if (!RunningWindowManager(d, root))
    return Status::Failure(std::string("no window manager on the X display ") + name + " says it supports EWMH hints");
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom showing = XInternAtom(d, "_NET_SHOWING_DESKTOP", False);
  const auto hints = ListProperty(d, root, supported, XA_ATOM);
  bool listed = false;
  for (unsigned long atom : hints.value_or(std::vector<unsigned long>())) listed = listed || atom == showing;
  if (!listed)
    return Status::Failure(std::string("the window manager of the X display ") + name +
                       " cannot show the desktop (no _NET_SHOWING_DESKTOP in _NET_SUPPORTED)");

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = showing;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // show the desktop (0 would end showing it)
  xRequestFailed = false;
  const int sent =
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
  if (!sent || xRequestFailed) return Status::Failure(std::string("the X display ") + name + " refused the request");
  return {};
}

}  // namespace orvessa::platform::x11
