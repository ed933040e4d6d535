// The browser's pipe when the browser has gone: a message to it fails, and
// the program goes on (no SIGPIPE ends it), on a real pipe and on a real
// headless Chromium killed under its connection.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/protocol/pipe_transport.h"
#include "support/poll_until.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using platform::chromium::ChromiumBrowser;
using platform::chromium::PipeTransport;

TEST(PipeTransportGone, AMessageToAPipeNoOneReadsFailsAndLeavesThePipeSignalAsItWas) {
  int toBrowser[2], fromBrowser[2];
  ASSERT_EQ(::pipe2(toBrowser, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromBrowser, O_CLOEXEC), 0);
  ::close(toBrowser[0]);  // no one reads what is sent
  PipeTransport transport(toBrowser[1], fromBrowser[0]);
  EXPECT_FALSE(transport.send("{\"id\":1,\"method\":\"Browser.getVersion\"}"));
  EXPECT_TRUE(transport.closed());
  // Nothing is left pending or blocked on this thread.
  sigset_t pending, blocked;
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(::sigismember(&pending, SIGPIPE), 0);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_EQ(::sigismember(&blocked, SIGPIPE), 0);
  ::close(fromBrowser[1]);
}

TEST(PipeTransportGone, ACommandToAKilledBrowserFailsAndTheProgramGoesOn) {
  auto launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  ChromiumBrowser& browser = **launched;
  ASSERT_EQ(::kill(-browser.pid(), SIGKILL), 0);
  ASSERT_TRUE(PollUntil([&] { return !browser.alive(); }, 30s));
  EXPECT_THROW(browser.connection().call("Browser.getVersion", nlohmann::json::object()),
               platform::chromium::ProtocolError);
}

}  // namespace
}  // namespace orvessa::testing
