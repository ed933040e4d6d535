#include "adapters/posix/posix_process_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace orvessa::platform::posix {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a folder, else the first
// executable of that name on PATH; empty when there is none.
std::string programPath(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
  const char* variable = std::getenv("PATH");
  const std::string folders = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry means the current folder, which is not searched here.
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + program;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

Status spawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingFolder) {
  // Everything that allocates is made before the fork: the intermediate
  // process of a threaded program only spawns and ends.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    pid_t started = -1;
    // Its status is posix_spawn's error number: 0 when the program was started.
    ::_exit(::posix_spawn(&started, path.c_str(), &actions, nullptr, argv.data(), environ) & 0xff);
  }
  const int forkError = errno;
  posix_spawn_file_actions_destroy(&actions);
  if (middle < 0) return Status::SystemError(forkError);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(middle, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != middle || !WIFEXITED(status)) return Status::Failure("the starting process did not finish");
  return WEXITSTATUS(status) == 0 ? Status() : Status::SystemError(WEXITSTATUS(status));
}

}  // namespace

Status PosixProcessLauncher::startDetached(const std::string& program, const std::string& workingFolder) {
  if (program.empty()) return Status::Failure("no program named", StatusCode::InvalidArgument);
  if (::access(program.c_str(), X_OK) != 0) return Status::SystemError(errno);
  return spawnDetached(program, {}, workingFolder);
}

Status PosixProcessLauncher::startDetachedWithArguments(const std::string& program,
                                                        const std::vector<std::string>& arguments,
                                                        const std::string& workingFolder) {
  const std::string path = programPath(program);
  if (path.empty()) return Status::Failure(program + " is not an executable program here", StatusCode::NotFound);
  return spawnDetached(path, arguments, workingFolder);
}

}  // namespace orvessa::platform::posix
