#include "host/convert_batch.h"

#include <algorithm>

namespace orvessa::host {

ConvertBatch::~ConvertBatch() {
  for (auto& other : others_) awaitLaunch(*other);
  // A browser takes a moment to close and exit: all of them close side by
  // side, not one after the other.
  std::vector<std::thread> closing;
  for (auto& other : others_) closing.emplace_back([&other] { other->lane.reset(); });
  first_.reset();
  for (std::thread& thread : closing) thread.join();
}

bool ConvertBatch::awaitLaunch(OtherLane& other) {
  if (other.starting.joinable()) {
    other.starting.join();
    if (!other.launched) {
      commons_->notice("a browser could not be started, the others go on: " + other.launched.reason());
      other.lane->drop();  // a browser with too few page targets is not used
    }
  }
  return other.lane && other.lane->launched();
}

platform::Result<std::unique_ptr<ConvertBatch>> ConvertBatch::start(const BatchPlatform& platform,
                                                                    const platform::Settings& settings,
                                                                    const BatchOptions& options) {
  const auto launcherOf = [&](std::size_t browser) -> platform::BrowserLauncher& {
    return platform.launchers.empty() ? platform.launcher : *platform.launchers[browser % platform.launchers.size()];
  };
  std::unique_ptr<ConvertBatch> batch(new ConvertBatch());
  ConvertBatch& self = *batch;
  self.commons_ = std::make_unique<BatchCommons>(platform, settings, options, [&self](const std::string& line) {
    if (self.onNotice) self.onNotice(line);
  });
  self.commons_->setOnStep([&self](const std::string& url, convert::ConversionStep step, std::size_t nodes) {
    if (self.onStep) self.onStep(url, step, nodes);
  });
  // No more page targets than pages, no more browsers than page targets.
  const int jobs = std::clamp<int>(options.jobs, 1, std::max<int>(1, static_cast<int>(options.pages)));
  const int browsers = std::clamp<int>(options.browsers, 1, jobs);
  // The jobs spread evenly: the first browsers take one more when they do
  // not divide.
  const auto slotsOf = [&](int browser) {
    return static_cast<std::size_t>(jobs / browsers + (browser < jobs % browsers ? 1 : 0));
  };
  self.first_ = std::make_unique<BatchLane>(*self.commons_, launcherOf(0));
  for (int i = 1; i < browsers; ++i) {
    auto other = std::make_unique<OtherLane>();
    other->lane = std::make_unique<BatchLane>(*self.commons_, launcherOf(static_cast<std::size_t>(i)));
    self.others_.push_back(std::move(other));
  }
  // The other browsers start side by side, each on its own thread, and
  // each begins converting once it is up: a start takes a good part of a
  // second, more on a busy machine.
  for (std::size_t i = 0; i < self.others_.size(); ++i) {
    OtherLane& other = *self.others_[i];
    const std::size_t count = slotsOf(static_cast<int>(i) + 1);
    other.starting = std::thread([&other, count] { other.launched = other.lane->launch(count); });
  }
  // On a failure the destructor waits for the others.
  if (platform::Status launched = self.first_->launch(slotsOf(0)); !launched) return launched;
  return batch;
}

std::size_t ConvertBatch::restarts() const {
  // Read between runs; a browser still starting has no restarts.
  std::size_t count = first_->restarts();
  for (const auto& other : others_) count += other->lane ? other->lane->restarts() : 0;
  return count;
}

std::size_t ConvertBatch::renewedSlots() const {
  std::size_t count = first_->renewedSlots();
  for (const auto& other : others_) count += other->lane ? other->lane->renewedSlots() : 0;
  return count;
}

std::vector<PageResult> ConvertBatch::convertAll(const std::vector<std::string>& addresses,
                                                 const std::function<void(std::size_t)>& onProgress) {
  commons_->forgetSceneNames();
  std::vector<PageResult> results(addresses.size());
  AddressQueue queue(addresses, onProgress);
  if (others_.empty()) {
    first_->run(queue, results);
  } else {
    // Names go to the addresses in the order given, whichever browser takes
    // them first.
    const auto& firstSlots = first_->slots();
    const auto any = std::find_if(firstSlots.begin(), firstSlots.end(), [](const auto& slot) { return bool(slot); });
    if (any != firstSlots.end()) commons_->claimSceneNamesInOrder(addresses, (*any)->control->cacheFolder());
    std::vector<std::thread> threads;
    for (auto& other : others_)
      threads.emplace_back([this, &queue, &results, &other] {
        if (awaitLaunch(*other)) other->lane->run(queue, results);
      });
    first_->run(queue, results);
    for (std::thread& thread : threads) thread.join();
  }
  // Addresses that no browser could take any more.
  for (std::size_t index = queue.untaken(); index < addresses.size(); ++index) {
    results[index].address = addresses[index];
    results[index].error = "not converted, " + queue.unavailable() + ": " + addresses[index];
  }
  commons_->forgetSceneNames();
  return results;
}

PageResult ConvertBatch::convert(const std::string& address) { return std::move(convertAll({address}).front()); }

}  // namespace orvessa::host
