#pragma once
// The "convert" job of the command line: runs the control without a screen
// on a real browser and converts each address through the control's own
// page-completion path.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace orvessa::app {

struct ConvertOptions {
  std::vector<std::string> addresses;
  std::optional<std::string> dataFolder;  // instead of the per-user data folder
  std::string hostResolverRules;          // e.g. offline runs: "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"
  bool quiet = false;                     // no progress lines
  int jobs = 1;                           // pages converted side by side
};

// The outcome of one address.
struct PageResult {
  std::string address;  // as given
  std::string url;      // as loaded
  std::string scenePath;
  std::string picturePath;
  bool pictureSaved = false;
  std::optional<std::string> error;  // why the page failed
};

struct ConvertSummary {
  std::vector<PageResult> pages;
  std::optional<std::string> setupError;  // nothing could be converted
  std::size_t failures() const;
};

// An address as the browser should load it: URLs unchanged, an existing
// local file as a file:// URL of its absolute path; absent (with `error`
// set) for a name that is neither.
std::optional<std::string> AddressToUrl(const std::string& address, std::string& error);

struct ConvertSlot;

// One browser with headless controls on it (one per job), converting
// addresses through the control's own page-completion path.
class ConvertSession {
 public:
  // Starts the browser and the control; null with `error` set on failure.
  static std::unique_ptr<ConvertSession> start(const ConvertOptions& options, const platform::Settings& settings,
                                               std::string& error);
  ~ConvertSession();
  ConvertSession(const ConvertSession&) = delete;
  ConvertSession& operator=(const ConvertSession&) = delete;

  // Loads and converts one address within the page time-out. A page whose
  // top document is parsed but whose load has not finished by three
  // quarters of the time-out (a part that never arrives) is converted as it
  // is then; a page that gives no document in time, or whose renderer
  // crashes, fails with an error naming it, and its slot gets a fresh page
  // target. A browser that has died is started anew before the next page.
  PageResult convert(const std::string& address);
  // Converts every address, up to `options.jobs` pages side by side on page
  // targets of the one browser; the results come in the order given.
  // `onProgress` is told of each page as it starts.
  std::vector<PageResult> convertAll(const std::vector<std::string>& addresses,
                                     const std::function<void(std::size_t index)>& onProgress = {});

  // Told of events worth a line on the progress stream (a browser restart).
  std::function<void(const std::string& line)> onNotice;
  std::size_t restarts() const { return restarts_; }
  std::size_t renewedSlots() const { return renewedSlots_; }

  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  explicit ConvertSession(std::unique_ptr<Parts> parts);
  bool addSlot(std::string& error);
  // A new slot (page target and control) on the session's browser; null
  // with `error` set on failure.
  std::unique_ptr<ConvertSlot> makeSlot(std::string& error);
  // Replaces a slot whose page target is stuck or crashed.
  void renew(std::unique_ptr<ConvertSlot>& slot);
  // Launches a new browser with new slots in place of a dead one.
  bool restart(std::string& error);
  // At three quarters of the time-out: converts a parsed page as it is.
  void force(ConvertSlot& slot);
  // Starts the slot's job: false when it ended at once (its result is final).
  bool begin(ConvertSlot& slot, std::size_t index, const std::string& address);
  // Whether the slot's job has ended: converted, failed or out of time.
  bool ended(const ConvertSlot& slot) const;
  // Fills in the result of an ended job.
  void conclude(ConvertSlot& slot);
  std::unique_ptr<Parts> parts_;
  std::size_t restarts_ = 0;
  std::size_t renewedSlots_ = 0;
};

// Converts every address in turn. Progress goes to `progress` (one line per
// page when there are several), results are returned.
ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress);

}  // namespace orvessa::app
