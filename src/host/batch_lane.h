#pragma once
// One lane of a batch conversion: one browser with a control on each of its
// page targets (its slots), converting addresses it takes from the batch's
// queue, one page load (host/page_load) per slot at a time. A page target
// that crashed or got stuck is replaced, a browser that died is started
// anew and the page it died under is tried once more. The lanes of one
// batch share what BatchCommons holds; each lane is driven from one thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/ov_online.h"
#include "host/page_load.h"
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
  std::string modelPath;  // the page's model, when one was written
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
  // The address as the browser should load it; a failure, saying why, for
  // one that can be neither loaded nor found.
  std::function<platform::Result<std::string>(const std::string& address)> pageUrl;
  // The time now; empty: the steady clock's. Every control runs on it.
  std::function<platform::PageTarget::Clock::time_point()> now;
  // Fetches pages' injected text off the loop; null: on it.
  platform::Worker* worker = nullptr;
  // The related-site search every control asks; empty: no site category.
  convert::SiteCategorySearch siteCategory = {};
  // Whether a stop has been asked for (a signal); empty: never. The event
  // loop must return soon after it holds.
  std::function<bool()> stopRequested;
  // Writes each page's model (NAME.glb beside its scene); null: none is
  // written.
  platform::PageModelEncoder* models = nullptr;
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
  std::unique_ptr<PageLoad> load;  // none when the page ended before it loaded
};

// One control on one page target of a lane's browser.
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

// What the lanes of one batch share, safe to use from their threads: the
// platform, the settings every control reads, the scene file names given
// out in a run, and the notices.
class BatchCommons {
 public:
  using Clock = platform::PageTarget::Clock;

  // `onNotice` is told each notice, one at a time.
  BatchCommons(const BatchPlatform& platform, const platform::Settings& settings, const BatchOptions& options,
               std::function<void(const std::string& line)> onNotice);
  BatchCommons(const BatchCommons&) = delete;
  BatchCommons& operator=(const BatchCommons&) = delete;

  const BatchPlatform& platform() const { return platform_; }
  const BatchOptions& options() const { return options_; }
  // The settings every control reads; changes reach them at once (between
  // runs only).
  platform::Settings& settings() { return settings_; }
  Clock::time_point now() const { return platform_.now ? platform_.now() : Clock::now(); }
  bool stopRequested() const { return platform_.stopRequested && platform_.stopRequested(); }

  // Tells the line, one at a time from any thread.
  void notice(const std::string& line);
  // Tells a step of a page's conversion, one at a time from any thread.
  void step(const std::string& url, convert::ConversionStep step, std::size_t nodes);
  void setOnStep(COVOnline::StepListener listener) { onStep_ = std::move(listener); }
  // The address's place among those (as loaded) that gave this scene file
  // name in this run, taken now if it has none: 0 for the first.
  std::size_t claimSceneName(const std::string& scenePath, const std::string& url);
  // The first address that gave the name.
  std::string firstToName(const std::string& scenePath);
  // Claims the names of the addresses in the order given (the scene files of
  // the cache folder they name), so that they go in that order whichever
  // lane takes them first; addresses that cannot be loaded, and scene files,
  // claim none.
  void claimSceneNamesInOrder(const std::vector<std::string>& addresses, const std::string& cacheFolder);
  // The names of a run are its own.
  void forgetSceneNames();
  // Held while a lane makes the data folders.
  std::mutex& foldersMutex() { return foldersMutex_; }

 private:
  BatchPlatform platform_;
  platform::Settings settings_;
  BatchOptions options_;
  std::function<void(const std::string& line)> onNotice_;
  COVOnline::StepListener onStep_;
  std::mutex noticeMutex_;  // notices and steps
  // Scene file name -> the addresses (as loaded) that gave it, in turn.
  std::map<std::string, std::vector<std::string>> sceneNames_;
  std::mutex namesMutex_;
  std::mutex foldersMutex_;
};

// The addresses of one run, taken in the order given by the lanes' threads.
class AddressQueue {
 public:
  // `onProgress` is told each index as it is taken (again); both borrowed.
  AddressQueue(const std::vector<std::string>& addresses, const std::function<void(std::size_t index)>& onProgress);

  const std::vector<std::string>& addresses() const { return addresses_; }
  // The next address's index, told to onProgress; none when none is left.
  std::optional<std::size_t> take();
  // Tells onProgress of an index taken once more.
  void retake(std::size_t index);
  bool empty();
  // Why a lane gave up; the last lane to say so is the one named for the
  // addresses no lane took.
  void giveUp(const std::string& why);
  // Once every lane has ended: the first index no lane took, and why.
  std::size_t untaken() const { return next_; }
  const std::string& unavailable() const { return unavailable_; }

 private:
  const std::vector<std::string>& addresses_;
  const std::function<void(std::size_t)>& onProgress_;
  std::mutex mutex_;
  std::size_t next_ = 0;      // under mutex_
  std::string unavailable_;  // under mutex_
};

class BatchLane {
 public:
  using Clock = platform::PageTarget::Clock;

  // A lane whose browsers come from `launcher`; nothing starts before
  // launch(). Both borrowed.
  BatchLane(BatchCommons& commons, platform::BrowserLauncher& launcher);
  ~BatchLane();
  BatchLane(const BatchLane&) = delete;
  BatchLane& operator=(const BatchLane&) = delete;

  // Launches the browser with `slots` slots (each a fresh page target with
  // its control, the data folders made); a failure says why.
  platform::Status launch(std::size_t slots);
  // Drops a browser whose launch failed half way: the lane then converts
  // nothing.
  void drop();
  bool launched() const { return bool(run_); }

  // Converts addresses of the queue until none is left or the browser
  // cannot go on; each result goes to its index. turn() and finish() are
  // the same in steps: one turn starts pages on the free slots, waits for
  // the browser's loop once and concludes the pages that ended; false once
  // the lane is done, when finish() stops what is under way and fails the
  // pages it cannot convert any more.
  void run(AddressQueue& queue, std::vector<PageResult>& results);
  bool turn(AddressQueue& queue, std::vector<PageResult>& results);
  void finish(AddressQueue& queue, std::vector<PageResult>& results);

  // Read between runs.
  std::size_t restarts() const { return restarts_; }
  std::size_t renewedSlots() const { return renewedSlots_; }
  // The browser now; null after it died and could not be started again.
  platform::Browser* browser() { return run_ ? run_->browser.get() : nullptr; }
  // The slots now; a slot whose page target could not be renewed is null.
  const std::vector<std::unique_ptr<BatchSlot>>& slots() const;

 private:
  // One launched browser with its windows and slots.
  struct BrowserRun {
    std::unique_ptr<platform::Browser> browser;
    std::unique_ptr<BatchWindowSystem> windows;
    std::vector<std::unique_ptr<BatchSlot>> slots;  // last: goes first
  };
  // What one run keeps between turns.
  struct Run {
    std::size_t running = 0;
    // Pages whose browser died under them get one more go on a new browser.
    std::deque<std::size_t> again;
    std::vector<char> retried;
    std::string unavailable;  // why no page can be converted any more
  };

  // A new slot on the browser now, or why none could be made.
  platform::Result<std::unique_ptr<BatchSlot>> makeSlot();
  // Replaces a slot whose page target is stuck or crashed.
  void renew(std::unique_ptr<BatchSlot>& slot);
  // Launches a new browser with new slots in place of a dead one.
  platform::Status restart();
  // Starts the slot's job: false when it ended at once (its result is final).
  bool begin(BatchSlot& slot, std::size_t index, const std::string& address);
  // Fills in the result of the slot's ended page load.
  void conclude(BatchSlot& slot);
  // The suffix of the cache names of a page about to be written (the
  // control's cacheNameSuffix): empty for the first address of its name.
  std::string cacheNameSuffix(const BatchSlot& slot, const std::string& url, const std::string& scenePath);

  BatchCommons& commons_;
  platform::BrowserLauncher& launcher_;
  std::optional<Run> laneRun_;
  std::size_t restarts_ = 0;
  std::size_t renewedSlots_ = 0;
  std::unique_ptr<BrowserRun> run_;  // last: goes first
};

}  // namespace orvessa::host
