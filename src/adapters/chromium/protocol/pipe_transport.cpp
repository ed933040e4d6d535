#include "adapters/chromium/protocol/pipe_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvessa::platform::chromium {

namespace {

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// While it lives, a write to a pipe whose browser has gone fails with EPIPE
// instead of ending the whole program by SIGPIPE: the signal is held back on
// this thread, and the one such a write raised is taken before it is let
// through again (one that was pending before stays pending).
class HeldBackPipeSignal {
 public:
  HeldBackPipeSignal() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~HeldBackPipeSignal() {
    if (!wasPending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldBackPipeSignal(const HeldBackPipeSignal&) = delete;
  HeldBackPipeSignal& operator=(const HeldBackPipeSignal&) = delete;

 private:
  sigset_t pipeOnly_, previous_;
  bool wasPending_ = false;
};

}  // namespace

PipeTransport::PipeTransport(int toBrowser, int fromBrowser) : toBrowser_(toBrowser), fromBrowser_(fromBrowser) {
  setNonBlocking(toBrowser_);
  setNonBlocking(fromBrowser_);
}

PipeTransport::~PipeTransport() {
  if (toBrowser_ >= 0) close(toBrowser_);
  if (fromBrowser_ >= 0) close(fromBrowser_);
}

bool PipeTransport::send(std::string_view message) {
  std::string text(message);
  text.push_back('\0');
  std::size_t written = 0;
  const HeldBackPipeSignal quiet;
  while (written < text.size()) {
    ssize_t n = ::write(toBrowser_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The browser may itself be blocked writing to us: keep reading.
      pollfd fds[2] = {{toBrowser_, POLLOUT, 0}, {fromBrowser_, POLLIN, 0}};
      if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
      if (fds[1].revents) readAvailable(0);
      if (closed_) return false;
      continue;
    }
    break;
  }
  if (written < text.size()) {
    closed_ = true;
    return false;
  }
  return true;
}

void PipeTransport::receive(std::chrono::milliseconds wait) { readAvailable(static_cast<int>(wait.count())); }

void PipeTransport::readAvailable(int waitMs) {
  pollfd fd = {fromBrowser_, POLLIN, 0};
  int ready = poll(&fd, 1, waitMs);
  if (ready <= 0) return;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
    if (n > 0) {
      input_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) closed_ = true;
    if (n < 0 && errno != EAGAIN) closed_ = true;
    break;
  }
  takeMessages();
}

void PipeTransport::takeMessages() {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input_.find('\0', std::max(start, scanned_));
    if (end == std::string::npos) break;
    const std::string_view text = std::string_view(input_).substr(start, end - start);
    start = end + 1;
    if (receiver_) receiver_(text);
  }
  input_.erase(0, start);
  scanned_ = input_.size();
}

}  // namespace orvessa::platform::chromium
