#pragma once
// Files and folders.
//
// Threads: a FileSystem is called from any thread at once (the pages of a
// batch are converted side by side, each on a thread of its own); an
// OutputFile or a FileLock belongs to the thread that made it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace orvessa::platform {

// A file opened for writing. Writes are buffered by the caller; a failed
// write or close is reported, with the system's reason, so that a truncated
// file is never taken for a complete one.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  virtual ~OutputFile() = default;

  // Appends bytes; a failure once any write has failed.
  virtual Status write(const char* data, std::size_t size) = 0;
  // Flushes and closes; a failure when anything written was lost.
  virtual Status close() = 0;
};

// An exclusive lock taken with FileSystem::lockExclusive; released when it
// goes.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // Opens the file for writing, truncating it.
  virtual Result<std::unique_ptr<OutputFile>> openForWrite(const std::string& path) = 0;
  // The whole file at once through openForWrite; a failure when any of it was lost.
  Status writeWholeFile(const std::string& path, std::string_view bytes) {
    Result<std::unique_ptr<OutputFile>> out = openForWrite(path);
    if (!out) return out.status();
    Status written = (*out)->write(bytes.data(), bytes.size());
    Status closed = (*out)->close();
    return written.ok() ? closed : written;
  }
  // Creates the last level of the folder path only (its parent must exist);
  // ok when the folder exists afterwards.
  virtual Status createFolder(const std::string& path) = 0;
  virtual bool exists(const std::string& path) const = 0;
  // The whole file.
  virtual Result<std::string> readFile(const std::string& path) const = 0;
  // Deletes the file; ok when no file is at the path afterwards. A file
  // system that cannot delete files keeps them and says so.
  virtual Status removeFile(const std::string& path) {
    return Status::Failure("this file system cannot delete files", StatusCode::Refused);
  }
  // Waits until this caller alone holds the lock named by `path` (against
  // every other holder of it, in this process or another) and gives it, so
  // that a read of the file at `path`, a change and its write are not
  // interleaved with another's. A failure when it cannot be taken (the
  // folder is missing, or a file system that cannot lock).
  virtual Result<std::unique_ptr<FileLock>> lockExclusive(const std::string& path) {
    return Status::Failure("this file system cannot lock files", StatusCode::Refused);
  }
  // The per-user application-data folder (no trailing separator).
  virtual std::string applicationDataFolder() const = 0;
};

}  // namespace orvessa::platform
