#pragma once
// Programs started through posix_spawn from a short-lived intermediate
// process, so that they belong to init once started and never linger as
// zombies of this one; nothing of them is waited for.

#include "platform/process_launcher.h"

namespace orvessa::platform::posix {

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  Status startDetached(const std::string& program, const std::string& workingFolder) override;
  // PATH is this process's own.
  Status startDetachedWithArguments(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& workingFolder) override;
};

}  // namespace orvessa::platform::posix
