#include "platform/posix/posix_process_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvessa::platform::posix {

bool PosixProcessLauncher::startDetached(const std::string& program, const std::string& workingFolder) {
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return false;
  // Everything that allocates is made before the fork: the intermediate
  // process of a threaded program only spawns and ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    pid_t started = -1;
    // Its status tells whether the program was started.
    ::_exit(::posix_spawn(&started, program.c_str(), &actions, nullptr, argv, environ) == 0 ? 0 : 1);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (middle < 0) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(middle, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvessa::platform::posix
