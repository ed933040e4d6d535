#pragma once
// A headless Chromium that a test starts apart from the program, as a
// browser farm would: its DevTools endpoint on 127.0.0.1 at a port the
// system chose.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "convert_session_fixture.h"

extern char** environ;

namespace orvessa::testing {

using namespace std::chrono_literals;

// Offline: no name resolves but the loopback address.
inline constexpr const char* kOfflineRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";

// A headless Chromium of its own, in a process group of its own, with a
// debugging port the system chose; its endpoint read from the
// DevToolsActivePort file it writes.
class SeparateChromium {
 public:
  SeparateChromium() : profile_(NewTempFolder("orvessa-remote-chromium")) {
    std::vector<std::string> arguments = {"/usr/bin/chromium", "--headless", "--disable-gpu",
                                          "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                                          "--user-data-dir=" + profile_, "--no-first-run", "--no-default-browser-check",
                                          "--disable-background-networking", "--disable-component-update",
                                          "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage",
                                          "--mute-audio", "--hide-scrollbars", "--disable-crash-reporter",
                                          std::string("--host-resolver-rules=") + kOfflineRules};
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    arguments.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The file appears once the port is open: its port, then its path.
    for (int i = 0; i < 600 && pid_ > 0 && endpoint_.empty(); ++i) {
      std::ifstream file(profile_ + "/DevToolsActivePort");
      std::string port, path;
      if (std::getline(file, port) && std::getline(file, path) && !port.empty() && !path.empty())
        endpoint_ = "ws://127.0.0.1:" + port + path;
      else
        std::this_thread::sleep_for(50ms);
    }
  }
  ~SeparateChromium() {
    kill();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string profile_;
  pid_t pid_ = -1;
  std::string endpoint_;
};

}  // namespace orvessa::testing
