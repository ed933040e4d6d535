// Conversions on browsers kept warm: a convert session on a data folder
// whose pool has a browser ready borrows it (its other jobs start their
// own), converts on it as on its own, and gives it back when it ends; and
// `ovonline serve` keeps such a pool on its data folder's socket, the
// user's alone, until it stops.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "adapters/chromium/browser/warm_browsers.h"
#include "apps/convert_command.h"
#include "apps/convert_session_parts.h"
#include "support/child_process.h"
#include "support/opened.h"
#include "support/poll_until.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::chromium::BorrowWarmBrowser;
using platform::chromium::ChromiumBrowser;
using platform::chromium::LaunchOptions;
using platform::chromium::WarmBrowserPool;
using platform::chromium::WarmBrowsersSocketIn;

// A ceiling for the waits on a browser's start or return, not a delay: each poll that uses it ends
// once its condition holds.
constexpr auto kWarmUp = 60s;

// A pool of one browser on the data folder's socket, once that one is ready.
void openReadyPool(const std::string& data, std::unique_ptr<WarmBrowserPool>& pool) {
  // The pool is handed out by reference because ASSERT_TRUE needs a function that returns void.
  // Opening succeeds before the browser is necessarily up, hence the wait for ready() below.
  auto opened = WarmBrowserPool::open(WarmBrowsersSocketIn(data), LaunchOptions{}, 1);
  ASSERT_TRUE(opened) << opened.reason();
  pool = std::move(*opened);
  ASSERT_TRUE(PollUntil([&] { return pool->ready() == 1; }, kWarmUp)) << pool->lastFailure();
}

TEST(WarmConvert, ASessionBorrowsTheReadyBrowserConvertsOnItAndGivesItBack) {
  const TempFolder temp("orvessa-warm-convert");
  ASSERT_FALSE(temp.path().empty());
  const std::string data = (temp.path() / "data").string();
  std::unique_ptr<WarmBrowserPool> pool;
  // A fatal failure in the helper leaves only the helper. Without this wrapper the test would go
  // on and could use a null pool.
  ASSERT_NO_FATAL_FAILURE(openReadyPool(data, pool));

  const std::string first = temp.write("first.html", "<!DOCTYPE html><title>one</title><p>first page</p>");
  const std::string second = temp.write("second.html", "<!DOCTYPE html><title>two</title><p>second page</p>");
  {
    // The inner scope ends the session while the pool is still open, so that the check after it
    // can see the browser come back.
    app::ConvertOptions options;
    options.dataFolder = data;
    // Two jobs against a pool of one, so one job has to do without a lent browser.
    options.jobs = 2;
    options.addresses = {first, second};
    platform::Settings settings;
    std::string error;
    std::unique_ptr<app::ConvertSession> session = Opened(app::ConvertSession::start(options, settings), error);
    ASSERT_TRUE(session) << error;
    // One job's browser is the pool's, the other's its own: the jobs' browsers
    // start side by side, and whichever asks first borrows the ready one.
    EXPECT_TRUE(PollUntil([&] { return pool->lent() == 1; }, kWarmUp));
    // A poll that runs out reports only false; this comparison also prints the count that was
    // found.
    EXPECT_EQ(pool->lent(), 1u);
    const std::vector<app::PageResult> results = session->convertAll(options.addresses);
    // Checked before the loop, which would pass without a look at anything if the results were
    // empty.
    ASSERT_EQ(results.size(), 2u);
    for (const app::PageResult& result : results) {
      ASSERT_FALSE(result.error) << *result.error;
      // Both bodies hold the word "page" ("first page", "second page"), so one search serves for
      // either result.
      EXPECT_NE(ReadWholeFile(result.scenePath).find("page"), std::string::npos) << result.scenePath;
    }
  }
  // Both counts are wanted at the same moment: nothing lent alone would not show that a browser is
  // ready for the next session.
  EXPECT_TRUE(PollUntil([&] { return pool->lent() == 0 && pool->ready() == 1; }, kWarmUp)) << pool->lastFailure();
}

TEST(WarmConvert, ABatchWhosePoolEndsGoesOnOnABrowserOfItsOwn) {
  const TempFolder temp("orvessa-warm-ends");
  ASSERT_FALSE(temp.path().empty());
  const std::string data = (temp.path() / "data").string();
  std::unique_ptr<WarmBrowserPool> pool;
  ASSERT_NO_FATAL_FAILURE(openReadyPool(data, pool));
  const std::string page = temp.write("page.html", "<!DOCTYPE html><title>one</title><p>a page</p>");
  app::ConvertOptions options;
  options.dataFolder = data;
  options.addresses = {page};
  platform::Settings settings;
  std::string error;
  std::unique_ptr<app::ConvertSession> session = Opened(app::ConvertSession::start(options, settings), error);
  ASSERT_TRUE(session) << error;
  // Fatal, because the rest proves nothing on a browser of the session's own: ending the pool
  // would not touch it.
  ASSERT_TRUE(session->browser().borrowed());
  // The serve stops: the browser it lent ends under the batch.
  pool.reset();
  // The first conversion of this session, and it comes after the pool is gone, so the loss has to
  // be met inside convert() itself.
  const app::PageResult result = session->convert(page);
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_NE(ReadWholeFile(result.scenePath).find("a page"), std::string::npos);
  // The one restart is the replacement of the lent browser. With the pool gone there is nothing to
  // borrow from, so the new one is the session's own.
  EXPECT_EQ(session->restarts(), 1u);
  EXPECT_FALSE(session->browser().borrowed());
}

TEST(WarmConvert, ServeLendsBrowsersOnItsDataFoldersSocketUntilItStops) {
  const TempFolder temp("orvessa-warm-serve");
  ASSERT_FALSE(temp.path().empty());
  const fs::path data = temp.path() / "data";
  const std::string socket = WarmBrowsersSocketIn(data.string());
  {
    // XDG_CONFIG_HOME points into the temporary folder, so that configuration kept in the user's
    // own folder has no say in the test.
    ChildProcess serve(temp.path().string(),
                       {ORVESSA_OVONLINE, "serve", "--data-folder", data.string(), "--warm-browsers", "1"},
                       {"ORVESSA_*=", "DISPLAY=", "XDG_CONFIG_HOME=" + (temp.path() / "config").string()});
    const std::string said = "keeping browsers warm for convert at " + socket;
    // The wait also ends when the process has died. The next assertion then fails at once with its
    // output, instead of after 30 seconds of silence.
    ASSERT_TRUE(PollUntil([&] { return serve.out().find(said) != std::string::npos || !serve.running(); }, 30s));
    ASSERT_NE(serve.out().find(said), std::string::npos) << serve.out() << serve.err();
    struct stat status {};
    // lstat does not follow a link, so the mode checked is that of the entry at this very path.
    ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
    // The mask drops the file type bits. What is left, 0600, is read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    LaunchOptions options;
    options.warmBrowsers = socket;
    std::unique_ptr<ChromiumBrowser> borrowed;
    // The line waited for above does not promise a ready browser. A launch may therefore fail or
    // give a browser that is not borrowed; that one is dropped at the end of the attempt and the
    // next attempt asks again.
    ASSERT_TRUE(PollUntil(
        [&] {
          auto launched = ChromiumBrowser::launch(options);
          if (launched && (*launched)->borrowed()) borrowed = std::move(*launched);
          return borrowed != nullptr;
        },
        kWarmUp))
        << serve.err();
    EXPECT_TRUE(borrowed->alive());
    // Given up while serve still runs, so that the stop below happens with no browser held by this
    // test.
    borrowed.reset();
    serve.signal(SIGTERM);
    // 128 plus the signal's number is the shell's way to report a process ended by a signal: 128 +
    // 15 = 143 for SIGTERM.
    EXPECT_EQ(serve.wait(30s), 128 + SIGTERM) << serve.err();
  }
  // symlink_status does not follow links either, so even a dangling link left at the path would
  // count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST(WarmConvert, ServeWithoutWarmBrowsersKeepsNone) {
  const TempFolder temp("orvessa-warm-none");
  ASSERT_FALSE(temp.path().empty());
  const fs::path data = temp.path() / "data";
  ChildProcess serve(temp.path().string(),
                     {ORVESSA_OVONLINE, "serve", "--data-folder", data.string(), "--warm-browsers", "0"},
                     {"ORVESSA_*=", "DISPLAY=", "XDG_CONFIG_HOME=" + (temp.path() / "config").string()});
  // That a line is missing says something only once serve is up, so the test first waits for
  // another line of its output. An early exit ends the wait too; the exit status checked last then
  // gives it away.
  ASSERT_TRUE(PollUntil([&] { return serve.out().find("(CommunityHost)") != std::string::npos || !serve.running(); },
                        30s));
  EXPECT_EQ(serve.out().find("keeping browsers warm"), std::string::npos) << serve.out();
  EXPECT_FALSE(fs::exists(fs::symlink_status(WarmBrowsersSocketIn(data.string()))));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(30s), 128 + SIGTERM) << serve.err();
}

}  // namespace
}  // namespace orvessa::testing
