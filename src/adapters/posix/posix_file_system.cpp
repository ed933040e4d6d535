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

  bool write(const char* data, std::size_t size) override {
    if (failed_ || fd_ < 0) return false;
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        return false;
      }
      // A short write is retried; the retry reports the cause (ENOSPC ...).
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  bool close() override {
    if (fd_ < 0) return false;
    // Some file systems (network, quota) report lost data only here.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) failed_ = true;
    if (::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
    if (!failed_ && !temporary_.empty()) {
      renamed_ = ::rename(temporary_.c_str(), path_.c_str()) == 0;
      failed_ = !renamed_;
    }
    return !failed_;
  }

 private:
  int fd_;
  std::string temporary_;  // empty when written in place
  std::string path_;
  bool failed_ = false;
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

std::unique_ptr<OutputFile> PosixFileSystem::openForWrite(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    const int fd = openFile(path, O_TRUNC);
    return fd < 0 ? nullptr : std::make_unique<PosixOutputFile>(fd, std::string(), path);
  }
  TemporaryFile temporary =
      CreateTemporaryBeside(path, std::string(kPartialMark) + std::to_string(::getpid()) + "-", 0666);
  if (temporary.fd < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(temporary.fd, std::move(temporary.path), path);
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

std::unique_ptr<FileLock> PosixFileSystem::lockExclusive(const std::string& path) {
  const std::string lockPath = path + std::string(kLockExtension);
  for (;;) {
    int fd;
    do {
      fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {}, named {};
    if (locked != 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    // The holder before may have removed the file this waited on.
    if (::lstat(lockPath.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return std::make_unique<PosixFileLock>(fd, lockPath);
    ::close(fd);
  }
}

bool PosixFileSystem::createFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return false;
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  return errno == EEXIST && isFolder(folder);
}

bool PosixFileSystem::exists(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> PosixFileSystem::readFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  if (!in || isFolder(path)) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

bool PosixFileSystem::removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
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
