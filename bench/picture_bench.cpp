// Picture benchmark: the picture of tall pages, which the converter draws
// as convert does (the view enlarged to the page, the picture at most 2,048
// pixels on its longer side) and stores as JPEG. The pages are a saved
// page's body repeated 1, 2, 4, 8... times, so that the cost per unit of
// height shows: drawing (the browser's screenshots), storing (decoding,
// shrinking, JPEG) and the picture's mean level (its text kept: a page of
// text pictured white has lost it). The pictures are left in --keep DIR.
//
//   picture_bench [--page DIR] [--times N[,N...]] [--repeat N] [--keep DIR]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <FreeImage.h>

#include "bench_options.h"
#include "bench_pages.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "convert/page_converter.h"

namespace {

using namespace orvessa;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Times are read from a steady clock, so a change of the system's time during a run does not bend
// them.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the whole file as bytes, unchanged. A file that cannot be opened gives an empty string,
// which main takes as "no page".
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mean level of a stored JPEG, 0 when it does not read.
double meanLevel(const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  if (!bitmap) return 0;
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  // Bytes per pixel: 3 for a 24-bit picture, 1 for an 8-bit grey one.
  const unsigned bytes = FreeImage_GetBPP(bitmap) / 8;
  double sum = 0;
  for (unsigned y = 0; y < height; ++y) {
    // Rows are fetched one by one because FreeImage pads each to a multiple of four bytes. A
    // 24-bit row 5 pixels wide holds 15 bytes of picture and 1 of padding, and the inner loop
    // stops before the padding.
    const BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (unsigned x = 0; x < width * bytes; ++x) sum += row[x];
  }
  FreeImage_Unload(bitmap);
  // The width becomes a double first, so the product cannot overflow an unsigned. All white gives
  // 255, and dark text pulls the mean below that.
  return sum / (double(width) * height * bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path pageFolder = std::string(ORVESSA_PAGES) + "/wiki-newzealand";
  std::vector<int> times = {1, 2, 4, 8};
  int repeat = 2;
  std::filesystem::path keep;
  const char* usage =
      "usage: picture_bench [--page DIR] [--times N[,N...]] [--repeat N] [--keep DIR]\n"
      "  --page DIR    a saved page (DIR/index.html) whose body is repeated (default: wiki-newzealand)\n"
      "  --times LIST  how many times the body is repeated, one page each (default 1,2,4,8)\n"
      "  --repeat N    drawings per page, best kept (default 2)\n"
      "  --keep DIR    where the pictures are left (default: removed)\n";
  const std::optional<int> ended = orvessa::bench::ReadOptions(
      argc, argv, "picture_bench", usage, [&](const std::string& option, const std::string& value) {
        if (option == "--page")
          pageFolder = value;
        else if (option == "--repeat")
          repeat = std::max(1, std::atoi(value.c_str()));
        else if (option == "--keep")
          keep = value;
        else if (option == "--times") {
          // A given list replaces the default one. Items that do not read as a number above zero
          // are dropped: "1,,x,4" leaves 1 and 4.
          times.clear();
          std::stringstream list(value);
          for (std::string item; std::getline(list, item, ',');)
            if (std::atoi(item.c_str()) > 0) times.push_back(std::atoi(item.c_str()));
        } else
          return false;
        // True tells ReadOptions that the option was known; the branch above answers false for any
        // other.
        return true;
      });
  if (ended) return *ended;
  const std::string html = readFile(pageFolder / "index.html");
  if (html.empty()) {
    std::cerr << "picture_bench: no page at " << (pageFolder / "index.html") << "\n";
    return 2;
  }
  // The process id keeps the folders of two runs at the same time apart.
  const auto scratch = std::filesystem::temp_directory_path() / ("orvessa-picture-bench-" + std::to_string(::getpid()));
  // Without --keep the pictures lie in the scratch folder and go with it at the end.
  const std::filesystem::path pictures = keep.empty() ? scratch : keep;
  std::filesystem::create_directories(scratch);
  std::filesystem::create_directories(pictures);

  platform::Settings settings;
  settings.pageTimeout = std::chrono::minutes(5);
  auto launch = platform::chromium::LaunchOptions::fromSettings(settings);
  launch.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  auto launched = platform::chromium::ChromiumBrowser::launch(launch);
  if (!launched) {
    std::cerr << "picture_bench: " << launched.reason() << "\n";
    return 2;
  }
  // The browser stays owned by launched, which must outlive this reference and the views made from
  // it.
  auto& browser = *(*launched);
  platform::freeimage::FreeImagePictureStore store;

  std::printf("%6s %8s %8s %8s %6s %9s %9s %9s %7s\n", "times", "width", "height", "picture", "pieces", "draw",
              "store", "total", "mean");
  for (int n : times) {
    const auto path = scratch / ("page-" + std::to_string(n) + ".html");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the view navigates to it.
    std::ofstream(path) << orvessa::bench::RepeatedBody(html, std::filesystem::absolute(pageFolder), n);
    auto view = browser.newPageView();
    bool complete = false;
    // Set before navigating, so that the event cannot be missed. Only the top-level browser's
    // completion counts, not that of a frame inside the page.
    view->onDocumentComplete = [&](const platform::DocumentCompleteEvent& event) {
      if (event.browser == view->topLevelBrowser()) complete = true;
    };
    view->navigate("file://" + path.string());
    if (!browser.eventLoop().runUntil([&] { return complete; }, std::chrono::seconds(120))) {
      std::printf("%6d did not load\n", n);
      continue;
    }
    // The page's full scroll size, measured once before the view is enlarged; each drawing of this
    // page uses it.
    const json size = browser.connection().call(
        "Runtime.evaluate",
        {{"expression", "[document.documentElement.scrollWidth, document.documentElement.scrollHeight]"},
         {"returnByValue", true}},
        view->sessionId());
    const int width = size["result"]["value"][0], height = size["result"]["value"][1];
    const convert::PictureSize picture = convert::ComputePictureSize(path.string(), width, height);
    const std::string jpeg = (pictures / ("page-" + std::to_string(n) + ".jpg")).string();
    // Larger than any real time, so the first finished run replaces all three.
    double bestDraw = 1e300, bestStore = 1e300, bestTotal = 1e300;
    std::size_t pieces = 0;
    bool drawnOnce = false;
    for (int r = 0; r < repeat; ++r) {
      // Back to the small view first, so that each run enlarges from the same state and not from
      // the size the run before left. Both calls come before the clock starts.
      view->resize(1024, 768);
      view->resize(width, height);  // as the converter does before it draws
      const auto start = Clock::now();
      // Drawing is begun here and its result taken by the next call, so the measured time spans
      // both.
      view->beginDrawPage(picture.width, picture.height, picture.boundsWidth, picture.boundsHeight);
      auto drawn = view->takeDrawnPage();
      const double drawMs = msSince(start);
      // A failed drawing ends the runs for this page, but the figures of an earlier run are still
      // printed.
      if (!drawn) {
        std::printf("%6d not drawn\n", n);
        break;
      }
      const auto storeStart = Clock::now();
      if (!store.saveJpeg(*drawn, jpeg)) std::printf("%6d not stored\n", n);
      const double storeMs = msSince(storeStart), totalMs = msSince(start);
      pieces = drawn->pieces.size();
      drawnOnce = true;
      // The three times come from the one run with the lowest total, so they belong together. With
      // runs of 300 + 50 and 280 + 90 ms the first is kept, although the second drew faster.
      if (totalMs < bestTotal) bestTotal = totalMs, bestDraw = drawMs, bestStore = storeMs;
    }
    // Without one drawing the times still hold their starting value, so no row is printed.
    if (!drawnOnce) continue;
    // The mean is read back from the stored file, outside the timed part. Each run writes to the
    // same path.
    std::printf("%6d %8d %8d %4dx%-4d %6zu %9.1f %9.1f %9.1f %7.1f\n", n, width, height, picture.width, picture.height,
                pieces, bestDraw, bestStore, bestTotal, meanLevel(jpeg));
    // Shows each row as soon as its page is done, also when the output goes to a pipe or file.
    std::fflush(stdout);
  }
  std::error_code ignored;
  // With an error code given, a failed removal does not throw, and the result of the benchmark
  // stands.
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
