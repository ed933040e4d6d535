// Shrinking by area on small synthetic bitmaps: every pixel is the exact
// area-weighted average of what it covers.

#include "adapters/freeimage/area_shrink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvessa::platform::freeimage {
namespace {

// Builds small 24-bit bitmaps from rows of levels, shrinks them with ShrinkInto and compares the
// result with averages worked out by hand. greyBitmap and redLevels both turn the row order over,
// so the tables in the tests read from the top down while FreeImage keeps the bottom row first.
// Bitmap owns what FreeImage allocates, which is therefore unloaded even when a failed ASSERT
// leaves a test early.
struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A grey 24-bit bitmap from rows of levels, top row first; each pixel's
// channels are level, level / 2 and 255 - level so that they stay apart.
Bitmap greyBitmap(const std::vector<std::vector<int>>& rows) {
  // The first row sets the width, so there must be at least one row and no later row may be
  // shorter.
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
  Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap.get(), height - 1 - y);
    for (int x = 0; x < width; ++x) {
      row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(rows[y][x]);
      row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(rows[y][x] / 2);
      row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(255 - rows[y][x]);
    }
  }
  return bitmap;
}

// The red levels, top row first.
std::vector<std::vector<int>> redLevels(FIBITMAP* bitmap) {
  const int height = static_cast<int>(FreeImage_GetHeight(bitmap)), width = static_cast<int>(FreeImage_GetWidth(bitmap));
  std::vector<std::vector<int>> rows(height, std::vector<int>(width));
  for (int y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
    for (int x = 0; x < width; ++x) rows[y][x] = row[x * 3 + FI_RGBA_RED];
  }
  return rows;
}

TEST(AreaShrink, EveryPixelIsTheAreaWeightedAverage) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> source;
    int targetWidth, targetHeight;
    PixelRect place;
    std::vector<std::vector<int>> expected;
  };
  // A place is left, top, width, height. With three rows and columns onto two, a target pixel
  // covers 1.5 x 1.5 = 2.25 source pixels; the top right one is 60 * 1 * 1.5 / 2.25 = 40.
  const Case cases[] = {
      {"whole blocks", {{0, 100, 10, 20}, {200, 100, 30, 40}}, 2, 1, {0, 0, 2, 1}, {{100, 25}}},
      // Three pixels onto two: the middle one counts half in each, (0 + 90 / 2) / 1.5 = 30.
      {"a third and a half", {{0, 90, 255}}, 2, 1, {0, 0, 2, 1}, {{30, 200}}},
      {"rounded to nearest", {{1, 2}}, 1, 1, {0, 0, 1, 1}, {{2}}},
      {"rows and columns at once", {{0, 0, 60}, {0, 0, 60}, {90, 90, 150}}, 2, 2, {0, 0, 2, 2}, {{0, 40}, {60, 100}}},
      {"into its place only", {{40, 80}}, 3, 2, {1, 1, 1, 1}, {{0, 0, 0}, {0, 60, 0}}},
      {"the same size is a copy", {{7, 8}, {9, 10}}, 2, 2, {0, 0, 2, 2}, {{7, 8}, {9, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = greyBitmap(c.source);
    // FreeImage_Allocate clears the pixels, which is why those outside the place are expected to
    // be 0.
    Bitmap target(FreeImage_Allocate(c.targetWidth, c.targetHeight, 24));
    ASSERT_TRUE(ShrinkInto(source.get(), target.get(), c.place));
    EXPECT_EQ(redLevels(target.get()), c.expected);
  }
}

TEST(AreaShrink, ChannelsAreAveragedApart) {
  Bitmap source = greyBitmap({{0, 100}, {200, 100}});
  Bitmap target(FreeImage_Allocate(1, 1, 24));
  ASSERT_TRUE(ShrinkInto(source.get(), target.get(), {0, 0, 1, 1}));
  const BYTE* pixel = FreeImage_GetScanLine(target.get(), 0);
  EXPECT_EQ(pixel[FI_RGBA_RED], 100);
  EXPECT_EQ(pixel[FI_RGBA_GREEN], 50);   // (0 + 50 + 100 + 50) / 4
  EXPECT_EQ(pixel[FI_RGBA_BLUE], 155);   // (255 + 155 + 55 + 155) / 4
}

TEST(AreaShrink, RefusesWhatDoesNotFit) {
  Bitmap source = greyBitmap({{10, 20}});
  Bitmap wrongDepth(FreeImage_Allocate(2, 1, 32));
  struct Case {
    const char* name;
    FIBITMAP* source;
    PixelRect place;
  };
  // The target below is two pixels wide and one high, so a place at column 1 with width 2 would
  // need a column 2.
  const Case cases[] = {
      {"beyond the right edge", source.get(), {1, 0, 2, 1}},
      {"beyond the bottom", source.get(), {0, 1, 1, 1}},
      {"before the left edge", source.get(), {-1, 0, 1, 1}},
      {"an empty place", source.get(), {0, 0, 0, 1}},
      {"not 24-bit", wrongDepth.get(), {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Level 33 occurs in neither source, so any pixel written before the refusal would show.
    Bitmap target = greyBitmap({{33, 33}});
    EXPECT_FALSE(ShrinkInto(c.source, target.get(), c.place));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(redLevels(target.get()), (std::vector<std::vector<int>>{{33, 33}}));
  }
}

}  // namespace
}  // namespace orvessa::platform::freeimage
