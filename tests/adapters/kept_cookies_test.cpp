// Cookies kept past a browser's profile: a real headless Chromium given
// cookies by a loopback server keeps those under the prefix (and only those)
// in a file of the user's alone, the next browser sends them, and browsers
// sharing the file never undo each other's changes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "adapters/chromium/browser/chromium_browser.h"
#include "support/temp_folder.h"
#include "system/loopback_server.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::chromium::ChromiumBrowser;
using platform::chromium::LaunchOptions;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrefix = "/t-0123456789abcdef0123456789abcdef";

class KeptCookiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    file_ = (temp_.path() / "kept" / "cookies.json").string();
    // Each path sets what its query says: /set?c=NAME%3DVALUE (a session
    // cookie under the prefix), /set?gone=NAME (cleared), /set?outside=...
    server_.route(std::string(kPrefix) + "/set", [](const httplib::Request& request, httplib::Response& response) {
      for (const auto& [key, value] : request.params) {
        if (key == "c") response.set_header("Set-Cookie", value + "; Path=" + kPrefix + "; SameSite=Strict");
        if (key == "gone") response.set_header("Set-Cookie", value + "=; Path=" + kPrefix + "; Max-Age=0");
        if (key == "outside") response.set_header("Set-Cookie", value + "; Path=/");
      }
      response.set_content("<!DOCTYPE html><title>set</title>", "text/html");
    });
    server_.start();
  }

  std::unique_ptr<ChromiumBrowser> launch(bool keeping = true) {
    LaunchOptions options;
    if (keeping) options.keptCookies = {.file = file_, .pathPrefix = kPrefix};
    platform::chromium::LaunchResult launched = ChromiumBrowser::launch(options);
    EXPECT_TRUE(launched) << launched.reason();
    return launched ? std::move(*launched) : nullptr;
  }

  // Loads the page of `query` in a new tab and gives its document.cookie
  // once the page is there.
  std::string visit(ChromiumBrowser& browser, const std::string& query) {
    auto& connection = browser.connection();
    const std::string target = connection.call("Target.createTarget", {{"url", "about:blank"}}).at("targetId");
    const std::string session =
        connection.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).at("sessionId");
    connection.call("Page.navigate", {{"url", server_.url(std::string(kPrefix) + "/set?" + query)}}, session);
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      const json answer = connection.call(
          "Runtime.evaluate",
          {{"expression", "document.title === 'set' && document.readyState === 'complete' ? document.cookie : null"},
           {"returnByValue", true}},
          session);
      const json value = answer.at("result").value("value", json());
      if (value.is_string()) return value.get<std::string>();
    }
    ADD_FAILURE() << "the page did not load";
    return {};
  }

  std::string kept() const {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_{"orvessa-kept-cookies"};
  std::string file_;
  LoopbackServer server_;
};

TEST_F(KeptCookiesTest, TheCookiesUnderThePrefixOutliveTheBrowserInAFileOfTheUsersAlone) {
  {
    std::unique_ptr<ChromiumBrowser> first = launch();
    ASSERT_TRUE(first);
    EXPECT_EQ(visit(*first, "c=OVUSER%3Dann&outside=elsewhere%3D1"), "OVUSER=ann; elsewhere=1");
  }
  struct stat status {};
  ASSERT_EQ(::stat(file_.c_str(), &status), 0) << "nothing was kept";
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(kept().find("OVUSER"), std::string::npos) << kept();
  EXPECT_EQ(kept().find("elsewhere"), std::string::npos) << kept();

  // The next browser has the name, and only it.
  std::unique_ptr<ChromiumBrowser> next = launch();
  ASSERT_TRUE(next);
  EXPECT_EQ(visit(*next, ""), "OVUSER=ann");
  // A browser that keeps nothing starts without it, as every browser did.
  std::unique_ptr<ChromiumBrowser> bare = launch(false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(visit(*bare, ""), "");
}

TEST_F(KeptCookiesTest, BrowsersSharingTheFileKeepEachOthersChanges) {
  std::unique_ptr<ChromiumBrowser> older = launch(), namer = launch();
  ASSERT_TRUE(older && namer);
  EXPECT_EQ(visit(*namer, "c=OVUSER%3Dann"), "OVUSER=ann");
  // Kept as soon as asked (the messenger's window does when a page sets
  // cookies), while the browser still runs.
  EXPECT_TRUE(namer->saveKeptCookies());
  EXPECT_NE(kept().find("ann"), std::string::npos) << kept();
  namer.reset();
  // A browser started before the name was picked changed nothing: its close
  // leaves the name, and its own new cookie joins it.
  EXPECT_EQ(visit(*older, "c=OVGUEST%3Dg1"), "OVGUEST=g1");
  older.reset();
  std::unique_ptr<ChromiumBrowser> later = launch();
  ASSERT_TRUE(later);
  const std::string both = visit(*later, "");
  EXPECT_NE(both.find("OVUSER=ann"), std::string::npos) << both;
  EXPECT_NE(both.find("OVGUEST=g1"), std::string::npos) << both;
  // A cookie the server clears goes from the file too.
  EXPECT_EQ(visit(*later, "gone=OVUSER"), "OVGUEST=g1");
  later.reset();
  EXPECT_EQ(kept().find("OVUSER"), std::string::npos) << kept();
  std::unique_ptr<ChromiumBrowser> last = launch();
  ASSERT_TRUE(last);
  EXPECT_EQ(visit(*last, ""), "OVGUEST=g1");
}

}  // namespace
}  // namespace orvessa::testing
