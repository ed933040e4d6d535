#include "host/convert_batch.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <thread>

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

ConvertBatch::ConvertBatch(const BatchPlatform& platform, const platform::Settings& settings,
                           const BatchOptions& options, ConvertBatch* root, platform::BrowserLauncher& launcher)
    : platform_(platform), settings_(settings), options_(options), root_(root ? root : this), launcher_(launcher) {}

ConvertBatch::~ConvertBatch() {
  for (auto& lane : lanes_) lane->awaitLaunch();
  // A browser takes a moment to close and exit: all of them close side by
  // side, not one after the other.
  std::vector<std::thread> closing;
  for (auto& lane : lanes_) closing.emplace_back([&lane] { lane.reset(); });
  run_.reset();
  for (std::thread& thread : closing) thread.join();
}

bool ConvertBatch::awaitLaunch() {
  if (starting_.joinable()) {
    starting_.join();
    if (!launched_) {
      notice("a browser could not be started, the others go on: " + launchError_);
      run_.reset();  // a browser with too few page targets is not used
    }
  }
  return bool(run_);
}

std::unique_ptr<ConvertBatch> ConvertBatch::start(const BatchPlatform& platform, const platform::Settings& settings,
                                                  const BatchOptions& options, std::string& error) {
  const auto launcherOf = [&](std::size_t browser) -> platform::BrowserLauncher& {
    return platform.launchers.empty() ? platform.launcher : *platform.launchers[browser % platform.launchers.size()];
  };
  std::unique_ptr<ConvertBatch> batch(new ConvertBatch(platform, settings, options, nullptr, launcherOf(0)));
  // No more page targets than pages, no more browsers than page targets.
  const int jobs = std::clamp<int>(options.jobs, 1, std::max<int>(1, static_cast<int>(options.pages)));
  const int browsers = std::clamp<int>(options.browsers, 1, jobs);
  // The jobs spread evenly: the first browsers take one more when they do
  // not divide.
  const auto slotsOf = [&](int browser) {
    return static_cast<std::size_t>(jobs / browsers + (browser < jobs % browsers ? 1 : 0));
  };
  for (int i = 1; i < browsers; ++i)
    batch->lanes_.push_back(std::unique_ptr<ConvertBatch>(
        new ConvertBatch(platform, settings, options, batch.get(), launcherOf(static_cast<std::size_t>(i)))));
  // The other browsers start side by side, each on its own thread, and
  // each begins converting once it is up: a start takes a good part of a
  // second, more on a busy machine.
  for (std::size_t i = 0; i < batch->lanes_.size(); ++i) {
    ConvertBatch& lane = *batch->lanes_[i];
    const std::size_t count = slotsOf(static_cast<int>(i) + 1);
    lane.starting_ = std::thread([&lane, count] { lane.launched_ = lane.launch(count, lane.launchError_); });
  }
  if (!batch->launch(slotsOf(0), error)) return nullptr;  // the destructor waits for the others
  return batch;
}

std::size_t ConvertBatch::restarts() const {
  // Read between runs; a browser still starting has no restarts.
  std::size_t count = restarts_;
  for (const auto& lane : lanes_) count += lane->restarts_;
  return count;
}

std::size_t ConvertBatch::renewedSlots() const {
  std::size_t count = renewedSlots_;
  for (const auto& lane : lanes_) count += lane->renewedSlots_;
  return count;
}

void ConvertBatch::notice(const std::string& line) {
  std::lock_guard<std::mutex> lock(root_->noticeMutex_);
  if (root_->onNotice) root_->onNotice(line);
}

std::optional<std::size_t> ConvertBatch::Queue::take() {
  std::lock_guard<std::mutex> lock(mutex);
  if (next >= addresses.size()) return std::nullopt;
  const std::size_t index = next++;
  // Under the lock: progress lines come in the order taken.
  if (onProgress) onProgress(index);
  return index;
}

bool ConvertBatch::Queue::empty() {
  std::lock_guard<std::mutex> lock(mutex);
  return next >= addresses.size();
}

const std::vector<std::unique_ptr<BatchSlot>>& ConvertBatch::slots() const {
  static const std::vector<std::unique_ptr<BatchSlot>> none;
  return run_ ? run_->slots : none;
}

ConvertBatch::Clock::time_point ConvertBatch::now() const {
  return platform_.now ? platform_.now() : Clock::now();
}

bool ConvertBatch::launch(std::size_t count, std::string& error) {
  platform::BrowserLaunch launched = launcher_.launch();
  if (!launched.browser) {
    error = launched.error;
    return false;
  }
  run_ = std::make_unique<BrowserRun>();
  run_->browser = std::move(launched.browser);
  run_->windows = platform_.newWindowSystem(run_->browser->eventLoop());
  for (std::size_t i = 0; i < count; ++i) {
    std::unique_ptr<BatchSlot> slot = makeSlot(error);
    if (!slot) return false;
    run_->slots.push_back(std::move(slot));
  }
  return true;
}

std::unique_ptr<BatchSlot> ConvertBatch::makeSlot(std::string& error) {
  BrowserRun& run = *run_;
  auto slot = std::make_unique<BatchSlot>();
  SlotWindows windows = run.windows->newSlotWindows();
  slot->controlWindow = windows.controlWindow;
  slot->pageWindow = windows.pageWindow;
  slot->scene = std::move(windows.scene);
  slot->page = run.browser->newPage();
  if (!slot->page) {
    error = "the browser could not open a page: " + run.browser->failure();
    return nullptr;
  }
  slot->control = std::make_unique<COVOnline>(ControlPlatform{
      .windows = run.windows->windows(),
      .files = platform_.files,
      .web = platform_.web,
      .pictures = platform_.pictures,
      .settings = settings(),
      .loop = run.browser->eventLoop(),
      .pageView = slot->page.get(),
      .sceneView = slot->scene.get(),
      .controlWindow = slot->controlWindow,
      .pageWindow = slot->pageWindow,
      .siteCategory = platform_.siteCategory,
      .worker = platform_.worker,
  });
  COVOnline& control = *slot->control;
  control.onNotice = [this](const std::string& line) { notice(line); };
  if (options_.dataFolder) control.dataFolder = *options_.dataFolder;
  std::unique_lock<std::mutex> folders(root_->foldersMutex_);
  if (!InstallDataFolders(platform_.files, control.dataFolder)) {
    error = "cannot create the cache folder " + control.cacheFolder();
    return nullptr;
  }
  folders.unlock();
  const BatchSlot* named = slot.get();
  control.cacheNameSuffix = [this, named](const std::string& url, const std::string& scenePath) {
    return cacheNameSuffix(*named, url, scenePath);
  };
  control.onInitDialog();
  control.onSize(1024, 768);
  drain(run.browser->eventLoop());
  return slot;
}

void ConvertBatch::renew(std::unique_ptr<BatchSlot>& slot) {
  // The old target goes first: its renderer may be stuck, and a new target
  // of the same site must not be given the same process.
  slot.reset();
  drain(run_->browser->eventLoop());
  std::string error;
  slot = makeSlot(error);
  ++renewedSlots_;
  if (!slot) notice("cannot open a fresh page for the next address: " + error);
}

bool ConvertBatch::restart(std::string& error) {
  const std::string why = run_->browser->failure();
  notice("the browser stopped (" + why + "); starting a new one");
  const std::size_t count = std::max<std::size_t>(1, run_->slots.size());
  run_.reset();  // the dead browser's helpers and profile go first
  std::string launchError;
  const bool launched = launch(count, launchError);
  ++restarts_;
  if (launched) return true;
  error = run_ ? launchError
               : "the browser stopped (" + why + ") and could not be started again: " + launchError;
  return false;
}

bool ConvertBatch::begin(BatchSlot& slot, std::size_t index, const std::string& address) {
  BatchSlot::Job& job = slot.job.emplace();
  job.index = index;
  job.result.address = address;
  std::string error;
  std::optional<std::string> url = platform_.pageUrl(address, error);
  if (!url) {
    job.result.error = error;
    return false;
  }
  job.result.url = *url;
  if (IsSceneFileAddress(*url)) {
    job.result.error = address + " is a scene file, not a page: it is shown as it is, not converted";
    return false;
  }
  // Names go to the addresses in the order given, whichever page ends first.
  claimSceneName(convert::CacheFileName(*url, "wrl", slot.control->cacheFolder()), *url);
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
  const auto start = now();
  job.conversionsBefore = slot.control->conversionCount();
  const std::chrono::milliseconds timeout = settings().pageTimeout;
  job.deadline = start + timeout;
  job.convertBy = start + timeout * 3 / 4;
  slot.page->clearNavigationError();
  slot.page->setDeadline(job.deadline);
  slot.control->pageDeadline = job.deadline;
  slot.control->loadURL(job.result.url);
  return true;
}

bool ConvertBatch::ended(const BatchSlot& slot) const {
  const BatchSlot::Job& job = *slot.job;
  return slot.control->conversionCount() != job.conversionsBefore || slot.page->navigationError() ||
         slot.page->crashed() || !run_->browser->alive() || now() >= job.deadline;
}

void ConvertBatch::force(BatchSlot& slot) {
  slot.job->forced = true;
  platform::PageTarget& page = *slot.page;
  if (!page.documentParsed() || page.crashed()) return;
  // The document is there but a part of it never arrives: convert what
  // has loaded, as the legacy engine did once the top document was done.
  page.completeParsedDocument();
}

void ConvertBatch::conclude(BatchSlot& slot) {
  platform::Browser& browser = *run_->browser;
  PageResult& result = slot.job->result;
  COVOnline& control = *slot.control;
  platform::PageTarget& page = *slot.page;
  page.setDeadline(std::nullopt);
  if (control.conversionCount() == slot.job->conversionsBefore) {
    if (auto failure = page.navigationError()) result.error = "cannot load " + result.url + ": " + *failure;
    else if (!browser.alive())
      result.error = "the browser stopped while loading " + result.url + ": " + browser.failure();
    else if (page.crashed()) result.error = "the page crashed its renderer: " + result.url;
    else result.error = "did not complete within " + std::to_string(settings().pageTimeout.count()) + " ms: " + result.url;
    page.stop();
    return;
  }
  const convert::ConversionReport& report = *control.lastConversion();
  result.scenePath = control.lastScenePath();
  result.picturePath = report.picturePath;
  result.pictureSaved = report.pictureSaved;
  if (!report.sceneOpened) result.error = "cannot open the scene file " + result.scenePath + " for " + result.url;
  else if (!report.sceneComplete)
    result.error = "the scene file could not be written completely: " + result.scenePath + " for " + result.url;
}

std::size_t ConvertBatch::claimSceneName(const std::string& scenePath, const std::string& url) {
  std::lock_guard<std::mutex> lock(root_->namesMutex_);
  std::vector<std::string>& urls = root_->sceneNames_[scenePath];
  const auto found = std::find(urls.begin(), urls.end(), url);
  if (found != urls.end()) return static_cast<std::size_t>(found - urls.begin());
  urls.push_back(url);
  return urls.size() - 1;
}

std::string ConvertBatch::cacheNameSuffix(const BatchSlot& slot, const std::string& url,
                                          const std::string& scenePath) {
  // The address the batch loaded, whatever the page reports now (a
  // fragment, a redirect).
  const std::string& address = slot.job ? slot.job->result.url : url;
  const std::size_t place = claimSceneName(scenePath, address);
  if (place == 0) return {};
  const std::string suffix = "~" + std::to_string(place + 1);
  std::string first;
  {
    std::lock_guard<std::mutex> lock(root_->namesMutex_);
    first = root_->sceneNames_[scenePath].front();
  }
  notice(address + " and " + first + " give one scene file name: " + address + " is written as " +
         convert::WithNameSuffix(scenePath, suffix));
  return suffix;
}

std::vector<PageResult> ConvertBatch::convertAll(const std::vector<std::string>& addresses,
                                                 const std::function<void(std::size_t)>& onProgress) {
  sceneNames_.clear();
  std::vector<PageResult> results(addresses.size());
  Queue queue{.addresses = addresses, .onProgress = onProgress};
  if (lanes_.empty()) {
    runLane(queue, results);
  } else {
    // Names go to the addresses in the order given, whichever browser takes
    // them first.
    const BatchSlot* any = nullptr;
    for (const auto& slot : slots())
      if (slot && !any) any = slot.get();
    for (const std::string& address : addresses) {
      std::string ignored;
      const std::optional<std::string> url = any ? platform_.pageUrl(address, ignored) : std::nullopt;
      if (url && !IsSceneFileAddress(*url))
        claimSceneName(convert::CacheFileName(*url, "wrl", any->control->cacheFolder()), *url);
    }
    std::vector<std::thread> threads;
    for (auto& lane : lanes_)
      threads.emplace_back([&queue, &results, &lane] {
        if (lane->awaitLaunch()) lane->runLane(queue, results);
      });
    runLane(queue, results);
    for (std::thread& thread : threads) thread.join();
  }
  // Addresses that no browser could take any more.
  for (std::size_t index = queue.next; index < addresses.size(); ++index) {
    results[index].address = addresses[index];
    results[index].error = "not converted, " + queue.unavailable + ": " + addresses[index];
  }
  sceneNames_.clear();
  return results;
}

void ConvertBatch::runLane(Queue& queue, std::vector<PageResult>& results) {
  const std::vector<std::string>& addresses = queue.addresses;
  std::size_t running = 0;
  // Pages whose browser died under them get one more go on a new browser.
  std::deque<std::size_t> again;
  std::vector<char> retried(addresses.size(), 0);
  const auto waiting = [&] { return !again.empty() || !queue.empty(); };
  const auto take = [&]() -> std::optional<std::size_t> {
    if (again.empty()) return queue.take();
    const std::size_t index = again.front();
    again.pop_front();
    if (queue.onProgress) {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.onProgress(index);
    }
    return index;
  };
  const auto finish = [&](BatchSlot& slot) {
    results[slot.job->index] = std::move(slot.job->result);
    slot.job.reset();
  };
  std::string unavailable;  // why no page can be converted any more
  const auto stopping = [&] { return platform_.stopRequested && platform_.stopRequested(); };
  while (waiting() || running > 0) {
    if (stopping()) {
      unavailable = "the run was stopped";
      break;
    }
    if (!run_) {
      unavailable = "the browser could not be started again";
      break;
    }
    if (running == 0 && !run_->browser->alive()) {
      if (!restart(unavailable)) break;
    }
    for (auto& slot : run_->slots) {
      // A renderer that crashed between two pages.
      if (slot && !slot->job && waiting() && slot->page->crashed()) renew(slot);
      while (slot && !slot->job && waiting()) {
        const std::optional<std::size_t> index = take();
        if (!index) break;
        if (begin(*slot, *index, addresses[*index])) ++running;
        else finish(*slot);
      }
    }
    if (running == 0) {
      if (waiting() &&
          std::none_of(run_->slots.begin(), run_->slots.end(), [](const auto& slot) { return bool(slot); })) {
        unavailable = "the browser could not open a page";
        break;
      }
      continue;
    }
    platform::EventLoop& loop = run_->browser->eventLoop();
    // Page events reach every slot's control; wake when any job has ended.
    const auto anyEnded = [&] {
      for (auto& slot : run_->slots)
        if (slot && slot->job && (ended(*slot) || slot->control->conversionDue())) return true;
      return false;
    };
    auto earliest = Clock::time_point::max();
    for (auto& slot : run_->slots)
      if (slot && slot->job)
        earliest = std::min(earliest, slot->job->forced ? slot->job->deadline : slot->job->convertBy);
    const auto wait = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now()));
    loop.runUntil(anyEnded, wait);
    drain(loop);
    for (auto& slot : run_->slots)
      if (slot && slot->job) slot->control->finishDueConversion();
    for (auto& slot : run_->slots)
      if (slot && slot->job && !slot->job->forced && !ended(*slot) && now() >= slot->job->convertBy) force(*slot);
    for (auto& slot : run_->slots) {
      if (!slot || !slot->job || !ended(*slot)) continue;
      conclude(*slot);
      const std::size_t index = slot->job->index;
      const bool converted = !slot->job->result.scenePath.empty();
      const bool loadFailed = slot->page->navigationError().has_value();
      finish(*slot);
      --running;
      if (!run_->browser->alive()) {
        if (!converted && !retried[index]) {
          retried[index] = 1;
          again.push_back(index);
        }
        continue;  // restarted before the next page
      }
      // A crashed or stuck page target would hold up every later page.
      if (slot->page->crashed() || (!converted && !loadFailed) || !slot->page->responsive(kProbe)) renew(slot);
    }
  }
  if (run_)
    for (auto& slot : run_->slots)
      if (slot && slot->job) {  // under way when the run was stopped
        slot->page->setDeadline(std::nullopt);
        slot->page->stop();
        again.push_back(slot->job->index);
        slot->job.reset();
      }
  for (std::size_t index : again) {
    if (results[index].error) continue;  // failed once already: that error stands
    results[index].address = addresses[index];
    results[index].error = "not converted, " + unavailable + ": " + addresses[index];
  }
  if (!unavailable.empty()) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.unavailable = unavailable;
  }
}


PageResult ConvertBatch::convert(const std::string& address) { return std::move(convertAll({address}).front()); }

}  // namespace orvessa::host
