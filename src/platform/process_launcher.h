#pragma once
// Starting another program of the machine, detached: the caller neither
// waits for it nor hears of it again.
//
// Threads: called from any thread.

#include <string>
#include <vector>

#include "platform/status.h"

namespace orvessa::platform {

class ProcessLauncher {
 public:
  ProcessLauncher() = default;
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;
  virtual ~ProcessLauncher() = default;

  // Starts `program` (a path; no arguments, no shell) with `workingFolder`
  // as its current folder. A failure, with the system's reason, when it
  // could not be started.
  virtual Status startDetached(const std::string& program, const std::string& workingFolder) = 0;
  // Starts `program` with `arguments`, each handed over as one argument of
  // its own (no shell reads them); a program named without a "/" is looked
  // for on PATH. An empty `workingFolder` keeps the current one. A failure
  // when it could not be started; a launcher that cannot hand over
  // arguments starts nothing.
  virtual Status startDetachedWithArguments(const std::string& program, const std::vector<std::string>& arguments,
                                            const std::string& workingFolder) {
    return Status::Failure("this launcher cannot hand over arguments", StatusCode::Refused);
  }
};

}  // namespace orvessa::platform
