#pragma once
// One address loaded on one page target and converted by the control on it,
// within the page time-out: the one page load of every host that runs a
// loop (the batch's lanes, the view). A page whose top document is parsed
// but whose load has not finished by three quarters of the time-out (a part
// that never arrives) is converted as it is then; a page waiting for its
// injected text is converted once the text is in or its wait is over.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/ov_online.h"
#include "platform/browser.h"
#include "platform/event_loop.h"

namespace orvessa::host {

// What became of one page load.
struct PageLoadOutcome {
  bool converted = false;            // a scene file was written, whole or not
  std::optional<std::string> error;  // why the page failed, a line for the user
  std::string scenePath;             // when converted
  std::string picturePath;
  bool pictureSaved = false;
  std::string modelPath;             // the page's model, when one was written
  // A line for the user when the page was converted before it finished
  // loading (a part of it had not arrived at three quarters of the time-out).
  std::optional<std::string> notice;
};

class PageLoad {
 public:
  using Clock = COVOnline::Clock;

  // Starts loading `url`, a page (not a scene file), through `control`,
  // whose page view is `page` on `browser`, with the control's clock and
  // its settings' PageTimeout. `interrupted`, when given, ends the load early
  // with neither a scene nor an error (the window it was shown in closed).
  // All borrowed; they must outlive the load.
  PageLoad(COVOnline& control, platform::PageTarget& page, platform::Browser& browser, std::string url,
           std::function<bool()> interrupted = {});
  PageLoad(const PageLoad&) = delete;
  PageLoad& operator=(const PageLoad&) = delete;

  const std::string& url() const { return url_; }

  // Whether the load has ended: converted, failed, interrupted or out of time.
  bool ended() const;
  // The latest time the loop may wait until before the load's next turn,
  // remembered as the turn planned.
  Clock::time_point planNextTurn();
  // Whether the loop should hand the load a turn now: it ended, the page
  // waiting for its injected text is due, or that page began waiting since
  // the turn was planned and is due before it.
  bool wantsTurn() const;
  // A turn once the loop has woken, in two steps (a loop of several loads
  // takes each step for all of them in turn): the page due is converted
  // with its injected text or without it; then, at three quarters of the
  // time-out, a parsed page whose load has not finished is converted as it
  // is.
  void convertDuePage();
  void convertParsedPageWhenLate();
  // The outcome of an ended load, once: the page's deadlines are cleared and
  // a page that failed is stopped. The failures, in the order they are told
  // apart: the browser's error for the address, the browser's death,
  // interrupted (no error), the renderer's crash, the time-out; a scene file
  // that could not be opened or written whole is an error too.
  PageLoadOutcome conclude();
  // Gives up the load (a stop asked for): its deadlines are cleared and the
  // page stopped.
  void abandon();

  // Runs `loop` until the load ends (the outcome) or `stopped` holds (none,
  // the load abandoned); the loop must return soon after `stopped` holds.
  std::optional<PageLoadOutcome> run(platform::EventLoop& loop, const std::function<bool()>& stopped);

 private:
  bool converted() const { return control_.conversionCount() != conversionsBefore_; }
  void clearDeadlines();

  COVOnline& control_;
  platform::PageTarget& page_;
  platform::Browser& browser_;
  std::string url_;
  std::function<bool()> interrupted_;
  std::chrono::milliseconds timeout_;
  std::uint64_t conversionsBefore_;
  Clock::time_point deadline_;
  Clock::time_point convertBy_;
  Clock::time_point plannedTurn_ = Clock::time_point::max();
  bool forced_ = false;
  bool convertedUnfinished_ = false;  // completed by us, not by the page
};

// Runs `loop` for a control between page loads (pages the user reaches in
// the view itself) until `done` holds or `timeout` passes, then converts a
// page whose injected text is due.
void ServeControl(platform::EventLoop& loop, COVOnline& control, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout);

}  // namespace orvessa::host
