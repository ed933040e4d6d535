// A pool of warm browsers on real headless Chromium: a launch borrows a
// ready browser over the pool's socket (of the user's alone) and drives it,
// the pool ends it once it is let go and warms a fresh one, a launch of
// another kind starts its own and the pool turns to that kind, and a socket
// that others may reach is never used.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/browser/warm_browsers.h"
#include "support/poll_until.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::chromium::BorrowWarmBrowser;
using platform::chromium::ChromiumBrowser;
using platform::chromium::LaunchOptions;
using platform::chromium::WarmBrowserPool;
using platform::chromium::WarmBrowsersSocketIn;

// The longest wait for a browser to start or end.
constexpr auto kWarmUp = 60s;

// The launches here name no browser in their options, so questions to the pool name the one found
// this way. An unset PATH becomes an empty text, since a string cannot be made from a null
// pointer.
std::string defaultBrowser() {
  const char* path = std::getenv("PATH");
  return platform::chromium::findBrowser("", path ? path : "");
}

// Each test has a folder and a socket path of its own, so pools of different tests do not meet.
// Pools and browsers are locals of the test bodies and end before the folder does.
class WarmBrowsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running.
    ASSERT_FALSE(temp_.path().empty());
    socket_ = WarmBrowsersSocketIn(temp_.path().string());
  }

  // Gives null if the pool cannot be opened. A pool that opens but does not warm up in time fails
  // the test and is still returned. With a size of 0 there is nothing to wait for.
  std::unique_ptr<WarmBrowserPool> openPool(std::size_t size, const std::string& rules = "") {
    LaunchOptions options;
    // The rules are part of a browser's kind: a launch with other rules is not lent this pool's
    // browsers.
    options.hostResolverRules = rules;
    auto opened = WarmBrowserPool::open(socket_, options, size);
    EXPECT_TRUE(opened) << opened.reason();
    if (!opened) return nullptr;
    std::unique_ptr<WarmBrowserPool> pool = std::move(*opened);
    EXPECT_TRUE(PollUntil([&] { return pool->ready() == size; }, kWarmUp)) << pool->lastFailure();
    return pool;
  }

  // The pool says one browser of these rules is ready, and a launch with
  // them borrows it.
  void expectOneReadyThenBorrowed(const std::string& rules) {
    // Asking how many are ready takes none of them, so the launch that follows can still borrow
    // the one counted.
    auto ready = platform::chromium::WarmBrowsersReady(socket_, {defaultBrowser(), rules});
    ASSERT_TRUE(ready) << ready.reason();
    EXPECT_EQ(*ready, 1u);
    // The browser is let go when this helper returns, so callers cannot go on using it.
    std::unique_ptr<ChromiumBrowser> borrowed = launch(rules);
    ASSERT_TRUE(borrowed);
    EXPECT_TRUE(borrowed->borrowed());
  }

  // Offers the pool's socket to the launch, which starts a browser of its own when it cannot
  // borrow one. Both ways succeed, so a test has to ask borrowed() which it was.
  std::unique_ptr<ChromiumBrowser> launch(const std::string& rules = "") {
    LaunchOptions options;
    options.warmBrowsers = socket_;
    options.hostResolverRules = rules;
    auto launched = ChromiumBrowser::launch(options);
    EXPECT_TRUE(launched) << launched.reason();
    return launched ? std::move(*launched) : nullptr;
  }

  // The titles of the browser's pages.
  static std::vector<std::string> titles(ChromiumBrowser& browser) {
    std::vector<std::string> found;
    for (const json& target : browser.connection().call("Target.getTargets", json::object()).at("targetInfos"))
      if (target.at("type") == "page") found.push_back(target.at("title").get<std::string>());
    return found;
  }

  // Opens a page of the given title and gives what it computes.
  static int openTitled(ChromiumBrowser& browser, const std::string& title) {
    // Three steps that build on each other: create the page, attach to it for a session, evaluate
    // in that session. The answer is 42 from a working browser and 0 if the reply holds no value;
    // a connection that is gone throws.
    auto& connection = browser.connection();
    const std::string target =
        connection.call("Target.createTarget", {{"url", "data:text/html,<title>" + title + "</title>"}})
            .at("targetId");
    // With flatten, the session's messages travel over the same connection, told apart by the
    // session id passed to the next call.
    const std::string session =
        connection.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).at("sessionId");
    const json answer =
        connection.call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}}, session);
    return answer.at("result").value("value", 0);
  }

  TempFolder temp_{"orvessa-warm-browsers"};
  std::string socket_;
};

TEST_F(WarmBrowsersTest, ALentBrowserIsDrivenByItsBorrowerThenEndedAndAFreshOneWarmed) {
  std::unique_ptr<WarmBrowserPool> pool = openPool(1);
  ASSERT_TRUE(pool);
  struct stat socketStatus {}, folderStatus {};
  // lstat looks at the path itself, so a link to a socket elsewhere would not pass for the socket.
  ASSERT_EQ(::lstat(socket_.c_str(), &socketStatus), 0);
  ASSERT_EQ(::stat((temp_.path() / "run").c_str(), &folderStatus), 0);
  // Only the user may connect, and the folder around the socket is closed to others as well.
  EXPECT_EQ(socketStatus.st_mode & 0777, 0600u);
  EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
  auto before = platform::chromium::WarmBrowsersReady(socket_, {defaultBrowser(), ""});
  ASSERT_TRUE(before) << before.reason();
  EXPECT_EQ(*before, 1u);

  {
    // The inner block ends this borrower's hold; the pool counts the browser as lent until then.
    std::unique_ptr<ChromiumBrowser> first = launch();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->borrowed());
    EXPECT_TRUE(first->localFiles());
    EXPECT_EQ(pool->lent(), 1u);
    // Leaves a page with a known title, by which this browser would be recognised if it were lent
    // again.
    EXPECT_EQ(openTitled(*first, "left-behind"), 42);
    EXPECT_TRUE(first->alive());
  }
  // Let go: ended, and a fresh one in its place.
  ASSERT_TRUE(PollUntil([&] { return pool->lent() == 0 && pool->ready() == 1; }, kWarmUp)) << pool->lastFailure();
  std::unique_ptr<ChromiumBrowser> second = launch();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->borrowed());
  // The page of the first borrower is absent, so the second got a fresh browser and not the used
  // one.
  for (const std::string& title : titles(*second)) EXPECT_NE(title, "left-behind");
}

TEST_F(WarmBrowsersTest, ALaunchOfAnotherKindStartsItsOwnAndThePoolTurnsToThatKind) {
  std::unique_ptr<WarmBrowserPool> pool = openPool(1);
  ASSERT_TRUE(pool);
  // Chromium's resolver rules: every host name fails to resolve, except 127.0.0.1.
  const std::string offline = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  {
    std::unique_ptr<ChromiumBrowser> own = launch(offline);
    ASSERT_TRUE(own);
    // The pool's one ready browser has no rules, so it does not fit and the launch starts its own.
    EXPECT_FALSE(own->borrowed());
    EXPECT_GT(own->pid(), 0);
  }
  ASSERT_TRUE(PollUntil([&] { return pool->ready() == 1; }, kWarmUp)) << pool->lastFailure();
  // The helper's assertions return from the helper alone; this wrapper makes them end the test
  // too. The pool has one place, so finding an offline browser there shows that it changed its
  // kind.
  ASSERT_NO_FATAL_FAILURE(expectOneReadyThenBorrowed(offline));
}

// An offline view keeps offline browsers ready from the start: the first
// offline convert borrows one.
TEST_F(WarmBrowsersTest, APoolKeepsTheKindOfTheRulesItWasOpenedWithFirst) {
  const std::string offline = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  // No launch has asked for these rules yet, so the kind can come only from the options the pool
  // was opened with.
  std::unique_ptr<WarmBrowserPool> pool = openPool(1, offline);
  ASSERT_TRUE(pool);
  ASSERT_NO_FATAL_FAILURE(expectOneReadyThenBorrowed(offline));
}

TEST_F(WarmBrowsersTest, ASocketOthersMayReachIsNeverUsed) {
  std::unique_ptr<WarmBrowserPool> pool = openPool(1);
  ASSERT_TRUE(pool);
  // Widened after the pool made it, so the check has to happen when a browser is borrowed, not
  // just when the socket is created.
  ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
  auto refused = BorrowWarmBrowser(socket_, {"chromium", ""});
  EXPECT_FALSE(refused);
  // The reason shows that the socket's mode was refused, and not a browser name that the pool does
  // not hold.
  EXPECT_NE(refused.reason().find("alone"), std::string::npos) << refused.reason();
  std::unique_ptr<ChromiumBrowser> own = launch();
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->borrowed());
  // The browser is still there: the refusal came before anything was lent.
  EXPECT_EQ(pool->ready(), 1u);
}

TEST_F(WarmBrowsersTest, APoolThatEndsEndsTheBrowsersItLentAndRemovesItsSocket) {
  std::unique_ptr<WarmBrowserPool> pool = openPool(1);
  ASSERT_TRUE(pool);
  std::unique_ptr<ChromiumBrowser> borrowed = launch();
  ASSERT_TRUE(borrowed);
  ASSERT_TRUE(borrowed->borrowed());
  // The pool ends while its browser is still lent out; the borrower's object lives on and must
  // report the loss.
  pool.reset();
  struct stat status {};
  EXPECT_NE(::lstat(socket_.c_str(), &status), 0);
  // The borrower finds its browser gone, as it would a browser that died.
  EXPECT_THROW(openTitled(*borrowed, "after"), platform::chromium::ProtocolError);
  EXPECT_FALSE(borrowed->alive());
}

TEST_F(WarmBrowsersTest, APathThatCannotBeASocketOrIsTakenIsRefusedWithWhy) {
  // The folder name alone has 120 letters, more than the 108 bytes a socket address holds on
  // Linux.
  const std::string tooLong = (temp_.path() / std::string(120, 'a') / "browsers.sock").string();
  auto refused = WarmBrowserPool::open(tooLong, LaunchOptions{}, 1);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.reason().find("bytes long"), std::string::npos) << refused.reason();
  // An ordinary file in the socket's place is refused by its type, not taken over.
  const std::string file = temp_.write("not-a-socket", "kept");
  auto notSocket = WarmBrowserPool::open(file, LaunchOptions{}, 1);
  ASSERT_FALSE(notSocket);
  EXPECT_NE(notSocket.reason().find("not a socket"), std::string::npos) << notSocket.reason();
  // A pool of size 0 listens without warming a browser, which is enough to occupy the path.
  std::unique_ptr<WarmBrowserPool> pool = openPool(0);
  ASSERT_TRUE(pool);
  auto taken = WarmBrowserPool::open(socket_, LaunchOptions{}, 1);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.reason().find("another program"), std::string::npos) << taken.reason();
}

TEST_F(WarmBrowsersTest, WithoutAPoolALaunchStartsItsOwn) {
  // Nothing listens at the socket path, and the launch treats that as no pool, not as a failure.
  std::unique_ptr<ChromiumBrowser> own = launch();
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->borrowed());
  EXPECT_GT(own->pid(), 0);
}

TEST_F(WarmBrowsersTest, ARequestThatIsNoneIsAnsweredNoneAndLendsNothing) {
  std::unique_ptr<WarmBrowserPool> pool = openPool(1);
  ASSERT_TRUE(pool);
  // A plain socket is used because the borrowing functions would not send a malformed request.
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(connection, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
  ASSERT_EQ(::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Well-formed JSON whose browser is a number where a name belongs.
  const std::string request = "{\"browser\": 3}\n";
  ASSERT_EQ(::send(connection, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[256];
  // Reads until the pool closes the connection. The reads block this thread, so the pool has to
  // answer without its help.
  for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  ::close(connection);
  EXPECT_NE(answer.find("\"none\""), std::string::npos) << answer;
  // The bad request neither lent the ready browser nor used it up.
  EXPECT_EQ(pool->lent(), 0u);
  EXPECT_EQ(pool->ready(), 1u);
}

}  // namespace
}  // namespace orvessa::testing
