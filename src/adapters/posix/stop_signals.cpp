#include "adapters/posix/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orvessa::platform::posix {

namespace {

volatile sig_atomic_t stopSignal = 0;
int wakePipe[2] = {-1, -1};

extern "C" void onStopSignal(int number) {
  if (stopSignal != 0) {
    // Asked twice: the user will not wait for the tear-down.
    ::signal(number, SIG_DFL);
    ::raise(number);
    return;
  }
  stopSignal = number;
  const char byte = 1;
  // The pipe is never drained: it stays readable, and one byte is enough.
  [[maybe_unused]] ssize_t written = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

StopSignals& StopSignals::install() {
  static StopSignals* installed = [] {
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return new StopSignals();
  }();
  return *installed;
}

bool StopSignals::requested() const { return stopSignal != 0; }
int StopSignals::signal() const { return stopSignal; }
int StopSignals::wakeFd() const { return wakePipe[0]; }

}  // namespace orvessa::platform::posix
