#pragma once
// A browser for unit tests and the launcher that makes it. Each load of an
// address does what the launcher's table says, in a task on the browser's
// loop: it completes, is only parsed, never arrives, fails, crashes its
// renderer or kills the whole browser. The launcher outlives the browsers
// and counts what they did.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_document.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_page_view.h"
#include "platform/browser.h"

namespace orvessa::fakes {

enum class FakeLoad {
  Completes,        // parsed and loaded: DocumentComplete
  ParsesOnly,       // parsed, but a part of it never arrives
  Never,            // nothing arrives
  FailsToLoad,      // the browser gives an error text
  CrashesRenderer,  // the page's renderer dies
  KillsBrowser,     // the whole browser dies
};

inline constexpr const char* kFakeLoadError = "net::ERR_NAME_NOT_RESOLVED";
inline constexpr const char* kFakeBrowserDeath = "The browser was ended by signal 9.";

class FakeBrowser;

class FakeBrowserLauncher : public platform::BrowserLauncher {
 public:
  platform::BrowserLaunch launch() override;

  // How an address loads: one entry per load in turn, the last one again
  // for any later load; an address not listed completes.
  std::map<std::string, std::vector<FakeLoad>> loads;
  // Errors of the next launches in turn; none left: launches succeed.
  std::deque<std::string> launchFailures;
  // Page targets a browser can open before newPage() fails.
  std::optional<int> pagesPerBrowser;
  // The document a load of an address gives; none: an empty document.
  std::function<std::shared_ptr<FakeDocument>(const std::string& url)> documents;
  // Given to each browser's loop (a test's clock).
  std::function<void(std::chrono::milliseconds)> onIdle;

  int launches = 0;                       // browsers started
  int pagesOpened = 0;                    // page targets made, by all browsers
  std::map<std::string, int> loadCounts;  // loads of each address
  int parsedCompletions = 0;              // completeParsedDocument() that raised DocumentComplete

  // The load of an address now, counted.
  FakeLoad nextLoad(const std::string& url) {
    const int count = loadCounts[url]++;
    auto found = loads.find(url);
    if (found == loads.end() || found->second.empty()) return FakeLoad::Completes;
    return found->second[std::min<std::size_t>(count, found->second.size() - 1)];
  }
};

class FakePageTarget : public FakePageViewOf<platform::PageTarget> {
 public:
  FakePageTarget(FakeBrowser& browser, FakeBrowserLauncher& launcher) : browser_(browser), launcher_(launcher) {}

  // Records the navigation, then loads the address as the launcher's table says.
  void navigate(const std::string& url, std::int32_t flags) override;

  void setDeadline(std::optional<Clock::time_point> d) override { deadline = d; }
  const std::optional<std::string>& navigationError() const override { return loadError; }
  void clearNavigationError() override { loadError.reset(); }
  bool crashed() const override { return rendererCrashed; }
  bool documentParsed() const override { return parsed; }
  bool completeParsedDocument() override {
    if (!parsed || loaded || rendererCrashed) return false;
    loaded = true;
    ++launcher_.parsedCompletions;
    complete(location);
    return true;
  }
  bool responsive(std::chrono::milliseconds) override { return !rendererCrashed && responds; }

  std::optional<Clock::time_point> deadline;
  std::optional<std::string> loadError;
  bool rendererCrashed = false;
  bool parsed = false;
  bool loaded = false;
  bool responds = true;

 private:
  FakeBrowser& browser_;
  FakeBrowserLauncher& launcher_;
  // Tasks of loads still queued when the target goes do nothing.
  std::shared_ptr<bool> here_ = std::make_shared<bool>(true);
};

class FakeBrowser : public platform::Browser {
 public:
  explicit FakeBrowser(FakeBrowserLauncher& launcher) : launcher_(launcher) { loop.onIdle = launcher.onIdle; }

  std::unique_ptr<platform::PageTarget> newPage() override {
    if (launcher_.pagesPerBrowser && opened_ >= *launcher_.pagesPerBrowser) {
      failure_ = "no more pages";
      return nullptr;
    }
    ++opened_;
    ++launcher_.pagesOpened;
    return std::make_unique<FakePageTarget>(*this, launcher_);
  }
  platform::EventLoop& eventLoop() override { return loop; }
  bool alive() override { return alive_; }
  const std::string& failure() const override { return failure_; }

  void die() {
    alive_ = false;
    failure_ = kFakeBrowserDeath;
  }

  FakeEventLoop loop;

 private:
  FakeBrowserLauncher& launcher_;
  bool alive_ = true;
  int opened_ = 0;
  std::string failure_;
};

inline platform::BrowserLaunch FakeBrowserLauncher::launch() {
  ++launches;
  if (!launchFailures.empty()) {
    std::string error = std::move(launchFailures.front());
    launchFailures.pop_front();
    return platform::Status::Failure(std::move(error));
  }
  return std::unique_ptr<platform::Browser>(std::make_unique<FakeBrowser>(*this));
}

inline void FakePageTarget::navigate(const std::string& url, std::int32_t flags) {
  FakePageViewOf::navigate(url, flags);
  loadError.reset();
  parsed = loaded = false;
  // The control's own first load of nothing, and blank pages, show nothing.
  if (url.empty() || url.rfind("about:", 0) == 0) return;
  const FakeLoad load = launcher_.nextLoad(url);
  std::weak_ptr<bool> here = here_;
  browser_.loop.post([this, here, load, url] {
    if (here.expired()) return;
    switch (load) {
      case FakeLoad::Completes:
      case FakeLoad::ParsesOnly:
        location = url;
        pageDocument = launcher_.documents ? launcher_.documents(url) : std::make_shared<FakeDocument>();
        parsed = true;
        if (load == FakeLoad::ParsesOnly) return;
        loaded = true;
        complete(url);
        return;
      case FakeLoad::Never:
        return;
      case FakeLoad::FailsToLoad:
        loadError = kFakeLoadError;
        return;
      case FakeLoad::CrashesRenderer:
        rendererCrashed = true;
        return;
      case FakeLoad::KillsBrowser:
        browser_.die();
        return;
    }
  });
}

}  // namespace orvessa::fakes
