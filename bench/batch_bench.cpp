// Batch benchmark: one saved page converted as N copies (distinct
// addresses) by `ovonline convert --offline`, in one run:
//   - one job;
//   - N jobs as page targets of one browser (--browsers 1);
//   - N jobs spread over N browsers (the default);
//   - N separate `ovonline convert` processes, one page each, side by side;
//   - N jobs on a data folder where `ovonline serve` keeps W browsers warm
//     (--warm W), which the batch borrows before starting its own;
//   - the speed-up per core count C: the program held to C cores
//     (sched_setaffinity, inherited by the browsers) with --jobs C, against
//     one job on all cores and against one job held to one core, beside the
//     bound the copies allow (N / ceil(N / C)).
// Each figure is the best of --repeat runs, wall-clock seconds. Each run's
// cache is removed once it is timed (150 copies of a big page fill gigabytes).
//
//   batch_bench [--page DIR] [--copies N] [--repeat N] [--cores C[,C...]] [--compare no] [--warm W]

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/chromium/browser/warm_browsers.h"
#include "bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  std::vector<std::string> arguments;  // after "convert"
  int cores = 0;                       // 0: all
};

// Starts `ovonline ARGUMENTS` as a child, held to the first `cores` cores.
pid_t spawn(const std::vector<std::string>& arguments, int cores, const std::string& log) {
  std::vector<std::string> argv = {ORVESSA_OVONLINE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const int cores_ = cores;
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (cores_ > 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = 0; core < cores_; ++core) CPU_SET(core, &set);
    ::sched_setaffinity(0, sizeof set, &set);
  }
  if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr)
    ::_exit(127);
  std::vector<char*> args;
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Starts one `ovonline convert` child, held to the first `cores` cores.
pid_t spawnConvert(const Run& run, const std::string& dataFolder, const std::string& log) {
  std::vector<std::string> arguments = {"convert", "--offline", "-q", "--data-folder", dataFolder};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  return spawn(arguments, run.cores, log);
}

// Runs the children side by side; seconds until the last ends, or a
// negative number when one failed.
// `dataFolder` empty: each run a data folder of its own.
double timeRuns(const std::vector<Run>& runs, const std::filesystem::path& scratch, const std::string& dataFolder = {}) {
  static int serial = 0;
  std::vector<pid_t> children;
  std::vector<std::string> logs;
  std::vector<std::filesystem::path> folders;
  const auto start = Clock::now();
  for (const Run& run : runs) {
    const auto folder = scratch / ("run-" + std::to_string(++serial));
    std::filesystem::create_directories(folder);
    folders.push_back(folder);
    logs.push_back((folder / "log").string());
    children.push_back(spawnConvert(run, dataFolder.empty() ? (folder / "data").string() : dataFolder, logs.back()));
  }
  bool failed = false;
  for (pid_t child : children) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed = true;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed)
    for (const std::string& log : logs) std::cerr << "batch_bench: see " << log << "\n";
  else
    for (const auto& folder : folders) std::filesystem::remove_all(folder);
  return failed ? -seconds : seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int online = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  std::string page = std::string(ORVESSA_PAGES) + "/wiki-newzealand";
  int copies = online, repeat = 2;
  std::vector<int> cores;
  bool compare = true;
  int warm = 0;
  const char* usage =
      "usage: batch_bench [--page DIR] [--copies N] [--repeat N] [--cores C[,C...]]\n"
      "  --page DIR    a saved page (DIR/index.html; default the saved wiki article)\n"
      "  --copies N    addresses converted, copies of the page (default: the number of cores)\n"
      "  --repeat N    runs of each figure, best kept (default 2)\n"
      "  --cores LIST  core counts for the speed-up (default 1,2,4,8 and all)\n"
      "  --compare no  only one job and the speed-up per core count (not: one browser's targets, separate\n"
      "                processes)\n"
      "  --warm W      also the batch on W browsers kept warm by `ovonline serve` (default 0: not)\n";
  const std::optional<int> ended = orvessa::bench::ReadOptions(
      argc, argv, "batch_bench", usage, [&](const std::string& option, const std::string& value) {
        if (option == "--page")
          page = value;
        else if (option == "--copies")
          copies = std::max(1, std::atoi(value.c_str()));
        else if (option == "--compare")
          compare = value != "no";
        else if (option == "--warm")
          warm = std::max(0, std::atoi(value.c_str()));
        else if (option == "--repeat")
          repeat = std::max(1, std::atoi(value.c_str()));
        else if (option == "--cores") {
          for (std::size_t start = 0; start < value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            if (const int count = std::atoi(value.substr(start, comma - start).c_str()); count > 0)
              cores.push_back(std::min(count, online));
            start = comma + 1;
          }
        } else
          return false;
        return true;
      });
  if (ended) return *ended;
  if (cores.empty())
    for (int count : {1, 2, 4, 8, online})
      if (count <= online && std::find(cores.begin(), cores.end(), count) == cores.end()) cores.push_back(count);
  const std::filesystem::path index = std::filesystem::path(page) / "index.html";
  if (!std::filesystem::exists(index)) {
    std::cerr << "batch_bench: no page at " << index << "\n";
    return 2;
  }
  const auto scratch = std::filesystem::temp_directory_path() / ("orvessa-batch-bench-" + std::to_string(::getpid()));
  // Copies as folders of their own, so that each is a page of its own to
  // the browser as well as to the cache.
  std::vector<std::string> addresses;
  for (int i = 0; i < copies; ++i) {
    const auto copy = scratch / "pages" / ("copy-" + std::to_string(i));
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(page, copy, std::filesystem::copy_options::recursive);
    addresses.push_back((copy / "index.html").string());
  }
  const auto best = [&](const std::vector<Run>& runs) {
    double seconds = 1e300;
    for (int r = 0; r < repeat; ++r) {
      const double once = timeRuns(runs, scratch);
      if (once < 0) return once;
      seconds = std::min(seconds, once);
    }
    return seconds;
  };
  const auto batch = [&](int jobs, int browsers, int held) {
    Run run{{"--jobs", std::to_string(jobs)}, held};
    if (browsers > 0) run.arguments.insert(run.arguments.end(), {"--browsers", std::to_string(browsers)});
    run.arguments.insert(run.arguments.end(), addresses.begin(), addresses.end());
    return best({run});
  };
  // As many jobs as cores at most (convert takes no more than 64).
  const int allJobs = std::min({copies, online, 64});
  const std::string n = std::to_string(allJobs);
  std::printf("%d copies of %s, %d cores, best of %d\n", copies, page.c_str(), online, repeat);
  std::fflush(stdout);
  const double one = batch(1, 0, 0);
  std::printf("%-44s %8.1f s\n", "--jobs 1", one);
  std::fflush(stdout);
  if (compare) {
    const double targets = batch(allJobs, 1, 0);
    std::printf("%-44s %8.1f s  speed-up %5.2f\n", ("--jobs " + n + " --browsers 1 (targets of one browser)").c_str(),
                targets, one / targets);
    std::fflush(stdout);
  }
  const double pool = batch(allJobs, 0, 0);
  std::printf("%-44s %8.1f s  speed-up %5.2f\n", ("--jobs " + n + " (a browser per job)").c_str(), pool, one / pool);
  std::fflush(stdout);
  if (compare) {
    std::vector<Run> separate;
    for (const std::string& address : addresses) separate.push_back({{"--jobs", "1", address}, 0});
    // Side by side: all of them at once, as many processes as copies.
    const double processes = best(separate);
    std::printf("%-44s %8.1f s  speed-up %5.2f\n", (std::to_string(copies) + " separate processes, one page each").c_str(), processes,
                one / processes);
    std::printf("pool against separate processes: %.2f\n", processes / pool);
    std::fflush(stdout);
  }
  if (warm > 0) {
    // A serve on a data folder of its own keeps the browsers warm; each run
    // waits until they all are, as a user converting again would find them.
    const auto data = scratch / "warm-data";
    std::filesystem::create_directories(data);
    const std::string socket = orvessa::platform::chromium::WarmBrowsersSocketIn(data.string());
    const pid_t serve = spawn({"serve", "--data-folder", data.string(), "--warm-browsers", std::to_string(warm)}, 0,
                              (scratch / "serve.log").string());
    // The kind an offline convert asks for.
    const char* path = std::getenv("PATH");
    const orvessa::platform::chromium::WarmBrowserKind kind{
        orvessa::platform::chromium::findBrowser("", path ? path : ""), "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"};
    const auto warmedUp = [&] {
      for (const auto deadline = Clock::now() + std::chrono::seconds(120); Clock::now() < deadline;
           std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        const auto ready = orvessa::platform::chromium::WarmBrowsersReady(socket, kind);
        if (ready && *ready >= static_cast<std::size_t>(std::min(warm, 16))) return true;
      }
      return false;
    };
    double seconds = 1e300;
    for (int r = 0; r < repeat && seconds > 0; ++r) {
      if (!warmedUp()) {
        std::cerr << "batch_bench: the serve's browsers did not warm up; see " << (scratch / "serve.log") << "\n";
        seconds = -1;
        break;
      }
      Run run{{"--jobs", n}, 0};
      run.arguments.insert(run.arguments.end(), addresses.begin(), addresses.end());
      const double once = timeRuns({run}, scratch, data.string());
      seconds = once < 0 ? once : std::min(seconds, once);
    }
    ::kill(serve, SIGTERM);
    ::waitpid(serve, nullptr, 0);
    std::printf("%-44s %8.1f s  speed-up %5.2f\n",
                ("--jobs " + n + ", " + std::to_string(warm) + " browsers kept warm by serve").c_str(), seconds,
                one / seconds);
    std::fflush(stdout);
  }
  // One job held to one core: what each core adds, the browser's own
  // helper threads no longer counted as free.
  const double oneCore = batch(1, 0, 1);
  std::printf("%-44s %8.1f s\n", "--jobs 1 held to one core", oneCore);
  std::printf("\n%6s %9s %9s %9s %9s %12s %9s\n", "cores", "seconds", "speed-up", "per core", "bound", "vs 1 core",
              "per core");
  std::fflush(stdout);
  for (int count : cores) {
    const double seconds = count == 1 ? oneCore : batch(count, 0, count);
    const int rounds = (copies + count - 1) / count;
    const double speedUp = one / seconds;
    const double againstOneCore = oneCore / seconds;
    std::printf("%6d %9.1f %9.2f %9.2f %9.2f %12.2f %9.2f\n", count, seconds, speedUp, speedUp / count,
                static_cast<double>(copies) / rounds, againstOneCore, againstOneCore / count);
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
