#pragma once
// Files and folders.
//
// Threads: a FileSystem is called from any thread at once (the pages of a
// batch are converted side by side, each on a thread of its own); an
// OutputFile or a FileLock belongs to the thread that made it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvessa::platform {

// A file opened for writing. Writes are buffered by the caller; a failed
// write or close is reported so that a truncated file is never taken for a
// complete one.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  virtual ~OutputFile() = default;

  // Appends bytes; false once any write has failed.
  virtual bool write(const char* data, std::size_t size) = 0;
  // Flushes and closes; false when anything written was lost.
  virtual bool close() = 0;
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

  // Opens the file for writing, truncating it; null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> openForWrite(const std::string& path) = 0;
  // The whole file at once through openForWrite; false when any of it was lost.
  bool writeWholeFile(const std::string& path, std::string_view bytes) {
    std::unique_ptr<OutputFile> out = openForWrite(path);
    const bool written = out && out->write(bytes.data(), bytes.size());
    return out && out->close() && written;
  }
  // Creates the last level of the folder path only (its parent must exist);
  // true when the folder exists afterwards.
  virtual bool createFolder(const std::string& path) = 0;
  virtual bool exists(const std::string& path) const = 0;
  // The whole file, or absent when it cannot be read.
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;
  // Deletes the file; true when no file is at the path afterwards. A file
  // system that cannot delete files keeps them: false.
  virtual bool removeFile(const std::string& path) { return false; }
  // Waits until this caller alone holds the lock named by `path` (against
  // every other holder of it, in this process or another) and gives it, so
  // that a read of the file at `path`, a change and its write are not
  // interleaved with another's. Null when it cannot be taken (the folder
  // is missing); a file system that cannot lock gives null.
  virtual std::unique_ptr<FileLock> lockExclusive(const std::string& path) { return nullptr; }
  // The per-user application-data folder (no trailing separator).
  virtual std::string applicationDataFolder() const = 0;
};

}  // namespace orvessa::platform
