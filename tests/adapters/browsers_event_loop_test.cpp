// One loop over two real browsers: the events of each reach their page
// views, posted tasks run after the current handler, and the loop returns
// once either browser is gone.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "adapters/chromium/browser/browsers_event_loop.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"

namespace orvessa::platform::chromium {
namespace {

using namespace std::chrono_literals;

class BrowsersEventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      LaunchResult launched = ChromiumBrowser::launch({});
      ASSERT_TRUE(launched) << launched.reason();
      browsers_.push_back(std::move(*launched));
    }
    loop_ = std::make_unique<BrowsersEventLoop>(std::vector<ChromiumBrowser*>{browsers_[0].get(), browsers_[1].get()});
    for (auto& browser : browsers_) {
      views_.push_back(browser->newPageView());
      ASSERT_TRUE(views_.back());
    }
  }
  void TearDown() override {
    views_.clear();
    loop_.reset();
    browsers_.clear();
  }

  std::vector<std::unique_ptr<ChromiumBrowser>> browsers_;
  std::unique_ptr<BrowsersEventLoop> loop_;
  std::vector<std::unique_ptr<ChromiumPageView>> views_;
};

TEST_F(BrowsersEventLoopTest, EventsOfEveryBrowserReachTheirViewsOneHandlerAtATime) {
  std::vector<std::string> completed;
  bool inHandler = false, overlapped = false, taskRanInside = false;
  for (std::size_t i = 0; i < views_.size(); ++i) {
    views_[i]->onDocumentComplete = [&, i](const DocumentCompleteEvent& event) {
      overlapped |= inHandler;
      inHandler = true;
      if (event.browser == views_[i]->topLevelBrowser()) completed.push_back("view " + std::to_string(i));
      loop_->post([&] { taskRanInside |= inHandler; });
      inHandler = false;
    };
  }
  const std::string page = "file://" ORVESSA_FIXTURES "/chromium/basic.html";
  views_[0]->navigate(page);
  views_[1]->navigate(page);
  ASSERT_TRUE(loop_->runUntil([&] { return completed.size() == 2; }, 30s));
  std::sort(completed.begin(), completed.end());
  EXPECT_EQ(completed, (std::vector<std::string>{"view 0", "view 1"}));
  EXPECT_FALSE(overlapped);
  loop_->runUntil([] { return false; }, 0ms);
  EXPECT_FALSE(taskRanInside);
}

// Longer than any test may run: a loop that waited for its time-out instead
// of returning for the reason a test gives it holds that test until the
// test runner ends it as failed.
constexpr std::chrono::milliseconds kLongerThanAnyTest = std::chrono::hours(24);

TEST_F(BrowsersEventLoopTest, ReturnsOnceEitherBrowserIsGone) {
  ::kill(browsers_[1]->pid(), SIGKILL);
  EXPECT_FALSE(loop_->runUntil([] { return false; }, kLongerThanAnyTest));
  EXPECT_FALSE(browsers_[1]->alive());
  EXPECT_TRUE(browsers_[0]->alive());
}

TEST_F(BrowsersEventLoopTest, AStopAskedForEndsTheWaitAtOnce) {
  bool stop = false;
  BrowsersEventLoop loop({browsers_[0].get()}, [&] { return stop; });
  loop.post([&] { stop = true; });
  EXPECT_FALSE(loop.runUntil([] { return false; }, kLongerThanAnyTest));
  EXPECT_TRUE(stop);
  EXPECT_TRUE(browsers_[0]->alive());
}

}  // namespace
}  // namespace orvessa::platform::chromium
