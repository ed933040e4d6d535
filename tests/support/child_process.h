#pragma once
// A program run as a child process by the end-to-end tests: its standard
// input /dev/null, its standard output and error in files of a folder, the
// test's environment with a few changes. Killed if it still runs when the
// object goes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace orvessa::testing {

class ChildProcess {
 public:
  // `argv[0]` is a path, or a name looked up on PATH. Each change is
  // "NAME=VALUE" (set), "NAME=" (removed) or "PREFIX*=" (every variable
  // whose name starts with PREFIX removed), applied in order. `errorPath`,
  // when given, takes standard error instead of the folder's file (a
  // terminal's device, say).
  ChildProcess(std::string outputFolder, std::vector<std::string> argv, const std::vector<std::string>& changes = {},
               const std::string& errorPath = {})
      : folder_(std::move(outputFolder)) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      variables[variable.substr(0, variable.find('='))] = variable;
    }
    for (const std::string& change : changes) {
      const std::string name = change.substr(0, change.find('='));
      if (name.ends_with('*'))
        std::erase_if(variables, [&](const auto& entry) { return entry.first.starts_with(name.substr(0, name.size() - 1)); });
      else if (change.size() == name.size() + 1)
        variables.erase(name);
      else
        variables[name] = change;
    }
    std::vector<std::string> envp;
    for (const auto& [name, variable] : variables) envp.push_back(variable);
    std::vector<char*> argp, envs;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : envp) envs.push_back(e.data());
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errorPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
      posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_NOCTTY, 0);
    if (::posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envs.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  bool running() {
    if (status_ >= 0 || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // The exit status (128 + n when ended by signal n); -1 when it has not
  // ended within the time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(180)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status_;
  }
  void signal(int number) { ::kill(pid_, number); }
  std::string out() const { return read(folder_ + "/out"); }
  std::string err() const { return read(folder_ + "/err"); }

 private:
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// A child process whose output folder is a new temporary one of its own,
// removed with it (after the child, which is ended first).
class ChildInOwnFolder {
 protected:
  explicit ChildInOwnFolder(const std::string& prefix) : ownFolder_(prefix) {}
  TempFolder ownFolder_;
};

class OwnFolderChildProcess : private ChildInOwnFolder, public ChildProcess {
 public:
  OwnFolderChildProcess(const std::string& prefix, std::vector<std::string> argv,
                        const std::vector<std::string>& changes = {})
      : ChildInOwnFolder(prefix), ChildProcess(ownFolder_.path().string(), std::move(argv), changes) {}
};

}  // namespace orvessa::testing
