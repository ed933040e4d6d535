#include "fakes/fake_files.h"

#include <vector>

namespace orvessa::fakes {
namespace {

class FakeOutputFile : public platform::OutputFile {
 public:
  FakeOutputFile(std::map<std::string, std::string>& files, std::vector<std::string>& journal, std::string path,
                 std::optional<std::size_t> space)
      : files_(files), journal_(journal), path_(std::move(path)), space_(space) {}

  bool write(const char* data, std::size_t size) override {
    if (failed_) return false;
    if (space_ && content_.size() + size > *space_) {
      content_.append(data, *space_ - content_.size());
      failed_ = true;
      return false;
    }
    content_.append(data, size);
    return true;
  }
  bool close() override {
    files_[path_] = content_;
    journal_.push_back("write " + path_);
    return !failed_;
  }

 private:
  std::map<std::string, std::string>& files_;
  std::vector<std::string>& journal_;
  std::string path_;
  std::optional<std::size_t> space_;
  std::string content_;
  bool failed_ = false;
};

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

std::string FakeFileSystem::normal(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string FakeFileSystem::parentOf(const std::string& path) {
  const std::string p = normal(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : p.substr(0, slash);
}

void FakeFileSystem::addFolders(const std::string& path) {
  for (std::string p = normal(path); !p.empty() && !folders_.contains(p); p = parentOf(p)) {
    folders_.insert(p);
    if (p == "/") break;
  }
}

std::unique_ptr<platform::OutputFile> FakeFileSystem::openForWrite(const std::string& path) {
  if (!folders_.contains(parentOf(path))) return nullptr;
  return std::make_unique<FakeOutputFile>(files, journal, path, diskSpace);
}

std::unique_ptr<platform::FileLock> FakeFileSystem::lockExclusive(const std::string& path) {
  if (!folders_.contains(parentOf(path)) || heldLocks.contains(path)) return nullptr;
  return std::make_unique<FakeFileLock>(*this, path);
}

bool FakeFileSystem::createFolder(const std::string& path) {
  createFolderCalls.push_back(path);
  const std::string p = normal(path);
  if (folders_.contains(p)) return true;
  if (!folders_.contains(parentOf(p))) return false;
  folders_.insert(p);
  return true;
}

bool FakeFileSystem::exists(const std::string& path) const {
  return files.contains(path) || folders_.contains(normal(path));
}

std::optional<std::string> FakeFileSystem::readFile(const std::string& path) const {
  journal.push_back("read " + path);
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvessa::fakes
