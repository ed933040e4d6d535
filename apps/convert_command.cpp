#include "apps/convert_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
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
  for (int job = 0; job < std::max(1, options.jobs); ++job)
    if (!session->addSlot(error)) return nullptr;
  return session;
}

bool ConvertSession::addSlot(std::string& error) {
  Parts& p = *parts_;
  auto slot = std::make_unique<ConvertSlot>(p.windows);
  slot->pageView = p.browser->newPageView();
  if (!slot->pageView) {
    error = "the browser could not open a page: " + p.browser->failure();
    return false;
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
  });
  host::COVOnline& control = *slot->control;
  if (p.options.dataFolder) control.dataFolder = *p.options.dataFolder;
  if (!host::InstallDataFolders(p.files, control.dataFolder)) {
    error = "cannot create the cache folder " + control.cacheFolder();
    return false;
  }
  control.onInitDialog();
  control.onSize(1024, 768);
  drain(p.browser->eventLoop());
  p.slots.push_back(std::move(slot));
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
  job.conversionsBefore = slot.control->conversionCount();
  job.deadline = std::chrono::steady_clock::now() + p.settings.pageTimeout;
  slot.pageView->clearNavigationError();
  slot.control->loadURL(job.result.url);
  return true;
}

bool ConvertSession::ended(const ConvertSlot& slot) const {
  const ConvertSlot::Job& job = *slot.job;
  return slot.control->conversionCount() != job.conversionsBefore || slot.pageView->navigationError() ||
         !parts_->browser->alive() || std::chrono::steady_clock::now() >= job.deadline;
}

void ConvertSession::conclude(ConvertSlot& slot) {
  Parts& p = *parts_;
  PageResult& result = slot.job->result;
  host::COVOnline& control = *slot.control;
  platform::chromium::ChromiumPageView& view = *slot.pageView;
  if (control.conversionCount() == slot.job->conversionsBefore) {
    if (auto failure = view.navigationError()) result.error = "cannot load " + result.url + ": " + *failure;
    else if (!p.browser->alive())
      result.error = "the browser stopped while loading " + result.url + ": " + p.browser->failure();
    else result.error = "did not complete within " + std::to_string(p.settings.pageTimeout.count()) + " ms: " + result.url;
    view.stop();
    return;
  }
  const convert::ConversionReport& report = *control.lastConversion();
  result.scenePath = control.lastScenePath();
  result.picturePath = report.picturePath;
  result.pictureSaved = report.pictureSaved;
  if (!report.sceneOpened) result.error = "cannot open the scene file " + result.scenePath;
  else if (!report.sceneComplete) result.error = "the scene file could not be written completely: " + result.scenePath;
}

std::vector<PageResult> ConvertSession::convertAll(const std::vector<std::string>& addresses,
                                                   const std::function<void(std::size_t)>& onProgress) {
  Parts& p = *parts_;
  std::vector<PageResult> results(addresses.size());
  std::size_t next = 0, running = 0;
  const auto finish = [&](ConvertSlot& slot) {
    results[slot.job->index] = std::move(slot.job->result);
    slot.job.reset();
  };
  while (next < addresses.size() || running > 0) {
    for (auto& slot : p.slots) {
      while (!slot->job && next < addresses.size()) {
        if (onProgress) onProgress(next);
        if (begin(*slot, next, addresses[next])) ++running;
        else finish(*slot);
        ++next;
      }
    }
    if (running == 0) continue;
    // Page events reach every slot's control; wake when any job has ended.
    const auto anyEnded = [&] {
      for (auto& slot : p.slots)
        if (slot->job && ended(*slot)) return true;
      return false;
    };
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (auto& slot : p.slots)
      if (slot->job) earliest = std::min(earliest, slot->job->deadline);
    const auto wait = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now()));
    p.browser->eventLoop().runUntil(anyEnded, wait);
    drain(p.browser->eventLoop());
    for (auto& slot : p.slots)
      if (slot->job && ended(*slot)) {
        conclude(*slot);
        finish(*slot);
        --running;
      }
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
  const std::size_t total = options.addresses.size();
  summary.pages = session->convertAll(options.addresses, [&](std::size_t index) {
    if (total > 1 && !options.quiet)
      progress << "[" << index + 1 << "/" << total << "] " << options.addresses[index] << std::endl;
  });
  return summary;
}

}  // namespace orvessa::app
