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

// One browser with one headless control on it, converting one address at a
// time through the control's page-completion path.
class ConvertSession {
 public:
  // Starts the browser and the control; null with `error` set on failure.
  static std::unique_ptr<ConvertSession> start(const ConvertOptions& options, const platform::Settings& settings,
                                               std::string& error);
  ~ConvertSession();
  ConvertSession(const ConvertSession&) = delete;
  ConvertSession& operator=(const ConvertSession&) = delete;

  // Loads and converts one address; waits at most the page time-out.
  PageResult convert(const std::string& address);

  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  explicit ConvertSession(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Converts every address in turn. Progress goes to `progress` (one line per
// page when there are several), results are returned.
ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress);

}  // namespace orvessa::app
