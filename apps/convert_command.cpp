/*
 * Converts addresses by running a host::ConvertBatch on Chromium with windows that need no screen.
 * RunConvert starts a ConvertSession, hooks the progress stream to its listeners and hands over
 * the addresses in one call; the session forwards to the batch. The start builds Parts, then the
 * search set-up, then the batch, which works on launchers and services that Parts owns, so Parts
 * stays at one heap address for the life of the session. A failed start comes back as setupError
 * with no pages; a failed page is marked in its own PageResult.
 */
#include "apps/convert_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "apps/convert_session_parts.h"
#include "apps/serve_command.h"
#include "adapters/chromium/browser/warm_browsers.h"

namespace orvessa::app {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "http:", "file:", "about:" ...; not a drive letter or a plain name.
bool hasScheme(const std::string& address) {
  const std::size_t colon = address.find(':');
  // "C:/page.html" has its colon at 1 and is left to the file test.
  if (colon == std::string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // A letter must come first, as in URI schemes: "./a:b.html" fails on its dot and is then
    // looked up as a file.
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Percent-encodes a file path for a file:// URL; "/" stays.
std::string encodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken unsigned: a UTF-8 byte above 127 would be negative as a signed char, outside
  // what isalnum accepts and a negative index into hex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: a space, 0x20, becomes %20, and a literal "%", 0x25, becomes
      // %25, so it is not read as an escape.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

platform::chromium::LaunchOptions launchOptions(const platform::Settings& settings, const ConvertOptions& options) {
  platform::chromium::LaunchOptions launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = options.hostResolverRules;
  launch.stopRequested = options.stopRequested;
  launch.wakeFd = options.wakeFd;
  // Browsers a serve or view of this user keeps warm for the data folder are
  // borrowed first; without them every browser is started here.
  launch.warmBrowsers = platform::chromium::WarmBrowsersSocketIn(
      options.dataFolder ? *options.dataFolder : host::DataFolderFrom(platform::posix::PosixFileSystem().applicationDataFolder()));
  return launch;
}

// Screenless windows on a browser's loop: per control its own window, the
// page view's under it and a headless scene view.
class HeadlessBatchWindows : public host::BatchWindowSystem {
 public:
  explicit HeadlessBatchWindows(platform::EventLoop& loop) : windows_(loop) {}

  platform::WindowSystem& windows() override { return windows_; }
  host::SlotWindows newSlotWindows() override {
    host::SlotWindows slot;
    // The control's window comes first: the page window and the scene view are created under it.
    slot.controlWindow = windows_.createWindow(platform::kNoWindow, "");
    slot.pageWindow = windows_.createWindow(slot.controlWindow, "");
    slot.scene = std::make_unique<platform::headless::HeadlessSceneView>(windows_, slot.controlWindow);
    return slot;
  }

 private:
  platform::headless::HeadlessWindowSystem windows_;
};

}  // namespace

std::size_t ConvertSummary::failures() const {
  std::size_t count = setupError ? 1 : 0;
  for (const auto& page : pages) count += page.error ? 1 : 0;
  return count;
}

platform::Result<std::string> AddressToUrl(const std::string& address) {
  // The scheme is tested before the disk, so "about:blank" passes unchanged even where a file has
  // that name.
  if (hasScheme(address)) return address;
  if (isRegularFile(address)) {
    char resolved[PATH_MAX];
    if (::realpath(address.c_str(), resolved) == nullptr)
      return platform::Status::Failure("cannot resolve the path of " + address + ": " + std::strerror(errno));
    return "file://" + encodePath(resolved);
  }
  return platform::Status::Failure("not an address and not a file: " + address, platform::StatusCode::NotFound);
}

// The web client gets the same limit as the browser: with resolver rules that leave only loopback
// names, its own downloads are held to loopback too.
ConvertSession::Parts::Parts(const platform::Settings& settings, const ConvertOptions& options)
    : launcher(launchOptions(settings, options)),
      web({.timeout = settings.networkTimeout, .loopbackOnly = ResolvesOnlyLoopback(options.hostResolverRules)}) {
  for (const std::string& endpoint : options.browserEndpoints)
    endpoints.push_back(std::make_unique<platform::chromium::ChromiumEndpointLauncher>(
        endpoint, launchOptions(settings, options)));
}

ConvertSession::ConvertSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defined here because the header only declares Parts, and unique_ptr needs the whole type to
// delete it.
ConvertSession::~ConvertSession() = default;

platform::Result<std::unique_ptr<ConvertSession>> ConvertSession::start(const ConvertOptions& options,
                                                                        const platform::Settings& settings) {
  auto parts = std::make_unique<Parts>(settings, options);
  // Where SearchEndpoint is not set, the built-in server's search stands in;
  // without it, pages are converted without site categories.
  if (SearchesBuiltIn(settings)) {
    // Port 0 takes a free port. A server that fails to start is no error for the session:
    // searchServer stays null and the search set-up is given null.
    platform::Result<std::unique_ptr<server::BuiltInServer>> search =
        StartBuiltInServer({.port = 0, .nodeSetFolder = {}, .nodeSet = false, .siteCategoryTables = {}});
    if (search) parts->searchServer = std::move(*search);
  }
  parts->search = std::make_unique<SiteSearchSetup>(
      settings, parts->searchServer.get(),
      options.dataFolder ? *options.dataFolder : host::DataFolderFrom(parts->files.applicationDataFolder()),
      ResolvesOnlyLoopback(options.hostResolverRules));
  std::vector<platform::BrowserLauncher*> endpoints;
  for (const auto& endpoint : parts->endpoints) endpoints.push_back(endpoint.get());
  // The batch is given services that live in Parts. Moving the unique_ptr into the session later
  // does not move Parts itself, so these addresses hold.
  const host::BatchPlatform batchPlatform{
      .launcher = parts->launcher,
      .launchers = endpoints,
      .newWindowSystem = [](platform::EventLoop& loop) { return std::make_unique<HeadlessBatchWindows>(loop); },
      .files = parts->files,
      .web = parts->web,
      .pictures = parts->pictures,
      .pageUrl = AddressToUrl,
      .now = {},
      .worker = &parts->worker,
      .siteCategory = parts->search->search(),
      .stopRequested = options.stopRequested,
      .models = options.gltf ? &parts->models : nullptr,
  };
  // With 8 jobs, browsers 0 becomes 8 and browsers 2 stays 2.
  const host::BatchOptions batchOptions{
      .jobs = options.jobs,
      // A browser per job, or a connection per job to the browsers elsewhere.
      .browsers = options.browsers > 0 ? options.browsers : options.jobs,
      .pages = options.addresses.size(),
      .dataFolder = options.dataFolder};
  platform::Result<std::unique_ptr<host::ConvertBatch>> batch =
      host::ConvertBatch::start(batchPlatform, settings, batchOptions);
  if (!batch) return batch.status();
  parts->batch = std::move(*batch);
  // Runs after the batch start because the cache folder is asked of the first slot's control, and
  // before a page is converted, since the session is not yet returned.
  platform::posix::RemoveStalePartials(parts->batch->slots().front()->control->cacheFolder());
  std::unique_ptr<ConvertSession> session(new ConvertSession(std::move(parts)));
  ConvertSession& self = *session;
  // The batch calls back through the session object, so a caller may set or change onNotice after
  // the start; while it is empty the line is dropped, as calling an empty std::function throws.
  // The reference holds because the session lives on the heap and cannot be copied or moved.
  self.parts_->batch->onNotice = [&self](const std::string& line) {
    if (self.onNotice) self.onNotice(line);
  };
  self.parts_->batch->onStep = [&self](const std::string& url, convert::ConversionStep step, std::size_t nodes) {
    if (self.onStep) self.onStep(url, step, nodes);
  };
  return session;
}

PageResult ConvertSession::convert(const std::string& address) { return parts_->batch->convert(address); }

std::vector<PageResult> ConvertSession::convertAll(const std::vector<std::string>& addresses,
                                                   const std::function<void(std::size_t)>& onProgress) {
  return parts_->batch->convertAll(addresses, onProgress);
}

std::size_t ConvertSession::restarts() const { return parts_->batch->restarts(); }
std::size_t ConvertSession::renewedSlots() const { return parts_->batch->renewedSlots(); }
std::size_t ConvertSession::browserCount() const { return parts_->batch->browserCount(); }
platform::Settings& ConvertSession::settings() { return parts_->batch->settings(); }
const std::optional<std::string>& ConvertSession::searchWarning() const { return parts_->search->warning(); }

// The batch runs on what this session gave it: Chromium browsers and
// headless scene views.
platform::chromium::ChromiumBrowser& ConvertSession::browser() {
  return static_cast<platform::chromium::ChromiumBrowser&>(*parts_->batch->browser());
}
host::BatchSlot& ConvertSession::first() { return *parts_->batch->slots().front(); }
host::COVOnline& ConvertSession::control() { return *first().control; }
platform::headless::HeadlessSceneView& ConvertSession::scene() {
  return static_cast<platform::headless::HeadlessSceneView&>(*first().scene);
}
platform::chromium::ChromiumPageView& ConvertSession::pageView() {
  return static_cast<platform::chromium::ChromiumPageView&>(*first().page);
}

namespace {

// What a user following one page is told as each step of its conversion
// begins.
struct StepLine {
  convert::ConversionStep step;
  const char* words;
  const char* nodesWords;  // after the nodes walked so far; null: no count
};
// A count is put between the two texts: 42 nodes gives "finishing the picture (scene written: 42
// nodes)". A step without an entry prints nothing.
constexpr StepLine kStepLines[] = {
    {convert::ConversionStep::ReadingPage, "reading the page from the browser", nullptr},
    {convert::ConversionStep::WritingScene, "writing the scene", nullptr},
    {convert::ConversionStep::FinishingPicture, "finishing the picture (scene written: ", " nodes)"},
};

}  // namespace

ConvertSummary RunConvert(const ConvertOptions& options, const platform::Settings& settings,
                          std::ostream& progress) {
  ConvertSummary summary;
  const bool steps = options.steps && !options.quiet && options.addresses.size() == 1;
  if (steps) progress << "ovonline: starting the browser" << std::endl;
  platform::Result<std::unique_ptr<ConvertSession>> started = ConvertSession::start(options, settings);
  if (!started) {
    summary.setupError = started.reason();
    return summary;
  }
  std::unique_ptr<ConvertSession> session = std::move(*started);
  // Set only once the start has returned, so notices during the start go unheard; later ones are
  // printed even when quiet is set.
  session->onNotice = [&](const std::string& line) { progress << "ovonline: " << line << std::endl; };
  if (const auto& warning = session->searchWarning()) progress << "ovonline: " << *warning << std::endl;
  if (steps) {
    session->onStep = [&](const std::string&, convert::ConversionStep step, std::size_t nodes) {
      for (const StepLine& line : kStepLines) {
        if (line.step != step) continue;
        progress << "ovonline: " << line.words;
        if (line.nodesWords) progress << nodes << line.nodesWords;
        progress << std::endl;
      }
    };
  }
  const std::size_t total = options.addresses.size();
  // The index counts from 0 and the line from 1: the first of 3 pages prints "[1/3]". The two
  // lines cannot both appear, since steps needs exactly one address.
  summary.pages = session->convertAll(options.addresses, [&](std::size_t index) {
    if (steps) progress << "ovonline: loading " << options.addresses[index] << std::endl;
    if (total > 1 && !options.quiet)
      progress << "[" << index + 1 << "/" << total << "] " << options.addresses[index] << std::endl;
  });
  return summary;
}

}  // namespace orvessa::app
