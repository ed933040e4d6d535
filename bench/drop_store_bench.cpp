// Drop store benchmark: the time of each command on real files, for stores
// of growing size. Every change rewrites the whole store beside it and syncs
// it, so the time grows with the store.
//
//   drop_store_bench [FOLDER]   (default: a new folder under the temporary folder)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adapters/posix/posix_file_system.h"
#include "space/drop_store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The median of a few runs, in milliseconds.
double MedianMs(const std::function<void()>& run, int runs = 7) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvessa;
  std::string folder = argc > 1 ? argv[1] : (fs::temp_directory_path() / "orvessa-drop-bench-XXXXXX").string();
  if (argc <= 1 && !::mkdtemp(folder.data())) return 1;
  fs::create_directories(fs::path(folder) / "homespace1");
  platform::posix::PosixFileSystem files;
  space::DropStore store(files, space::DropStorePath(folder), "orvessa", "http://objects.example.net");
  const std::string mover = "Mover {\n\t\t\tname      \"chair\"\n\t\t\ttranslation 1 2 3\n\tchildren [ ]\n}";
  std::printf("%12s %12s %14s %14s %12s\n", "store bytes", "savedrop ms", "updateitempos", "loaddrop ms", "check ms");
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{12} << 20}) {
    store.clear();
    store.load();
    store.save(mover);
    const std::string filler = "WorldInfo { info \"" + std::string(size, 'x') + "\" }";
    store.save(filler);
    const double save = MedianMs([&] { store.save("Group { }"); });
    const double update = MedianMs([&] {
      store.updateItemPosition("\"chair\":x:\t\t\tname      \"chair\"\n\t\t\ttranslation 4 5 6\n");
    });
    const double load = MedianMs([&] { store.load(); });
    const double check = MedianMs([&] { space::SceneTextProblem(filler, space::SceneTextForm::Statements); });
    std::printf("%12zu %12.2f %14.2f %14.2f %12.2f\n", fs::file_size(store.path()), save, update, load, check);
  }
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}
