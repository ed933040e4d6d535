// End to end: pages converted on Chromiums that the test starts apart, each
// with --remote-debugging-port=0 on 127.0.0.1, reached over their DevTools
// WebSocket; the pages come from a loopback server, the scene files are
// written here and match those made through the private pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "convert_session_fixture.h"
#include "separate_chromium.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/protocol/websocket_transport.h"
#include "support/poll_until.h"
#include "support/opened.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The fixture pages over HTTP on 127.0.0.1; "/slow/NAME" answers after a
// while, and each request of "/kill" calls onKill first.
class PageServer {
 public:
  PageServer() {
    server_.set_mount_point("/", std::string(ORVESSA_FIXTURES) + "/pages");
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      ++slowAsked_;
      std::this_thread::sleep_for(1500ms);
      response.set_content("<!DOCTYPE html><html><head><title>Slow</title></head><body><p>Slow</p></body></html>",
                           "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // How many requests of "/slow" have come.
  int slowAsked() const { return slowAsked_; }

 private:
  std::atomic<int> slowAsked_ = 0;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class RemoteBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = NewTempFolder("orvessa-remote");
    ASSERT_FALSE(data_.empty());
    settings_.pageTimeout = 60s;
    settings_.networkTimeout = 3s;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }
  // A session on the endpoints (none: the private pipe), its cache in a
  // folder of its own.
  std::unique_ptr<app::ConvertSession> start(const std::vector<std::string>& endpoints, int jobs,
                                             std::size_t pages, const std::string& name) {
    app::ConvertOptions options;
    options.dataFolder = data_ + "/" + name;
    options.hostResolverRules = kOfflineRules;
    options.jobs = jobs;
    options.browserEndpoints = endpoints;
    options.addresses.resize(pages);
    std::string error;
    auto session = testing::Opened(app::ConvertSession::start(options, settings_), error);
    EXPECT_TRUE(session) << error;
    return session;
  }
  // The scene text with the session's own data folder taken out.
  std::string sceneOf(const app::PageResult& result, const std::string& name) {
    EXPECT_FALSE(result.error) << *result.error;
    if (result.error) return {};
    std::string scene = ReadWholeFile(result.scenePath);
    const std::string folder = data_ + "/" + name;
    for (std::size_t at = scene.find(folder); at != std::string::npos; at = scene.find(folder, at))
      scene.replace(at, folder.size(), "DATA");
    return scene;
  }

  std::string data_;
  platform::Settings settings_;
  PageServer pages_;
};

TEST_F(RemoteBrowserTest, FixturePagesGiveTheSameScenesAsThroughThePipe) {
  SeparateChromium chromium;
  ASSERT_FALSE(chromium.endpoint().empty()) << "the separate browser gave no debugging port";
  std::vector<std::string> addresses;
  for (const char* page : {"plain.html", "tables.html", "forms.html", "body_colours.html", "frameset.html"})
    addresses.push_back(pages_.url(std::string("/") + page));
  auto piped = start({}, 2, addresses.size(), "pipe");
  auto remote = start({chromium.endpoint()}, 2, addresses.size(), "remote");
  ASSERT_TRUE(piped && remote);
  EXPECT_FALSE(remote->browser().localFiles());
  const std::vector<app::PageResult> throughPipe = piped->convertAll(addresses);
  const std::vector<app::PageResult> throughSocket = remote->convertAll(addresses);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    const std::string scene = sceneOf(throughSocket[i], "remote");
    EXPECT_THAT(scene, HasSubstr("DEF ThisDocument DOCUMENT"));
    EXPECT_EQ(scene, sceneOf(throughPipe[i], "pipe"));
    // The picture too is written on this machine.
    EXPECT_TRUE(throughSocket[i].pictureSaved);
    EXPECT_TRUE(std::filesystem::exists(throughSocket[i].picturePath));
  }
}

TEST_F(RemoteBrowserTest, FileAddressIsRefusedWithAClearMessage) {
  SeparateChromium chromium;
  ASSERT_FALSE(chromium.endpoint().empty());
  auto remote = start({chromium.endpoint()}, 1, 1, "remote");
  ASSERT_TRUE(remote);
  for (const std::string& address : {FixturePage("plain.html"), "file://" + FixturePage("plain.html")}) {
    SCOPED_TRACE(address);
    const app::PageResult result = remote->convert(address);
    ASSERT_TRUE(result.error);
    EXPECT_THAT(*result.error, HasSubstr("file address"));
    EXPECT_TRUE(result.scenePath.empty());
  }
  // The browser is still there for pages it may load.
  EXPECT_FALSE(remote->convert(pages_.url("/plain.html")).error);
}

TEST_F(RemoteBrowserTest, BrowserThatDisappearsFailsItsPagesAndTheOtherEndpointGoesOn) {
  SeparateChromium staying, leaving;
  ASSERT_FALSE(staying.endpoint().empty());
  ASSERT_FALSE(leaving.endpoint().empty());
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back(pages_.url("/slow?page=" + std::to_string(i)));
  auto session = start({staying.endpoint(), leaving.endpoint()}, 2, addresses.size(), "two");
  ASSERT_TRUE(session);
  // Gone while its first page loads: once both browsers have asked for a page.
  std::thread killer([&] {
    EXPECT_TRUE(PollUntil([&] { return pages_.slowAsked() >= 2; }, 60s, 20ms));
    leaving.kill();
  });
  const std::vector<app::PageResult> results = session->convertAll(addresses);
  killer.join();
  std::size_t converted = 0;
  for (const app::PageResult& result : results) {
    if (!result.error) {
      ++converted;
      continue;
    }
    SCOPED_TRACE(result.address);
    EXPECT_THAT(*result.error, HasSubstr("browser"));
    EXPECT_THAT(*result.error, HasSubstr(result.address));
  }
  // The leaving browser had one page under way, and one more on a second
  // try; every other page converted on the browser that stayed.
  EXPECT_GE(converted, addresses.size() - 2);
  EXPECT_LT(converted, addresses.size());
}

TEST_F(RemoteBrowserTest, EndpointThatCannotBeReachedLeavesItsPagesToTheOthers) {
  SeparateChromium chromium;
  ASSERT_FALSE(chromium.endpoint().empty());
  // Nothing listens on port 9 of this machine.
  auto session = start({chromium.endpoint(), "ws://127.0.0.1:9/devtools/browser/none"}, 2, 4, "unreachable");
  ASSERT_TRUE(session);
  std::vector<std::string> notices;
  session->onNotice = [&](const std::string& line) { notices.push_back(line); };
  std::vector<std::string> addresses;
  for (const char* page : {"plain.html", "lists.html", "tables.html", "headings.html"})
    addresses.push_back(pages_.url(std::string("/") + page));
  for (const app::PageResult& result : session->convertAll(addresses)) EXPECT_FALSE(result.error) << *result.error;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices.front(), HasSubstr("ws://127.0.0.1:9/devtools/browser/none"));
}

TEST_F(RemoteBrowserTest, OnlyEndpointGoneFailsTheRestNamingIt) {
  SeparateChromium chromium;
  ASSERT_FALSE(chromium.endpoint().empty());
  auto session = start({chromium.endpoint()}, 1, 2, "gone");
  ASSERT_TRUE(session);
  chromium.kill();
  const std::vector<app::PageResult> results = session->convertAll({pages_.url("/plain.html"), pages_.url("/lists.html")});
  for (const app::PageResult& result : results) {
    ASSERT_TRUE(result.error);
    EXPECT_THAT(*result.error, HasSubstr("browser"));
  }
  EXPECT_THAT(*results.back().error, HasSubstr("127.0.0.1"));
}

TEST(WebSocketAddress, TokensAndPasswordsStayOutOfMessages) {
  struct Case {
    const char* address;
    const char* shown;
  } cases[] = {
      {"ws://127.0.0.1:9222/devtools/browser/abc", "ws://127.0.0.1:9222/devtools/browser/abc"},
      {"wss://user:secret@farm.example:443/chrome?token=secret", "wss://farm.example:443/chrome"},
      {"ws://farm.example/x?token=secret", "ws://farm.example/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::chromium::ShownWebSocketAddress(c.address), c.shown) << c.address;
  // Nothing listens on port 9 of this machine.
  for (const char* address : {"ws://user:secret@127.0.0.1:9/x?token=secret", "wss://127.0.0.1:9/x?token=secret"}) {
    const auto reached = platform::chromium::WebSocketTransport::connect(address, 2s);
    EXPECT_FALSE(reached) << address;
    EXPECT_THAT(reached.reason(), HasSubstr("127.0.0.1"));
    EXPECT_THAT(reached.reason(), Not(HasSubstr("secret")));
  }
  const auto notWebSocket = platform::chromium::WebSocketTransport::connect("http://127.0.0.1:9/", 1s);
  EXPECT_FALSE(notWebSocket);
  EXPECT_THAT(notWebSocket.reason(), HasSubstr("ws://"));
}

}  // namespace
}  // namespace orvessa::testing
