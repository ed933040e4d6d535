#pragma once
// Shrinking a bitmap by area: the picture of a page drawn larger than it is kept.

#include <FreeImage.h>

namespace orvessa::platform::freeimage {

// A rectangle of a bitmap in pixels, rows counted from the top.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Draws all of `source` into `place` of `target`, both 24 bits per pixel:
// each target pixel becomes the average of the source pixels it covers,
// each weighted by the share of its area that falls on the target pixel
// (computed exactly, rounded to the nearest value once). Pixels of `target`
// outside `place` are untouched. False, with `target` unchanged, when a
// bitmap is not 24-bit, either is empty or `place` does not lie within
// `target`.
bool ShrinkInto(FIBITMAP* source, FIBITMAP* target, const PixelRect& place);

}  // namespace orvessa::platform::freeimage
