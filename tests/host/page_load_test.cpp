// One page load on a fake browser's page target, with a clock that moves
// only when the loop waits.

#include "host/page_load.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "convert/url_utilities.h"
#include "fakes/fake_batch_window_system.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_files.h"
#include "fakes/fake_picture_store.h"
#include "fakes/fake_web_client.h"
#include "fakes/fake_worker.h"

namespace orvessa::host {
namespace {

using namespace std::chrono_literals;
using fakes::FakeLoad;

// The same constant keys launcher.loads and goes to PageLoad, so the behaviour a case sets applies
// to the page it loads. The error and notice texts end up with this address too.
constexpr const char* kPage = "http://h/a.html";

// dataFolder goes to the control as it stands, with or without a value. The fixture asks the
// control which folder came of it before making the folders, so both forms take the same path.
struct LoadOptions {
  std::optional<std::string> dataFolder = std::nullopt;
  bool installFolders = true;  // the data folders made, as a lane makes them
};

// A control on a page target of a fake browser, as a lane makes one.
struct LoadFixture {
  // The order matters: the launcher gets its hooks before it launches, the browser and the window
  // slot exist before the control that is handed their parts, and the folders are made after the
  // control because its dataFolder() says where. onInitDialog comes last, when everything is in
  // place.
  explicit LoadFixture(LoadOptions options = {}) {
    settings.pageTimeout = 4000ms;
    // A wait adds its full length to the fake clock instead of sleeping, so a 4000 ms time-out
    // passes at once and elapsed() gives exact numbers.
    launcher.onIdle = [this](std::chrono::milliseconds wait) {
      time += wait;
      if (onIdle) onIdle();
    };
    // Builds the smallest document for an address: HTML, a BODY and, if inject is set, an
    // X3D-STYLESHEET element naming it. The text is read when the document is made, so a test may
    // still set it after the fixture is built.
    launcher.documents = [this](const std::string& url) {
      auto document = std::make_shared<fakes::FakeDocument>();
      const auto html = document->addElement(platform::kNoNode, "HTML");
      if (!inject.empty()) document->setAttribute(document->addElement(html, "X3D-STYLESHEET"), "inject", inject);
      document->setBody(document->addElement(html, "BODY")).setUrl(url);
      return document;
    };
    browser = std::move(*launcher.launch());
    slot = batchWindows.newSlotWindows();
    page = browser->newPage();
    // The control reads the same clock that onIdle moves, so its time limits and elapsed() agree
    // to the millisecond.
    control = std::make_unique<COVOnline>(ControlPlatform{
        .windows = batchWindows.windows(), .files = files, .web = web, .pictures = pictures, .settings = settings,
        .loop = browser->eventLoop(), .pageView = page.get(), .sceneView = slot.scene.get(),
        .controlWindow = slot.controlWindow, .pageWindow = slot.pageWindow, .siteCategory = {}, .worker = &worker,
        .dataFolder = options.dataFolder, .now = [this] { return time; }});
    // Left out, the folders are missing when the scene is to be written, which is how one case
    // below gets its ENOENT.
    if (options.installFolders) {
      EXPECT_TRUE(InstallDataFolders(files, control->dataFolder()));
    }
    control->onInitDialog();
  }
  // The cast holds because the page came from the fake browser's newPage. It opens up the stops
  // and deadline that the fake keeps for checks.
  fakes::FakePageTarget& target() { return static_cast<fakes::FakePageTarget&>(*page); }
  // The clock starts at the epoch value, so the distance from there is the time waited since the
  // fixture was built.
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - PageLoad::Clock::time_point{});
  }
  // Two ways to end early: interrupted still gives an outcome, an empty one, while stopped gives
  // no outcome. The PageLoad is local, so callers look at the page after the load object is gone.
  std::optional<PageLoadOutcome> load(const std::function<bool()>& interrupted = {},
                                      const std::function<bool()>& stopped = [] { return false; }) {
    PageLoad load(*control, *page, *browser, kPage, interrupted);
    return load.run(browser->eventLoop(), stopped);
  }

  // Members are destroyed in reverse order, so the fakes outlive the browser, page and control
  // declared below them, which were given references and pointers to them.
  fakes::FakeBrowserLauncher launcher;
  fakes::FakeFileSystem files;
  fakes::FakeWebClient web;
  fakes::FakePictureStore pictures;
  fakes::FakeWorker worker;
  fakes::FakeBatchWindowSystem batchWindows;
  platform::Settings settings;
  PageLoad::Clock::time_point time{};
  std::function<void()> onIdle;  // after the clock moved
  std::string inject;            // the injected text's address the pages name
  std::unique_ptr<platform::Browser> browser;
  SlotWindows slot;
  std::unique_ptr<platform::PageTarget> page;
  std::unique_ptr<COVOnline> control;  // last: goes first
};

TEST(PageLoad, ConvertedPageGivesItsSceneAndPicture) {
  LoadFixture f;
  const std::optional<PageLoadOutcome> outcome = f.load();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->converted);
  // GoogleTest evaluates the streamed text only when the check fails, so the optional is
  // dereferenced only when it holds an error.
  EXPECT_FALSE(outcome->error) << *outcome->error;
  EXPECT_EQ(outcome->scenePath, convert::CacheFileName(kPage, "wrl", f.control->cacheFolder()));
  EXPECT_TRUE(f.files.files.contains(outcome->scenePath));
  EXPECT_EQ(outcome->picturePath, f.control->lastConversion()->picturePath);
  EXPECT_EQ(f.target().deadline, std::nullopt) << "the page's deadline is cleared";
  // The page completes without the loop waiting once, so the clock never moved.
  EXPECT_EQ(f.elapsed(), 0ms);
}

// A page completed by the load itself at three quarters of the time-out
// (a part never arrived) gives a line saying so; one that loaded gives none.
TEST(PageLoad, APageConvertedBeforeItFinishedLoadingGivesANotice) {
  const struct {
    FakeLoad load;
    bool notice;
  } cases[] = {{FakeLoad::ParsesOnly, true}, {FakeLoad::Completes, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    LoadFixture f;
    // Set before f.load(), because the page is first asked for there and not when the fixture is
    // built.
    f.launcher.loads[kPage] = {c.load};
    const std::optional<PageLoadOutcome> outcome = f.load();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->converted);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->notice.has_value(), c.notice);
    if (c.notice) {
      // 3000 ms is three quarters of the fixture's pageTimeout of 4000 ms; a change of that
      // setting changes this text.
      EXPECT_EQ(*outcome->notice, std::string("converted before it finished loading: ") + kPage +
                                      " (what had not arrived within 3000 ms, three quarters of the page time-out, "
                                      "is left out)");
    }
  }
}

// The failures, told apart in their order, each with its line once: the
// batch and the view both say these.
TEST(PageLoad, FailuresGiveTheirErrorAndStopThePage) {
  // elapsed tells a failure that is noticed from one that is only waited out: the first three end
  // at 0 ms, and the page that never completes uses the whole 4000 ms.
  const struct {
    FakeLoad load;
    std::string error;
    std::chrono::milliseconds elapsed;
  } cases[] = {
      {FakeLoad::FailsToLoad, std::string("cannot load ") + kPage + ": " + fakes::kFakeLoadError, 0ms},
      {FakeLoad::KillsBrowser, std::string("the browser stopped while loading ") + kPage + ": " + fakes::kFakeBrowserDeath,
       0ms},
      {FakeLoad::CrashesRenderer, std::string("the page crashed its renderer: ") + kPage, 0ms},
      {FakeLoad::Never, std::string("did not complete within 4000 ms: ") + kPage, 4000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    LoadFixture f;
    f.launcher.loads[kPage] = {c.load};
    const std::optional<PageLoadOutcome> outcome = f.load();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->converted);
    EXPECT_EQ(outcome->error, c.error);
    // With nothing converted there is no scene path to hand on, unlike a scene that was converted
    // but could not be written, which keeps its path.
    EXPECT_TRUE(outcome->scenePath.empty());
    EXPECT_EQ(f.elapsed(), c.elapsed);
    // A failed load stops the page exactly once and takes its deadline away, so neither is left
    // over for a next load on the same page.
    EXPECT_EQ(f.target().stops, 1);
    EXPECT_EQ(f.target().deadline, std::nullopt);
  }
}

// Here the conversion itself succeeds and only the writing fails, so converted stays true,
// scenePath names the file that was meant, and error says why it is not whole.
TEST(PageLoad, SceneFileThatCannotBeWrittenWholeIsAnError) {
  // Must agree with the data folder given to the fixture below: the cache lies under it in
  // cache/VisitedSites.
  const std::string cache = "/nowhere/Orvessa/cache/VisitedSites/";
  const std::string scene = convert::CacheFileName(kPage, "wrl", cache);
  // The first row makes no folders, so opening the file fails with ENOENT. The second makes them
  // but leaves too little disk space, so the file opens and the write fails with ENOSPC.
  const struct {
    const char* name;
    bool folders;
    std::optional<std::size_t> diskSpace;
    std::string error;
  } cases[] = {
      {"no cache folder", false, std::nullopt,
       "cannot open the scene file " + scene + " for " + kPage + ": " + std::strerror(ENOENT)},
      {"disk full", true, 64,
       "the scene file could not be written completely: " + scene + " for " + kPage + ": " + std::strerror(ENOSPC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFixture f({.dataFolder = "/nowhere/Orvessa", .installFolders = c.folders});
    // The limit is set once the fixture has made its folders, so it bears on the load and not on
    // the set-up.
    f.files.diskSpace = c.diskSpace;
    const std::optional<PageLoadOutcome> outcome = f.load();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->converted);
    EXPECT_EQ(outcome->scenePath, scene);
    EXPECT_EQ(outcome->error, c.error);
  }
}

TEST(PageLoad, InterruptedLoadEndsWithNeitherSceneNorErrorAndLeavesThePage) {
  LoadFixture f;
  f.launcher.loads[kPage] = {FakeLoad::Never};
  bool closed = false;
  // The first wait raises the flag, so the load has to ask interrupted again after waiting and not
  // only at its start.
  f.onIdle = [&] { closed = true; };
  const std::optional<PageLoadOutcome> outcome = f.load([&] { return closed; });
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->converted);
  EXPECT_FALSE(outcome->error);
  EXPECT_LT(f.elapsed(), f.settings.pageTimeout);
  // An interrupted load takes its deadline back but does not stop the page; a stopped load, in the
  // next test, does both.
  EXPECT_EQ(f.target().stops, 0);
  EXPECT_EQ(f.target().deadline, std::nullopt);
}

TEST(PageLoad, StopGivesNoOutcomeAndStopsThePage) {
  LoadFixture f;
  f.launcher.loads[kPage] = {FakeLoad::Never};
  bool stop = false;
  f.onIdle = [&] { stop = true; };
  EXPECT_FALSE(f.load({}, [&] { return stop; }));
  EXPECT_LT(f.elapsed(), f.settings.pageTimeout);
  EXPECT_EQ(f.target().stops, 1);
  EXPECT_EQ(f.target().deadline, std::nullopt);
  // No outcome also means that nothing was converted on the way out.
  EXPECT_EQ(f.control->conversionCount(), 0u);
}

// A page whose injected text never comes is converted without it once half
// of its time is gone (never later than NetworkTimeout), leaving the rest to
// the conversion and the picture; the load wakes for it then.
TEST(PageLoad, InjectedTextIsWaitedForHalfThePagesTimeAtMost) {
  // The limit is the smaller of networkTimeout and half the page time-out of 4000 ms: 60000
  // against 2000 gives 2000, and 1500 against 2000 gives 1500.
  const struct {
    std::chrono::milliseconds networkTimeout;
    std::chrono::milliseconds convertedAt;
  } cases[] = {{60000ms, 2000ms}, {1500ms, 1500ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.networkTimeout.count());
    LoadFixture f;
    f.settings.networkTimeout = c.networkTimeout;
    f.inject = "http://i/x.wrl";
    f.worker.hold = true;  // the fetch never ends
    const std::optional<PageLoadOutcome> outcome = f.load();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->converted);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(f.elapsed(), c.convertedAt);
    // Indexing with a path that was not written gives an empty text, and the search below then
    // fails.
    const std::string& scene = f.files.files[outcome->scenePath];
    // The scene itself records the missing text, with the limit that applied, while the outcome
    // carries no error.
    EXPECT_NE(scene.find("#inject left out: not complete within " + std::to_string(c.convertedAt.count()) + " ms"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace orvessa::host
