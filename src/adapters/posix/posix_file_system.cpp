#include "adapters/posix/posix_file_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "adapters/posix/temporary_file.h"

namespace orvessa::platform::posix {
namespace {

// Writes a regular file under a temporary name beside it and renames it into
// place on a successful close, so the path only ever holds a complete file
// (the one before, or the new one). Anything else (a device, a pipe) is
// written in place.
class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string temporary, std::string path)
      : fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty() && !renamed_) ::unlink(temporary_.c_str());
  }

  Status write(const char* data, std::size_t size) override {
    if (!failure_.ok()) return failure_;
    if (fd_ < 0) return Status::Failure("the file is closed");
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        failure_ = Status::SystemError(errno);
        return failure_;
      }
      // A short write is retried; the retry reports the cause (ENOSPC ...).
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return {};
  }

  Status close() override {
    if (fd_ < 0) return failure_.ok() ? Status::Failure("the file is closed") : failure_;
    // Some file systems (network, quota) report lost data only here.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS && failure_.ok())
      failure_ = Status::SystemError(errno);
    if (::close(fd_) != 0 && errno != EINTR && failure_.ok()) failure_ = Status::SystemError(errno);
    fd_ = -1;
    if (failure_.ok() && !temporary_.empty()) {
      renamed_ = ::rename(temporary_.c_str(), path_.c_str()) == 0;
      if (!renamed_) failure_ = Status::SystemError(errno);
    }
    return failure_;
  }

 private:
  int fd_;
  std::string temporary_;  // empty when written in place
  std::string path_;
  Status failure_;  // the first failure; every later call reports it
  bool renamed_ = false;
};

constexpr std::string_view kPartialMark = ".partial-";
constexpr std::string_view kLockExtension = ".lock";

bool allDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's pid in a temporary name made by openForWrite
// ("NAME.partial-PID-" and random digits, or a number before); 0 when the
// name is not one.
pid_t partialWriter(std::string_view name) {
  const std::size_t mark = name.rfind(kPartialMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = name.substr(mark + kPartialMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !allDigits(rest.substr(0, dash))) return 0;
  if (!allDigits(rest.substr(dash + 1)) && !IsTemporaryName(rest, "-")) return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// Alive and run by this user: another user's process cannot be writing our files.
bool ownLiveProcess(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  struct stat info {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 || info.st_uid == ::geteuid();
}

int openFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

PosixFileSystem::PosixFileSystem(Environment environment) : environment_(std::move(environment)) {}

Result<std::unique_ptr<OutputFile>> PosixFileSystem::openForWrite(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return Status::SystemError(EISDIR);
    const int fd = openFile(path, O_TRUNC);
    if (fd < 0) return Status::SystemError(errno);
    return std::unique_ptr<OutputFile>(std::make_unique<PosixOutputFile>(fd, std::string(), path));
  }
  TemporaryFile temporary =
      CreateTemporaryBeside(path, std::string(kPartialMark) + std::to_string(::getpid()) + "-", 0666);
  if (temporary.fd < 0) return Status::SystemError(errno);
  return std::unique_ptr<OutputFile>(
      std::make_unique<PosixOutputFile>(temporary.fd, std::move(temporary.path), path));
}

namespace {

class PosixFileLock : public FileLock {
 public:
  PosixFileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFileLock() override {
    // Removed while still held: a waiter then finds the name gone and
    // takes a new file, never one that nobody else holds at the name.
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> PosixFileSystem::lockExclusive(const std::string& path) {
  const std::string lockPath = path + std::string(kLockExtension);
  for (;;) {
    int fd;
    do {
      fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::SystemError(errno);
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {}, named {};
    if (locked != 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const Status failure = S_ISREG(held.st_mode) ? Status::SystemError(errno)
                                                   : Status::Failure(lockPath + " is not a regular file");
      ::close(fd);
      return failure;
    }
    // The holder before may have removed the file this waited on.
    if (::lstat(lockPath.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd, lockPath));
    ::close(fd);
  }
}

Status PosixFileSystem::createFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return Status::Failure("no folder named", StatusCode::InvalidArgument);
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  if (errno != EEXIST) return Status::SystemError(errno);
  return isFolder(folder) ? Status() : Status::Failure("a file of that name is in the way");
}

bool PosixFileSystem::exists(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> PosixFileSystem::readFile(const std::string& path) const {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::SystemError(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int cause = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Status::SystemError(cause);
  }
  std::string content;
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int cause = errno;
      ::close(fd);
      return Status::SystemError(cause);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Status PosixFileSystem::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Status::SystemError(errno);
}

namespace {

// A lock file of lockExclusive that no one holds (its holder was killed) is
// removed the way a holder removes it: locked, still at its name, empty.
bool removeUnheldLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {}, named {};
  const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                      held.st_size == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                      named.st_ino == held.st_ino;
  const bool removed = unheld && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t RemoveStalePartials(const std::string& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    if (it->path().extension() == kLockExtension) {
      if (removeUnheldLock(it->path().string())) ++removed;
      continue;
    }
    const pid_t writer = partialWriter(it->path().filename().string());
    if (writer <= 0 || writer == ::getpid() || ownLiveProcess(writer)) continue;
    if (std::filesystem::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

std::string HomeFolder(const Environment& environment) {
  if (auto home = environment("HOME"); home && !home->empty()) return *home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::string PosixFileSystem::applicationDataFolder() const {
  // Relative values are to be ignored, as the base-directory rules say.
  if (auto data = environment_("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
    std::string folder = *data;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::string home = HomeFolder(environment_);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.local/share";
}

}  // namespace orvessa::platform::posix
