// Requests that a page of another site made, as Chromium sends them (its
// Sec-Fetch-Site and Origin headers, a Host of a name rebound to this
// machine), over real HTTP on 127.0.0.1: refused on every route before any
// handler sees them; the program's own requests and the server's own pages
// pass.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "server/builtin_server.h"

namespace orvessa::server {
namespace {

using ::testing::HasSubstr;

class ForeignPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* method : {"GET", "POST"})
      server_.addRoute(method, "/upload", [this](const httplib::Request&, httplib::Response& response,
                                                 const std::string&) {
        ++handled_;
        response.set_content("stored", "text/plain");
      });
    ASSERT_TRUE(server_.start(0).ok());
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  BuiltInServer server_;
  std::atomic<int> handled_ = 0;
};

TEST_F(ForeignPageTest, RequestsOfAnotherSitesPagesAreRefusedOnEveryRoute) {
  const std::string own = "http://" + host();
  const std::string otherPort = "http://127.0.0.1:" + std::to_string(server_.port() == 1 ? 2 : server_.port() - 1);
  const struct {
    const char* name;
    httplib::Headers headers;
    bool refused;
  } cases[] = {
      {"the program's own upload (no such header)", {}, false},
      {"the user's own navigation", {{"Sec-Fetch-Site", "none"}}, false},
      {"the server's own page", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", own}}, false},
      {"its own page by localhost", {{"Host", "localhost:" + std::to_string(server_.port())},
                                     {"Sec-Fetch-Site", "same-origin"},
                                     {"Origin", "http://localhost:" + std::to_string(server_.port())}}, false},
      {"a page on another loopback port", {{"Sec-Fetch-Site", "same-site"}, {"Origin", otherPort}}, true},
      {"a page of another site", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}}, true},
      {"a no-cors read of another site", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"an unknown fetch site", {{"Sec-Fetch-Site", "elsewhere"}}, true},
      {"another origin alone", {{"Origin", otherPort}}, true},
      {"an opaque origin", {{"Origin", "null"}}, true},
      {"an origin by another name", {{"Origin", "http://localhost:" + std::to_string(server_.port())}}, true},
      {"an origin of another scheme", {{"Origin", "https://" + host()}}, true},
      {"a second origin", {{"Origin", own}, {"Origin", otherPort}}, true},
      {"a name rebound to this machine", {{"Host", "rebound.example:" + std::to_string(server_.port())},
                                          {"Sec-Fetch-Site", "same-origin"},
                                          {"Origin", "http://rebound.example:" + std::to_string(server_.port())}}, true},
  };
  httplib::Client client("127.0.0.1", server_.port());
  client.set_read_timeout(30);
  for (const auto& c : cases) {
    for (const std::string method : {"GET", "POST"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + method);
      const int before = handled_;
      const std::string path = server_.prefix() + "/upload";
      const httplib::Result answer = method == "GET" ? client.Get(path.c_str(), c.headers)
                                                     : client.Post(path.c_str(), c.headers, "SET_ID=1", "text/plain");
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, c.refused ? 403 : 200) << answer->body;
      EXPECT_EQ(handled_ - before, c.refused ? 0 : 1);
      if (c.refused) {
        EXPECT_THAT(answer->body, HasSubstr("a page of another site"));
      }
    }
  }
}

TEST_F(ForeignPageTest, AnotherSitesPageLearnsNothingOfThePrefix) {
  httplib::Client client("127.0.0.1", server_.port());
  const httplib::Headers foreign = {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:1"}};
  for (const std::string& path : {server_.prefix() + "/upload", server_.prefix() + "/missing",
                                  std::string("/t-00000000000000000000000000000000/upload"), std::string("/")}) {
    SCOPED_TRACE(path);
    const httplib::Result answer = client.Post(path.c_str(), foreign, "x", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(handled_, 0);
}

TEST(IsLoopbackAddress, KnowsThisMachinesAddresses) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},          {"127.8.9.10", true},         {"::1", true},
      {"[::1]", true},              {"::ffff:127.0.0.1", true},   {"[::ffff:127.0.0.1]", true},
      {"::ffff:7f00:1", true},      {"0:0:0:0:0:0:0:1", true},    {"localhost", true},
      {"LocalHost", true},          {"0.0.0.0", false},           {"::", false},
      {"::ffff:192.0.2.7", false},  {"192.168.1.2", false},       {"128.0.0.1", false},
      {"rebound.example", false},   {"localhost.example", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsLoopbackAddress(c.host), c.loopback);
  }
}

}  // namespace
}  // namespace orvessa::server
