/*
 * Runs the curl-backed web client against an HTTP server on a loopback port and checks the
 * outcome, the status text and the body blocks that each request delivers. A test starts the
 * server through a guard object that runs it on a thread of its own, then hands the client
 * callbacks that append to a local record. The status callback decides whether a body is wanted,
 * and the block callback says after each block whether to go on. Routes are registered before the
 * guard starts the server, and the guard stops it again before the server object is destroyed.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "adapters/curl/curl_web_client.h"
#include "support/free_port.h"

namespace orvessa::platform::curl {
namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 for the length of one test.
class LoopbackServer {
 public:
  explicit LoopbackServer(httplib::Server& server) : server_(server) {
    // Binding comes before the thread starts, so the port is known as soon as the constructor
    // ends. The wait for is_running() keeps a request or a stop() from arriving before the
    // listening loop is up.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    // stop() makes listen_after_bind() return; without it the join would wait forever, and a
    // thread destroyed unjoined ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Not owned: the server must outlive this object.
  httplib::Server& server_;
  int port_ = 0;
  std::thread thread_;
};

// What a client delivered.
struct Received {
  // Kept as a list so that a status delivered twice, or one from a redirect, would show up in the
  // comparison.
  std::vector<std::string> statuses;
  std::vector<std::string> blocks;
  std::string body() const {
    std::string all;
    for (const auto& b : blocks) all += b;
    return all;
  }
};

// Wants the body only for 1xx and 2xx answers, as the injected-text download does.
WebClient::Receiver receiverFor(Received& received) {
  // The callbacks hold the record by reference, so it must live as long as the receiver. An empty
  // status is tested first because status[0] needs a character.
  return {[&](std::string_view status) {
            received.statuses.emplace_back(status);
            return !status.empty() && (status[0] == '1' || status[0] == '2');
          },
          [&](std::string_view block) {
            received.blocks.emplace_back(block);
            return true;
          },
          {}};
}

using Outcome = WebClient::Outcome;

// The empty last field means no time-out for this request alone, which leaves the client's own.
WebClient::Request To(const std::string& url, const std::string& agent = "agent") { return {url, agent, std::nullopt}; }

class CurlWebClientTest : public ::testing::Test {
 protected:
  CurlWebClientTest() {
    server_.Get("/text", [this](const httplib::Request& request, httplib::Response& response) {
      // Written on a server thread and read by the test after get() has returned.
      agent_ = request.get_header_value("User-Agent");
      response.set_content("Shape {}\nTransform {}\n", "model/vrml");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server_.Get("/large", [](const httplib::Request&, httplib::Response& response) {
      std::string body(100000, 'x');
      // A repeating alphabet instead of one letter, so that the test can tell from a byte's value
      // whether it sits at its right offset.
      for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
      response.set_content(body, "application/octet-stream");
    });
    // A body that never ends: a block every few milliseconds.
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      // The server calls this provider again and again. Once the client has gone, write() returns
      // false, and passing that on ends the response and frees the server's thread.
      response.set_chunked_content_provider("model/vrml", [](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(5ms);
        return sink.write("Group {}\n", 9);
      });
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/text"); });
  }

  httplib::Server server_;
  std::string agent_;
  CurlWebClient client_{{.timeout = 10s, .loopbackOnly = false}};
};

TEST_F(CurlWebClientTest, DeliversStatusThenBody) {
  LoopbackServer running(server_);
  Received received;
  EXPECT_EQ(client_.get(To(running.url("/text"), "Microsoft Internet Explorer"), receiverFor(received)),
            Outcome::Complete);
  EXPECT_EQ(received.statuses, std::vector<std::string>{"200"});
  EXPECT_EQ(received.body(), "Shape {}\nTransform {}\n");
  EXPECT_EQ(agent_, "Microsoft Internet Explorer");
}

TEST_F(CurlWebClientTest, StatusDecidesWhetherTheBodyComes) {
  // A 404 is still a Complete transfer, just one whose body the receiver declines. A 204 would be
  // welcome to a body but has none. For the redirect just the final 200 is reported, not the
  // redirect's own status.
  static const struct {
    const char* path;
    const char* status;
    const char* body;
  } cases[] = {
      {"/missing", "404", ""},
      {"/empty", "204", ""},
      {"/moved", "200", "Shape {}\nTransform {}\n"},
  };
  LoopbackServer running(server_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Received received;
    EXPECT_EQ(client_.get(To(running.url(c.path)), receiverFor(received)), Outcome::Complete);
    EXPECT_EQ(received.statuses, std::vector<std::string>{c.status});
    EXPECT_EQ(received.body(), c.body);
  }
}

TEST_F(CurlWebClientTest, LargeBodyComesInBlocksOfAtMost1024Bytes) {
  LoopbackServer running(server_);
  Received received;
  EXPECT_EQ(client_.get(To(running.url("/large")), receiverFor(received)), Outcome::Complete);
  // 100000 bytes in blocks of at most 1024 need at least 98 of them, since 97 hold no more than
  // 99328.
  ASSERT_GE(received.blocks.size(), 98u);
  for (const auto& block : received.blocks) EXPECT_LE(block.size(), 1024u);
  const std::string body = received.body();
  ASSERT_EQ(body.size(), 100000u);
  EXPECT_EQ(body.substr(0, 3), "abc");
  // 99999 % 26 is 3, so the last byte is 'd'.
  EXPECT_EQ(body[99999], static_cast<char>('a' + 99999 % 26));
}

TEST_F(CurlWebClientTest, UnreachableOrRefusedAddressesAreNotMade) {
  // A port found free has no listener, so connecting to it is refused.
  const int freePort = support::FreeLoopbackPort();
  ASSERT_NE(freePort, 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(freePort) + "/text";

  // A refused connection, a scheme other than HTTP and a text that is no address end alike:
  // NotMade, with neither callback called.
  for (const std::string& url : {closed, std::string("file:///etc/passwd"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    Received received;
    EXPECT_EQ(client_.get(To(url), receiverFor(received)), Outcome::NotMade);
    EXPECT_TRUE(received.statuses.empty());
    EXPECT_TRUE(received.blocks.empty());
  }
}

// An endless body ends at the request's own time-out, at the receiver's
// "enough" or at its stop; what came before stays delivered.
TEST_F(CurlWebClientTest, EndlessBodyIsBrokenOffByTimeOutEnoughOrStop) {
  LoopbackServer running(server_);
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> timeout;
    std::size_t enough;  // blocks taken before the receiver says enough (0: never)
    bool stopped;
  };
  // Each case ends the transfer in a different way, and the outcome is BrokenOff for each of them.
  const Case cases[] = {
      {"request time-out under the client's", 300ms, 0, false},
      {"enough", std::nullopt, 3, false},
      {"stop", std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Received received;
    WebClient::Receiver receiver = receiverFor(received);
    // Replaces the recording callback, so it has to record too. With enough at 3 it returns true
    // after blocks one and two and false after the third, which makes the count exact.
    if (c.enough) receiver.onBlock = [&](std::string_view block) {
      received.blocks.emplace_back(block);
      return received.blocks.size() < c.enough;
    };
    // Asks to stop once two blocks are in. How many more arrive depends on when the client asks,
    // so for this case the test just wants some.
    if (c.stopped) receiver.stop = [&] { return received.blocks.size() >= 2; };
    EXPECT_EQ(client_.get({running.url("/endless"), "agent", c.timeout}, receiver), Outcome::BrokenOff);
    EXPECT_EQ(received.statuses, std::vector<std::string>{"200"});
    EXPECT_FALSE(received.blocks.empty());
    if (c.enough) {
      EXPECT_EQ(received.blocks.size(), c.enough);
    }
  }
}

TEST(CurlWebClientOffline, OnlyLoopbackAddressesAreReached) {
  httplib::Server server;
  server.Get("/text", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("Shape {}", "model/vrml");
  });
  LoopbackServer running(server);
  CurlWebClient client({.timeout = 10s, .loopbackOnly = true});
  const std::string loopback = running.url("/text");
  const std::string port = loopback.substr(loopback.rfind(':') + 1);
  struct Case {
    std::string url;
    Outcome outcome;
  };
  // The host is compared as a whole: localhost.example.com begins like a loopback name and is
  // refused all the same. So is a private network address such as 10.0.0.1.
  const Case cases[] = {
      {loopback, Outcome::Complete},
      {"http://localhost:" + port + "/text", Outcome::Complete},
      {"http://example.com/text", Outcome::Refused},
      {"http://10.0.0.1:" + port + "/text", Outcome::Refused},
      {"http://localhost.example.com/text", Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Received received;
    EXPECT_EQ(client.get(To(c.url), receiverFor(received)), c.outcome);
    if (c.outcome == Outcome::Refused) {
      // Refused means turned down before any status could arrive.
      EXPECT_TRUE(received.statuses.empty());
    }
  }
}

}  // namespace
}  // namespace orvessa::platform::curl
