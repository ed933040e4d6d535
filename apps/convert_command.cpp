#include "apps/convert_command.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "convert/url_utilities.h"
#include "host/ov_online.h"
#include "platform/chromium/chromium_browser.h"
#include "platform/chromium/chromium_page_view.h"
#include "platform/curl/curl_web_client.h"
#include "platform/freeimage/freeimage_picture_store.h"
#include "platform/headless/headless_scene_view.h"
#include "platform/headless/headless_window_system.h"
#include "platform/posix/posix_file_system.h"

namespace orvessa::app {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool hasScheme(const std::string& address) {
  std::size_t colon = address.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" or none
  for (std::size_t i = 0; i < colon; ++i) {
    char c = address[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) || (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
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

ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress) {
  ConvertSummary summary;

  platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = options.hostResolverRules;
  platform::chromium::LaunchResult launched = platform::chromium::ChromiumBrowser::launch(launch);
  if (!launched.browser) {
    summary.setupError = launched.error;
    return summary;
  }
  platform::chromium::ChromiumBrowser& browser = *launched.browser;
  platform::EventLoop& loop = browser.eventLoop();

  platform::headless::HeadlessWindowSystem windows(loop);
  const platform::WindowHandle controlWindow = windows.createWindow(platform::kNoWindow, "");
  const platform::WindowHandle pageWindow = windows.createWindow(controlWindow, "");
  platform::headless::HeadlessSceneView scene(windows, controlWindow);
  platform::posix::PosixFileSystem files;
  platform::curl::CurlWebClient web(settings.networkTimeout);
  platform::freeimage::FreeImagePictureStore pictures;

  std::unique_ptr<platform::chromium::ChromiumPageView> pageView = browser.newPageView();
  if (!pageView) {
    summary.setupError = "the browser could not open a page: " + browser.failure();
    return summary;
  }

  host::COVOnline control(host::ControlPlatform{
      .windows = windows,
      .files = files,
      .web = web,
      .pictures = pictures,
      .settings = settings,
      .loop = loop,
      .pageView = pageView.get(),
      .sceneView = &scene,
      .controlWindow = controlWindow,
      .pageWindow = pageWindow,
  });
  if (options.dataFolder) control.dataFolder = *options.dataFolder;
  if (!host::InstallDataFolders(files, control.dataFolder)) {
    summary.setupError = "cannot create the cache folder " + control.cacheFolder();
    return summary;
  }
  control.onInitDialog();
  control.onSize(1024, 768);
  loop.runUntil([] { return false; }, std::chrono::milliseconds(0));

  const std::size_t total = options.addresses.size();
  for (std::size_t index = 0; index < total; ++index) {
    PageResult& result = summary.pages.emplace_back();
    result.address = options.addresses[index];
    if (total > 1 && !options.quiet)
      progress << "[" << index + 1 << "/" << total << "] " << result.address << std::endl;

    std::string error;
    std::optional<std::string> url = AddressToUrl(result.address, error);
    if (!url) {
      result.error = error;
      continue;
    }
    result.url = *url;
    if (!browser.alive()) {
      result.error = "the browser has stopped: " + browser.failure();
      continue;
    }

    const std::uint64_t before = control.conversionCount();
    pageView->clearNavigationError();
    control.loadURL(result.url);
    const bool finished = loop.runUntil(
        [&] { return control.conversionCount() != before || pageView->navigationError().has_value() || !browser.alive(); },
        settings.pageTimeout);

    if (control.conversionCount() == before) {
      if (auto failure = pageView->navigationError()) result.error = "cannot load " + result.url + ": " + *failure;
      else if (!browser.alive()) result.error = "the browser stopped while loading " + result.url + ": " + browser.failure();
      else if (!finished) result.error = "did not complete within " + std::to_string(settings.pageTimeout.count()) + " ms: " + result.url;
      else result.error = "the page was not converted: " + result.url;
      pageView->stop();
      continue;
    }
    // Let the scene view take the new scene in (posted after the handler).
    loop.runUntil([] { return false; }, std::chrono::milliseconds(0));

    const convert::ConversionReport& report = *control.lastConversion();
    result.scenePath = control.lastScenePath();
    result.picturePath = report.picturePath;
    result.pictureSaved = report.pictureSaved;
    if (!report.sceneOpened) result.error = "cannot open the scene file " + result.scenePath;
    else if (!report.sceneComplete) result.error = "the scene file could not be written completely: " + result.scenePath;
  }
  return summary;
}

}  // namespace orvessa::app
