#pragma once
// Files and folders on a POSIX file system.

#include "platform/file_system.h"
#include "adapters/posix/environment.h"

namespace orvessa::platform::posix {

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(Environment environment = SystemEnvironment());

  // The file's bytes go straight to the descriptor; close() also waits for
  // them to reach the disk, so a full disk or an I/O error is reported. A
  // regular file (or a new one) is written to a temporary file beside it
  // (CreateTemporaryBeside: a name no one can guess, never through a
  // symlink, the file's own permission bits) and renamed over it on close.
  Result<std::unique_ptr<OutputFile>> openForWrite(const std::string& path) override;
  // mkdir of the last level; ok when it is a folder afterwards.
  Status createFolder(const std::string& path) override;
  bool exists(const std::string& path) const override;
  Result<std::string> readFile(const std::string& path) const override;
  // unlink; a missing file counts as removed.
  Status removeFile(const std::string& path) override;
  // An flock on path + ".lock", a file made for the lock and removed as it
  // is released (a holder that finds its lock file gone or replaced takes
  // the new one), so nothing stays beside the file. Never follows a
  // symlink at the lock's name. A failure when the lock file cannot be made.
  Result<std::unique_ptr<FileLock>> lockExclusive(const std::string& path) override;
  // $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share
  // (the home folder from the password database when HOME is not set).
  std::string applicationDataFolder() const override;

 private:
  Environment environment_;
};

// Removes, under `folder` and its subfolders, the temporary files that
// openForWrite of a process now dead left behind ("NAME.partial-PID-" and
// 16 random hexadecimal digits, or a number as earlier runs named them,
// whose PID is not alive or is not this user's), and the empty ".lock"
// files of lockExclusive that no one holds (a holder killed before its
// release); those of live processes (a run beside this one) stay. Returns
// how many went.
std::size_t RemoveStalePartials(const std::string& folder);

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder(const Environment& environment);

}  // namespace orvessa::platform::posix
