#include "adapters/chromium/browser/chromium_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "adapters/chromium/browser/chromium_event_loop.h"
#include "adapters/chromium/browser/warm_browsers.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/chromium/protocol/pipe_transport.h"
#include "adapters/chromium/protocol/websocket_transport.h"

extern char** environ;

namespace orvessa::platform::chromium {

namespace {

constexpr const char* kBrowserCandidates[] = {"chromium", "chromium-browser", "google-chrome"};

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string searchPath(const std::string& name, const std::string& pathVariable) {
  std::size_t start = 0;
  while (start <= pathVariable.size()) {
    std::size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    std::string folder = pathVariable.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

constexpr const char* kProfilePrefix = "orvessa-chromium-";

// The environment the browser gets: this program's, without its own
// variables (a search key must not reach the page's processes), and with
// the home and base folders inside the profile, so that everything the
// browser writes (crash reports, dconf, caches) goes when the profile goes.
// TMPDIR stays: the browser's sockets there must keep short paths, and it
// removes its temporary files itself. A headless browser gets no display:
// one that is named but gone would keep it from drawing scenes (WebGL).
std::vector<std::string> browserEnvironment(const std::string& profile, bool headless) {
  static constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY"};
  static constexpr const char* kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                   "XDG_STATE_HOME"};
  std::vector<std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (name.rfind("ORVESSA_", 0) == 0) continue;
    if (std::find(std::begin(kHomeVariables), std::end(kHomeVariables), name) != std::end(kHomeVariables)) continue;
    if (headless &&
        std::find(std::begin(kDisplayVariables), std::end(kDisplayVariables), name) != std::end(kDisplayVariables))
      continue;
    variables.push_back(variable);
  }
  variables.push_back("HOME=" + profile + "/home");
  variables.push_back("XDG_CONFIG_HOME=" + profile + "/home/.config");
  variables.push_back("XDG_CACHE_HOME=" + profile + "/home/.cache");
  variables.push_back("XDG_DATA_HOME=" + profile + "/home/.local/share");
  variables.push_back("XDG_STATE_HOME=" + profile + "/home/.local/state");
  return variables;
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The pid in a profile folder's name ("orvessa-chromium-PID-XXXXXX"); 0 when
// the name is not one of ours.
pid_t profileOwner(const std::string& name) {
  if (name.rfind(kProfilePrefix, 0) != 0) return 0;
  const std::string rest = name.substr(std::strlen(kProfilePrefix));
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

// A descriptor moved above the ones the child needs (0 to 4), close-on-exec.
int moveHigh(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

}  // namespace

LaunchOptions LaunchOptions::fromSettings(const Settings& settings) {
  LaunchOptions options;
  options.browserPath = settings.browserPath;
  options.commandTimeout = std::max(settings.pageTimeout, std::chrono::milliseconds(1000));
  return options;
}

std::size_t RemoveStaleProfiles(const std::string& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const pid_t owner = profileOwner(entry.path().filename().string());
    if (owner <= 0 || owner == ::getpid() || processAlive(owner)) continue;
    struct stat info {};
    // Only our own folders: another user's are theirs to clean.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    if (std::filesystem::remove_all(entry.path(), ignored) > 0) ++removed;
  }
  return removed;
}

std::string findBrowser(const std::string& browserPath, const std::string& pathVariable) {
  if (!browserPath.empty()) {
    if (browserPath.find('/') != std::string::npos) return isExecutableFile(browserPath) ? browserPath : "";
    return searchPath(browserPath, pathVariable);
  }
  for (const char* name : kBrowserCandidates)
    if (std::string found = searchPath(name, pathVariable); !found.empty()) return found;
  return {};
}

LaunchResult ChromiumBrowser::launch(const LaunchOptions& options) {
  const char* pathVariable = std::getenv("PATH");
  std::string executable = findBrowser(options.browserPath, pathVariable ? pathVariable : "/usr/bin:/bin");
  if (executable.empty()) {
    return Status::Failure(options.browserPath.empty()
                       ? "No Chromium browser found on PATH (looked for chromium, chromium-browser, google-chrome): "
                         "run ./setup.sh, which installs Debian's chromium, or set the browser path."
                       : "The browser \"" + options.browserPath +
                             "\" was not found or is not executable: run ./setup.sh, which installs Debian's "
                             "chromium, or set the browser path.");
  }

  std::unique_ptr<ChromiumBrowser> browser(new ChromiumBrowser());
  browser->options_ = options;
  browser->executable_ = executable;
  if (!options.warmBrowsers.empty() && options.headless && options.extraArguments.empty() &&
      options.browserLogPath.empty()) {
    Result<BorrowedBrowser> borrowed =
        BorrowWarmBrowser(options.warmBrowsers, {executable, options.hostResolverRules});
    if (borrowed) {
      browser->leaseFd_ = borrowed->lease;
      // A browser that fails here is given back (the lease closes with the
      // browser) and this launch starts its own instead.
      if (browser->startConnection(borrowed->toBrowser, borrowed->fromBrowser).ok()) return browser;
      browser.reset(new ChromiumBrowser());
      browser->options_ = options;
      browser->executable_ = executable;
    }
  }
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  RemoveStaleProfiles(temporary.string());
  // The pid in the name tells a later run whether the folder's owner lives.
  std::string profileTemplate =
      (temporary / (kProfilePrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(profileTemplate.data())) {
    return Status::Failure("Cannot create a profile folder for the browser.");
  }
  browser->profileDir_ = profileTemplate;
  std::error_code ignored;
  std::filesystem::create_directories(browser->profileDir_ + "/home", ignored);
  std::vector<std::string> environment = browserEnvironment(browser->profileDir_, options.headless);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int commands[2], answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0) {
    return Status::Failure("Cannot create the browser's pipe.");
  }
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return Status::Failure("Cannot create the browser's pipe.");
  }
  for (int* fd : {&commands[0], &commands[1], &answers[0], &answers[1]}) *fd = moveHigh(*fd);

  std::vector<std::string> arguments = {
      executable, "--remote-debugging-pipe", "--user-data-dir=" + browser->profileDir_,
      "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-quic",
      "--disable-extensions", "--disable-default-apps", "--disable-dev-shm-usage", "--mute-audio",
      "--disable-crash-reporter", "--disable-breakpad", "--crash-dumps-dir=" + browser->profileDir_ + "/crashes",
      // The page picture shows the page, not the view's scroll bars.
      "--hide-scrollbars",
      // Back and forward load the page again: a page restored from the
      // back-forward cache raises no load event (so no DocumentComplete), and
      // would come back with what its conversion changed in it.
      "--disable-features=BackForwardCache",
      // The error page of an address that failed retries it by itself (1 s,
      // then 5 s, ...): loads the host neither asked for nor watches.
      "--disable-auto-reload"};
  if (options.headless) arguments.insert(arguments.begin() + 1, {"--headless", "--disable-gpu"});
  if (geteuid() == 0) arguments.push_back("--no-sandbox");
  // A window warns of --no-sandbox and --host-resolver-rules in a bar over
  // the top of its page; a browser driven by a program does without it, as
  // ChromeDriver's do.
  if (!options.headless) arguments.push_back("--test-type");
  if (!options.hostResolverRules.empty()) arguments.push_back("--host-resolver-rules=" + options.hostResolverRules);
  for (const std::string& extra : options.extraArguments) arguments.push_back(extra);
  arguments.push_back("about:blank");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string log = options.browserLogPath.empty() ? "/dev/null" : options.browserLogPath;
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that shutdown reaches the renderers too.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(commands[0]);
  close(answers[1]);
  if (spawned != 0) {
    close(commands[1]);
    close(answers[0]);
    return Status::Failure("Cannot start the browser \"" + executable + "\".");
  }
  browser->pid_ = pid;
  if (const Status started = browser->startConnection(commands[1], answers[0]); !started)
    return Status::Failure("The browser \"" + executable + "\" did not answer on its debugging pipe (" +
                           started.reason() + ").");  // the destructor kills it
  return browser;
}

Status ChromiumBrowser::startConnection(int toBrowser, int fromBrowser) {
  messageFd_ = fromBrowser;
  commandFd_ = toBrowser;
  auto guard = std::make_unique<FileAccessGuard>(std::make_unique<PipeTransport>(toBrowser, fromBrowser));
  fileGuard_ = guard.get();
  connection_ = std::make_shared<DevToolsConnection>(std::move(guard));
  loop_ = std::make_unique<ChromiumEventLoop>(*this);
  try {
    connection_->call("Browser.getVersion", nlohmann::json::object(), {}, std::chrono::seconds(30));
    denyDownloads({});
    keptCookies_ = KeptCookies::load(*connection_, {}, options_.keptCookies, options_.commandTimeout);
  } catch (const ProtocolError& error) {
    return Status::Failure(error.what());
  }
  return Status();
}

LaunchResult ChromiumBrowser::connect(const std::string& endpoint, const LaunchOptions& options) {
  const std::string shown = ShownWebSocketAddress(endpoint);
  // Reaching it is quick or not at all; the commands get the usual time.
  Result<std::unique_ptr<WebSocketTransport>> reached = WebSocketTransport::connect(
      endpoint, std::min<std::chrono::milliseconds>(options.commandTimeout, std::chrono::seconds(15)));
  if (!reached) return Status::Failure("Cannot reach the browser at " + shown + ": " + reached.reason());
  std::unique_ptr<WebSocketTransport> transport = std::move(*reached);
  std::unique_ptr<ChromiumBrowser> browser(new ChromiumBrowser());
  browser->options_ = options;
  browser->endpoint_ = shown;
  browser->executable_ = shown;
  auto guard = std::make_unique<FileAccessGuard>(std::move(transport), false);
  browser->fileGuard_ = guard.get();
  browser->connection_ = std::make_shared<DevToolsConnection>(std::move(guard));
  browser->loop_ = std::make_unique<ChromiumEventLoop>(*browser);
  try {
    browser->connection_->call("Browser.getVersion", nlohmann::json::object(), {}, std::chrono::seconds(30));
    // Pages of their own: no cookies or renderer processes shared with
    // whoever else uses that browser.
    nlohmann::json context = browser->connection_->call("Target.createBrowserContext", {{"disposeOnDetach", true}},
                                                        {}, options.commandTimeout);
    browser->browserContextId_ = context.at("browserContextId").get<std::string>();
    browser->denyDownloads(browser->browserContextId_);
    browser->keptCookies_ =
        KeptCookies::load(*browser->connection_, browser->browserContextId_, options.keptCookies, options.commandTimeout);
  } catch (const std::exception& failure) {
    return Status::Failure("The browser at " + shown + " did not answer as a DevTools browser endpoint (" + failure.what() + ").");
  }
  return browser;
}

BrowserLaunch ChromiumEndpointLauncher::launch() {
  LaunchResult connected = ChromiumBrowser::connect(endpoint_, options_);
  if (!connected) return connected.status();
  return std::unique_ptr<Browser>(std::move(*connected));
}

BrowserLaunch ChromiumLauncher::launch() {
  LaunchResult launched = ChromiumBrowser::launch(options_);
  if (!launched) return launched.status();
  return std::unique_ptr<Browser>(std::move(*launched));
}

ChromiumBrowser::~ChromiumBrowser() {
  if (connection_ && !connection_->closed()) keptCookies_.save();
  // A browser elsewhere stays; only the context this side opened goes.
  if (!browserContextId_.empty() && connection_ && !connection_->closed()) {
    try {
      connection_->call("Target.disposeBrowserContext", {{"browserContextId", browserContextId_}}, {},
                        std::chrono::seconds(5));
    } catch (const ProtocolError&) {
    }
  }
  if (pid_ > 0 && !reaped_) {
    if (connection_ && !connection_->closed()) {
      try {
        connection_->post("Browser.close");
      } catch (const ProtocolError&) {
      }
    }
    for (int i = 0; i < 40 && !reaped_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }
  // Helpers of the browser that outlived it belong to its process group.
  if (pid_ > 0) kill(-pid_, SIGKILL);
  connection_.reset();
  // The lender sees the lease end and ends the browser.
  if (leaseFd_ >= 0) ::close(leaseFd_);
  if (!profileDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profileDir_, ignored);
  }
}

void ChromiumBrowser::denyDownloads(const std::string& browserContextId) {
  // With events: a download refused shows as Browser.downloadProgress "canceled".
  nlohmann::json params = {{"behavior", "deny"}, {"eventsEnabled", true}};
  if (!browserContextId.empty()) params["browserContextId"] = browserContextId;
  connection_->call("Browser.setDownloadBehavior", params, {}, options_.commandTimeout);
}

std::unique_ptr<ChromiumPageView> ChromiumBrowser::newPageView(const PageViewOptions& options) {
  try {
    return std::unique_ptr<ChromiumPageView>(new ChromiumPageView(*this, options));
  } catch (const ProtocolError& error) {
    failure_ = std::string("Cannot open a page: ") + error.what();
    return nullptr;
  }
}

std::unique_ptr<PageTarget> ChromiumBrowser::newPage() { return newPageView(); }

EventLoop& ChromiumBrowser::eventLoop() { return *loop_; }

void ChromiumBrowser::noteExit(int status) {
  reaped_ = true;
  if (WIFEXITED(status))
    failure_ = "The browser exited with status " + std::to_string(WEXITSTATUS(status)) + ".";
  else if (WIFSIGNALED(status))
    failure_ = "The browser was ended by signal " + std::to_string(WTERMSIG(status)) + ".";
  else
    failure_ = "The browser ended.";
}

bool ChromiumBrowser::alive() {
  if (!reaped_ && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) noteExit(status);
  }
  if (connection_ && connection_->closed() && failure_.empty()) failure_ = "The browser closed its debugging pipe.";
  return !reaped_ && connection_ && !connection_->closed();
}

void ChromiumBrowser::route(const std::string& sessionId, EventHandler handler) {
  routes_[sessionId] = std::move(handler);
}

void ChromiumBrowser::unroute(const std::string& sessionId) { routes_.erase(sessionId); }

bool ChromiumBrowser::dispatchNextEvent() {
  std::optional<ProtocolEvent> event = connection_->nextEvent();
  if (!event) return false;
  if (auto route = routes_.find(event->sessionId); route != routes_.end()) {
    // A copy: the handler may unroute its own session.
    EventHandler handler = route->second;
    handler(*event);
  }
  return true;
}

}  // namespace orvessa::platform::chromium
