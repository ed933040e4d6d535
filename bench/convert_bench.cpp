// Conversion benchmark: for each page, in one run, the time from the page's
// completion to the closed scene file and stored picture (split into
// snapshot, writing and picture), the browser's own floor for getting the
// same data out (DOMSnapshot.captureSnapshot with the same computed styles,
// of the page and of each frame target of another process,
// plus Page.captureScreenshot of the same picture), the writer's throughput
// from the in-memory snapshot, and the conversion's peak memory. With
// --soak N, only this: one small page (with a frame, an image, a form and a
// style sheet) converted N times under N different addresses in one
// session, the process's resident memory and live heap printed at
// intervals, so that memory kept per page shows as a slope.
//
// With --repeated DIR, a saved page's body repeated 1, 2, 4 and 8 times is
// converted too (NAME-x1 ... NAME-x8), and the growth of each column from
// the first to the last is printed: linear is 8.
//
//   convert_bench [--pages DIR] [--repeat N] [--only NAME[,NAME...]] [--jobs N] [--repeated DIR]
//   convert_bench --soak N

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_options.h"
#include "apps/convert_command.h"
#include "bench_pages.h"
#include "heap_counter.h"
#include "convert/page_converter.h"
#include "convert/url_utilities.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/chromium/snapshot/legacy_forms.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/posix/posix_file_system.h"

namespace {

using namespace orvessa;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This process's resident memory in kB (the browser's processes are not in it).
long residentKilobytes() {
  long size = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Converts one small page `count` times in one session, each time under
// another address (a query), and prints memory at ten points and its slope.
int soak(int count, const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch / "soak");
  const auto frame = scratch / "soak" / "frame.html";
  const auto page = scratch / "soak" / "page.html";
  std::ofstream(frame) << "<!DOCTYPE html><html><body><p>A frame</p><a href=\"page.html\">back</a></body></html>";
  std::ofstream(page)
      << "<!DOCTYPE html><html><head><title>Soak</title><style>p { color: #336; } .c { margin: 4px; }</style></head>"
         "<body><h1>A small page</h1><p class=\"c\">Some text <b>bold</b> <a href=\"frame.html\">a link</a></p>"
         "<img src=\"missing.png\" width=\"20\" height=\"20\" alt=\"picture\"><table><tr><td>1</td><td>2</td></tr></table>"
         "<form><input name=\"q\" value=\"x\"><select><option>a</option></select></form>"
         "<iframe src=\"frame.html\" width=\"200\" height=\"100\"></iframe></body></html>";
  platform::Settings settings;
  settings.pageTimeout = std::chrono::seconds(30);
  app::ConvertOptions options;
  options.addresses = {"file://" + page.string()};
  options.dataFolder = (scratch / "soak-data").string();
  options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  options.quiet = true;
  platform::Result<std::unique_ptr<app::ConvertSession>> started = app::ConvertSession::start(options, settings);
  if (!started) {
    std::cerr << "convert_bench: " << started.reason() << "\n";
    return 2;
  }
  std::unique_ptr<app::ConvertSession> session = std::move(*started);
  const int step = std::max(1, count / 10);
  // The slope is taken over the second half: the first pages warm caches
  // up, and the allocator takes a step of its own once (its threshold for
  // mapping big blocks rises after the first big ones are freed).
  const int from = std::max(step, count / 2 / step * step);
  long fromRss = 0;
  std::int64_t fromHeap = 0;
  int failures = 0;
  std::printf("%8s %12s %12s\n", "pages", "residentKB", "heapKB");
  const auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    const host::PageResult result = session->convert(options.addresses.front() + "?page=" + std::to_string(i));
    if (result.error) {
      ++failures;
      std::cerr << "convert_bench: " << *result.error << "\n";
    }
    if (i % step != 0 && i != count) continue;
    const long rss = residentKilobytes();
    const std::int64_t heap = bench::liveHeapBytes();
    std::printf("%8d %12ld %12lld\n", i, rss, static_cast<long long>(heap / 1024));
    std::fflush(stdout);
    if (i == from) {
      fromRss = rss;
      fromHeap = heap;
    }
  }
  if (count > from)
    std::printf("per page from page %d on: resident %.2f kB, heap %.2f kB; %d failed, %.1f s\n", from,
                static_cast<double>(residentKilobytes() - fromRss) / (count - from),
                static_cast<double>(bench::liveHeapBytes() - fromHeap) / 1024.0 / (count - from), failures,
                msSince(start) / 1000.0);
  return failures == 0 ? 0 : 1;
}

using bench::BenchPage;

class BenchHost : public convert::ConverterHost {
 public:
  int pageWidth() const override { return 1024; }
  int pageHeight() const override { return 768; }
  void setTitle(platform::TextView) override {}
};

struct Row {
  std::string name;
  std::size_t nodes = 0;
  std::size_t frameTargets = 0;  // frames of other processes, each in the floor
  double snapshotMs = 0, captureMs = 0, scriptMs = 0, writingMs = 0, pictureMs = 0, totalMs = 0;
  double floorSnapshotMs = 0, floorScreenshotMs = 0;
  double sceneMegabytes = 0, writerMBps = 0;
  double snapshotMegabytes = 0, peakMegabytes = 0;
  std::string error;
};

}  // namespace

int main(int argc, char** argv) {
  std::string pagesFolder = ORVESSA_PAGES;
  if (const char* env = std::getenv("ORVESSA_PAGES")) pagesFolder = env;
  int repeat = 3;
  std::string only;
  int jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  int soakPages = 0;
  std::string repeated;
  const char* usage =
      "usage: convert_bench [--pages DIR] [--repeat N] [--only NAME[,NAME...]] [--jobs N]\n"
      "       convert_bench --soak N\n"
      "  --pages DIR   saved real-world pages to convert beside the generated ones\n"
      "  --repeat N    runs of the floor and of the conversion per page, best kept (default 3)\n"
      "  --only NAMES  only pages whose name contains one of these texts\n"
      "  --jobs N      page targets side by side in the batch (default: the number of cores)\n"
      "  --soak N      only one small page converted N times in one session, memory at intervals\n"
      "  --repeated DIR  also the saved page DIR with its body repeated 1, 2, 4 and 8 times\n";
  const std::optional<int> ended = orvessa::bench::ReadOptions(
      argc, argv, "convert_bench", usage, [&](const std::string& option, const std::string& value) {
        if (option == "--pages")
          pagesFolder = value;
        else if (option == "--repeat")
          repeat = std::max(1, std::atoi(value.c_str()));
        else if (option == "--only")
          only = value;
        else if (option == "--jobs")
          jobs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--repeated")
          repeated = value;
        else if (option == "--soak")
          soakPages = std::max(1, std::atoi(value.c_str()));
        else
          return false;
        return true;
      });
  if (ended) return *ended;

  const auto scratch = std::filesystem::temp_directory_path() / ("orvessa-bench-" + std::to_string(::getpid()));
  if (soakPages > 0) {
    const int status = soak(soakPages, scratch);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
  }
  std::vector<BenchPage> pages = bench::GeneratedPages(scratch / "pages", {1000, 10000, 100000}, true);
  for (BenchPage& page : bench::SavedPages(pagesFolder)) pages.push_back(page);
  std::vector<BenchPage> repeatedPages;
  if (!repeated.empty()) repeatedPages = bench::RepeatedPages(repeated, {1, 2, 4, 8}, scratch / "repeated");
  if (!only.empty()) {
    // Names are matched in part, several apart by commas.
    std::vector<std::string> wanted;
    for (std::size_t start = 0; start <= only.size();) {
      const std::size_t comma = std::min(only.find(',', start), only.size());
      if (comma > start) wanted.push_back(only.substr(start, comma - start));
      start = comma + 1;
    }
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](const BenchPage& p) {
                                 return std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                                   return p.name.find(w) != std::string::npos;
                                 });
                               }),
                pages.end());
  }

  pages.insert(pages.end(), repeatedPages.begin(), repeatedPages.end());

  platform::Settings settings;
  // The browser's own snapshot of a page nested 100,000 deep takes minutes.
  settings.pageTimeout = std::chrono::minutes(5);
  auto launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  auto launched = platform::chromium::ChromiumBrowser::launch(launch);
  if (!launched) {
    std::cerr << "convert_bench: " << launched.reason() << "\n";
    return 2;
  }
  auto& browser = *(*launched);
  platform::EventLoop& loop = browser.eventLoop();
  platform::headless::HeadlessWindowSystem windows(loop);
  platform::posix::PosixFileSystem files;
  platform::freeimage::FreeImagePictureStore pictures;
  struct NoWeb : platform::WebClient {
    Outcome get(const Request&, const Receiver&) override { return Outcome::NotMade; }
  } web;
  const std::string cache = (scratch / "cache").string() + "/";
  std::filesystem::create_directories(cache);
  BenchHost host;

  std::vector<Row> rows;
  for (const BenchPage& page : pages) {
    Row row;
    row.name = page.name;
    std::cerr << "bench: " << page.name << std::endl;
    auto view = browser.newPageView();
    bool complete = false;
    view->onDocumentComplete = [&](const platform::DocumentCompleteEvent& event) {
      if (event.browser == view->topLevelBrowser()) complete = true;
    };
    view->navigate(page.url);
    if (!loop.runUntil([&] { return complete; }, std::chrono::seconds(120))) {
      row.error = "did not load";
      rows.push_back(row);
      continue;
    }
    convert::ConversionServices services{settings, files, web, pictures, windows, view.get(), {}, cache};
    const std::string scenePath = convert::CacheFileName(page.url, "wrl", cache);

    // Conversion after completion, as the control does it.
    row.totalMs = row.floorSnapshotMs = row.floorScreenshotMs = 1e300;
    auto convertOnce = [&] {
      view->resize(1024, 768);
      const std::int64_t before = bench::liveHeapBytes();
      bench::resetPeakHeap();
      const auto start = Clock::now();
      std::shared_ptr<platform::Document> document = view->document();
      const double snapshotMs = msSince(start);
      if (!document) {
        row.error = "no document";
        return false;
      }
      convert::PageConverter converter(*document, page.url, services, scenePath, host);
      const double totalMs = msSince(start);
      const double peak = static_cast<double>(bench::peakHeapBytes()) - static_cast<double>(before);
      if (totalMs < row.totalMs) {
        row.totalMs = totalMs;
        row.snapshotMs = snapshotMs;
        row.writingMs = std::chrono::duration<double, std::milli>(converter.report().writingTime).count();
        row.pictureMs = std::chrono::duration<double, std::milli>(converter.report().pictureTime).count();
        row.peakMegabytes = peak / 1e6;
        row.nodes = browser.lastSnapshot().nodes;
        row.captureMs = browser.lastSnapshot().captureMs;
        row.scriptMs = browser.lastSnapshot().scriptMs;
      }
      return true;
    };

    // The browser's floor: the same data out by the protocol alone, on the
    // page as the conversion finds it.
    json styles = json::array();
    for (std::string_view property : platform::chromium::cssProperties()) styles.push_back(property);
    int pageWidth = 0, pageHeight = 0;
    auto floorOnce = [&] {
      view->resize(1024, 768);
      const auto start = Clock::now();
      // The answer's text as it arrives, not read into anything.
      const std::string snapshot = browser.connection().callText(
          "DOMSnapshot.captureSnapshot", {{"computedStyles", styles}}, view->sessionId(), std::chrono::seconds(300));
      // Each frame of another process: its own target's snapshot, one after another.
      std::size_t frameBytes = 0;
      const std::vector<std::string> frames = view->frameSessionIds();
      for (const std::string& frame : frames) {
        try {
          frameBytes += browser.connection()
                            .callText("DOMSnapshot.captureSnapshot", {{"computedStyles", styles}}, frame,
                                      std::chrono::seconds(30))
                            .size();
        } catch (const platform::chromium::ProtocolError&) {
          // A frame that does not answer costs the conversion nothing either.
        }
      }
      row.frameTargets = frames.size();
      row.floorSnapshotMs = std::min(row.floorSnapshotMs, msSince(start));
      row.snapshotMegabytes = (snapshot.size() + frameBytes) / 1e6;
      // The picture at the size the converter computes, from the page size
      // its scene file gives.
      if (pageWidth == 0) {
        const std::string scene = [&] { std::ifstream in(scenePath); std::stringstream s; s << in.rdbuf(); return s.str(); }();
        auto field = [&](const std::string& name) {
          const auto at = scene.find("\t" + name + " ");
          return at == std::string::npos ? 0 : std::atoi(scene.c_str() + at + name.size() + 2);
        };
        pageWidth = field("width") > 0 ? field("width") : 1024;
        pageHeight = field("height") > 0 ? field("height") : 768;
      }
      const convert::PictureSize size = convert::ComputePictureSize(page.url, pageWidth, pageHeight);
      const double scale = static_cast<double>(size.boundsWidth) / pageWidth;
      const auto shotStart = Clock::now();
      browser.connection().callText("Page.captureScreenshot",
                                    {{"format", "png"}, {"optimizeForSpeed", true}, {"captureBeyondViewport", true},
                                     {"clip", {{"x", 0}, {"y", 0}, {"width", size.width / scale}, {"height", size.height / scale}, {"scale", scale}}}},
                                    view->sessionId(), std::chrono::seconds(300));
      row.floorScreenshotMs = std::min(row.floorScreenshotMs, msSince(shotStart));
    };

    // One conversion leaves the scene file the floor's picture size comes
    // from; then floor and conversion take turns, best of `repeat` each.
    bool converted = convertOnce();
    for (int r = 0; converted && r < repeat; ++r) {
      floorOnce();
      converted = convertOnce();
    }
    if (!row.error.empty()) {
      rows.push_back(row);
      continue;
    }

    // The writer alone, from the in-memory snapshot.
    {
      std::shared_ptr<platform::Document> document = view->document();
      convert::ConversionServices memoryServices{settings, files, web, pictures, windows, nullptr, {}, cache};
      double best = 1e300;
      std::uint64_t bytes = 0;
      bench::countHeap(false);
      // Cheap next to loading: more runs (at least five, then more within
      // three seconds, up to 3,000), so that warming up and a busy machine's
      // noise go: the best of a second's runs was up to a quarter slower.
      const auto writerStart = Clock::now();
      for (int r = 0; r < std::max(repeat, 5) || (r < 3000 && msSince(writerStart) < 3000); ++r) {
        scene::SceneStream stream;
        stream.reserve(bytes);  // the size of the run before: a file stream never grows
        const auto start = Clock::now();
        convert::PageConverter converter(*document, page.url, memoryServices, stream, host);
        best = std::min(best, msSince(start));
        bytes = stream.bytesWritten();
      }
      bench::countHeap(true);
      row.sceneMegabytes = bytes / 1e6;
      row.writerMBps = row.sceneMegabytes / (best / 1000.0);
    }
    rows.push_back(row);
  }

  std::printf("%-22s %8s %6s %9s %8s %8s %9s %9s %9s %9s %9s %9s %7s %8s %8s %8s %8s\n", "page", "nodes", "frames", "snapshot",
              "capture", "script", "writing", "picture", "total", "floor", "fSnap", "fShot", "ratio", "sceneMB", "MB/s",
              "snapMB", "peakMB");
  for (const Row& row : rows) {
    if (!row.error.empty()) {
      std::printf("%-22s %s\n", row.name.c_str(), row.error.c_str());
      continue;
    }
    const double floor = row.floorSnapshotMs + row.floorScreenshotMs;
    std::printf("%-22s %8zu %6zu %9.1f %8.1f %8.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %8.2f %8.0f %8.1f %8.1f\n",
                row.name.c_str(), row.nodes, row.frameTargets, row.snapshotMs, row.captureMs, row.scriptMs, row.writingMs, row.pictureMs,
                row.totalMs, floor, row.floorSnapshotMs, row.floorScreenshotMs, row.totalMs / floor,
                row.sceneMegabytes, row.writerMBps, row.snapshotMegabytes, row.peakMegabytes);
  }

  // A page repeated: each column at its largest against its smallest.
  if (repeatedPages.size() > 1) {
    const auto rowOf = [&](const std::string& name) {
      return std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.name == name; });
    };
    const auto first = rowOf(repeatedPages.front().name), last = rowOf(repeatedPages.back().name);
    if (first != rows.end() && last != rows.end() && first->error.empty() && last->error.empty()) {
      std::printf("%s against %s: nodes %.2f, snapshot %.2f, writing %.2f, picture %.2f, total %.2f, floor %.2f\n",
                  last->name.c_str(), first->name.c_str(), double(last->nodes) / first->nodes,
                  last->snapshotMs / first->snapshotMs, last->writingMs / first->writingMs,
                  last->pictureMs / first->pictureMs, last->totalMs / first->totalMs,
                  (last->floorSnapshotMs + last->floorScreenshotMs) / (first->floorSnapshotMs + first->floorScreenshotMs));
    }
  }

  // Many pages: the whole list converted by `ovonline convert` one at a time
  // and with `jobs` page targets side by side.
  std::vector<std::string> addresses;
  for (const BenchPage& page : pages)
    if (page.name.find("100000") == std::string::npos) addresses.push_back(page.url);
  if (addresses.size() > 1) {
    platform::Settings batchSettings = settings;
    batchSettings.pageTimeout = std::chrono::seconds(60);
    double seconds[2] = {0, 0};
    const int jobCounts[2] = {1, jobs};
    for (int k = 0; k < 2; ++k) {
      app::ConvertOptions options;
      options.addresses = addresses;
      options.dataFolder = (scratch / ("batch" + std::to_string(k))).string();
      options.hostResolverRules = launch.hostResolverRules;
      options.quiet = true;
      options.jobs = jobCounts[k];
      std::ostringstream progress;
      const auto start = Clock::now();
      const app::ConvertSummary summary = app::RunConvert(options, batchSettings, progress);
      seconds[k] = msSince(start) / 1000.0;
      std::printf("batch of %zu pages, %d job(s): %.1f s, %zu failed\n", addresses.size(), jobCounts[k], seconds[k],
                  summary.failures());
    }
    std::printf("speed-up with %d jobs: %.2f\n", jobs, seconds[0] / seconds[1]);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
