#include "apps/convert_command.h"

#include <sys/stat.h>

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
  auto parts = std::make_unique<Parts>(settings, std::move(launched.browser));
  parts->pageView = parts->browser->newPageView();
  if (!parts->pageView) {
    error = "the browser could not open a page: " + parts->browser->failure();
    return nullptr;
  }
  parts->control = std::make_unique<host::COVOnline>(host::ControlPlatform{
      .windows = parts->windows,
      .files = parts->files,
      .web = parts->web,
      .pictures = parts->pictures,
      .settings = parts->settings,
      .loop = parts->browser->eventLoop(),
      .pageView = parts->pageView.get(),
      .sceneView = &parts->scene,
      .controlWindow = parts->controlWindow,
      .pageWindow = parts->pageWindow,
  });
  host::COVOnline& control = *parts->control;
  if (options.dataFolder) control.dataFolder = *options.dataFolder;
  if (!host::InstallDataFolders(parts->files, control.dataFolder)) {
    error = "cannot create the cache folder " + control.cacheFolder();
    return nullptr;
  }
  control.onInitDialog();
  control.onSize(1024, 768);
  drain(parts->browser->eventLoop());
  return std::unique_ptr<ConvertSession>(new ConvertSession(std::move(parts)));
}

PageResult ConvertSession::convert(const std::string& address) {
  Parts& p = *parts_;
  PageResult result;
  result.address = address;
  std::string error;
  std::optional<std::string> url = AddressToUrl(address, error);
  if (!url) {
    result.error = error;
    return result;
  }
  result.url = *url;
  platform::chromium::ChromiumBrowser& browser = *p.browser;
  if (!browser.alive()) {
    result.error = "the browser has stopped: " + browser.failure();
    return result;
  }

  host::COVOnline& control = *p.control;
  platform::chromium::ChromiumPageView& view = *p.pageView;
  const std::uint64_t before = control.conversionCount();
  view.clearNavigationError();
  control.loadURL(result.url);
  const bool finished = browser.eventLoop().runUntil(
      [&] { return control.conversionCount() != before || view.navigationError() || !browser.alive(); },
      p.settings.pageTimeout);

  if (control.conversionCount() == before) {
    if (auto failure = view.navigationError()) result.error = "cannot load " + result.url + ": " + *failure;
    else if (!browser.alive()) result.error = "the browser stopped while loading " + result.url + ": " + browser.failure();
    else if (!finished)
      result.error = "did not complete within " + std::to_string(p.settings.pageTimeout.count()) + " ms: " + result.url;
    else result.error = "the page was not converted: " + result.url;
    view.stop();
    return result;
  }
  drain(browser.eventLoop());

  const convert::ConversionReport& report = *control.lastConversion();
  result.scenePath = control.lastScenePath();
  result.picturePath = report.picturePath;
  result.pictureSaved = report.pictureSaved;
  if (!report.sceneOpened) result.error = "cannot open the scene file " + result.scenePath;
  else if (!report.sceneComplete) result.error = "the scene file could not be written completely: " + result.scenePath;
  return result;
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
  for (std::size_t index = 0; index < total; ++index) {
    if (total > 1 && !options.quiet)
      progress << "[" << index + 1 << "/" << total << "] " << options.addresses[index] << std::endl;
    summary.pages.push_back(session->convert(options.addresses[index]));
  }
  return summary;
}

}  // namespace orvessa::app
