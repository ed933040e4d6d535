#include "adapters/posix/unix_line_server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvessa::platform::posix {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Whether a socket at the path has a listener; errno tells why not.
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int saved = errno;
  ::close(probe);
  errno = saved;
  return connected;
}

// Makes room for the socket: nothing there, or a stale socket removed.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string& error) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    if (errno == ENOENT) return true;
    error = SystemError("cannot look at " + path);
    return false;
  }
  if (!S_ISSOCK(found.st_mode)) {
    error = path + " exists and is not a socket; it is left as it is";
    return false;
  }
  if (SomeoneListens(address)) {
    error = "another program listens on " + path;
    return false;
  }
  if (errno != ECONNREFUSED) {
    error = SystemError("cannot tell whether " + path + " is in use");
    return false;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = SystemError("cannot remove the stale socket " + path);
    return false;
  }
  return true;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

Result<std::unique_ptr<UnixLineServer>> UnixLineServer::open(const std::string& path, EventLoop& loop, AnswerRequest answer) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) {
    const Status failed = Status::Failure("the socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
                    " bytes long: " + path);
    return failed;
  }
  if (std::string stale; !ClearStaleSocket(path, address, stale)) return Status::Failure(stale);
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd < 0) {
    const Status failed = Status::Failure(SystemError("cannot make a socket"));
    return failed;
  }
  // The socket file is the user's alone from its first moment.
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int bindError = errno;
  ::umask(previous);
  struct stat made {};
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &made) != 0 || ::listen(listenFd, SOMAXCONN) != 0) {
    errno = bound ? errno : bindError;
    const Status failed = Status::Failure(SystemError("cannot listen on " + path));
    if (bound) ::unlink(path.c_str());
    ::close(listenFd);
    return failed;
  }
  const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event listening{.events = EPOLLIN, .data = {.ptr = nullptr}};
  if (epollFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &listening) != 0) {
    const Status failed = Status::Failure(SystemError("cannot watch " + path));
    if (epollFd >= 0) ::close(epollFd);
    ::unlink(path.c_str());
    ::close(listenFd);
    return failed;
  }
  std::unique_ptr<UnixLineServer> server(
      new UnixLineServer(path, loop, std::move(answer), listenFd, epollFd, made.st_ino));
  UnixLineServer* self = server.get();
  // On a failure the server's destructor removes the socket.
  if (!loop.watchReadable(epollFd, [self] { self->serveReady(); }))
    return Status::Failure("this event loop cannot watch the socket");
  return server;
}

UnixLineServer::UnixLineServer(std::string path, EventLoop& loop, AnswerRequest answer, int listenFd, int epollFd,
                               ino_t inode)
    : path_(std::move(path)), loop_(loop), answer_(std::move(answer)), listenFd_(listenFd), epollFd_(epollFd),
      inode_(inode) {}

UnixLineServer::~UnixLineServer() {
  loop_.unwatch(epollFd_);
  for (const std::unique_ptr<Client>& client : clients_) {
    if (!client->output.empty()) writeTo(*client);
    ::close(client->fd);
  }
  // Only the socket this server made: a later server may own the path now.
  struct stat found {};
  if (::lstat(path_.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) && found.st_ino == inode_)
    ::unlink(path_.c_str());
  ::close(listenFd_);
  ::close(epollFd_);
}

void UnixLineServer::serveReady() {
  // An answer that runs the loop again must not serve inside itself; what
  // is ready stays ready and is served once it returns.
  if (serving_) return;
  serving_ = true;
  serveReadyEvents();
  serving_ = false;
}

void UnixLineServer::serveReadyEvents() {
  epoll_event events[16];
  const int count = ::epoll_wait(epollFd_, events, 16, 0);
  for (int e = 0; e < count; ++e) {
    Client* ready = static_cast<Client*>(events[e].data.ptr);
    if (!ready) {
      accept();
      continue;
    }
    // Clients closed by an earlier event of this round are gone.
    const auto found = std::find_if(clients_.begin(), clients_.end(),
                                    [ready](const std::unique_ptr<Client>& c) { return c.get() == ready; });
    if (found == clients_.end()) continue;
    Client& client = **found;
    bool open = true;
    if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) open = readFrom(client);
    if (open && (events[e].events & EPOLLOUT)) open = writeTo(client);
    if (open && client.readClosed && client.output.empty()) open = false;
    if (open) updateInterest(client);
    else close(static_cast<std::size_t>(found - clients_.begin()));
  }
}

void UnixLineServer::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!SameUser(fd)) {
      ::close(fd);
      continue;
    }
    if (clients_.size() >= kMostClients) {
      // A new connection's buffer is empty: the line goes whole or not at all.
      ::send(fd, kTooManyClientsLine.data(), kTooManyClientsLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    epoll_event interest{.events = EPOLLIN, .data = {.ptr = client.get()}};
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &interest) != 0) {
      ::close(fd);
      continue;
    }
    clients_.push_back(std::move(client));
  }
}

bool UnixLineServer::readFrom(Client& client) {
  char buffer[65536];
  const ssize_t got = ::read(client.fd, buffer, sizeof buffer);
  if (got < 0) return errno == EAGAIN || errno == EINTR;
  if (got == 0) {
    // A last line without its line end is a request all the same.
    client.readClosed = true;
    if (!client.input.empty()) client.input.push_back('\n');
    takeLines(client);
    return writeTo(client);
  }
  client.input.append(buffer, static_cast<std::size_t>(got));
  takeLines(client);
  return writeTo(client);
}

void UnixLineServer::takeLines(Client& client) {
  std::size_t start = 0;
  for (std::size_t end; (end = client.input.find('\n', start)) != std::string::npos; start = end + 1) {
    if (client.dropping) {
      client.dropping = false;  // its error was answered when it went over
      continue;
    }
    std::string_view line(client.input.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMostRequestLineBytes) answer(client, {.text = {}, .tooLong = true});
    else answer(client, {.text = line, .tooLong = false});  // an empty line too: no client waits unanswered
  }
  client.input.erase(0, start);
  if (client.dropping) {
    client.input.clear();
  } else if (client.input.size() > kMostRequestLineBytes + 1) {
    // The rest of the line is dropped as it comes; its answer goes now.
    client.input.clear();
    client.dropping = true;
    answer(client, {.text = {}, .tooLong = true});
  }
}

void UnixLineServer::answer(Client& client, const RequestLine& request) {
  client.output += answer_(request);
  client.output.push_back('\n');
}

bool UnixLineServer::writeTo(Client& client) {
  while (!client.output.empty()) {
    const ssize_t sent = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EINTR;
    client.output.erase(0, static_cast<std::size_t>(sent));
  }
  return true;
}

void UnixLineServer::updateInterest(Client& client) {
  const bool wantOutput = !client.output.empty();
  const bool pause = client.readClosed || client.output.size() > kMostPendingAnswerBytes;
  if (wantOutput == client.watchingOutput && pause == client.readingPaused) return;
  epoll_event interest{.events = (pause ? 0u : static_cast<unsigned>(EPOLLIN)) | (wantOutput ? EPOLLOUT : 0u),
                       .data = {.ptr = &client}};
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, client.fd, &interest);
  client.watchingOutput = wantOutput;
  client.readingPaused = pause;
}

void UnixLineServer::close(std::size_t index) {
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, clients_[index]->fd, nullptr);
  ::close(clients_[index]->fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace orvessa::platform::posix
