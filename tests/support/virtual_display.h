#pragma once
// Xvfb on a display number it picks itself (free), ended with the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvessa::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // An Xvfb that does not end on SIGTERM (busy with a client) is killed
      // after two seconds, so a test never hangs in its tear-down.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  // Starts the server; false when Xvfb cannot start or names no display.
  bool start() {
    int numbers[2];
    if (::pipe(numbers) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Puts the write end on descriptor 3, the number passed to -displayfd below.
    posix_spawn_file_actions_adddup2(&actions, numbers[1], 3);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(numbers[1]);
    // The parent's write end is already closed, so a server that exits without naming a display
    // ends this loop with end of file instead of blocking it.
    std::string number;
    char c;
    while (spawned && ::read(numbers[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(numbers[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  // ":N", once started.
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace orvessa::testing
