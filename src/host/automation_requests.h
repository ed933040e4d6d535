#pragma once
// Local automation's requests: one JSON object a line, answered with one
// JSON object a line, in the manner of mpv's IPC.
//
//   {"id":1,"call":"loadURL","args":["http://example.com/"]}
//   -> {"id":1,"status":0,"result":null}
//   {"id":2,"call":"GETTITLE"}  -> {"id":2,"status":0,"result":"Home"}
//   {"id":3,"call":"getVersion","args":[1]}
//   -> {"id":3,"status":-2147352562,"error":"DISP_E_BADPARAMCOUNT: ..."}
//   {"call":"quit"}             -> {"status":0}, and the program ends
//
// "call" names a member of ZEVOvozer (without regard to case) or one of the
// automation's own calls ("quit", "saveProperties", "load", "waitForLoad"); "args" (a list, may be
// left out) are its arguments; "id" (any value, may be left out) comes back
// in the answer. "status" is the HRESULT as a signed 32-bit number; a
// request that is not one, or a failing status, has "error". A request
// that nests lists and objects deeper than kDeepestRequestNesting levels
// is answered with an error without being parsed.

#include <functional>
#include <string>
#include <string_view>

#include "host/scripting.h"
#include "platform/line_server.h"

namespace orvessa::host {

// What became of a "load": the scene shown (its path or address), or why
// the address failed.
struct AutomationLoad {
  bool shown = false;
  std::string scene;
  std::string error;
};

// The deepest nesting of lists and objects a request may have.
inline constexpr int kDeepestRequestNesting = 64;

class AutomationRequests {
 public:
  // The interface is borrowed and must outlive this.
  explicit AutomationRequests(ZEVOvozer& script) : script_(script) {}

  // The answer line for a request line, without its line end.
  std::string answer(const platform::RequestLine& request);
  std::string answer(std::string_view line) { return answer(platform::RequestLine{.text = line, .tooLong = false}); }

  // Only the interface's members: the automation's own calls ("quit",
  // "saveProperties") are names like any other (for the control's page).
  bool membersOnly = false;
  // "quit": called after the answer is made; ends the program.
  std::function<void()> onQuit;
  // "saveProperties": writes the saved properties; an empty text on
  // success, else why not. Empty: the call is refused.
  std::function<std::string()> saveProperties;
  // "load" (one address): loads it and answers once its scene is shown
  // (status 0, the scene as the result) or it failed (E_FAIL with the
  // reason), within the page time-out; loadURL answers at once instead.
  // Empty: the call is refused.
  std::function<AutomationLoad(const std::string& address)> load;
  // "waitForLoad" (no arguments): answers as "load" does once the latest
  // load (of loadURL, SRC, Go, a scene or the view) has been shown or has
  // failed; at once when it has. Empty: the call is refused.
  std::function<AutomationLoad()> waitForLoad;
  // Told when a member call has just started a load (loadURL, SRC
  // written, Go confirmed), before its answer is given: the load a
  // "waitForLoad" right after it waits for.
  std::function<void()> onLoadStarted;

 private:
  ZEVOvozer& script_;
};

}  // namespace orvessa::host
