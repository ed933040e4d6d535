#pragma once
// Converts a list of addresses on page targets of one or more browsers,
// several side by side, each through its own control's page-completion path:
// the batch gives every page its time-out, replaces page targets that crashed
// or got stuck, and starts a new browser in place of one that died. Each
// browser beyond the first is driven from a thread of its own, so that one
// page's conversion never waits for another's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "host/ov_online.h"
#include "platform/browser.h"
#include "platform/file_system.h"
#include "platform/picture_store.h"
#include "platform/scene_view.h"
#include "platform/settings.h"
#include "platform/web_client.h"
#include "platform/window_system.h"

namespace orvessa::host {

// The outcome of one address.
struct PageResult {
  std::string address;  // as given
  std::string url;      // as loaded
  std::string scenePath;
  std::string picturePath;
  bool pictureSaved = false;
  std::optional<std::string> error;  // why the page failed
};

// The windows of one control without a screen.
struct SlotWindows {
  platform::WindowHandle controlWindow = platform::kNoWindow;
  platform::WindowHandle pageWindow = platform::kNoWindow;  // under controlWindow
  std::unique_ptr<platform::SceneView> scene;               // its host window under controlWindow
};

// The window system of the controls on one browser's event loop.
class BatchWindowSystem {
 public:
  BatchWindowSystem() = default;
  BatchWindowSystem(const BatchWindowSystem&) = delete;
  BatchWindowSystem& operator=(const BatchWindowSystem&) = delete;
  virtual ~BatchWindowSystem() = default;

  virtual platform::WindowSystem& windows() = 0;
  // The windows of one more control; the scene view is the caller's and
  // must go before this object.
  virtual SlotWindows newSlotWindows() = 0;
};

// What a batch runs on; everything is borrowed and must outlive the batch.
struct BatchPlatform {
  platform::BrowserLauncher& launcher;
  // When not empty, instead of `launcher`: browser i of the batch comes from
  // launchers[i % size] (browsers elsewhere, each launched on its own
  // browser's thread, so each must be safe to call from several threads).
  std::vector<platform::BrowserLauncher*> launchers = {};
  // A window system on the event loop of a browser just launched.
  std::function<std::unique_ptr<BatchWindowSystem>(platform::EventLoop& loop)> newWindowSystem;
  platform::FileSystem& files;
  platform::WebClient& web;
  platform::PictureStore& pictures;
  // The address as the browser should load it; absent, with `error` set,
  // for one that can be neither loaded nor found.
  std::function<std::optional<std::string>(const std::string& address, std::string& error)> pageUrl;
  // The time now; empty: the steady clock's.
  std::function<platform::PageTarget::Clock::time_point()> now;
  // Fetches pages' injected text off the loop; null: on it.
  platform::Worker* worker = nullptr;
  // The related-site search every control asks; empty: no site category.
  convert::SiteCategorySearch siteCategory = {};
  // Whether a stop has been asked for (a signal); empty: never. The event
  // loop must return soon after it holds.
  std::function<bool()> stopRequested;
};

struct BatchOptions {
  int jobs = 1;             // pages converted side by side
  // Browsers the jobs are spread over, each with its own thread (at most
  // one per job). Everything the platform lends must then be safe to use
  // from several threads at once.
  int browsers = 1;
  std::size_t pages = 1;    // pages expected: no more slots than these
  std::optional<std::string> dataFolder;  // instead of the per-user data folder
};

// The page one slot is converting. Outside the slot, so that the slot's
// std::optional of it sees a complete type on every compiler.
struct BatchJob {
  std::size_t index = 0;
  PageResult result;
  std::uint64_t conversionsBefore = 0;
  platform::PageTarget::Clock::time_point deadline;
  // When a parsed page whose load has not finished is converted as it is.
  platform::PageTarget::Clock::time_point convertBy;
  bool forced = false;
};

// One control on one page target of the batch's browser.
struct BatchSlot {
  platform::WindowHandle controlWindow = platform::kNoWindow;
  platform::WindowHandle pageWindow = platform::kNoWindow;
  std::unique_ptr<platform::SceneView> scene;
  std::unique_ptr<platform::PageTarget> page;
  std::unique_ptr<COVOnline> control;  // last: goes first

  // The page this slot is converting, while it is.
  using Job = BatchJob;
  std::optional<Job> job;
};

class ConvertBatch {
 public:
  using Clock = platform::PageTarget::Clock;

  // Launches the browser and one slot per job (at least one, no more than
  // the pages expected); null with `error` set when the first browser
  // fails. Further browsers (BatchOptions::browsers) start on threads of
  // their own and each begins converting once it is up; one that cannot
  // start is told as a notice, and the others take its pages.
  static std::unique_ptr<ConvertBatch> start(const BatchPlatform& platform, const platform::Settings& settings,
                                             const BatchOptions& options, std::string& error);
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
  // Over all the browsers; read between runs.
  std::size_t restarts() const;
  std::size_t renewedSlots() const;
  std::size_t browserCount() const { return 1 + lanes_.size(); }

  // The settings every control reads; changes reach them at once.
  platform::Settings& settings() { return root_->settings_; }
  // The first browser now; null after it died and could not be started again.
  platform::Browser* browser() { return run_ ? run_->browser.get() : nullptr; }
  // The slots on the first browser now; a slot whose page target could not
  // be renewed is null.
  const std::vector<std::unique_ptr<BatchSlot>>& slots() const;

 private:
  // One launched browser with its windows and slots.
  struct BrowserRun {
    std::unique_ptr<platform::Browser> browser;
    std::unique_ptr<BatchWindowSystem> windows;
    std::vector<std::unique_ptr<BatchSlot>> slots;  // last: goes first
  };

  // The addresses of one convertAll, taken in the order given by the
  // browsers' threads.
  struct Queue {
    const std::vector<std::string>& addresses;
    const std::function<void(std::size_t)>& onProgress;
    std::mutex mutex{};
    std::size_t next = 0;
    std::string unavailable{};  // why a browser gave up, for the pages left
    // The next address's index, told to onProgress; absent when none is left.
    std::optional<std::size_t> take();
    bool empty();
  };

  ConvertBatch(const BatchPlatform& platform, const platform::Settings& settings, const BatchOptions& options,
               ConvertBatch* root, platform::BrowserLauncher& launcher);
  Clock::time_point now() const;
  // Converts addresses of the queue on this batch's browser until none is
  // left or the browser cannot go on.
  void runLane(Queue& queue, std::vector<PageResult>& results);
  // Tells the root's onNotice, one line at a time from any thread.
  void notice(const std::string& line);
  // Launches a browser with `count` slots; false with `error` set.
  bool launch(std::size_t count, std::string& error);
  // A new slot on the browser now; null with `error` set on failure.
  std::unique_ptr<BatchSlot> makeSlot(std::string& error);
  // Replaces a slot whose page target is stuck or crashed.
  void renew(std::unique_ptr<BatchSlot>& slot);
  // Launches a new browser with new slots in place of a dead one.
  bool restart(std::string& error);
  // At three quarters of the time-out: converts a parsed page as it is.
  void force(BatchSlot& slot);
  // Starts the slot's job: false when it ended at once (its result is final).
  bool begin(BatchSlot& slot, std::size_t index, const std::string& address);
  // Whether the slot's job has ended: converted, failed or out of time.
  bool ended(const BatchSlot& slot) const;
  // Fills in the result of an ended job.
  void conclude(BatchSlot& slot);
  // The address's place among those that gave this scene file name in this
  // batch, taken now if it has none: 0 for the first.
  std::size_t claimSceneName(const std::string& scenePath, const std::string& url);
  // The suffix of the cache names of a page about to be written (the
  // control's cacheNameSuffix): empty for the first address of its name.
  std::string cacheNameSuffix(const BatchSlot& slot, const std::string& url, const std::string& scenePath);

  BatchPlatform platform_;
  platform::Settings settings_;  // the root's is the one every control reads
  BatchOptions options_;
  // The batch that shares its settings, names and notices with the others
  // (this one, or the one whose extra browser this is).
  ConvertBatch* root_;
  platform::BrowserLauncher& launcher_;
  // Scene file name -> the addresses (as loaded) that gave it in this
  // batch, in turn; for one convertAll; the root's, under namesMutex_.
  std::map<std::string, std::vector<std::string>> sceneNames_;
  std::mutex namesMutex_;
  std::mutex noticeMutex_;
  std::mutex foldersMutex_;
  // The other browsers, each a batch of its own driven from its own thread.
  std::vector<std::unique_ptr<ConvertBatch>> lanes_;
  // An extra browser's start, on a thread of its own until the first run
  // waits for it; a failed one leaves its pages to the others.
  std::thread starting_;
  bool launched_ = false;
  std::string launchError_;
  // Waits for this browser's start: whether it can convert.
  bool awaitLaunch();
  std::unique_ptr<BrowserRun> run_;  // last: goes first
  std::size_t restarts_ = 0;
  std::size_t renewedSlots_ = 0;
};

}  // namespace orvessa::host
