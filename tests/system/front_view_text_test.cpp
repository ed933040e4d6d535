// The 3D view from the front against the page as the browser draws it, on
// long pages in several scripts (Latin, Arabic, Chinese, Japanese): there the
// page picture is far too small to read, so the view draws the text itself,
// and a line dropped (a script without glyphs) or printed over another shows
// as cells of the first screen that hold ink in the page and none in the view.
// The same holds for the page's model, which the view shows first.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/rgb_picture.h"
#include "support/saved_pages.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

namespace fs = std::filesystem;
using support::Rgb;
using support::RgbPicture;

constexpr int kWidth = 1024, kHeight = 768;
// The start view shows the page one pixel a pixel from this row down (above
// it, the overlay's buttons).
constexpr int kPageTop = 96;
// Ink is looked for in cells of this size; a cell of the page counts as
// drawn where the view has ink in it or a cell next to it (the view's faces
// run a little wider or narrower than the page's).
constexpr int kCellWidth = 48, kCellHeight = 16;

// Text-like ink: dark, or a strong colour (links).
bool Ink(Rgb c) {
  const int light = (c.r * 3 + c.g * 6 + c.b) / 10;
  const int spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
  return light < 110 || (spread > 120 && light < 170);
}

// Which cells of the page's rows [0, rows) hold ink; `top` is the picture row
// of page row 0.
std::vector<bool> InkCells(const RgbPicture& picture, int top, int rows) {
  const int columns = kWidth / kCellWidth, lines = rows / kCellHeight;
  std::vector<bool> cells(static_cast<std::size_t>(columns * lines));
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column) {
      int inked = 0;
      for (int y = line * kCellHeight; y < (line + 1) * kCellHeight; ++y)
        for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x)
          if (top + y < picture.height && x < picture.width && Ink(picture.at(x, top + y))) ++inked;
      cells[static_cast<std::size_t>(line * columns + column)] = inked >= 6;
    }
  return cells;
}

// How many of the page's inked cells the view draws too (itself or a
// neighbour inked), and how many of the view's inked cells the page has ink
// at: both near 1 for a view that draws the page's text where the page has it.
struct Agreement {
  double drawn = 0, placed = 0;
  int pageCells = 0, viewCells = 0;
};
Agreement Compare(const std::vector<bool>& page, const std::vector<bool>& view) {
  const int columns = kWidth / kCellWidth, lines = static_cast<int>(page.size()) / columns;
  const auto near = [&](const std::vector<bool>& cells, int line, int column) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int l = line + dy, c = column + dx;
        if (l >= 0 && l < lines && c >= 0 && c < columns && cells[static_cast<std::size_t>(l * columns + c)]) return true;
      }
    return false;
  };
  Agreement agreement;
  int drawn = 0, placed = 0;
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(line * columns + column);
      if (page[at]) {
        ++agreement.pageCells;
        if (near(view, line, column)) ++drawn;
      }
      if (view[at]) {
        ++agreement.viewCells;
        if (near(page, line, column)) ++placed;
      }
    }
  agreement.drawn = agreement.pageCells ? double(drawn) / agreement.pageCells : 1;
  agreement.placed = agreement.viewCells ? double(placed) / agreement.viewCells : 1;
  return agreement;
}

// Which rows of the columns [0, width) of the page's rows [0, rows) hold ink.
std::vector<bool> InkRows(const RgbPicture& picture, int top, int rows, int width) {
  std::vector<bool> inked(static_cast<std::size_t>(rows));
  for (int y = 0; y < rows && top + y < picture.height; ++y) {
    int ink = 0;
    for (int x = 0; x < width && x < picture.width; ++x) ink += Ink(picture.at(x, top + y)) ? 1 : 0;
    inked[static_cast<std::size_t>(y)] = ink >= 3;
  }
  return inked;
}

// How much of each line of `from` (a run of inked rows) has ink of `to`
// within `slack` rows: the least of all its lines.
double LeastLineCover(const std::vector<bool>& from, const std::vector<bool>& to, int slack) {
  const int rows = static_cast<int>(from.size());
  double least = 1;
  for (int y = 0; y < rows;) {
    if (!from[static_cast<std::size_t>(y)]) {
      ++y;
      continue;
    }
    int covered = 0, end = y;
    for (; end < rows && from[static_cast<std::size_t>(end)]; ++end) {
      bool near = false;
      for (int d = -slack; d <= slack && !near; ++d)
        near = end + d >= 0 && end + d < rows && to[static_cast<std::size_t>(end + d)];
      covered += near ? 1 : 0;
    }
    least = std::min(least, double(covered) / (end - y));
    y = end;
  }
  return least;
}

class FrontViewTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-front-view");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The first screen of the page as the browser draws it, offline as the
  // view converts it, `kPageTop` rows shorter.
  std::optional<RgbPicture> pagePicture(const std::string& page, const std::string& name) {
    const std::string file = folder_ + "/" + name + "-page.png";
    OwnFolderChildProcess browser(
        "orvessa-front-page",
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--user-data-dir=" + folder_ + "/profile-" + name,
         "--host-resolver-rules=MAP * ~NOTFOUND", "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
         "--screenshot=" + file, "file://" + page},
        {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(browser.wait(), 0) << browser.err();
    return support::ReadPicture(file);
  }
  // The start view of the page's scene. The long article's scene takes about
  // as long as the default time-out to load on a busy machine: what is
  // measured here is what it shows, not how soon.
  std::optional<RgbPicture> viewPicture(const std::string& page, const std::string& name) {
    const std::string file = folder_ + "/" + name + "-view.png";
    OwnFolderChildProcess view("orvessa-front-view",
                               {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data-" + name,
                                "--width", std::to_string(kWidth), "--height", std::to_string(kHeight), "--timeout", "240000",
                                "--screenshot", file, page},
                               {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(view.wait(), 0) << view.err();
    return support::ReadPicture(file);
  }

  // The page's model as `convert --gltf` writes it, in a scene that shows it
  // as the view's first frame does: from the view the first frame starts
  // in, read from the scene view's page.
  std::string firstFrameScene(const std::string& page, const std::string& name) {
    OwnFolderChildProcess convert("orvessa-front-model",
                                  {ORVESSA_OVONLINE, "convert", "--offline", "--gltf", "-q", "--data-folder",
                                   folder_ + "/model-data-" + name, page},
                                  {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(convert.wait(), 0) << convert.err();
    std::smatch printed;
    const std::string out = convert.out();
    if (!std::regex_search(out, printed, std::regex("(^|\n)model ([^\n]+)"))) {
      ADD_FAILURE() << "no model: " << out << convert.err();
      return {};
    }
    std::ifstream script(std::string(ORVESSA_SOURCE_DIR) + "/share/sceneview/scene_view.js");
    std::stringstream text;
    text << script.rdbuf();
    const std::string all = text.str();
    std::smatch view;
    if (!std::regex_search(all, view, std::regex(R"('(NavigationInfo \{[^']*\}\\n)' \+\s*'(Viewpoint \{[^']*\}\\n)')"))) {
      ADD_FAILURE() << "the first frame's start view is not in scene_view.js";
      return {};
    }
    const std::string model = folder_ + "/" + name + "-model.glb";
    fs::copy_file(printed[2].str(), model, fs::copy_options::overwrite_existing);
    const std::string scene = folder_ + "/" + name + "-first.wrl";
    std::ofstream(scene) << "#VRML V2.0 utf8\n"
                         << view[1].str().substr(0, view[1].length() - 2) << "\n"
                         << view[2].str().substr(0, view[2].length() - 2) << "\n"
                         << "Inline { url \"" << name << "-model.glb\" }\n";
    return scene;
  }

  std::string folder_;
};

std::vector<std::pair<std::string, std::string>> ScriptPages() {
  std::vector<std::pair<std::string, std::string>> cases = {{"arabic", std::string(ORVESSA_FIXTURES) + "/pages/arabic.html"}};
  const std::string saved = RealPagesFolder();
  if (!saved.empty())
    for (const char* name : {"wiki-newzealand", "cjk-xinhua", "ja-article"})
      if (fs::exists(saved + "/" + name + "/index.html")) cases.push_back({name, saved + "/" + name + "/index.html"});
  return cases;
}

TEST_F(FrontViewTextTest, TheFrontViewDrawsThePagesTextWhereThePageHasItInEveryScript) {
  const std::string saved = RealPagesFolder();
  struct Case {
    std::string name, page;
  };
  std::vector<Case> cases = {{"arabic", std::string(ORVESSA_FIXTURES) + "/pages/arabic.html"}};
  if (!saved.empty())
    for (const char* name : {"wiki-newzealand", "cjk-xinhua", "ja-article"})
      if (fs::exists(saved + "/" + name + "/index.html")) cases.push_back({name, saved + "/" + name + "/index.html"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RgbPicture> page = pagePicture(c.page, c.name);
    const std::optional<RgbPicture> view = viewPicture(c.page, c.name);
    ASSERT_TRUE(page && view);
    const int rows = kHeight - kPageTop;
    const std::vector<bool> pageCells = InkCells(*page, 0, rows), viewCells = InkCells(*view, kPageTop, rows);
    const Agreement agreement = Compare(pageCells, viewCells);
    RecordProperty(c.name + "_drawn", std::to_string(agreement.drawn));
    RecordProperty(c.name + "_placed", std::to_string(agreement.placed));
    std::printf("%s: page cells %d, view cells %d, drawn %.2f, placed %.2f\n", c.name.c_str(), agreement.pageCells,
                agreement.viewCells, agreement.drawn, agreement.placed);
    EXPECT_GT(agreement.pageCells, 40) << "the page's first screen has text";
    EXPECT_GE(agreement.drawn, 0.9) << "text of the page is missing from the view";
    EXPECT_GE(agreement.placed, 0.9) << "the view draws text where the page has none";
  }
}

}  // namespace
}  // namespace orvessa::testing

namespace orvessa::testing {
namespace {

// The first frame is the page's model: from the front it reads as the page,
// its text where the page has it, in every script, before the scene is built.
TEST_F(FrontViewTextTest, TheFirstFramesModelDrawsThePagesTextWhereThePageHasItInEveryScript) {
  for (const auto& [name, address] : ScriptPages()) {
    SCOPED_TRACE(name);
    const std::optional<RgbPicture> page = pagePicture(address, name);
    const std::string scene = firstFrameScene(address, name);
    ASSERT_FALSE(scene.empty());
    const std::optional<RgbPicture> first = viewPicture(scene, name + "-first");
    ASSERT_TRUE(page && first);
    const int rows = kHeight - kPageTop;
    const Agreement agreement = Compare(InkCells(*page, 0, rows), InkCells(*first, kPageTop, rows));
    std::printf("%s first frame: page cells %d, model cells %d, drawn %.2f, placed %.2f\n", name.c_str(),
                agreement.pageCells, agreement.viewCells, agreement.drawn, agreement.placed);
    EXPECT_GT(agreement.pageCells, 40) << "the page's first screen has text";
    EXPECT_GE(agreement.drawn, 0.9) << "text of the page is missing from the first frame";
    EXPECT_GE(agreement.placed, 0.9) << "the first frame draws text where the page has none";
  }
}

}  // namespace
}  // namespace orvessa::testing

namespace orvessa::testing {
namespace {

// Italics and links the page wraps from one line to the next: each line of
// the page is a line of the view, and the view draws no line of its own (a
// text pushed down and printed over the next lines is both).
TEST_F(FrontViewTextTest, TheFrontViewKeepsThePagesLinesWhereItalicsAndLinksWrap) {
  const std::string page = std::string(ORVESSA_FIXTURES) + "/pages/wrapped_inline.html";
  const std::optional<RgbPicture> shown = pagePicture(page, "wrapped");
  const std::optional<RgbPicture> view = viewPicture(page, "wrapped");
  ASSERT_TRUE(shown && view);
  // The paragraphs' column, and the rows of their text.
  constexpr int kColumn = 660, kRows = 400;
  const std::vector<bool> pageRows = InkRows(*shown, 0, kRows, kColumn), viewRows = InkRows(*view, kPageTop, kRows, kColumn);
  const double drawn = LeastLineCover(pageRows, viewRows, 5), placed = LeastLineCover(viewRows, pageRows, 5);
  std::printf("wrapped lines: drawn %.2f, placed %.2f\n", drawn, placed);
  EXPECT_GE(std::count(pageRows.begin(), pageRows.end(), true), 100) << "the page has lines of text";
  EXPECT_GE(drawn, 0.6) << "a line of the page has no line in the view";
  EXPECT_GE(placed, 0.6) << "the view draws a line where the page has none";
}

}  // namespace
}  // namespace orvessa::testing
