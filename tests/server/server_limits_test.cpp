// The built-in server under exhaustion, over real sockets on 127.0.0.1:
// heads too large, heads and bodies that never end, many slow connections,
// one peer holding many, and hundreds of live streams, while every other
// request is still answered.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "server/builtin_server.h"
#include "server/node_set.h"
#include "server/raw_connection.h"
#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.path() / "nodeset/3ss");
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before any request reads it.
    std::ofstream(folder_.path() / "nodeset/3ss/DIV.wrl") << "#VRML V2.0 utf8\n";
    server_.addRoute("POST", "/echo", [](const httplib::Request& request, httplib::Response& response,
                                         const std::string&) { response.set_content(request.body, "text/plain"); });
    ASSERT_TRUE(AddNodeSetRoutes(server_, (folder_.path() / "nodeset").string()));
    // Port 0 lets the system pick a free port; the requests ask port() for it afterwards.
    ASSERT_TRUE(server_.start(0).ok());
  }
  // The head comes without its closing empty line. A caller passes "\r\n", or headers that end in
  // an empty line, to finish it; with `more` empty, or ending in a single "\r\n", the server is
  // left waiting for further headers.
  std::string requestHead(const std::string& path, const std::string& more = "") const {
    return "GET " + server_.prefix() + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
           "\r\n" + more;
  }
  // The status of a file's GET from the loopback address `from`; -1 when
  // none came within the client's time-outs.
  int fetch(const std::string& from = "127.0.0.1") const {
    httplib::Client client("127.0.0.1", server_.port());
    // Binds the client's own end to `from`, which is what makes the server count the request to
    // that peer.
    client.set_interface(from);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    const httplib::Result answer = client.Get(server_.prefix() + "/3ss/DIV.wrl");
    return answer ? answer->status : -1;
  }

  TempFolder folder_{"orvessa-server-limits"};
  BuiltInServer server_;
};

TEST_F(ServerLimitsTest, HeadsBeyondTheCapAreRefusedWith431) {
  std::string manyHeaders;
  // A line is 78 to 82 bytes long, depending on the digits of i, so the whole comes to about 1.6
  // MB.
  for (int i = 0; i < 20000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(64, 'a') + "\r\n";
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"20,000 headers of 80 bytes", requestHead("/3ss/DIV.wrl", manyHeaders + "\r\n")},
      {"one header of 64 KiB", requestHead("/3ss/DIV.wrl", "X-Big: " + std::string(65536, 'b') + "\r\n\r\n")},
      {"a target of 40 KiB", requestHead("/" + std::string(40000, 'c') + ".wrl", "\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_.port());
    ASSERT_TRUE(connection.connected());
    connection.send(c.head);  // the server may stop reading before the end
    // send() reads while it writes, so the refusal may already lie in received(); readUntil then
    // returns at once without waiting.
    EXPECT_TRUE(connection.readUntil("\r\n\r\n").starts_with("HTTP/1.1 431 ")) << connection.received().substr(0, 200);
    EXPECT_TRUE(connection.closedByServer());
  }
  // A head within the cap is answered.
  RawConnection fits(server_.port());
  // This head is a little over 8,000 bytes and the smallest one refused above is about 40,000, so
  // the test does not pin the exact cap between them.
  fits.send(requestHead("/3ss/DIV.wrl", "X-Some: " + std::string(8000, 'd') + "\r\n\r\n"));
  EXPECT_TRUE(fits.readUntil("\r\n\r\n").starts_with("HTTP/1.1 200 ")) << fits.received();
}

TEST_F(ServerLimitsTest, AHeadThatDoesNotArriveInTimeIsCutOff) {
  // One sends a header line at a time, each well within any read time-out;
  // the other sends nothing at all.
  RawConnection trickling(server_.port()), silent(server_.port());
  ASSERT_TRUE(trickling.connected() && silent.connected());
  trickling.send(requestHead("/3ss/DIV.wrl"));
  bool closed = false;
  // At most 80 lines with a wait of 250 ms after each, 20 s in all. closedByServer does the
  // pacing: it returns early only if the server closes.
  for (int line = 0; line < 80 && !closed; ++line) {
    // A failed send also means that the server closed. `closed` is still false then, and the check
    // after the loop finds the end of the connection.
    if (!trickling.send("X-Slow-" + std::to_string(line) + ": 1\r\n")) break;
    closed = trickling.closedByServer(250ms);
  }
  EXPECT_TRUE(closed || trickling.closedByServer(1s)) << "still open after 20 s";
  // This connection has been open for as long as the trickling one, so its own deadline must have
  // passed as well and one second more is enough.
  EXPECT_TRUE(silent.closedByServer(1s));
  // An unfinished head must not be answered as if it had ended where the time ran out.
  EXPECT_EQ(trickling.received().find("HTTP/1.1 200"), std::string::npos);
  EXPECT_EQ(fetch(), 200);
}

TEST_F(ServerLimitsTest, SlowConnectionsOfManyPeersDoNotStopTheAnswers) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int peer = 2; peer <= 5; ++peer)
    for (int i = 0; i < 40; ++i) {
      slow.push_back(std::make_unique<RawConnection>(server_.port(), "127.0.0." + std::to_string(peer)));
      ASSERT_TRUE(slow.back()->connected());
      slow.back()->send(requestHead("/3ss/DIV.wrl", "X-Slow: 1\r\n"));
    }
  EXPECT_EQ(fetch(), 200);
  EXPECT_EQ(fetch("127.0.0.2"), 200);  // a slow peer's own next connection too
  httplib::Client client("127.0.0.1", server_.port());
  client.set_read_timeout(10);
  // A POST needs its body read as well as its head, so this covers more of the server than the
  // file does.
  const httplib::Result echoed = client.Post(server_.prefix() + "/echo", "still here", "text/plain");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, "still here");
}

TEST_F(ServerLimitsTest, APeerBeyondItsConnectionsIsRefusedAndOthersAreAnswered) {
  const int cap = server_.limits().connectionsPerPeer;
  {
    // The inner scope closes the held connections at its end, which the second half of the test
    // depends on.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < cap; ++i) {
      held.push_back(std::make_unique<RawConnection>(server_.port(), "127.0.0.7"));
      // Nothing is sent on these: a connection counts from the moment it is open, not from its
      // first request.
      ASSERT_TRUE(held.back()->connected());
    }
    RawConnection over(server_.port(), "127.0.0.7");
    // The connection over the cap still connects; the refusal comes as an HTTP answer, so the
    // client can tell it from a server that is down.
    ASSERT_TRUE(over.connected());
    over.send(requestHead("/3ss/DIV.wrl", "\r\n"));
    EXPECT_TRUE(over.readUntil("\r\n\r\n", 10s).starts_with("HTTP/1.1 503 ")) << over.received();
    EXPECT_EQ(fetch("127.0.0.8"), 200);
  }
  // The peer's connections are counted down as they close.
  int status = -1;
  // The server notices the closed sockets a little later, so the peer asks again, with pauses that
  // add up to 10 s at most.
  for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
    status = fetch("127.0.0.7");
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
}

TEST(ServerLimits, ABodyTooLargeOrTooSlowIsRefused) {
  BuiltInServer server(BuiltInServerLimits{.bodyBytes = 1000, .bodyDeadline = 500ms});
  // Atomic because the handler runs on a thread of the server while the test reads the count.
  std::atomic<int> answered = 0;
  server.addRoute("POST", "/echo", [&answered](const httplib::Request& request, httplib::Response& response,
                                               const std::string&) {
    ++answered;
    response.set_content(request.body, "text/plain");
  });
  ASSERT_TRUE(server.start(0).ok());
  const std::string head = "POST " + server.prefix() + "/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n";
  {
    RawConnection large(server.port());
    // No body follows: the announced length alone, one byte over the cap of 1000, must bring the
    // refusal.
    large.send(head + "Content-Length: 1001\r\n\r\n");
    EXPECT_TRUE(large.readUntil("\r\n\r\n").starts_with("HTTP/1.1 413 ")) << large.received();
  }
  {
    RawConnection chunked(server.port());
    // A chunked body announces no total. The first chunk is 3e8 in hex, exactly 1000 bytes and
    // within the cap; the second adds one byte, so the server must count while it reads.
    chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n" + "3e8\r\n" + std::string(1000, 'x') + "\r\n1\r\ny\r\n0\r\n\r\n");
    EXPECT_TRUE(chunked.readUntil("\r\n\r\n").starts_with("HTTP/1.1 413 ")) << chunked.received();
  }
  {
    RawConnection slow(server.port());
    slow.send(head + "Content-Length: 100\r\n\r\n");
    bool closed = false;
    // At one byte each 100 ms the body would need about 10 s. Each byte comes soon after the last,
    // so only a deadline on the whole body, here 500 ms, ends it.
    for (int byte = 0; byte < 100 && !closed; ++byte) {
      if (!slow.send("x")) break;
      closed = slow.closedByServer(100ms);
    }
    EXPECT_TRUE(closed || slow.closedByServer(1s));
  }
  // Refused bodies must not reach the handler, not even in part.
  EXPECT_EQ(answered, 0);
  httplib::Client client("127.0.0.1", server.port());
  // Exactly 1000 bytes pass: the cap itself is still allowed.
  const httplib::Result fits = client.Post(server.prefix() + "/echo", std::string(1000, 'z'), "text/plain");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->body, std::string(1000, 'z'));
}

// A stream route that keeps its streams and says hello on each.
class StreamRoute {
 public:
  explicit StreamRoute(BuiltInServer& server) {
    server.addStreamRoute("/events", [this](const httplib::Request&, httplib::Response& response, const std::string&,
                                            std::shared_ptr<EventStream> stream) {
      // A null stream means that no place was free. The route then answers by itself, with an
      // ordinary response that ends.
      if (!stream) {
        response.status = 503;
        response.set_content("event: refused\ndata: full\n\n", "text/event-stream");
        return;
      }
      // Sent before the stream joins the list, so that sendToAll cannot put anything ahead of the
      // hello.
      stream->send("event: hello\ndata: {}\n\n");
      stream->whenEnded([this] { ++ended; });
      std::lock_guard lock(mutex_);
      streams_.push_back(std::move(stream));
    });
  }
  void sendToAll(const std::string& bytes) {
    // The lock is held during the sends. The whenEnded callback takes no lock, so a send that ends
    // its stream cannot block on this mutex.
    std::lock_guard lock(mutex_);
    for (const auto& stream : streams_) stream->send(bytes);
  }
  std::vector<std::shared_ptr<EventStream>> streams() {
    // Returns a copy, so the caller can walk the streams without the lock while new ones arrive.
    std::lock_guard lock(mutex_);
    return streams_;
  }
  std::atomic<int> ended = 0;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;
};

// Waits, bounded, until `done` holds.
template <class Done>
bool Eventually(Done done) {
  // Up to 300 pauses of 100 ms, 30 s in all; the condition is tried once more at the end, so a
  // change during the last pause still counts.
  for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(100ms);
  return done();
}

TEST(ServerLimits, HundredsOfIdleStreamsHoldNoWorkerAndAllGetWhatIsSent) {
  // Two workers: any stream that held one would stop everything else.
  BuiltInServer server(BuiltInServerLimits{.workers = 2});
  StreamRoute route(server);
  server.addRoute("GET", "/file", [](const httplib::Request&, httplib::Response& response, const std::string&) {
    response.set_content("answered", "text/plain");
  });
  ASSERT_TRUE(server.start(0).ok());
  constexpr int kStreams = 300;
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kStreams; ++i) {
    // Thirty peers of ten streams each, within every peer's connections.
    clients.push_back(std::make_unique<RawConnection>(server.port(), "127.0.1." + std::to_string(1 + i / 10)));
    ASSERT_TRUE(clients.back()->connected());
    clients.back()->send("GET " + server.prefix() + "/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  }
  // All 300 are opened before the first is read, so the streams are asked for together and not one
  // after another.
  for (auto& client : clients) {
    const std::string& got = client->readUntil("event: hello\ndata: {}\n\n");
    ASSERT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
    ASSERT_NE(got.find("Content-Type: text/event-stream\r\n"), std::string::npos) << got;
  }
  httplib::Client other("127.0.0.1", server.port());
  other.set_read_timeout(10);
  for (int i = 0; i < 20; ++i) {
    const httplib::Result answer = other.Get(server.prefix() + "/file");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "answered");
  }
  route.sendToAll("data: news\n\n");
  for (auto& client : clients) EXPECT_NE(client->readUntil("data: news\n\n").find("data: news\n\n"), std::string::npos);

  // A client that leaves ends its stream; stopping the server ends the rest.
  clients.resize(kStreams - 100);
  // Shrinking the vector destroyed the last 100 connections and closed their sockets. The server
  // learns of that on its own time, hence the wait.
  EXPECT_TRUE(Eventually([&] { return route.ended == 100; })) << route.ended;
  server.stop();
  // No wait here: stop() must have ended the remaining 200 streams by the time it returns.
  EXPECT_EQ(route.ended, kStreams);
  for (const auto& stream : route.streams()) {
    EXPECT_TRUE(stream->ended());
    // The route still holds the stream objects after the stop, so a late send must return false
    // and do nothing worse.
    EXPECT_FALSE(stream->send("data: after\n\n"));
  }
}

TEST(ServerLimits, BeyondTheStreamCapARouteGetsNoStream) {
  BuiltInServer server(BuiltInServerLimits{.streams = 3});
  StreamRoute route(server);
  ASSERT_TRUE(server.start(0).ok());
  const std::string ask = "GET " + server.prefix() + "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    held.back()->send(ask);
    // Waiting for each hello makes sure that the three places are taken before the fourth request,
    // and that the route's list has the order of `held`.
    ASSERT_NE(held.back()->readUntil("event: hello").find("event: hello"), std::string::npos);
  }
  RawConnection over(server.port());
  over.send(ask);
  EXPECT_TRUE(over.readUntil("data: full").starts_with("HTTP/1.1 503 ")) << over.received();
  // A stream ended by its route frees its place.
  route.streams().front()->end();
  // The first stream in the route's list belongs to the first connection held, as that one was
  // answered before the second asked.
  EXPECT_TRUE(held.front()->closedByServer());
  bool admitted = false;
  // The place may be freed shortly after the connection closes, so a refused attempt is repeated,
  // with pauses of at most 10 s in all.
  for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
    RawConnection again(server.port());
    again.send(ask);
    admitted = again.readUntil("\r\n\r\n").starts_with("HTTP/1.1 200 ");
    if (!admitted) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(admitted);
}

TEST(ServerLimits, AStreamWhoseClientDoesNotReadIsEnded) {
  BuiltInServer server(BuiltInServerLimits{.streamBacklog = 64 * 1024});
  StreamRoute route(server);
  ASSERT_TRUE(server.start(0).ok());
  RawConnection reader(server.port());
  reader.send("GET " + server.prefix() + "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_NE(reader.readUntil("event: hello").find("event: hello"), std::string::npos);
  // A piece is 16,392 bytes, so four of them, 65,568, are more than the backlog of 65,536. The
  // sockets' own buffers fill first, which is why the loop may send up to 64 MiB.
  const std::string piece = "data: " + std::string(16 * 1024, 'x') + "\n\n";
  // Far beyond what the sockets' buffers take; then the stream ends.
  for (int i = 0; i < 4096 && route.ended == 0; ++i) route.sendToAll(piece);
  EXPECT_TRUE(Eventually([&] { return route.ended == 1; }));
  EXPECT_TRUE(route.streams().front()->ended());
}

}  // namespace
}  // namespace orvessa::server
