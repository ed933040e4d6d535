// Two lanes of one batch on fake browsers, given their turns in order from
// one thread, as their threads would interleave: they share the queue of
// addresses, the results and the notices. The clock moves only when a loop
// waits, and at most a second at a time, so that one lane waiting on a page
// lets the other go on.

#include "host/batch_lane.h"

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

struct LanesFixture {
  LanesFixture() {
    settings.pageTimeout = 4000ms;
    for (fakes::FakeBrowserLauncher* launcher : {&first, &second})
      launcher->onIdle = [this](std::chrono::milliseconds wait) { time += std::min(wait, std::chrono::milliseconds(1000)); };
    commons = std::make_unique<BatchCommons>(
        BatchPlatform{
            .launcher = first,
            .newWindowSystem = [](platform::EventLoop&) { return std::make_unique<fakes::FakeBatchWindowSystem>(); },
            .files = files,
            .web = web,
            .pictures = pictures,
            .pageUrl = [](const std::string& address) -> platform::Result<std::string> { return address; },
            .now = [this] { return time; },
            .stopRequested = {},
        },
        settings, BatchOptions{.jobs = 2, .browsers = 2, .pages = 4, .dataFolder = {}},
        [this](const std::string& line) { notices.push_back(line); });
    laneA = std::make_unique<BatchLane>(*commons, first);
    laneB = std::make_unique<BatchLane>(*commons, second);
    const platform::Status a = laneA->launch(1), b = laneB->launch(1);
    EXPECT_TRUE(a) << a.reason();
    EXPECT_TRUE(b) << b.reason();
  }

  // Runs both lanes to their end, a turn each in turn.
  std::vector<PageResult> convertAll(const std::vector<std::string>& addresses) {
    std::vector<PageResult> results(addresses.size());
    const std::function<void(std::size_t)> onProgress = [this](std::size_t index) { progress.push_back(index); };
    AddressQueue queue(addresses, onProgress);
    for (bool a = true, b = true; a || b;) {
      if (a) a = laneA->turn(queue, results);
      if (b) b = laneB->turn(queue, results);
    }
    laneA->finish(queue, results);
    laneB->finish(queue, results);
    EXPECT_EQ(queue.untaken(), addresses.size()) << "every address was taken";
    return results;
  }
  void expectConverted(const PageResult& result, const std::string& url) {
    SCOPED_TRACE(url);
    EXPECT_EQ(result.url, url);
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_TRUE(files.files.contains(result.scenePath));
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - BatchLane::Clock::time_point{});
  }

  fakes::FakeBrowserLauncher first;   // lane A's browsers
  fakes::FakeBrowserLauncher second;  // lane B's
  fakes::FakeFileSystem files;
  fakes::FakeWebClient web;
  fakes::FakePictureStore pictures;
  platform::Settings settings;
  BatchLane::Clock::time_point time{};
  std::vector<std::string> notices;
  std::vector<std::size_t> progress;
  std::unique_ptr<BatchCommons> commons;
  std::unique_ptr<BatchLane> laneA, laneB;  // last: go first
};

TEST(BatchLanes, TwoLanesShareOneQueueAndTheResultsKeepTheOrderGiven) {
  LanesFixture f;
  // Lane A waits three quarters of the time-out on its first page; lane B
  // converts the others meanwhile.
  f.first.loads["http://h/slow"] = {FakeLoad::ParsesOnly};
  const std::vector<std::string> addresses = {"http://h/slow", "http://h/a", "http://h/b", "http://h/c"};
  const std::vector<PageResult> results = f.convertAll(addresses);
  ASSERT_EQ(results.size(), addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) f.expectConverted(results[i], addresses[i]);
  EXPECT_EQ(f.first.loadCounts, (std::map<std::string, int>{{"http://h/slow", 1}}));
  EXPECT_EQ(f.second.loadCounts, (std::map<std::string, int>{{"http://h/a", 1}, {"http://h/b", 1}, {"http://h/c", 1}}));
  EXPECT_THAT(f.progress, ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(f.elapsed(), 3000ms) << "the lanes went on side by side";
  // The slow page alone is told as converted before it finished loading.
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].rfind("converted before it finished loading: http://h/slow ", 0), 0u) << f.notices[0];
}

// The first address of a cache name keeps the name; each other one gets the
// next number in the order it was claimed, and an address claimed again gets
// its own place back, per name.
TEST(BatchCommons, SceneNamesAreClaimedInOrderOncePerAddress) {
  LanesFixture f;
  const struct {
    const char* scene;
    const char* url;
    std::size_t place;
  } claims[] = {
      {"/c/h.a.wrl", "http://h/a?1", 0}, {"/c/h.a.wrl", "http://h/a?2", 1}, {"/c/other.wrl", "http://o/", 0},
      {"/c/h.a.wrl", "http://h/a?3", 2}, {"/c/h.a.wrl", "http://h/a?1", 0}, {"/c/h.a.wrl", "http://h/a?2", 1},
      {"/c/h.a.wrl", "http://h/a?4", 3}, {"/c/other.wrl", "http://o/", 0},
  };
  for (const auto& claim : claims) {
    SCOPED_TRACE(std::string(claim.scene) + " " + claim.url);
    EXPECT_EQ(f.commons->claimSceneName(claim.scene, claim.url), claim.place);
  }
  EXPECT_EQ(f.commons->firstToName("/c/h.a.wrl"), "http://h/a?1");
  EXPECT_EQ(f.commons->firstToName("/c/none.wrl"), "");
}

// Pages of one cache name on two lanes, the first of them ending last: the
// numbers follow the order given, not the order the pages end in.
TEST(BatchLanes, OneCacheNameOnTwoLanesIsNumberedInTheOrderGiven) {
  LanesFixture f;
  f.first.loads["http://h/a?b"] = {FakeLoad::ParsesOnly};
  const std::vector<std::string> addresses = {"http://h/a?b", "http://h/a/b", "http://h/a#b", "http://h/a&b",
                                              "http://h/a/b"};
  const std::vector<PageResult> results = f.convertAll(addresses);
  ASSERT_EQ(results.size(), addresses.size());
  const std::string name = results[0].scenePath;
  EXPECT_EQ(results[1].scenePath, convert::WithNameSuffix(name, "~2"));
  EXPECT_EQ(results[2].scenePath, convert::WithNameSuffix(name, "~3"));
  EXPECT_EQ(results[3].scenePath, convert::WithNameSuffix(name, "~4"));
  EXPECT_EQ(results[4].scenePath, results[1].scenePath) << "an address given twice is one page";
  // The first page never finished loading, which is told too.
  std::vector<std::string> names;
  for (const std::string& notice : f.notices)
    if (!notice.starts_with("converted before it finished loading: http://h/a?b ")) names.push_back(notice);
  EXPECT_EQ(f.notices.size(), names.size() + 1) << "the unfinished page told once";
  EXPECT_THAT(names, ::testing::Each(::testing::HasSubstr(" and http://h/a?b give one scene file name: ")));
  EXPECT_EQ(names.size(), 4u) << "a notice for each renamed scene written";
}

// A lane whose browser dies under a page starts a new one and tries the page
// there once more; the other lane goes on meanwhile. A lane whose browser
// cannot be started again gives up, and the other takes the rest.
TEST(BatchLanes, ALaneWhoseBrowserDiesTriesItsPageAgainWhileTheOtherGoesOn) {
  const struct {
    const char* name;
    std::deque<std::string> relaunchFailures;
    std::optional<std::string> error;  // of the page the browser died under
    std::map<std::string, int> loadsOnA, loadsOnB;
  } cases[] = {
      {"started again", {}, std::nullopt, {{"http://h/deadly", 2}, {"http://h/c", 1}},
       {{"http://h/a", 1}, {"http://h/b", 1}}},
      {"cannot be started again", {"cannot start"},
       std::string("the browser stopped while loading http://h/deadly: ") + fakes::kFakeBrowserDeath,
       {{"http://h/deadly", 1}}, {{"http://h/a", 1}, {"http://h/b", 1}, {"http://h/c", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanesFixture f;
    f.first.loads["http://h/deadly"] = {FakeLoad::KillsBrowser, FakeLoad::Completes};
    f.first.launchFailures = c.relaunchFailures;
    const std::vector<std::string> addresses = {"http://h/deadly", "http://h/a", "http://h/b", "http://h/c"};
    const std::vector<PageResult> results = f.convertAll(addresses);
    EXPECT_EQ(results[0].address, "http://h/deadly");
    EXPECT_EQ(results[0].error, c.error);
    if (!c.error) f.expectConverted(results[0], "http://h/deadly");
    for (std::size_t i = 1; i < addresses.size(); ++i) f.expectConverted(results[i], addresses[i]);
    EXPECT_EQ(f.first.loadCounts, c.loadsOnA);
    EXPECT_EQ(f.second.loadCounts, c.loadsOnB);
    EXPECT_EQ(f.laneA->restarts(), 1u);
    EXPECT_EQ(f.laneB->restarts(), 0u);
    EXPECT_EQ(f.laneA->browser() != nullptr, !c.error);
    ASSERT_FALSE(f.notices.empty());
    EXPECT_EQ(f.notices.front(), std::string("the browser stopped (") + fakes::kFakeBrowserDeath + "); starting a new one");
  }
}

}  // namespace
}  // namespace orvessa::host
