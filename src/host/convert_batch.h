#pragma once
// Converts a list of addresses on page targets of one or more browsers,
// several side by side, each through its own control's page-completion path:
// the coordinator of the batch's lanes (host/batch_lane), one per browser.
// Each browser beyond the first is driven from a thread of its own, so that
// one page's conversion never waits for another's.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/batch_lane.h"
#include "platform/browser.h"
#include "platform/settings.h"

namespace orvessa::host {

class ConvertBatch {
 public:
  using Clock = platform::PageTarget::Clock;

  // Launches the browser and one slot per job (at least one, no more than
  // the pages expected); a failure when the first browser fails. Further
  // browsers (BatchOptions::browsers) start on threads of their own and each
  // begins converting once it is up; one that cannot start is told as a
  // notice, and the others take its pages.
  static platform::Result<std::unique_ptr<ConvertBatch>> start(const BatchPlatform& platform,
                                                               const platform::Settings& settings,
                                                               const BatchOptions& options);
  ~ConvertBatch();
  ConvertBatch(const ConvertBatch&) = delete;
  ConvertBatch& operator=(const ConvertBatch&) = delete;

  // Loads and converts one address within the page time-out. A page whose
  // top document is parsed but whose load has not finished by three
  // quarters of the time-out (a part that never arrives) is converted as it
  // is then; a page that gives no document in time, or whose renderer
  // crashes, fails with an error naming it, and its slot gets a fresh page
  // target. A browser that has died is started anew before the next page.
  PageResult convert(const std::string& address);
  // Converts every address, up to one per slot side by side; the results
  // come in the order given. A page whose browser died under it is tried
  // once more on a new browser. `onProgress` is told of each page as it
  // starts. A scene-file address (IsSceneFileAddress) fails at once: it is
  // shown as it is, never converted.
  //
  // Different addresses whose cache names are the same ("/a?b", "/a/b",
  // "/a#b") keep their own scene files: the first to take a name has it as
  // it is, each later one gets "~2", "~3" ... before the extension of its
  // scene file and picture, with a notice naming both addresses. Names are
  // taken in the order given (and again as each page is written, for a page
  // that ended up elsewhere than its address said). An address given twice
  // is one page: both results name the same scene file, written twice.
  //
  // A file: address fails at once on a browser elsewhere (one whose
  // localFiles() is false).
  //
  // Once a stop is asked for, no page starts, the pages under way are
  // stopped, and every page not converted fails with "not converted".
  std::vector<PageResult> convertAll(const std::vector<std::string>& addresses,
                                     const std::function<void(std::size_t index)>& onProgress = {});

  // Told of events worth a line on the progress stream (a browser restart).
  std::function<void(const std::string& line)> onNotice;
  // Told as each step of a page's conversion begins, from any lane, one at a
  // time.
  COVOnline::StepListener onStep;
  // Over all the browsers; read between runs.
  std::size_t restarts() const;
  std::size_t renewedSlots() const;
  std::size_t browserCount() const { return 1 + others_.size(); }

  // The settings every control reads; changes reach them at once.
  platform::Settings& settings() { return commons_->settings(); }
  // The first browser now; null after it died and could not be started again.
  platform::Browser* browser() { return first_->browser(); }
  // The slots on the first browser now; a slot whose page target could not
  // be renewed is null.
  const std::vector<std::unique_ptr<BatchSlot>>& slots() const { return first_->slots(); }

 private:
  // A lane beyond the first: its browser starts on a thread of its own
  // until the first run waits for it; a failed one leaves its pages to the
  // others.
  struct OtherLane {
    std::unique_ptr<BatchLane> lane;
    std::thread starting;
    platform::Status launched = platform::Status::Failure("not started yet");
  };

  ConvertBatch() = default;
  // Waits for the lane's start: whether it can convert.
  bool awaitLaunch(OtherLane& other);

  std::unique_ptr<BatchCommons> commons_;  // first: outlives the lanes
  std::vector<std::unique_ptr<OtherLane>> others_;
  std::unique_ptr<BatchLane> first_;
};

}  // namespace orvessa::host
