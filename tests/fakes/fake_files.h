#pragma once
// An in-memory file system for unit tests. Folders must be created level by
// level, as on disk; files appear when they are closed, so a test sees what
// a reader would see. Writes can be made to fail after a number of bytes.
// Locks are held by name; one taken again while held is refused, where on
// disk it would wait. Failures carry the reasons the disk would give.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace orvessa::fakes {

class FakeFileSystem : public platform::FileSystem {
 public:
  // The application-data folder is created as it would exist on a machine.
  explicit FakeFileSystem(std::string applicationData = "/home/u/.local/share");

  // Makes every folder of the path exist (the test's own set-up).
  void addFolders(const std::string& path);
  void addFile(const std::string& path, std::string content) { files[path] = std::move(content); }
  bool hasFolder(const std::string& path) const { return folders_.contains(normal(path)); }

  // Writes beyond this many bytes of one file fail (a full disk).
  std::optional<std::size_t> diskSpace;

  std::map<std::string, std::string> files;
  std::vector<std::string> createFolderCalls;
  // The locks held now, by path.
  std::set<std::string> heldLocks;
  // In order: "lock PATH", "unlock PATH", "read PATH", "write PATH" (as a
  // written file is closed), for tests of what happens under a lock.
  mutable std::vector<std::string> journal;

  platform::Result<std::unique_ptr<platform::OutputFile>> openForWrite(const std::string& path) override;
  platform::Status createFolder(const std::string& path) override;
  bool exists(const std::string& path) const override;
  platform::Result<std::string> readFile(const std::string& path) const override;
  platform::Status removeFile(const std::string& path) override {
    files.erase(path);
    return {};
  }
  // A failure without the path's folder, or while the lock is held.
  platform::Result<std::unique_ptr<platform::FileLock>> lockExclusive(const std::string& path) override;
  std::string applicationDataFolder() const override { return applicationData_; }

 private:
  static std::string normal(const std::string& path);
  static std::string parentOf(const std::string& path);

  std::string applicationData_;
  std::set<std::string> folders_;
};

}  // namespace orvessa::fakes
