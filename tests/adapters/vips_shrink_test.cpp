// Shrinking encoded pieces with libvips, against the exact area average:
// fine strokes (text drawn large) stay as grey of their share of ink, the
// channels stay apart, and what does not decode or fit is refused.

#include "adapters/freeimage/vips_shrink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace orvessa::platform::freeimage {
namespace {

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A bitmap of thin dark strokes on white, a few pixels apart, as text drawn
// large is; each channel differs so that a swap of red and blue shows.
Bitmap strokes(int width, int height) {
  Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap.get(), height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const bool ink = (x % 7 == 0) || (y % 11 < 2);
      row[x * 3 + FI_RGBA_RED] = ink ? 20 : 255;
      row[x * 3 + FI_RGBA_GREEN] = ink ? 60 : 250;
      row[x * 3 + FI_RGBA_BLUE] = ink ? 120 : 240;
    }
  }
  return bitmap;
}

std::vector<unsigned char> encoded(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags) {
  FIMEMORY* memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(format, bitmap, memory, flags);
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  std::vector<unsigned char> bytes(data, data + size);
  FreeImage_CloseMemory(memory);
  return bytes;
}

// The mean of all channels of the pixels inside `place`.
double mean(FIBITMAP* bitmap, const PixelRect& place) {
  const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
  double sum = 0;
  for (int y = place.y; y < place.y + place.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
    for (int x = place.x * 3; x < (place.x + place.width) * 3; ++x) sum += row[x];
  }
  return sum / (3.0 * place.width * place.height);
}

// The largest difference of any channel of any pixel inside `place`.
int largestDifference(FIBITMAP* a, FIBITMAP* b, const PixelRect& place) {
  const int height = static_cast<int>(FreeImage_GetHeight(a));
  int largest = 0;
  for (int y = place.y; y < place.y + place.height; ++y) {
    const BYTE* rowA = FreeImage_GetScanLine(a, height - 1 - y);
    const BYTE* rowB = FreeImage_GetScanLine(b, height - 1 - y);
    for (int x = place.x * 3; x < (place.x + place.width) * 3; ++x) largest = std::max(largest, std::abs(rowA[x] - rowB[x]));
  }
  return largest;
}

TEST(VipsShrink, ShrunkPiecesMatchTheAreaAverage) {
  struct Case {
    const char* name;
    FREE_IMAGE_FORMAT format;
    int flags;
    int sourceWidth, sourceHeight;
    PixelRect place;
    int tolerance;  // per pixel
  };
  const Case cases[] = {
      {"PNG by whole factors", FIF_PNG, PNG_Z_BEST_SPEED, 280, 2200, {0, 0, 10, 100}, 3},
      // Boxes of 23 or 24 pixels over strokes 7 apart hold 3 or 4 of them
      // wherever their edges fall: a pixel may differ by a stroke's share.
      {"PNG by uneven factors, into its place", FIF_PNG, PNG_Z_BEST_SPEED, 301, 1999, {3, 40, 13, 77}, 24},
      {"JPEG as the browser sends pieces", FIF_JPEG, 90, 280, 2200, {0, 0, 10, 100}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = strokes(c.sourceWidth, c.sourceHeight);
    Bitmap expected(FreeImage_Allocate(40, 200, 24));
    Bitmap shrunk(FreeImage_Allocate(40, 200, 24));
    ASSERT_TRUE(ShrinkInto(source.get(), expected.get(), c.place));
    ASSERT_TRUE(ShrinkEncodedInto(encoded(source.get(), c.format, c.flags), shrunk.get(), c.place));
    EXPECT_LE(largestDifference(expected.get(), shrunk.get(), c.place), c.tolerance);
    // The ink as a whole is kept: neither dropped nor thickened.
    EXPECT_NEAR(mean(shrunk.get(), c.place), mean(expected.get(), c.place), 1.5);
    // Outside its place the target is as it was (black).
    EXPECT_EQ(largestDifference(expected.get(), shrunk.get(), {0, 0, 40, 200}),
              largestDifference(expected.get(), shrunk.get(), c.place));
  }
}

TEST(VipsShrink, RefusesWhatDoesNotDecodeOrFit) {
  Bitmap source = strokes(40, 40);
  const std::vector<unsigned char> png = encoded(source.get(), FIF_PNG, PNG_Z_BEST_SPEED);
  const std::vector<unsigned char> broken(png.begin(), png.begin() + 30);
  Bitmap wrongDepth(FreeImage_Allocate(10, 10, 32));
  Bitmap target(FreeImage_Allocate(10, 10, 24));
  struct Case {
    const char* name;
    const std::vector<unsigned char>* bytes;
    FIBITMAP* target;
    PixelRect place;
  };
  const std::vector<unsigned char> none;
  const Case cases[] = {
      {"no bytes", &none, target.get(), {0, 0, 5, 5}},
      {"cut short", &broken, target.get(), {0, 0, 5, 5}},
      {"beyond the right edge", &png, target.get(), {6, 0, 5, 5}},
      {"an empty place", &png, target.get(), {0, 0, 0, 5}},
      {"not 24-bit", &png, wrongDepth.get(), {0, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ShrinkEncodedInto(*c.bytes, c.target, c.place));
  }
}

}  // namespace
}  // namespace orvessa::platform::freeimage
