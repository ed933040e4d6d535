// The automation socket against real Unix-domain sockets in a folder of the
// test's own, served from a small poll loop as the host's loop serves it.

#include "adapters/posix/unix_line_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/temp_folder.h"

namespace orvessa::platform::posix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Watches descriptors with poll, nothing else.
class PollLoop : public EventLoop {
 public:
  // Runs the task inside the call instead of queueing it, so whatever it does has happened when
  // post returns.
  void post(std::function<void()> task) override { task(); }
  // Tests done before each round and once more at the end, so a condition met in the last round
  // still counts as reached. As done runs every round, callers may let it do work of its own, such
  // as reading a client's socket.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline) {
      std::vector<pollfd> waits;
      // Built anew each round, because a handler may add or drop watches while it runs.
      for (const auto& [fd, handler] : watches_) waits.push_back({fd, POLLIN, 0});
      // The wait of 10 ms bounds how late a change that no descriptor announces is noticed. A
      // timeout or an error goes back to the test of the deadline.
      if (::poll(waits.data(), waits.size(), 10) <= 0) continue;
      // An earlier handler of this round may have unwatched a later descriptor. Without the count,
      // the index would insert an empty function and calling that would throw.
      for (const pollfd& wait : waits)
        if (wait.revents && watches_.count(wait.fd)) watches_[wait.fd]();
    }
    return done();
  }
  bool watchReadable(int fd, std::function<void()> onReadable) override {
    watches_[fd] = std::move(onReadable);
    return true;
  }
  void unwatch(int fd) override { watches_.erase(fd); }
  std::size_t watched() const { return watches_.size(); }

 private:
  std::map<int, std::function<void()>> watches_;
};

// One end of a connection that is served from the same thread. Its descriptor does not block,
// since a blocking call here would keep the loop, and with it the server, from running.
class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most its size less one is copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Sends what the socket takes now; the rest is returned.
  std::size_t send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent < 0 ? 0 : static_cast<std::size_t>(sent);
  }
  // Runs the loop after each piece so that the server can empty the socket. It returns once every
  // byte is taken, so it suits a server that keeps reading.
  void sendAll(PollLoop& loop, std::string bytes) {
    while (!bytes.empty()) {
      bytes.erase(0, send(bytes));
      loop.runUntil([] { return false; }, 5ms);
    }
  }
  // Closes the sending half alone; answers can still be read afterwards.
  void shutdownWriting() { ::shutdown(fd_, SHUT_WR); }
  // Reads what has come; true once the server closed the connection.
  bool take() {
    char chunk[65536];
    for (;;) {
      // Zero is the end of the stream. A negative result is mostly "nothing there yet" on this
      // non-blocking socket, so it ends the reading without reporting a close.
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got == 0) return true;
      if (got < 0) return false;
      received.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Grows over all calls of take, so the tests compare everything received since the connection
  // was made.
  std::string received;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The servers are locals of the test bodies, so they end before the loop and the request list that
// they refer to.
class UnixLineServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::NewTempFolder("orvessa-line-server");
    path_ = folder_ + "/s.sock";
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::unique_ptr<UnixLineServer> Open() {
    // Records each request and answers with its text, so a test can compare what the server
    // understood with what the client got back. The answers carry no line end; the server adds it.
    auto opened = UnixLineServer::open(path_, loop_, [this](const RequestLine& request) {
      requests.push_back(request.tooLong ? std::string("<too long>") : std::string(request.text));
      return request.tooLong ? std::string("long") : "echo " + std::string(request.text);
    });
    EXPECT_TRUE(opened) << opened.reason();
    return std::move(*opened);
  }
  // Runs the loop until the client has `count` lines.
  bool LinesArrive(Client& client, std::size_t count) {
    // Each round empties the client's socket before counting line ends, and more lines than asked
    // for also satisfy it.
    return loop_.runUntil(
        [&] {
          client.take();
          return static_cast<std::size_t>(std::count(client.received.begin(), client.received.end(), '\n')) >= count;
        },
        10s);
  }
  std::string folder_, path_;
  PollLoop loop_;
  std::vector<std::string> requests;
};

TEST_F(UnixLineServerTest, LinesAnsweredInOrderAcrossPiecesAndLineEnds) {
  auto server = Open();
  ASSERT_TRUE(server);
  struct stat made {};
  ASSERT_EQ(::stat(path_.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  Client client(path_);
  ASSERT_TRUE(client.connected());
  // The pieces cut "two" in the middle: "one", two empty lines and "tw" come first, then "o"
  // completes the word and "three" stays open. The carriage return before a line end is not part
  // of the request.
  client.sendAll(loop_, "one\r\n\n\ntw");
  client.sendAll(loop_, "o\nthree");
  // Empty lines are answered too: a client that sends one waits for nothing.
  ASSERT_TRUE(LinesArrive(client, 4));
  // Equality also shows that "three", still without its line end, has not been answered yet.
  EXPECT_EQ(client.received, "echo one\necho \necho \necho two\n");
  // The last line, without its line end, is answered when the client stops sending.
  client.shutdownWriting();
  ASSERT_TRUE(LinesArrive(client, 5));
  EXPECT_EQ(client.received, "echo one\necho \necho \necho two\necho three\n");
  EXPECT_TRUE(loop_.runUntil([&] { return client.take(); }, 10s)) << "the server did not close the connection";
  EXPECT_EQ(requests, (std::vector<std::string>{"one", "", "", "two", "three"}));
}

TEST_F(UnixLineServerTest, ALineOverTheLimitIsDroppedAndAnsweredOnce) {
  auto server = Open();
  Client client(path_);
  // A line of exactly the limit is still accepted.
  const std::string exact(kMostRequestLineBytes, 'a');
  client.sendAll(loop_, exact + "\n");
  // Three limits of b without a line end, then three more b's with one, make a single line. It
  // gives one "long" however many reads it takes, and the line after it arrives whole.
  client.sendAll(loop_, std::string(3 * kMostRequestLineBytes, 'b'));
  client.sendAll(loop_, "bbb\nafter\n");
  ASSERT_TRUE(LinesArrive(client, 3));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], exact);
  EXPECT_EQ(requests[1], "<too long>");
  EXPECT_EQ(requests[2], "after");
  EXPECT_TRUE(client.received.ends_with("\nlong\necho after\n"));
}

TEST_F(UnixLineServerTest, AClientThatDoesNotReadHoldsUpNoOther) {
  auto server = Open();
  Client stuck(path_), other(path_);
  // Far more answers than the socket holds; the stuck client reads none.
  const std::string line(1000, 'x');
  // 4000 lines of 1001 bytes are about 4 MB of requests, and each answer is five bytes longer than
  // its request.
  std::string many;
  for (int i = 0; i < 4000; ++i) many += line + "\n";
  std::size_t offered = 0;
  // Until the server stops taking the stuck client's requests.
  for (int idle = 0; offered < many.size() && idle < 50;) {
    const std::size_t sent = stuck.send(many.substr(offered, 65536));
    offered += sent;
    // Fifty rounds in a row without a byte taken count as stopped; any progress starts the count
    // again.
    idle = sent == 0 ? idle + 1 : 0;
    loop_.runUntil([] { return false; }, 2ms);
  }
  EXPECT_LT(offered, many.size()) << "the server read on while its answers piled up";
  other.sendAll(loop_, "hello\n");
  ASSERT_TRUE(LinesArrive(other, 1));
  EXPECT_EQ(other.received, "echo hello\n");
  // The stuck client is held back, not dropped.
  EXPECT_EQ(server->clientCount(), 2u);
}

TEST_F(UnixLineServerTest, ClientsBeyondTheMostAreToldWhyAndClosed) {
  auto server = Open();
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i < UnixLineServer::kMostClients + 1; ++i) {
    clients.push_back(std::make_unique<Client>(path_));
    ASSERT_TRUE(clients.back()->connected());
    // Each client is let in before the next connects, so the last one is surely the one too many.
    // For that one the count is already at the most, and the wait ends at once.
    loop_.runUntil([&] { return server->clientCount() == std::min(i + 1, UnixLineServer::kMostClients); }, 10s);
  }
  EXPECT_TRUE(loop_.runUntil([&] { return clients.back()->take(); }, 10s));
  EXPECT_EQ(clients.back()->received, "{\"error\":\"too many clients: at most 64 at once\"}\n");
  EXPECT_EQ(server->clientCount(), UnixLineServer::kMostClients);
  // The ones let in are served, and a place freed is taken again.
  clients.front()->sendAll(loop_, "first\n");
  ASSERT_TRUE(LinesArrive(*clients.front(), 1));
  EXPECT_EQ(clients.front()->received, "echo first\n");
  // Destroying the client closes its socket, which frees the place.
  clients.erase(clients.begin());
  // The server has to notice the close first; a client connecting earlier could still be counted
  // as one too many.
  ASSERT_TRUE(loop_.runUntil([&] { return server->clientCount() == UnixLineServer::kMostClients - 1; }, 10s));
  Client again(path_);
  ASSERT_TRUE(again.connected());
  again.sendAll(loop_, "again\n");
  ASSERT_TRUE(LinesArrive(again, 1));
  EXPECT_EQ(again.received, "echo again\n");
}

TEST_F(UnixLineServerTest, WhatIsAtThePathDecides) {
  {
    auto live = Open();
    ASSERT_TRUE(live);
    // A loop of its own keeps the second server's watches apart from those counted in loop_ below.
    PollLoop other;
    auto second = UnixLineServer::open(path_, other, [](const RequestLine&) { return ""; });
    EXPECT_FALSE(second);
    EXPECT_EQ(second.reason(), "another program listens on " + path_);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_))) << "closing the server removes its socket";
  EXPECT_EQ(loop_.watched(), 0u);

  // The link points at nothing, so a check that followed it would find the path free. The refusal
  // shows that the link itself is looked at.
  fs::create_symlink(folder_ + "/elsewhere", path_);
  auto linked = UnixLineServer::open(path_, loop_, [](const RequestLine&) { return ""; });
  EXPECT_FALSE(linked);
  EXPECT_EQ(linked.reason(), path_ + " exists and is not a socket; it is left as it is");
  EXPECT_TRUE(fs::is_symlink(path_));

  // With 120 letters after the folder, the path exceeds what sun_path holds, 108 bytes on Linux.
  auto tooLong =
      UnixLineServer::open(folder_ + "/" + std::string(120, 'n'), loop_, [](const RequestLine&) { return ""; });
  EXPECT_FALSE(tooLong);
  EXPECT_NE(tooLong.reason().find("bytes long"), std::string::npos);
}

}  // namespace
}  // namespace orvessa::platform::posix
