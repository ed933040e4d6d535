#pragma once
// Local automation on a Unix-domain socket: request lines in, answer lines
// out, served from the host's event loop without blocking it. Only
// processes of the same user are served.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/line_server.h"
#include "platform/status.h"

namespace orvessa::platform::posix {

class UnixLineServer : public LineServer {
 public:
  // Listens at `path` (mode 0600) and serves from `loop`, which must be able
  // to watch descriptors and must outlive the server. A file already at the
  // path is replaced only when it is a socket no one listens on any more.
  static Result<std::unique_ptr<UnixLineServer>> open(const std::string& path, EventLoop& loop, AnswerRequest answer);
  ~UnixLineServer() override;

  const std::string& address() const override { return path_; }
  std::size_t clientCount() const override { return clients_.size(); }

  // Serves what is ready, without waiting: new clients, request lines,
  // answers still to go. The loop calls it when the server's descriptor is
  // readable.
  void serveReady();

  // Clients beyond this many are told kTooManyClientsLine (an answer of
  // local automation's JSON lines) and closed as they connect.
  static constexpr std::size_t kMostClients = 64;
  static constexpr std::string_view kTooManyClientsLine = "{\"error\":\"too many clients: at most 64 at once\"}\n";
  // Answers waiting for a client that does not read: beyond this, its
  // requests wait in the socket until it reads.
  static constexpr std::size_t kMostPendingAnswerBytes = std::size_t{1} << 20;

 private:
  struct Client {
    int fd = -1;
    std::string input;
    std::string output;
    bool dropping = false;    // inside a line that went over the limit
    bool readClosed = false;  // the client sent its last byte
    bool watchingOutput = false;
    bool readingPaused = false;
  };
  UnixLineServer(std::string path, EventLoop& loop, AnswerRequest answer, int listenFd, int epollFd, ino_t inode);
  void serveReadyEvents();
  void accept();
  // False when the client is to be closed.
  bool readFrom(Client& client);
  bool writeTo(Client& client);
  void takeLines(Client& client);
  void answer(Client& client, const RequestLine& request);
  void updateInterest(Client& client);
  void close(std::size_t index);

  std::string path_;
  EventLoop& loop_;
  AnswerRequest answer_;
  int listenFd_;
  int epollFd_;
  ino_t inode_;
  std::vector<std::unique_ptr<Client>> clients_;
  bool serving_ = false;
};

}  // namespace orvessa::platform::posix
