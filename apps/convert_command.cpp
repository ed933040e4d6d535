#include "apps/convert_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

#include "apps/convert_session_parts.h"

namespace orvessa::app {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "http:", "file:", "about:" ...; not a drive letter or a plain name.
bool hasScheme(const std::string& address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Percent-encodes a file path for a file:// URL; "/" stays.
std::string encodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Runs the loop once without waiting: posted messages are taken in.
void drain(platform::EventLoop& loop) { loop.runUntil([] { return false; }, std::chrono::milliseconds(0)); }

}  // namespace

std::size_t ConvertSummary::failures() const {
  std::size_t count = setupError ? 1 : 0;
  for (const auto& page : pages) count += page.error ? 1 : 0;
  return count;
}

std::optional<std::string> AddressToUrl(const std::string& address, std::string& error) {
  if (hasScheme(address)) return address;
  if (isRegularFile(address)) {
    char resolved[PATH_MAX];
    if (::realpath(address.c_str(), resolved) == nullptr) {
      error = "cannot resolve the path of " + address;
      return std::nullopt;
    }
    return "file://" + encodePath(resolved);
  }
  error = "not an address and not a file: " + address;
  return std::nullopt;
}

ConvertSession::ConvertSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ConvertSession::~ConvertSession() = default;

std::unique_ptr<ConvertSession> ConvertSession::start(const ConvertOptions& options,
                                                      const platform::Settings& settings, std::string& error) {
  platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = options.hostResolverRules;
  platform::chromium::LaunchResult launched = platform::chromium::ChromiumBrowser::launch(launch);
  if (!launched.browser) {
    error = launched.error;
    return nullptr;
  }
  std::unique_ptr<ConvertSession> session(
      new ConvertSession(std::make_unique<Parts>(settings, options, std::move(launched.browser))));
  // No more page targets than pages.
  const int jobs = std::clamp<int>(options.jobs, 1, std::max<int>(1, static_cast<int>(options.addresses.size())));
  for (int job = 0; job < jobs; ++job)
    if (!session->addSlot(error)) return nullptr;
  return session;
}

std::unique_ptr<ConvertSlot> ConvertSession::makeSlot(std::string& error) {
  Parts& p = *parts_;
  auto slot = std::make_unique<ConvertSlot>(p.windows);
  slot->pageView = p.browser->newPageView();
  if (!slot->pageView) {
    error = "the browser could not open a page: " + p.browser->failure();
    return nullptr;
  }
  slot->control = std::make_unique<host::COVOnline>(host::ControlPlatform{
      .windows = p.windows,
      .files = p.files,
      .web = p.web,
      .pictures = p.pictures,
      .settings = p.settings,
      .loop = p.browser->eventLoop(),
      .pageView = slot->pageView.get(),
      .sceneView = &slot->scene,
      .controlWindow = slot->controlWindow,
      .pageWindow = slot->pageWindow,
      .siteCategory = {},
  });
  host::COVOnline& control = *slot->control;
  if (p.options.dataFolder) control.dataFolder = *p.options.dataFolder;
  if (!host::InstallDataFolders(p.files, control.dataFolder)) {
    error = "cannot create the cache folder " + control.cacheFolder();
    return nullptr;
  }
  control.onInitDialog();
  control.onSize(1024, 768);
  drain(p.browser->eventLoop());
  return slot;
}

bool ConvertSession::addSlot(std::string& error) {
  std::unique_ptr<ConvertSlot> slot = makeSlot(error);
  if (!slot) return false;
  parts_->slots.push_back(std::move(slot));
  return true;
}

void ConvertSession::renew(std::unique_ptr<ConvertSlot>& slot) {
  // The old target goes first: its renderer may be stuck, and a new target
  // of the same site must not be given the same process.
  slot.reset();
  drain(parts_->browser->eventLoop());
  std::string error;
  slot = makeSlot(error);
  ++renewedSlots_;
  if (!slot && onNotice) onNotice("cannot open a fresh page for the next address: " + error);
}

bool ConvertSession::restart(std::string& error) {
  if (onNotice) onNotice("the browser stopped (" + parts_->browser->failure() + "); starting a new one");
  const std::string why = parts_->browser->failure();
  const platform::Settings settings = parts_->settings;
  const ConvertOptions options = parts_->options;
  const std::size_t slots = std::max<std::size_t>(1, parts_->slots.size());
  parts_->slots.clear();
  parts_.reset();  // the dead browser's helpers and profile go first
  platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = options.hostResolverRules;
  platform::chromium::LaunchResult launched = platform::chromium::ChromiumBrowser::launch(launch);
  ++restarts_;
  if (!launched.browser) {
    error = "the browser stopped (" + why + ") and could not be started again: " + launched.error;
    return false;
  }
  parts_ = std::make_unique<Parts>(settings, options, std::move(launched.browser));
  for (std::size_t i = 0; i < slots; ++i)
    if (!addSlot(error)) return false;
  return true;
}

bool ConvertSession::begin(ConvertSlot& slot, std::size_t index, const std::string& address) {
  Parts& p = *parts_;
  ConvertSlot::Job& job = slot.job.emplace();
  job.index = index;
  job.result.address = address;
  std::string error;
  std::optional<std::string> url = AddressToUrl(address, error);
  if (!url) {
    job.result.error = error;
    return false;
  }
  job.result.url = *url;
  if (!p.browser->alive()) {
    job.result.error = "the browser has stopped: " + p.browser->failure();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  job.conversionsBefore = slot.control->conversionCount();
  job.deadline = now + p.settings.pageTimeout;
  job.convertBy = now + p.settings.pageTimeout * 3 / 4;
  slot.pageView->clearNavigationError();
  slot.pageView->setDeadline(job.deadline);
  slot.control->loadURL(job.result.url);
  return true;
}

bool ConvertSession::ended(const ConvertSlot& slot) const {
  const ConvertSlot::Job& job = *slot.job;
  return slot.control->conversionCount() != job.conversionsBefore || slot.pageView->navigationError() ||
         slot.pageView->crashed() || !parts_->browser->alive() || std::chrono::steady_clock::now() >= job.deadline;
}

void ConvertSession::force(ConvertSlot& slot) {
  slot.job->forced = true;
  platform::chromium::ChromiumPageView& view = *slot.pageView;
  if (!view.documentParsed() || view.crashed()) return;
  // The document is there but a part of it never arrives: convert what
  // has loaded, as the legacy engine did once the top document was done.
  view.completeParsedDocument();
}

void ConvertSession::conclude(ConvertSlot& slot) {
  Parts& p = *parts_;
  PageResult& result = slot.job->result;
  host::COVOnline& control = *slot.control;
  platform::chromium::ChromiumPageView& view = *slot.pageView;
  view.setDeadline(std::nullopt);
  if (control.conversionCount() == slot.job->conversionsBefore) {
    if (auto failure = view.navigationError()) result.error = "cannot load " + result.url + ": " + *failure;
    else if (!p.browser->alive())
      result.error = "the browser stopped while loading " + result.url + ": " + p.browser->failure();
    else if (view.crashed()) result.error = "the page crashed its renderer: " + result.url;
    else result.error = "did not complete within " + std::to_string(p.settings.pageTimeout.count()) + " ms: " + result.url;
    view.stop();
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

std::vector<PageResult> ConvertSession::convertAll(const std::vector<std::string>& addresses,
                                                   const std::function<void(std::size_t)>& onProgress) {
  using Clock = std::chrono::steady_clock;
  // How long a renderer may take to answer after a page before its target
  // counts as stuck.
  constexpr std::chrono::milliseconds kProbe{1000};
  std::vector<PageResult> results(addresses.size());
  std::size_t next = 0, running = 0;
  // Pages whose browser died under them get one more go on a new browser.
  std::deque<std::size_t> again;
  std::vector<char> retried(addresses.size(), 0);
  const auto waiting = [&] { return next < addresses.size() || !again.empty(); };
  const auto take = [&] {
    if (again.empty()) return next++;
    const std::size_t index = again.front();
    again.pop_front();
    return index;
  };
  const auto finish = [&](ConvertSlot& slot) {
    results[slot.job->index] = std::move(slot.job->result);
    slot.job.reset();
  };
  std::string unavailable;  // why no page can be converted any more
  while (waiting() || running > 0) {
    if (!parts_) {
      unavailable = "the browser could not be started again";
      break;
    }
    if (running == 0 && !parts_->browser->alive()) {
      if (!restart(unavailable)) break;
    }
    for (auto& slot : parts_->slots) {
      // A renderer that crashed between two pages.
      if (slot && !slot->job && waiting() && slot->pageView->crashed()) renew(slot);
      while (slot && !slot->job && waiting()) {
        const std::size_t index = take();
        if (onProgress) onProgress(index);
        if (begin(*slot, index, addresses[index])) ++running;
        else finish(*slot);
      }
    }
    if (running == 0) {
      if (waiting() &&
          std::none_of(parts_->slots.begin(), parts_->slots.end(), [](const auto& slot) { return bool(slot); })) {
        unavailable = "the browser could not open a page";
        break;
      }
      continue;
    }
    platform::EventLoop& loop = parts_->browser->eventLoop();
    // Page events reach every slot's control; wake when any job has ended.
    const auto anyEnded = [&] {
      for (auto& slot : parts_->slots)
        if (slot && slot->job && ended(*slot)) return true;
      return false;
    };
    auto earliest = Clock::time_point::max();
    for (auto& slot : parts_->slots)
      if (slot && slot->job)
        earliest = std::min(earliest, slot->job->forced ? slot->job->deadline : slot->job->convertBy);
    const auto wait = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now()));
    loop.runUntil(anyEnded, wait);
    drain(loop);
    for (auto& slot : parts_->slots)
      if (slot && slot->job && !slot->job->forced && !ended(*slot) && Clock::now() >= slot->job->convertBy)
        force(*slot);
    for (auto& slot : parts_->slots) {
      if (!slot || !slot->job || !ended(*slot)) continue;
      conclude(*slot);
      const std::size_t index = slot->job->index;
      const bool converted = !slot->job->result.scenePath.empty();
      const bool loadFailed = slot->pageView->navigationError().has_value();
      finish(*slot);
      --running;
      if (!parts_->browser->alive()) {
        if (!converted && !retried[index]) {
          retried[index] = 1;
          again.push_back(index);
        }
        continue;  // restarted before the next page
      }
      // A crashed or stuck page target would hold up every later page.
      if (slot->pageView->crashed() || (!converted && !loadFailed) || !slot->pageView->responsive(kProbe))
        renew(slot);
    }
  }
  for (std::size_t index = next; index < addresses.size(); ++index) again.push_back(index);
  for (std::size_t index : again) {
    if (results[index].error) continue;  // failed once already: that error stands
    results[index].address = addresses[index];
    results[index].error = "not converted, " + unavailable + ": " + addresses[index];
  }
  return results;
}

PageResult ConvertSession::convert(const std::string& address) {
  return std::move(convertAll({address}).front());
}

ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress) {
  ConvertSummary summary;
  std::string error;
  std::unique_ptr<ConvertSession> session = ConvertSession::start(options, settings, error);
  if (!session) {
    summary.setupError = error;
    return summary;
  }
  session->onNotice = [&](const std::string& line) { progress << "ovonline: " << line << std::endl; };
  const std::size_t total = options.addresses.size();
  summary.pages = session->convertAll(options.addresses, [&](std::size_t index) {
    if (total > 1 && !options.quiet)
      progress << "[" << index + 1 << "/" << total << "] " << options.addresses[index] << std::endl;
  });
  return summary;
}

}  // namespace orvessa::app
