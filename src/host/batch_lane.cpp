/*
 * Converts a batch's addresses on lanes, each driving one browser with several page slots. run()
 * repeats turn() until it returns false, then finish() settles what is left: a turn fills free
 * slots through begin(), waits on the browser's event loop, lets the loads convert and stores the
 * ended ones in the results by index. Addresses come from the shared queue, while pages whose
 * browser died wait in the lane's own list. BatchCommons guards what the lanes share with separate
 * mutexes for notices, scene names and folders.
 */
#include "host/batch_lane.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "convert/url_utilities.h"

namespace orvessa::host {

namespace {

// Runs the loop once without waiting: posted messages are taken in.
void drain(platform::EventLoop& loop) { loop.runUntil([] { return false; }, std::chrono::milliseconds(0)); }

bool IsFileAddress(const std::string& url) {
  constexpr std::string_view scheme = "file:";
  return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// How long a renderer may take to answer after a page before its target
// counts as stuck.
constexpr std::chrono::milliseconds kProbe{1000};

}  // namespace

BatchCommons::BatchCommons(const BatchPlatform& platform, const platform::Settings& settings,
                           const BatchOptions& options, std::function<void(const std::string& line)> onNotice)
    : platform_(platform), settings_(settings), options_(options), onNotice_(std::move(onNotice)) {}

// The listener runs with the mutex held, which it shares with step(). It must not call notice() or
// step() itself, as the mutex is not recursive.
void BatchCommons::notice(const std::string& line) {
  std::lock_guard<std::mutex> lock(noticeMutex_);
  if (onNotice_) onNotice_(line);
}

void BatchCommons::step(const std::string& url, convert::ConversionStep step, std::size_t nodes) {
  std::lock_guard<std::mutex> lock(noticeMutex_);
  if (onStep_) onStep_(url, step, nodes);
}

// Claiming again changes nothing: if A and then B give one name, A gets 0 and B gets 1, and B gets
// 1 again whenever it asks later. This lets names be claimed ahead, when a page starts and when
// its files are written.
std::size_t BatchCommons::claimSceneName(const std::string& scenePath, const std::string& url) {
  std::lock_guard<std::mutex> lock(namesMutex_);
  std::vector<std::string>& urls = sceneNames_[scenePath];
  const auto found = std::find(urls.begin(), urls.end(), url);
  if (found != urls.end()) return static_cast<std::size_t>(found - urls.begin());
  urls.push_back(url);
  return urls.size() - 1;
}

std::string BatchCommons::firstToName(const std::string& scenePath) {
  std::lock_guard<std::mutex> lock(namesMutex_);
  const std::vector<std::string>& urls = sceneNames_[scenePath];
  return urls.empty() ? std::string() : urls.front();
}

// Takes no lock here, since claimSceneName() locks for each name and the mutex cannot be taken
// twice by one thread.
void BatchCommons::claimSceneNamesInOrder(const std::vector<std::string>& addresses, const std::string& cacheFolder) {
  for (const std::string& address : addresses) {
    const platform::Result<std::string> url = platform_.pageUrl(address);
    if (url && !IsSceneFileAddress(*url)) claimSceneName(convert::CacheFileName(*url, "wrl", cacheFolder), *url);
  }
}

void BatchCommons::forgetSceneNames() {
  std::lock_guard<std::mutex> lock(namesMutex_);
  sceneNames_.clear();
}

AddressQueue::AddressQueue(const std::vector<std::string>& addresses,
                           const std::function<void(std::size_t index)>& onProgress)
    : addresses_(addresses), onProgress_(onProgress) {}

std::optional<std::size_t> AddressQueue::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ >= addresses_.size()) return std::nullopt;
  const std::size_t index = next_++;
  // Under the lock: progress lines come in the order taken.
  if (onProgress_) onProgress_(index);
  return index;
}

// Leaves next_ alone: the index was handed out by take() before, and only its progress is told
// again.
void AddressQueue::retake(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (onProgress_) onProgress_(index);
}

// The answer may be out of date at once, since another lane can take the last address after the
// lock is released. Callers must still expect take() to return none.
bool AddressQueue::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_ >= addresses_.size();
}

void AddressQueue::giveUp(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  unavailable_ = why;
}

BatchLane::BatchLane(BatchCommons& commons, platform::BrowserLauncher& launcher)
    : commons_(commons), launcher_(launcher) {}

BatchLane::~BatchLane() = default;

// Returns a reference, so a lane without a browser needs a list that outlives the call: the static
// empty one.
const std::vector<std::unique_ptr<BatchSlot>>& BatchLane::slots() const {
  static const std::vector<std::unique_ptr<BatchSlot>> none;
  return run_ ? run_->slots : none;
}

// The windows are built on the browser's event loop, so the browser comes first. If a slot cannot
// be made, run_ stays set with the slots made so far; the caller drops it or gives the lane up.
platform::Status BatchLane::launch(std::size_t count) {
  platform::BrowserLaunch launched = launcher_.launch();
  if (!launched) return launched.status();
  run_ = std::make_unique<BrowserRun>();
  run_->browser = std::move(*launched);
  run_->windows = commons_.platform().newWindowSystem(run_->browser->eventLoop());
  for (std::size_t i = 0; i < count; ++i) {
    platform::Result<std::unique_ptr<BatchSlot>> slot = makeSlot();
    if (!slot) return slot.status();
    run_->slots.push_back(std::move(*slot));
  }
  return {};
}

void BatchLane::drop() { run_.reset(); }

platform::Result<std::unique_ptr<BatchSlot>> BatchLane::makeSlot() {
  BrowserRun& run = *run_;
  const BatchPlatform& platform = commons_.platform();
  auto slot = std::make_unique<BatchSlot>();
  SlotWindows windows = run.windows->newSlotWindows();
  slot->controlWindow = windows.controlWindow;
  slot->pageWindow = windows.pageWindow;
  slot->scene = std::move(windows.scene);
  slot->page = run.browser->newPage();
  if (!slot->page) return platform::Status::Failure("the browser could not open a page: " + run.browser->failure());
  slot->control = std::make_unique<COVOnline>(ControlPlatform{
      .windows = run.windows->windows(),
      .files = platform.files,
      .web = platform.web,
      .pictures = platform.pictures,
      .settings = commons_.settings(),
      .loop = run.browser->eventLoop(),
      .pageView = slot->page.get(),
      .sceneView = slot->scene.get(),
      .controlWindow = slot->controlWindow,
      .pageWindow = slot->pageWindow,
      .siteCategory = platform.siteCategory,
      .worker = platform.worker,
      .dataFolder = commons_.options().dataFolder,
      .now = platform.now,
      .models = platform.models,
  });
  COVOnline& control = *slot->control;
  control.setOnNotice([this](const std::string& line) { commons_.notice(line); });
  control.setOnStep([this](const std::string& url, convert::ConversionStep step, std::size_t nodes) {
    commons_.step(url, step, nodes);
  });
  // Lanes start on their own threads and may share one data folder, so the folders are made one
  // lane at a time. The early return releases the lock through its destructor; otherwise it is
  // released before the slower set-up of the control.
  std::unique_lock<std::mutex> folders(commons_.foldersMutex());
  if (const platform::Status made = InstallDataFolders(platform.files, control.dataFolder()); !made)
    return platform::Status::Failure("cannot create the cache folder " + control.cacheFolder() + ": " + made.reason(),
                                     made.code());
  folders.unlock();
  // A plain pointer is enough: moving the unique_ptr leaves the slot where it is, and the slot
  // owns the control that keeps this callback.
  const BatchSlot* named = slot.get();
  control.setCacheNameSuffix([this, named](const std::string& url, const std::string& scenePath) {
    return cacheNameSuffix(*named, url, scenePath);
  });
  control.onInitDialog();
  control.onSize(1024, 768);
  drain(run.browser->eventLoop());
  return slot;
}

// Destroys the slot with any job in it, so the job's result must have been stored before. On
// failure the slot stays null and the lane goes on with its others; the count goes up either way.
void BatchLane::renew(std::unique_ptr<BatchSlot>& slot) {
  // The old target goes first: its renderer may be stuck, and a new target
  // of the same site must not be given the same process.
  slot.reset();
  drain(run_->browser->eventLoop());
  platform::Result<std::unique_ptr<BatchSlot>> fresh = makeSlot();
  ++renewedSlots_;
  if (fresh) slot = std::move(*fresh);
  else commons_.notice("cannot open a fresh page for the next address: " + fresh.reason());
}

platform::Status BatchLane::restart() {
  // Kept in a variable of its own because the browser that gave the reason is destroyed before the
  // reason is used again.
  const std::string why = run_->browser->failure();
  commons_.notice("the browser stopped (" + why + "); starting a new one");
  // Null slots are counted too, so a lane that lost page targets gets its full number back with
  // the new browser.
  const std::size_t count = std::max<std::size_t>(1, run_->slots.size());
  run_.reset();  // the dead browser's helpers and profile go first
  const platform::Status launched = launch(count);
  ++restarts_;
  // With run_ set, the browser did start and only a slot failed, so that reason is returned as it
  // is. Otherwise the launcher itself failed, and both reasons are joined.
  if (launched || run_) return launched;
  return platform::Status::Failure(
      "the browser stopped (" + why + ") and could not be started again: " + launched.reason(), launched.code());
}

// The job is created before the checks, so that an address refused here still has an index and a
// result for the caller to store. The load is made last, once nothing can refuse the address.
bool BatchLane::begin(BatchSlot& slot, std::size_t index, const std::string& address) {
  BatchSlot::Job& job = slot.job.emplace();
  job.index = index;
  job.result.address = address;
  const platform::Result<std::string> url = commons_.platform().pageUrl(address);
  if (!url) {
    job.result.error = url.reason();
    return false;
  }
  job.result.url = *url;
  if (IsSceneFileAddress(*url)) {
    job.result.error = address + " is a scene file, not a page: it is shown as it is, not converted";
    return false;
  }
  // Names go to the addresses in the order given, whichever page ends first.
  commons_.claimSceneName(convert::CacheFileName(*url, "wrl", slot.control->cacheFolder()), *url);
  platform::Browser& browser = *run_->browser;
  if (!browser.alive()) {
    job.result.error = "the browser has stopped: " + browser.failure();
    return false;
  }
  // A browser elsewhere would read its own machine's files, not ours.
  if (!browser.localFiles() && IsFileAddress(*url)) {
    job.result.error = address + " is a file address, which a browser elsewhere cannot convert: it would read "
                                 "that machine's files, not this one's; serve the page over HTTP instead";
    return false;
  }
  job.load = std::make_unique<PageLoad>(*slot.control, *slot.page, browser, job.result.url);
  return true;
}

// On failure the paths stay empty; turn() takes an empty scenePath to mean that the page was not
// converted.
void BatchLane::conclude(BatchSlot& slot) {
  PageResult& result = slot.job->result;
  const PageLoadOutcome outcome = slot.job->load->conclude();
  result.error = outcome.error;
  if (outcome.notice) commons_.notice(*outcome.notice);
  if (!outcome.converted) return;
  result.scenePath = outcome.scenePath;
  result.picturePath = outcome.picturePath;
  result.pictureSaved = outcome.pictureSaved;
  result.modelPath = outcome.modelPath;
}

std::string BatchLane::cacheNameSuffix(const BatchSlot& slot, const std::string& url, const std::string& scenePath) {
  // The address the batch loaded, whatever the page reports now (a
  // fragment, a redirect).
  const std::string& address = slot.job ? slot.job->result.url : url;
  // Place 0 keeps the plain name. The second address of a name has place 1 and gets "~2", the
  // third "~3", so that later pages do not overwrite the first one's files.
  const std::size_t place = commons_.claimSceneName(scenePath, address);
  if (place == 0) return {};
  const std::string suffix = "~" + std::to_string(place + 1);
  commons_.notice(address + " and " + commons_.firstToName(scenePath) + " give one scene file name: " + address +
                  " is written as " + convert::WithNameSuffix(scenePath, suffix));
  return suffix;
}

void BatchLane::run(AddressQueue& queue, std::vector<PageResult>& results) {
  while (turn(queue, results)) {
  }
  finish(queue, results);
}

// Starts, waits for and concludes pages in one step. False means the lane is done or cannot go on;
// lane.unavailable then holds the reason, or is empty when there was simply no work left.
bool BatchLane::turn(AddressQueue& queue, std::vector<PageResult>& results) {
  if (!laneRun_) {
    laneRun_ = Run();
    // Indexed by the address's place in the whole queue, not in this lane, hence one entry for
    // each address.
    laneRun_->retried.assign(queue.addresses().size(), 0);
  }
  Run& lane = *laneRun_;
  const std::vector<std::string>& addresses = queue.addresses();
  const auto waiting = [&] { return !lane.again.empty() || !queue.empty(); };
  const auto take = [&]() -> std::optional<std::size_t> {
    // Pages to be retried go before new addresses. They belong to this lane alone, so other lanes
    // neither see nor wait for them.
    if (lane.again.empty()) return queue.take();
    const std::size_t index = lane.again.front();
    lane.again.pop_front();
    queue.retake(index);
    return index;
  };
  const auto finishJob = [&](BatchSlot& slot) {
    // Written without a lock: an index is handed out once and stays with its lane. The results
    // must already have one entry for each address and must not be resized during a run.
    results[slot.job->index] = std::move(slot.job->result);
    slot.job.reset();
  };
  if (!waiting() && lane.running == 0) return false;
  if (commons_.stopRequested()) {
    lane.unavailable = "the run was stopped";
    return false;
  }
  if (!run_) {
    lane.unavailable = "the browser could not be started again";
    return false;
  }
  // Waits until no page is running, because restart() destroys the slots together with their jobs.
  if (lane.running == 0 && !run_->browser->alive()) {
    if (const platform::Status restarted = restart(); !restarted) {
      lane.unavailable = restarted.reason();
      return false;
    }
  }
  for (auto& slot : run_->slots) {
    // A renderer that crashed between two pages.
    if (slot && !slot->job && waiting() && slot->page->crashed()) renew(slot);
    // An address that ends at once leaves the slot free, so the loop goes on: given a scene file,
    // an address that cannot be loaded and a good page, one slot settles the first two and starts
    // the third in the same turn.
    while (slot && !slot->job && waiting()) {
      const std::optional<std::size_t> index = take();
      // Another lane took the last address after waiting() was asked.
      if (!index) break;
      if (begin(*slot, *index, addresses[*index])) ++lane.running;
      else finishJob(*slot);
    }
  }
  // Nothing is loading, so there is nothing to wait for: the next turn looks at the queue again.
  // If all slots are null while addresses remain, no turn could ever start one, so the lane gives
  // up.
  if (lane.running == 0) {
    if (waiting() &&
        std::none_of(run_->slots.begin(), run_->slots.end(), [](const auto& slot) { return bool(slot); })) {
      lane.unavailable = "the browser could not open a page";
      return false;
    }
    return true;
  }
  const auto eachLoad = [this](const auto& step) {
    for (auto& slot : run_->slots)
      if (slot && slot->job) step(*slot->job->load);
  };
  platform::EventLoop& loop = run_->browser->eventLoop();
  // Page events reach every slot's control; wake when any load wants a turn.
  const auto anyTurn = [this] {
    return std::any_of(run_->slots.begin(), run_->slots.end(),
                       [](const auto& slot) { return slot && slot->job && slot->job->load->wantsTurn(); });
  };
  auto earliest = Clock::time_point::max();
  eachLoad([&](PageLoad& load) { earliest = std::min(earliest, load.planNextTurn()); });
  // Sleeps until the earliest turn a load has planned, but at least 1 ms: a turn due in 250 ms
  // waits that long, one that is 40 ms overdue waits 1 ms, so the loop still gets to run.
  const auto wait = std::max(std::chrono::milliseconds(1),
                             std::chrono::duration_cast<std::chrono::milliseconds>(earliest - commons_.now()));
  loop.runUntil(anyTurn, wait);
  drain(loop);
  eachLoad([](PageLoad& load) { load.convertDuePage(); });
  eachLoad([](PageLoad& load) { load.convertParsedPageWhenLate(); });
  for (auto& slot : run_->slots) {
    if (!slot || !slot->job || !slot->job->load->ended()) continue;
    conclude(*slot);
    // These are read before finishJob(), which moves the result away and destroys the job.
    const std::size_t index = slot->job->index;
    const bool converted = !slot->job->result.scenePath.empty();
    const bool loadFailed = slot->page->navigationError().has_value();
    finishJob(*slot);
    --lane.running;
    if (!run_->browser->alive()) {
      // The failed result is already stored. A second go overwrites it, and retried allows only
      // one, so a page that brings the browser down each time cannot keep the lane restarting for
      // ever.
      if (!converted && !lane.retried[index]) {
        lane.retried[index] = 1;
        lane.again.push_back(index);
      }
      continue;  // restarted before the next page
    }
    // A crashed or stuck page target would hold up every later page.
    if (slot->page->crashed() || (!converted && !loadFailed) || !slot->page->responsive(kProbe)) renew(slot);
  }
  return true;
}

// Settles the run once turn() has returned false; without a turn before it there is nothing to do.
// Pages still loading are abandoned and join those waiting for a retry, so that both get an error
// in one place.
void BatchLane::finish(AddressQueue& queue, std::vector<PageResult>& results) {
  if (!laneRun_) return;
  Run& lane = *laneRun_;
  if (run_)
    for (auto& slot : run_->slots)
      if (slot && slot->job) {  // under way when the run was stopped
        slot->job->load->abandon();
        lane.again.push_back(slot->job->index);
        slot->job.reset();
      }
  for (std::size_t index : lane.again) {
    // A page that died with its browser keeps the error of that first go, which tells more than
    // the lane's reason for stopping.
    if (results[index].error) continue;  // failed once already: that error stands
    results[index].address = queue.addresses()[index];
    results[index].error = "not converted, " + lane.unavailable + ": " + queue.addresses()[index];
  }
  // Addresses still in the queue belong to no lane, so the reason is left there for whoever
  // reports them. A lane that merely ran out of work leaves none.
  if (!lane.unavailable.empty()) queue.giveUp(lane.unavailable);
  laneRun_.reset();
}

}  // namespace orvessa::host
