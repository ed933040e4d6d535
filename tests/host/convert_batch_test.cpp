// The batch scheduler on a fake browser whose loads do what each test says,
// with a clock that moves only when the loop waits.

#include "host/convert_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert/url_utilities.h"
#include "fakes/fake_batch_window_system.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_files.h"
#include "fakes/fake_picture_store.h"
#include "fakes/fake_web_client.h"

namespace orvessa::host {
namespace {

using namespace std::chrono_literals;
using fakes::FakeLoad;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A batch on a fake browser, fake windows and files.
struct BatchFixture {
  BatchFixture() {
    // Three quarters of this, 3000 ms, is when a page that is only parsed gets converted; tests
    // below count on both numbers.
    settings.pageTimeout = 4000ms;
    // No test really sleeps: each wait is added to the clock at once, so a time-out of four
    // seconds passes immediately.
    launcher.onIdle = [this](std::chrono::milliseconds wait) { time += wait; };
  }

  // Returns null and fills error when the batch cannot start; otherwise error is left as it was.
  // The platform refers to this fixture's fakes and clock, so the fixture must outlive the batch.
  std::unique_ptr<ConvertBatch> start(int jobs, std::size_t pages, std::string& error,
                                     std::optional<std::string> dataFolder = std::nullopt) {
    const BatchPlatform platform{
        .launcher = launcher,
        .newWindowSystem = [](platform::EventLoop&) { return std::make_unique<fakes::FakeBatchWindowSystem>(); },
        .files = files,
        .web = web,
        .pictures = pictures,
        // Anything with a scheme is an address; the rest cannot be found.
        .pageUrl = [](const std::string& address) -> platform::Result<std::string> {
          if (address.find("://") != std::string::npos) return address;
          return platform::Status::Failure("not an address and not a file: " + address);
        },
        .now = [this] { return time; },
        .stopRequested = [this] { return stopRequested; },
    };
    platform::Result<std::unique_ptr<ConvertBatch>> started =
        ConvertBatch::start(platform, settings, {.jobs = jobs, .pages = pages, .dataFolder = dataFolder});
    if (!started) {
      error = started.reason();
      return nullptr;
    }
    std::unique_ptr<ConvertBatch> batch = std::move(*started);
    // Set only once the batch has started, so the list holds notices of the conversions and none
    // from the start itself.
    batch->onNotice = [this](const std::string& line) { notices.push_back(line); };
    return batch;
  }
  // For tests in which starting has to work. A failure is reported here with its reason, but the
  // test goes on with a null batch.
  std::unique_ptr<ConvertBatch> start(int jobs = 1, std::size_t pages = 1) {
    std::string error;
    auto batch = start(jobs, pages, error);
    EXPECT_TRUE(batch) << error;
    return batch;
  }
  std::chrono::milliseconds elapsed() const {
    // The clock starts at the zero time point, so this is the sum of all waits so far.
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - ConvertBatch::Clock::time_point{});
  }
  // A converted page: no error and its scene file written.
  void expectConverted(const PageResult& result, const std::string& url) {
    SCOPED_TRACE(url);
    EXPECT_EQ(result.url, url);
    // The error text is read only when the check fails, which is just when there is one; the
    // streamed part is not evaluated otherwise.
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_FALSE(result.scenePath.empty());
    EXPECT_TRUE(files.files.contains(result.scenePath));
  }

  fakes::FakeBrowserLauncher launcher;
  fakes::FakeFileSystem files;
  fakes::FakeWebClient web;
  fakes::FakePictureStore pictures;
  platform::Settings settings;
  ConvertBatch::Clock::time_point time{};
  bool stopRequested = false;
  std::vector<std::string> notices;
};

// Tests with a table use TEST and make a BatchFixture for each row, so that clock and counts start
// at zero. They carry another suite name, because GoogleTest does not allow TEST and TEST_F in one
// suite.
class ConvertBatchTest : public ::testing::Test, public BatchFixture {};

TEST_F(ConvertBatchTest, ResultsComeInTheOrderGivenWhateverOrderPagesEndIn) {
  // The first page ends last: it is only parsed and converted at three
  // quarters of the time-out, while the second slot goes through the rest.
  launcher.loads["http://h/slow"] = {FakeLoad::ParsesOnly};
  auto batch = start(2, 4);
  std::vector<std::size_t> started;
  const std::vector<PageResult> results = batch->convertAll(
      {"http://h/slow", "http://h/a", "nowhere", "http://h/b"}, [&](std::size_t index) { started.push_back(index); });
  ASSERT_EQ(results.size(), 4u);
  expectConverted(results[0], "http://h/slow");
  expectConverted(results[1], "http://h/a");
  EXPECT_EQ(results[2].address, "nowhere");
  // An address that pageUrl turns down fails with that reason, in its own place, and the page
  // after it still converts.
  EXPECT_EQ(results[2].error, "not an address and not a file: nowhere");
  expectConverted(results[3], "http://h/b");
  EXPECT_NE(results[1].scenePath, results[3].scenePath);
  // Progress is told as addresses are taken, so it follows the order given, and it includes the
  // one that was never loaded.
  EXPECT_THAT(started, ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(launcher.pagesOpened, 2) << "no slot renewed";
}

TEST_F(ConvertBatchTest, StopAskedForEndsTheRunKeepingThePagesDone) {
  launcher.loads["http://h/never"] = {FakeLoad::Never};
  launcher.loads["http://h/never-too"] = {FakeLoad::Never};
  // The stop comes while the batch waits for the pages that never arrive,
  // once the quick one is done and its slot has taken the next page.
  launcher.onIdle = [this](std::chrono::milliseconds wait) {
    // This function replaces the fixture's, so it has to move the clock itself.
    time += wait;
    // Waits of zero are passed over, and the count shows that the second slot has gone on from the
    // quick page. Both slots are then busy with pages that never arrive, and one address is still
    // untaken.
    if (wait.count() > 0 && launcher.loadCounts["http://h/never-too"] > 0) stopRequested = true;
  };
  auto batch = start(2, 4);
  const std::vector<PageResult> results =
      batch->convertAll({"http://h/never", "http://h/a", "http://h/never-too", "http://h/later"});
  ASSERT_EQ(results.size(), 4u);
  expectConverted(results[1], "http://h/a");
  // The page at index 1 is converted, so it is left out here and its place in the list of expected
  // addresses is blank.
  for (std::size_t index : {0u, 2u, 3u}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(results[index].address, std::vector<std::string>({"http://h/never", "", "http://h/never-too",
                                                                "http://h/later"})[index]);
    // The two pages that were loading and the one never taken get the same error.
    EXPECT_EQ(results[index].error, "not converted, the run was stopped: " + results[index].address);
  }
  EXPECT_LT(elapsed(), settings.pageTimeout) << "the stop does not wait for the time-out";
  EXPECT_EQ(launcher.loadCounts["http://h/later"], 0) << "no page starts after the stop";
}

// The time-out is 4000 ms, so the page is converted at 3000 ms instead of failing at 4000 ms. Its
// slot is kept.
TEST_F(ConvertBatchTest, ParsedPageIsConvertedAsItIsAtThreeQuartersOfTheTimeOut) {
  launcher.loads["http://h/stalled"] = {FakeLoad::ParsesOnly};
  auto batch = start();
  expectConverted(batch->convert("http://h/stalled"), "http://h/stalled");
  EXPECT_EQ(launcher.parsedCompletions, 1);
  EXPECT_EQ(elapsed(), 3000ms);
  EXPECT_EQ(batch->renewedSlots(), 0u);
}

// One slot takes both pages, so the second shows whether the slot still works after the failure. A
// page that never arrives uses the whole 4000 ms, since there is nothing parsed to convert at 3000
// ms; the other two fail without any wait.
TEST(ConvertBatch, FailedPageGivesItsErrorAndTheNextPageConverts) {
  const struct {
    FakeLoad load;
    std::string error;
    std::size_t renewed;  // a stuck or crashed target is replaced; one that showed an error page is not
    std::chrono::milliseconds elapsed;
  } cases[] = {
      {FakeLoad::Never, "did not complete within 4000 ms: http://h/bad", 1, 4000ms},
      {FakeLoad::CrashesRenderer, "the page crashed its renderer: http://h/bad", 1, 0ms},
      {FakeLoad::FailsToLoad, std::string("cannot load http://h/bad: ") + fakes::kFakeLoadError, 0, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    BatchFixture f;
    f.launcher.loads["http://h/bad"] = {c.load};
    auto batch = f.start(1, 2);
    const std::vector<PageResult> results = batch->convertAll({"http://h/bad", "http://h/next"});
    EXPECT_EQ(results[0].error, c.error);
    EXPECT_TRUE(results[0].scenePath.empty());
    // The second page adds no time, so this is what the failed page cost.
    EXPECT_EQ(f.elapsed(), c.elapsed);
    f.expectConverted(results[1], "http://h/next");
    EXPECT_EQ(batch->renewedSlots(), c.renewed);
    // One page for the slot at the start and one for each renewal: two for the stuck and the
    // crashed page, one for the page that failed to load.
    EXPECT_EQ(f.launcher.pagesOpened, static_cast<int>(1 + c.renewed));
  }
}

TEST_F(ConvertBatchTest, RendererThatCrashedBetweenPagesGetsAFreshTarget) {
  auto batch = start();
  expectConverted(batch->convert("http://h/a"), "http://h/a");
  // The crash is set while the slot is idle, so no load reports it. The batch has to look at the
  // target before it gives it the next page; otherwise that page would be lost for a fault that is
  // not its own.
  static_cast<fakes::FakePageTarget&>(*batch->slots().front()->page).rendererCrashed = true;
  expectConverted(batch->convert("http://h/b"), "http://h/b");
  EXPECT_EQ(batch->renewedSlots(), 1u);
  EXPECT_EQ(launcher.pagesOpened, 2);
}

// The loads are used in turn and the last one repeats, so a single KillsBrowser kills the new
// browser too. The page then keeps its error, and the next page still gets a working browser.
TEST(ConvertBatch, DeadBrowserIsLaunchedAgainAndItsPageTriedOnceMore) {
  const struct {
    const char* name;
    std::vector<FakeLoad> loads;
    std::optional<std::string> error;
  } cases[] = {
      {"converts on the new browser", {FakeLoad::KillsBrowser, FakeLoad::Completes}, std::nullopt},
      {"kills that one too", {FakeLoad::KillsBrowser},
       std::string("the browser stopped while loading http://h/deadly: ") + fakes::kFakeBrowserDeath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f;
    f.launcher.loads["http://h/deadly"] = c.loads;
    auto batch = f.start(1, 2);
    const std::vector<PageResult> results = batch->convertAll({"http://h/deadly", "http://h/next"});
    EXPECT_EQ(results[0].error, c.error);
    if (!c.error) f.expectConverted(results[0], "http://h/deadly");
    f.expectConverted(results[1], "http://h/next");
    EXPECT_EQ(f.launcher.loadCounts["http://h/deadly"], 2) << "one more go, no more";
    // The second death is found before the next page.
    EXPECT_EQ(batch->restarts(), c.error ? 2u : 1u);
    // The first launch and one for each restart. When the second go fails too, the launches are
    // the first one, one for the retry and one for the next page.
    EXPECT_EQ(f.launcher.launches, c.error ? 3 : 2);
    ASSERT_FALSE(f.notices.empty());
    // Only the first notice is compared, because a second death brings more than one.
    EXPECT_EQ(f.notices.front(),
              std::string("the browser stopped (") + fakes::kFakeBrowserDeath + "); starting a new one");
  }
}

// The slots are the smaller of jobs and pages, but at least one: 4 jobs for 2 pages give 2, and 0
// jobs, 0 pages or -1 jobs each give 1.
TEST(ConvertBatch, NoMoreSlotsThanPages) {
  const struct {
    int jobs;
    std::size_t pages;
    std::size_t slots;
  } cases[] = {{4, 2, 2}, {2, 5, 2}, {0, 3, 1}, {3, 0, 1}, {-1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.jobs << " jobs, " << c.pages << " pages");
    BatchFixture f;
    auto batch = f.start(c.jobs, c.pages);
    EXPECT_EQ(batch->slots().size(), c.slots);
    EXPECT_EQ(f.launcher.pagesOpened, static_cast<int>(c.slots));
  }
}

TEST_F(ConvertBatchTest, BrowserThatCannotBeLaunchedIsASetUpError) {
  // Set before the start, so it is the first launch that fails, and its reason reaches the caller
  // unchanged.
  launcher.launchFailures = {"No Chromium browser found on PATH"};
  std::string error;
  EXPECT_FALSE(start(1, 1, error));
  EXPECT_EQ(error, "No Chromium browser found on PATH");
}

// Two slots need two pages but the browser opens only one. The start fails as a whole; it does not
// go on with a single slot.
TEST_F(ConvertBatchTest, BrowserThatCannotOpenAPageIsASetUpError) {
  launcher.pagesPerBrowser = 1;
  std::string error;
  EXPECT_FALSE(start(2, 2, error));
  EXPECT_EQ(error, "the browser could not open a page: no more pages");
}

TEST_F(ConvertBatchTest, BrowserThatCannotBeLaunchedAgainLeavesTheRestUnconverted) {
  launcher.loads["http://h/deadly"] = {FakeLoad::KillsBrowser};
  auto batch = start(1, 3);
  // Set only after the batch has started, so the first launch works and the launch after the
  // browser's death fails.
  launcher.launchFailures = {"cannot start"};
  const std::vector<PageResult> results = batch->convertAll({"http://h/deadly", "http://h/b", "http://h/c"});
  // With no browser to retry on, the page that was loading keeps its own error, while the pages
  // never begun are told why the run ended.
  EXPECT_EQ(results[0].error, std::string("the browser stopped while loading http://h/deadly: ") + fakes::kFakeBrowserDeath);
  const std::string why = std::string("not converted, the browser stopped (") + fakes::kFakeBrowserDeath +
                          ") and could not be started again: cannot start: ";
  EXPECT_EQ(results[1].error, why + "http://h/b");
  EXPECT_EQ(results[2].error, why + "http://h/c");
  EXPECT_EQ(results[2].address, "http://h/c");
  // A batch that has given up holds no browser.
  EXPECT_EQ(batch->browser(), nullptr);
  EXPECT_EQ(launcher.loadCounts["http://h/b"], 0);
}

TEST_F(ConvertBatchTest, AddressesOfOneCacheNameKeepTheirOwnScenesAndPictures) {
  // Pages with a root, so that each scene names its picture.
  launcher.documents = [](const std::string& url) {
    auto document = std::make_shared<fakes::FakeDocument>();
    const auto html = document->addElement(platform::kNoNode, "HTML");
    document->setBody(document->addElement(html, "BODY")).setUrl(url);
    return document;
  };
  // The first address ends last: names still go in the order given.
  launcher.loads["http://h/page/a?b"] = {FakeLoad::ParsesOnly, FakeLoad::Completes};
  auto batch = start(2, 5);
  const std::vector<std::string> addresses = {"http://h/page/a?b", "http://h/page/a/b", "http://h/page/a#b",
                                              "http://h/other", "http://h/page/a?b"};
  const std::vector<PageResult> results = batch->convertAll(addresses);
  ASSERT_EQ(results.size(), addresses.size());
  for (std::size_t i = 0; i < results.size(); ++i) expectConverted(results[i], addresses[i]);

  // The name is worked out from the second address, yet the first one must have it: the two
  // addresses really do collide, and the one given first keeps the plain name.
  const std::string name = convert::CacheFileName("http://h/page/a/b", "wrl", batch->slots()[0]->control->cacheFolder());
  const std::string expected[] = {name, convert::WithNameSuffix(name, "~2"), convert::WithNameSuffix(name, "~3")};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(addresses[i]);
    EXPECT_EQ(results[i].scenePath, expected[i]);
    // Without the three letters of the extension both paths must be equal, so the picture has the
    // same suffix as its scene. If it had not, pages of one name would write over each other's
    // pictures.
    EXPECT_EQ(results[i].picturePath.substr(0, results[i].picturePath.size() - 3),
              results[i].scenePath.substr(0, results[i].scenePath.size() - 3));
    // Searched, not matched: a failure need not print the whole scene.
    const std::string& scene = files.files[results[i].scenePath];
    EXPECT_NE(scene.find("url \"" + results[i].picturePath + "\""), std::string::npos) << "names its own picture";
    EXPECT_NE(scene.find("#" + addresses[i] + "\r\n"), std::string::npos) << "of its own page";
  }
  EXPECT_EQ(results[4].scenePath, results[0].scenePath) << "an address given twice is one page";
  // There is one notice for each renamed scene and none for the repeated address. The unfinished
  // page comes last, because the other slot is through the rest before 3000 ms have passed.
  EXPECT_THAT(notices, ElementsAre("http://h/page/a/b and http://h/page/a?b give one scene file name: "
                                   "http://h/page/a/b is written as " + expected[1],
                                   "http://h/page/a#b and http://h/page/a?b give one scene file name: "
                                   "http://h/page/a#b is written as " + expected[2],
                                   // The first address's first load never finished.
                                   "converted before it finished loading: http://h/page/a?b (what had not arrived "
                                   "within 3000 ms, three quarters of the page time-out, is left out)"));
}

// The ending decides, in any case and without the query: world.WRL?v=2 is a scene file, while
// notes.daemon.html, with another dot in its name, is a page.
TEST_F(ConvertBatchTest, SceneFileAddressFailsAtOnceAndIsNotLoaded) {
  auto batch = start(1, 2);
  const std::vector<PageResult> results = batch->convertAll({"http://h/world.WRL?v=2", "http://h/notes.daemon.html"});
  EXPECT_EQ(results[0].error,
            "http://h/world.WRL?v=2 is a scene file, not a page: it is shown as it is, not converted");
  EXPECT_TRUE(results[0].scenePath.empty());
  EXPECT_EQ(launcher.loadCounts["http://h/world.WRL?v=2"], 0);
  expectConverted(results[1], "http://h/notes.daemon.html");
  // No time passes, so the scene file's error does not come from a time-out.
  EXPECT_EQ(elapsed(), 0ms);
}

TEST_F(ConvertBatchTest, AGivenDataFolderIsTheOnlyOneTouched) {
  std::string error;
  auto batch = start(1, 1, error, "/srv/orvessa");
  ASSERT_TRUE(batch) << error;
  const PageResult result = batch->convert("http://h/a");
  expectConverted(result, "http://h/a");
  EXPECT_TRUE(result.scenePath.starts_with("/srv/orvessa/cache/VisitedSites/")) << result.scenePath;
  // A folder made and left empty would not show in the result, so the recorded calls are looked
  // through as well.
  for (const std::string& folder : files.createFolderCalls)
    EXPECT_FALSE(folder.starts_with("/home/u/.local/share/Orvessa")) << "made in the per-user data folder: " << folder;
}

}  // namespace
}  // namespace orvessa::host
