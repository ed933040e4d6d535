// HttpClient on libcurl against real servers on 127.0.0.1: its states and
// codes, what reaches the server, and replies whole, empty, cut, broken off,
// never given and refused.

#include "space/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "adapters/curl/curl_http_transport.h"

namespace orvessa::space {
namespace {

using namespace std::chrono_literals;
using platform::curl::CurlHttpPlatform;
using State = HttpClient::State;

const std::vector<std::string> kAnyType = {"*/*"};
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";

// An HTTP server on 127.0.0.1 for one test: what the last POST brought, and
// a few replies.
class ReplyServer {
 public:
  ReplyServer() {
    http_.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      last_ = request;
      response.set_content("ok", "text/plain");
    });
    http_.Post("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    http_.Post("/big", [](const httplib::Request&, httplib::Response& response) {
      std::string body;
      for (int i = 0; i < 20000; ++i) body += static_cast<char>('a' + i % 26);
      response.set_content(body, "text/plain");
    });
    http_.Post("/zero", [](const httplib::Request&, httplib::Response& response) {
      std::string body = std::string("ERROR=FALSE&SETID=7") + '\0' + "lost";
      body.resize(kReplyChunk, 'x');  // the rest of the first chunk, lost too
      body += "&URL=kept";
      response.set_content(body, "text/plain");
    });
    http_.Post("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("ERROR=none", "text/plain");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~ReplyServer() {
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  httplib::Request last_;
};

// A TCP listener on 127.0.0.1 that reads a request and then answers with
// `answer` and closes (empty: closes at once), or never answers.
class RawServer {
 public:
  enum class Behaviour { AnswerAndClose, NeverAnswer };
  RawServer(Behaviour behaviour, std::string answer) : behaviour_(behaviour), answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!done_) {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      if (behaviour_ == Behaviour::NeverAnswer) {
        while (!done_) std::this_thread::sleep_for(10ms);
      } else {
        ::send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      }
      ::close(peer);
    }
  }

  Behaviour behaviour_;
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// A port on which nothing listens.
// A port of 127.0.0.1 that refuses connections: bound and never listening,
// and held so, so that no other program's server takes it meanwhile (a port
// closed again could be).
struct RefusingPort {
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int fd = -1;
  int port = 0;
};

class HttpClientTest : public ::testing::Test {
 protected:
  CurlHttpPlatform platform{{.timeout = 20s}};
  ReplyServer server;
};

TEST_F(HttpClientTest, EachOperationInEachState) {
  HttpClient client(platform);
  std::optional<std::string> reply = "stale";
  // Closed.
  EXPECT_EQ(client.post("/echo", kForm, "a=1", kAnyType), kHttpNotReady);
  EXPECT_EQ(client.readReply(reply), kHttpNotReady);
  EXPECT_EQ(reply, "stale");
  EXPECT_EQ(client.state(), State::Closed);
  // Connected.
  ASSERT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
  EXPECT_EQ(client.state(), State::Connected);
  EXPECT_EQ(client.readReply(reply), kHttpNotReady);
  EXPECT_EQ(client.state(), State::Connected);
  // Request in flight: a second post is refused and the first stays.
  ASSERT_EQ(client.post("/echo", kForm, "a=1", kAnyType), kHttpOk);
  EXPECT_EQ(client.state(), State::RequestInFlight);
  EXPECT_EQ(client.post("/echo", kForm, "a=2", kAnyType), kHttpNotReady);
  EXPECT_EQ(client.state(), State::RequestInFlight);
  ASSERT_EQ(client.readReply(reply), kHttpOk);
  EXPECT_EQ(reply, "ok");
  EXPECT_EQ(server.last().body, "a=1");
  // Back to connected: another post on the same object.
  EXPECT_EQ(client.state(), State::Connected);
  ASSERT_EQ(client.post("/echo", kForm, "a=3", kAnyType), kHttpOk);
  ASSERT_EQ(client.readReply(reply), kHttpOk);
  EXPECT_EQ(server.last().body, "a=3");
  // open from any state starts from closed.
  ASSERT_EQ(client.post("/echo", kForm, "a=4", kAnyType), kHttpOk);
  EXPECT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
  EXPECT_EQ(client.state(), State::Connected);
  client.closeAll();
  EXPECT_EQ(client.state(), State::Closed);
}

TEST_F(HttpClientTest, AbsentArgumentsAre13BeforeAnythingHappens) {
  HttpClient client(platform);
  ASSERT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
  struct Case {
    const char* name;
    std::optional<std::string> path, header, body;
    std::optional<std::vector<std::string>> accept;
  } cases[] = {
      {"path", std::nullopt, kForm, "b", kAnyType},
      {"header", "/echo", std::nullopt, "b", kAnyType},
      {"body", "/echo", kForm, std::nullopt, kAnyType},
      {"accept types", "/echo", kForm, "b", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.post(c.path, c.header, c.body, c.accept), kHttpArgumentAbsent);
    EXPECT_EQ(client.state(), State::Connected);
  }
  // An absent name closes what was open first.
  EXPECT_EQ(client.open("saveAgent", std::nullopt), kHttpArgumentAbsent);
  EXPECT_EQ(client.state(), State::Closed);
  EXPECT_EQ(client.open(std::nullopt, "127.0.0.1"), kHttpArgumentAbsent);
  EXPECT_EQ(client.state(), State::Closed);
  EXPECT_EQ(client.setCookie(std::nullopt, "a=1"), kHttpArgumentAbsent);
}

TEST_F(HttpClientTest, WhatReachesTheServer) {
  HttpClient client(platform);
  const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
  EXPECT_EQ(client.setCookie(address, "OVUSER=ann; OVTOKEN=abc; path=/elsewhere"), kHttpOk);
  ASSERT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
  ASSERT_EQ(client.post("/echo", kForm, "SET_ID=&NAM=x&CONT=a+b%0D%0A", kAnyType), kHttpOk);
  std::optional<std::string> reply;
  ASSERT_EQ(client.readReply(reply), kHttpOk);
  const httplib::Request request = server.last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.get_header_value("User-Agent"), "saveAgent");
  EXPECT_EQ(request.get_header_value("Accept"), "*/*");
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.get_header_value("Content-Length"), "28");
  EXPECT_EQ(request.body, "SET_ID=&NAM=x&CONT=a+b%0D%0A");
  // Both pairs, in whichever order the jar keeps them; the attribute is none.
  const std::string cookie = request.get_header_value("Cookie");
  EXPECT_TRUE(cookie == "OVUSER=ann; OVTOKEN=abc" || cookie == "OVTOKEN=abc; OVUSER=ann") << cookie;
}

TEST_F(HttpClientTest, CookieAddressesThePlatformRejects) {
  HttpClient client(platform);
  for (const char* address : {"not an address", "ftp://127.0.0.1/x", ""}) {
    SCOPED_TRACE(address);
    EXPECT_NE(client.setCookie(address, "a=1"), kHttpOk);
  }
  EXPECT_NE(client.setCookie("http://127.0.0.1/x", "a=1\nb=2"), kHttpOk);
}

TEST_F(HttpClientTest, Replies) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
  struct Case {
    const char* path;
    HttpCode code;
    std::optional<std::string> reply;
  } cases[] = {
      {"/empty", kHttpOk, std::nullopt},
      {"/big", kHttpOk, big},  // 8,000 + 8,000 + 4,000
      {"/zero", kHttpOk, "ERROR=FALSE&SETID=7&URL=kept"},
      {"/missing", kHttpOk, "ERROR=none"},  // a status is no failure of the exchange
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpClient client(platform);
    ASSERT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
    ASSERT_EQ(client.post(c.path, kForm, "x=1", kAnyType), kHttpOk);
    std::optional<std::string> reply = "stale";
    EXPECT_EQ(client.readReply(reply), c.code);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(client.state(), State::Connected);
  }
}

TEST(HttpClientFailures, BrokenRefusedAndSilentServersEndWithACode) {
  CurlHttpPlatform platform({.timeout = 1500ms});
  RawServer closesAtOnce(RawServer::Behaviour::AnswerAndClose, "");
  RawServer closesEarly(RawServer::Behaviour::AnswerAndClose,
                        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nERROR=FALSE");
  RawServer silent(RawServer::Behaviour::NeverAnswer, "");
  const RefusingPort refused;

  // Nothing came back: the send fails and the request is closed again.
  for (auto [name, port] : {std::pair{"closes without answering", closesAtOnce.port()},
                            std::pair{"never answers", silent.port()}, std::pair{"refuses", refused.port}}) {
    SCOPED_TRACE(name);
    HttpClient client(platform);
    ASSERT_EQ(client.open("saveAgent", "127.0.0.1", port), kHttpOk);
    EXPECT_NE(client.post("/addDecoration.php", kForm, "x=1", kAnyType), kHttpOk);
    EXPECT_EQ(client.state(), State::Connected);
  }
  // The reply began and broke off: reading fails, nothing is handed out.
  HttpClient client(platform);
  ASSERT_EQ(client.open("saveAgent", "127.0.0.1", closesEarly.port()), kHttpOk);
  ASSERT_EQ(client.post("/addDecoration.php", kForm, "x=1", kAnyType), kHttpOk);
  std::optional<std::string> reply;
  const HttpCode code = client.readReply(reply);
  EXPECT_NE(code, kHttpOk);
  EXPECT_NE(code, kHttpNotReady);
  EXPECT_EQ(reply, std::nullopt);
  EXPECT_EQ(client.state(), State::Connected);
}

TEST(HttpClientFailures, OfflineOnlyLoopbackIsReached) {
  CurlHttpPlatform platform({.timeout = 5s, .loopbackOnly = true});
  ReplyServer server;
  HttpClient client(platform);
  ASSERT_EQ(client.open("saveAgent", "127.0.0.1", server.port()), kHttpOk);
  EXPECT_EQ(client.post("/echo", kForm, "a=1", kAnyType), kHttpOk);
  std::optional<std::string> reply;
  EXPECT_EQ(client.readReply(reply), kHttpOk);
  // A documentation address (TEST-NET-1): refused before any packet leaves.
  ASSERT_EQ(client.open("saveAgent", "192.0.2.1", 80), kHttpOk);
  EXPECT_NE(client.post("/addDecoration.php", kForm, "a=1", kAnyType), kHttpOk);
}

TEST(HttpClientFailures, ServerNamesThatCannotBeConnected) {
  CurlHttpPlatform platform({.timeout = 1500ms});
  HttpClient client(platform);
  for (const char* name : {"", "bad host/name", "a@b"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(client.open("saveAgent", name), kHttpOk);
    EXPECT_EQ(client.state(), State::Closed);
  }
}

}  // namespace
}  // namespace orvessa::space

namespace orvessa::platform::curl {
namespace {

TEST(SplitServerAddress, HostPortAndPath) {
  struct Case {
    const char* address;
    std::optional<std::string> host;
    int port;
    std::string path;
  } cases[] = {
      {"http://scripts.example", "scripts.example", 80, ""},
      {"http://127.0.0.1:8123/t-abc", "127.0.0.1", 8123, "/t-abc"},
      {"http://h/below/", "h", 80, "/below"},
      {"https://h/", std::nullopt, 0, ""},
      {"http://user:secret@h/", std::nullopt, 0, ""},
      {"http://h/?q=1", std::nullopt, 0, ""},
      {"not an address", std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<HttpServerAddress> split = SplitServerAddress(c.address);
    ASSERT_EQ(split.has_value(), c.host.has_value());
    if (!split) continue;
    EXPECT_EQ(split->host, *c.host);
    EXPECT_EQ(split->port, c.port);
    EXPECT_EQ(split->path, c.path);
  }
}

}  // namespace
}  // namespace orvessa::platform::curl
