#pragma once
// Temporary folders of a test's own: PREFIX-XXXXXX under the system's
// temporary folder, made by mkdtemp, so that tests running side by side
// (two runs of one test among them) never share one.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orvessa::testing {

// A new empty folder, its canonical path; empty when none could be made.
// The caller removes it.
inline std::string NewTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(pattern, error);
  return error ? pattern : canonical.string();
}

// A new empty folder that is removed, with everything in it, when the
// object goes; its path is empty when none could be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) : path_(NewTempFolder(prefix)) {}
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to the file `name` in the folder, replacing it; its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace orvessa::testing
