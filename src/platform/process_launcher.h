#pragma once
// Starting another program of the machine, detached: the caller neither
// waits for it nor hears of it again.

#include <string>

namespace orvessa::platform {

class ProcessLauncher {
 public:
  ProcessLauncher() = default;
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;
  virtual ~ProcessLauncher() = default;

  // Starts `program` (a path; no arguments, no shell) with `workingFolder`
  // as its current folder. False when it could not be started.
  virtual bool startDetached(const std::string& program, const std::string& workingFolder) = 0;
};

}  // namespace orvessa::platform
