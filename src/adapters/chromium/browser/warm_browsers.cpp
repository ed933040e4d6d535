/*
 * Lends browsers that are already running to other processes of the same user over a Unix socket,
 * and holds both sides of that exchange. A borrower sends one JSON line; the pool answers with one
 * line and, for a loan, the browser's two pipe descriptors. The connection then stays open as the
 * lease, and its closing ends the loan. The pool's two threads share their state under mutex_:
 * serve() answers clients and watches leases, while keepWarm() starts and ends browsers, woken
 * through changed_. A browser moves from ready_ to lent_ to ending_ and never back.
 */
#include "adapters/chromium/browser/warm_browsers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace orvessa::platform::chromium {

namespace {

using namespace std::chrono_literals;

// Reading stops once this much has come without a line end, which bounds the memory one peer can
// take.
constexpr std::size_t kMostRequestBytes = 4096;
// A borrower that connects says at once what it wants; the pool answers at
// once. Neither waits on the other for long.
constexpr int kRequestWaitMs = 2000;
// Longer than the request wait because the pool answers clients one after the other: two silent
// ones ahead cost 2 x 2000 ms, still under 5000.
constexpr int kAnswerWaitMs = 5000;
// After a browser failed to start, the next try waits this long.
constexpr auto kRetryAfterFailure = 5s;

// Takes errno as it stands at the call, so callers build the message before a close() or unlink()
// can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A path that would fill sun_path completely is refused, so the zero byte left by memset always
// ends it: an array of 108 bytes takes at most 107.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// The kernel supplies these credentials, not the peer's own words, and the user compared is the
// effective one.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// A socket file outlives its listener, and connecting to such a leftover is refused; that tells a
// stale file from one in use. connect()'s errno is put back after close().
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int saved = errno;
  ::close(probe);
  errno = saved;
  return connected;
}

// The socket's folder, the user's alone: made when missing, its mode made
// 0700; a folder of someone else is refused.
Status PrivateFolder(const std::string& folder) {
  std::error_code error;
  // The error is not looked at: if the folder could not be made, the lstat() below fails and
  // reports it.
  std::filesystem::create_directories(folder, error);
  struct stat found {};
  if (::lstat(folder.c_str(), &found) != 0) return Status::Failure(SystemError("cannot make " + folder));
  // lstat() does not follow a link in the last place, so a symbolic link to a folder is refused
  // here as well.
  if (!S_ISDIR(found.st_mode) || found.st_uid != ::geteuid())
    return Status::Failure(folder + " is not a folder of this user's");
  if ((found.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return Status::Failure(SystemError("cannot make " + folder + " private"));
  return Status();
}

// Nothing at the path, or a socket no one listens on any more, removed.
Status ClearStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    if (errno == ENOENT) return Status();
    return Status::Failure(SystemError("cannot look at " + path));
  }
  if (!S_ISSOCK(found.st_mode)) return Status::Failure(path + " exists and is not a socket; it is left as it is");
  if (SomeoneListens(address)) return Status::Failure("another program lends browsers on " + path);
  // ENOENT means that someone else removed it in the meantime, which is just as good.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Status::Failure(SystemError("cannot remove the stale socket " + path));
  return Status();
}

// One line from `fd` within `waitMs`, without its line end; empty when none
// came. Descriptors that come with it are kept in `received` (at most two).
std::string ReadLine(int fd, int waitMs, std::vector<int>* received = nullptr) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (line.size() < kMostRequestBytes) {
    // Counted from one deadline for the whole line, so a peer that sends byte by byte does not get
    // a fresh wait with each.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
    // A negative time-out would make poll() wait without end; zero still takes what has already
    // arrived.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[512];
    iovec part{.iov_base = buffer, .iov_len = sizeof buffer};
    // Room for two descriptors, aligned as the cmsghdr read from it requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (received) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    // The flag marks received descriptors close-on-exec as they arrive, so a process started by
    // another thread does not inherit them.
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    if (received) {
      for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len includes the header: two descriptors of 4 bytes leave 8 after the subtraction,
        // and 8 / 4 = 2.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int descriptor = -1;
          std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
          // From here the caller owns the descriptor, even when the line itself fails and comes
          // back empty.
          received->push_back(descriptor);
        }
      }
    }
    line.append(buffer, static_cast<std::size_t>(got));
    // Bytes after the line end are dropped; the exchange has one line each way.
    if (const std::size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return {};
}

// Sends the line, with at most two descriptors attached, in one message. The kernel gives the
// receiver duplicates, so the sender still owns its own.
bool SendLine(int fd, const std::string& line, const int* descriptors = nullptr, std::size_t count = 0) {
  const std::string text = line + "\n";
  iovec part{.iov_base = const_cast<char*>(text.data()), .iov_len = text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = control;
    // The buffer length includes the padding after the data, the cmsg_len below does not. The
    // receiver counts descriptors from the latter.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(header), descriptors, sizeof(int) * count);
  }
  ssize_t sent;
  // Without MSG_NOSIGNAL a peer that has already gone would raise SIGPIPE, which by default ends
  // the process.
  do sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  // A line sent only in part counts as a failure; the rest is not sent later.
  return sent == static_cast<ssize_t>(text.size());
}

bool IsPipe(int fd) {
  struct stat found {};
  return ::fstat(fd, &found) == 0 && S_ISFIFO(found.st_mode);
}

// Ends a browser that the pool held: one that already died is only reaped.
void End(std::unique_ptr<ChromiumBrowser>& browser) {
  if (browser) browser->alive();
  browser.reset();
}

}  // namespace

std::string WarmBrowsersSocketIn(const std::string& dataFolder) { return dataFolder + "/run/browsers.sock"; }

Result<std::unique_ptr<WarmBrowserPool>> WarmBrowserPool::open(const std::string& socketPath,
                                                               const LaunchOptions& options, std::size_t size) {
  sockaddr_un address{};
  if (!FillAddress(socketPath, address))
    return Status::Failure("the browsers' socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
                           " bytes long: " + socketPath);
  // The folder is made private before anything is looked up or bound in it, so other users cannot
  // put entries there meanwhile.
  if (const Status folder = PrivateFolder(std::filesystem::path(socketPath).parent_path().string()); !folder)
    return folder;
  if (const Status cleared = ClearStaleSocket(socketPath, address); !cleared) return cleared;
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return Status::Failure(SystemError("cannot make a socket"));
  // The socket file is the user's alone from its first moment.
  const mode_t previous = ::umask(0177);
  // With the mask 0177 the file appears as 0777 & ~0177 = 0600.
  const bool bound = ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int bindError = errno;
  ::umask(previous);
  struct stat made {};
  if (!bound || ::chmod(socketPath.c_str(), 0600) != 0 || ::lstat(socketPath.c_str(), &made) != 0 ||
      ::listen(listenFd, SOMAXCONN) != 0) {
    // Calls since bind() may have changed errno, so bind()'s own is put back when it was bind()
    // that failed.
    errno = bound ? errno : bindError;
    const Status failed = Status::Failure(SystemError("cannot listen on " + socketPath));
    // If bind() failed, whatever lies at the path is not this pool's and stays.
    if (bound) ::unlink(socketPath.c_str());
    ::close(listenFd);
    return failed;
  }
  // Lets the destructor wake serve(), which sits in poll() and would not notice a condition
  // variable.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const Status failed = Status::Failure(SystemError("cannot make a pipe"));
    ::unlink(socketPath.c_str());
    ::close(listenFd);
    return failed;
  }
  // The keeper thread uses this copy for the pool's whole life, so the caller's stop and wake
  // descriptor are taken out.
  LaunchOptions launch = options;
  launch.headless = true;
  launch.warmBrowsers.clear();  // never borrows from itself
  launch.stopRequested = {};
  launch.wakeFd = -1;
  launch.keptCookies = {};  // a borrower loads its own
  // The pool now owns the descriptors; the inode number lets its destructor recognise its own
  // socket file.
  std::unique_ptr<WarmBrowserPool> pool(new WarmBrowserPool(socketPath, std::move(launch),
                                                            std::min(size, kMostBrowsers), listenFd, made.st_ino,
                                                            wake[0], wake[1]));
  return pool;
}

WarmBrowserPool::WarmBrowserPool(std::string socketPath, LaunchOptions options, std::size_t size, int listenFd,
                                 ino_t inode, int wakeRead, int wakeWrite)
    : socketPath_(std::move(socketPath)),
      options_(std::move(options)),
      size_(size),
      listenFd_(listenFd),
      inode_(inode),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {
  // Set before the threads start, since both read it.
  wanted_ = defaultKind();
  server_ = std::thread([this] { serve(); });
  keeper_ = std::thread([this] { keepWarm(); });
}

WarmBrowserPool::~WarmBrowserPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so keepWarm() cannot test the flag, miss the notification and then wait
    // for good.
    stopping_ = true;
  }
  changed_.notify_all();
  const char byte = 0;
  while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  server_.join();
  // If the keeper is in the middle of a launch, this waits until it returns. After both joins no
  // other thread of the pool is left, so the lists below need no lock.
  keeper_.join();
  for (Ready& ready : ready_) End(ready.browser);
  for (auto& [client, browser] : lent_) {
    End(browser);
    ::close(client);
  }
  for (auto& browser : ending_) End(browser);
  // Only the socket this pool made: a later pool may own the path now.
  struct stat found {};
  // The inode tells the files apart: if another pool has bound the path anew, its file has another
  // number and stays.
  if (::lstat(socketPath_.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) && found.st_ino == inode_)
    ::unlink(socketPath_.c_str());
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

WarmBrowserKind WarmBrowserPool::defaultKind() const {
  const char* pathVariable = std::getenv("PATH");
  return {findBrowser(options_.browserPath, pathVariable ? pathVariable : "/usr/bin:/bin"), options_.hostResolverRules};
}

std::size_t WarmBrowserPool::ready() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.size();
}

std::size_t WarmBrowserPool::lent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lent_.size();
}

std::string WarmBrowserPool::lastFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFailure_;
}

void WarmBrowserPool::serve() {
  for (;;) {
    // Slot 0 is the wake pipe, slot 1 the listening socket, and the leases start at 2. The list is
    // built anew each turn because leases come and go.
    std::vector<pollfd> watched = {{.fd = wakeRead_, .events = POLLIN, .revents = 0},
                                   {.fd = listenFd_, .events = POLLIN, .revents = 0}};
    {
      // Held only for the copy, so poll() waits without the lock. answer() and endLease() run on
      // this same thread, so no watched descriptor is closed during the wait.
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& lease : lent_) watched.push_back({.fd = lease.first, .events = POLLIN, .revents = 0});
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Leases still open are left to the destructor.
    if (watched[0].revents != 0) return;
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      // A borrower says nothing more: anything readable is its end (or bytes
      // to drop).
      char drop[256];
      const ssize_t got = ::recv(watched[i].fd, drop, sizeof drop, MSG_DONTWAIT);
      // EAGAIN and EINTR say nothing about the borrower, so the lease goes on.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) endLease(watched[i].fd);
    }
    if (watched[1].revents != 0) {
      // Accepting comes after the leases: a new client may get the number of one just closed, and
      // the loop above must not take it for the old one. The listening socket does not block, so a
      // client that has already left costs no wait.
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) answer(client);
    }
  }
}

// Owns `client`: it is closed on every way out but a loan, where it becomes the lease's key in
// lent_.
void WarmBrowserPool::answer(int client) {
  if (!PeerIsThisUser(client)) {
    ::close(client);
    return;
  }
  WarmBrowserKind kind;
  try {
    // A silent client gives an empty line, which does not parse and so ends in the refusal below.
    const nlohmann::json request = nlohmann::json::parse(ReadLine(client, kRequestWaitMs));
    if (request.contains("ready")) {
      // Whoever asks how many of a kind are ready wants that kind next.
      const nlohmann::json& asked = request.at("ready");
      const WarmBrowserKind of{asked.at("browser").get<std::string>(), asked.at("rules").get<std::string>()};
      std::size_t count = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the rules may change. A question about another executable gets its count but does
        // not move the pool to that kind.
        if (of.executable == wanted_.executable && of != wanted_) {
          wanted_ = of;
          changed_.notify_all();
        }
        count = static_cast<std::size_t>(
            std::count_if(ready_.begin(), ready_.end(), [&](const Ready& ready) { return ready.kind == of; }));
      }
      SendLine(client, nlohmann::json{{"ready", count}}.dump());
      ::close(client);
      return;
    }
    kind = {request.at("browser").get<std::string>(), request.at("rules").get<std::string>()};
  } catch (const std::exception&) {
    SendLine(client, nlohmann::json{{"none", "not a request for a browser"}}.dump());
    ::close(client);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (kind.executable != wanted_.executable) {
    lock.unlock();
    SendLine(client, nlohmann::json{{"none", "the browsers kept ready are " + wanted_.executable}}.dump());
    ::close(client);
    return;
  }
  if (kind != wanted_) {
    // The next borrower most likely asks the same: keep that kind ready.
    wanted_ = kind;
    changed_.notify_all();
  }
  std::unique_ptr<ChromiumBrowser> browser;
  // Takes the oldest browser that fits and still lives; those passed over go to ending_. With a
  // dead one, a fitting one and a third in the queue, the first is ended, the second lent and the
  // third stays.
  while (!browser && !ready_.empty()) {
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    if (next.kind == kind && next.browser->alive())
      browser = std::move(next.browser);
    else
      ending_.push_back(std::move(next.browser));
  }
  // Whether a browser was found or not, the queue may be shorter now, and the keeper has to fill
  // it up.
  changed_.notify_all();
  if (!browser) {
    lock.unlock();
    SendLine(client, nlohmann::json{{"none", "no browser is ready"}}.dump());
    ::close(client);
    return;
  }
  // The order is part of the exchange: BorrowWarmBrowser() takes the first as the way to the
  // browser and the second as the way back.
  const int descriptors[2] = {browser->commandFd(), browser->messageFd()};
  if (!SendLine(client, nlohmann::json{{"lent", browser->pid()}}.dump(), descriptors, 2)) {
    // Not put back among the ready ones, since the borrower could already hold its pipes.
    ending_.push_back(std::move(browser));
    ::close(client);
    changed_.notify_all();
    return;
  }
  lent_[client] = std::move(browser);
}

void WarmBrowserPool::endLease(int client) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto lease = lent_.find(client); lease != lent_.end()) {
    // A returned browser is ended, not lent again, so no borrower meets what an earlier one left
    // in it.
    ending_.push_back(std::move(lease->second));
    lent_.erase(lease);
  }
  ::close(client);
  changed_.notify_all();
}

// Holds the lock except while ending or starting a browser, which may take long. After each such
// gap it begins again at the top, because the lists, wanted_ and stopping_ may have changed.
void WarmBrowserPool::keepWarm() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!ending_.empty()) {
      // Taken out as a whole, so that serve() can add to ending_ while these are being ended
      // without the lock.
      std::vector<std::unique_ptr<ChromiumBrowser>> ending = std::move(ending_);
      ending_.clear();
      lock.unlock();
      for (auto& browser : ending) End(browser);
      lock.lock();
      continue;
    }
    const auto other = std::find_if(ready_.begin(), ready_.end(), [&](const Ready& r) { return r.kind != wanted_; });
    if (other != ready_.end()) {
      // One per turn: the next turn ends it before anything new is started.
      ending_.push_back(std::move(other->browser));
      ready_.erase(other);
      continue;
    }
    // Lent browsers do not count: with a size of 2 and both lent, two more are started. A size of
    // 0 starts none.
    if (ready_.size() + starting_ >= size_) {
      changed_.wait(lock);
      continue;
    }
    // A copy, because a request may change wanted_ while the lock is open; the two are compared
    // after the launch.
    const WarmBrowserKind kind = wanted_;
    LaunchOptions options = options_;
    options.browserPath = kind.executable;
    options.hostResolverRules = kind.hostResolverRules;
    ++starting_;
    lock.unlock();
    LaunchResult launched = ChromiumBrowser::launch(options);
    lock.lock();
    --starting_;
    if (!launched) {
      lastFailure_ = launched.reason();
      // Only stopping cuts this pause short; a request or a returned browser does not, so failing
      // launches do not follow each other without a break.
      changed_.wait_for(lock, kRetryAfterFailure, [this] { return stopping_; });
      continue;
    }
    // The wish changed, or the pool began to close, while this one was starting. When closing, the
    // destructor ends what is left in ending_.
    if (stopping_ || kind != wanted_)
      ending_.push_back(std::move(*launched));
    else
      ready_.push_back({kind, std::move(*launched)});
  }
}

namespace {

// A connection to the pool at `socketPath`, after checking that socket and
// peer are the user's alone: another user's pool would hand over a browser
// of theirs, and read the pages this conversion loads.
Result<int> ConnectToPool(const std::string& socketPath) {
  sockaddr_un address{};
  if (!FillAddress(socketPath, address)) return Status::Failure("no pool of browsers at " + socketPath);
  struct stat found {};
  if (::lstat(socketPath.c_str(), &found) != 0) return Status::Failure("no pool of browsers at " + socketPath);
  // A bit for group or others is enough to refuse: 0600 & 077 is 0, but 0660 & 077 is 060.
  if (!S_ISSOCK(found.st_mode) || found.st_uid != ::geteuid() || (found.st_mode & 077) != 0)
    return Status::Failure(socketPath + " is not a socket of this user's alone");
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return Status::Failure(SystemError("cannot make a socket"));
  if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const Status failed = Status::Failure(SystemError("no pool of browsers listens on " + socketPath));
    ::close(connection);
    return failed;
  }
  // The test above saw only the file; this one asks who really listens at the other end.
  if (!PeerIsThisUser(connection)) {
    ::close(connection);
    return Status::Failure("the pool of browsers at " + socketPath + " is not this user's");
  }
  return connection;
}

}  // namespace

// More than a question: the pool may switch to the kind asked about, so browsers of it can be
// ready soon after an answer of 0.
Result<std::size_t> WarmBrowsersReady(const std::string& socketPath, const WarmBrowserKind& kind) {
  Result<int> connected = ConnectToPool(socketPath);
  if (!connected) return connected.status();
  const int connection = *connected;
  std::size_t ready = 0;
  bool answered = false;
  if (SendLine(connection,
               nlohmann::json{{"ready", {{"browser", kind.executable}, {"rules", kind.hostResolverRules}}}}.dump())) {
    try {
      // A refusal has no "ready" field, so at() throws and it counts as no answer, like a line
      // that never came.
      ready = nlohmann::json::parse(ReadLine(connection, kAnswerWaitMs)).at("ready").get<std::size_t>();
      answered = true;
    } catch (const std::exception&) {
    }
  }
  ::close(connection);
  if (!answered) return Status::Failure("the pool of browsers at " + socketPath + " did not say");
  return ready;
}

Result<BorrowedBrowser> BorrowWarmBrowser(const std::string& socketPath, const WarmBrowserKind& kind) {
  Result<int> connected = ConnectToPool(socketPath);
  if (!connected) return connected.status();
  const int connection = *connected;
  if (!SendLine(connection, nlohmann::json{{"browser", kind.executable}, {"rules", kind.hostResolverRules}}.dump())) {
    ::close(connection);
    return Status::Failure("the pool of browsers at " + socketPath + " did not take the request");
  }
  std::vector<int> received;
  const std::string line = ReadLine(connection, kAnswerWaitMs, &received);
  BorrowedBrowser borrowed;
  // Stays in place when the line is empty or not JSON, since parse() then throws before the pool's
  // own words are read.
  std::string refusal = "no answer";
  try {
    const nlohmann::json answer = nlohmann::json::parse(line);
    if (answer.contains("lent") && received.size() == 2 && IsPipe(received[0]) && IsPipe(received[1])) {
      // The caller now owns all three descriptors and must keep the lease open as long as it uses
      // the browser. If "lent" is not a number, get() throws before the assignment and the
      // clean-up below still closes them.
      borrowed = {.toBrowser = received[0], .fromBrowser = received[1], .lease = connection,
                  .pid = answer.at("lent").get<pid_t>()};
      return borrowed;
    }
    refusal = answer.value("none", std::string("not a browser"));
  } catch (const std::exception&) {
  }
  // Closes whatever came, also when the number or the type of the descriptors was not the expected
  // one.
  for (int descriptor : received) ::close(descriptor);
  ::close(connection);
  return Status::Failure("the pool of browsers lent none: " + refusal);
}

}  // namespace orvessa::platform::chromium
