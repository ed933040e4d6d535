/*
 * Keeps files, folders and locks in memory, and writes a journal by which a test can check the
 * order of reads, writes, locks and unlocks. Opening a file or a lock needs its parent folder to
 * exist. The output files and locks handed out refer back to the file system's members, so it must
 * outlive them.
 */
#include "fakes/fake_files.h"

#include <cerrno>
#include <vector>

namespace orvessa::fakes {
namespace {

const platform::Status kDiskFull = platform::Status::SystemError(ENOSPC);
const platform::Status kNoFolder = platform::Status::SystemError(ENOENT);

// Gathers what is written and puts it in the file map at close(), so until then a reader sees the
// old content or no file.
class FakeOutputFile : public platform::OutputFile {
 public:
  FakeOutputFile(std::map<std::string, std::string>& files, std::vector<std::string>& journal, std::string path,
                 std::optional<std::size_t> space)
      : files_(files), journal_(journal), path_(std::move(path)), space_(space) {}

  platform::Status write(const char* data, std::size_t size) override {
    if (failed_) return kDiskFull;
    // Fills the space that is left before failing, as a full disk would. With a space of 10 and 8
    // bytes held, a write of 5 keeps 2 and fails, and so does each later write.
    if (space_ && content_.size() + size > *space_) {
      content_.append(data, *space_ - content_.size());
      failed_ = true;
      return kDiskFull;
    }
    content_.append(data, size);
    return {};
  }
  platform::Status close() override {
    // Replaces earlier content even after a failed write, so the cut-off file is there to be read.
    files_[path_] = content_;
    journal_.push_back("write " + path_);
    return failed_ ? kDiskFull : platform::Status();
  }

 private:
  std::map<std::string, std::string>& files_;
  std::vector<std::string>& journal_;
  std::string path_;
  std::optional<std::size_t> space_;
  std::string content_;
  bool failed_ = false;
};

// The lock is held for as long as this object lives; destroying it gives the path free for the
// next lockExclusive.
class FakeFileLock : public platform::FileLock {
 public:
  FakeFileLock(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {
    files_.heldLocks.insert(path_);
    files_.journal.push_back("lock " + path_);
  }
  ~FakeFileLock() override {
    files_.heldLocks.erase(path_);
    files_.journal.push_back("unlock " + path_);
  }

 private:
  FakeFileSystem& files_;
  std::string path_;
};

}  // namespace

FakeFileSystem::FakeFileSystem(std::string applicationData) : applicationData_(std::move(applicationData)) {
  addFolders(applicationData_);
}

// Drops trailing slashes but keeps a lone one: "/a/b//" becomes "/a/b", and "/" stays.
std::string FakeFileSystem::normal(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// "/a/b/" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string FakeFileSystem::parentOf(const std::string& path) {
  const std::string p = normal(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : p.substr(0, slash);
}

void FakeFileSystem::addFolders(const std::string& path) {
  // Climbs from the folder towards the root and stops at the first one already known.
  for (std::string p = normal(path); !p.empty() && !folders_.contains(p); p = parentOf(p)) {
    folders_.insert(p);
    if (p == "/") break;
  }
}

platform::Result<std::unique_ptr<platform::OutputFile>> FakeFileSystem::openForWrite(const std::string& path) {
  if (!folders_.contains(parentOf(path))) return kNoFolder;
  // The space is copied at opening and counted for this file alone, so a later change of diskSpace
  // affects only files opened after it.
  return std::unique_ptr<platform::OutputFile>(std::make_unique<FakeOutputFile>(files, journal, path, diskSpace));
}

platform::Result<std::unique_ptr<platform::FileLock>> FakeFileSystem::lockExclusive(const std::string& path) {
  if (!folders_.contains(parentOf(path))) return kNoFolder;
  // A held lock is refused at once; there is no waiting.
  if (heldLocks.contains(path)) return platform::Status::Failure("the lock is held");
  return std::unique_ptr<platform::FileLock>(std::make_unique<FakeFileLock>(*this, path));
}

platform::Status FakeFileSystem::createFolder(const std::string& path) {
  // Recorded as given and before the checks, so calls that fail or find the folder there are
  // listed too.
  createFolderCalls.push_back(path);
  const std::string p = normal(path);
  if (folders_.contains(p)) return {};
  // Makes one level only: with just "/a" there, "/a/b/c" fails until "/a/b" is made.
  if (!folders_.contains(parentOf(p))) return kNoFolder;
  folders_.insert(p);
  return {};
}

bool FakeFileSystem::exists(const std::string& path) const {
  // Trailing slashes are ignored for folders, but a file path must match exactly.
  return files.contains(path) || folders_.contains(normal(path));
}

platform::Result<std::string> FakeFileSystem::readFile(const std::string& path) const {
  // Noted before the search, so reading a missing file also leaves an entry.
  journal.push_back("read " + path);
  auto it = files.find(path);
  if (it == files.end()) return kNoFolder;
  return it->second;
}

}  // namespace orvessa::fakes
