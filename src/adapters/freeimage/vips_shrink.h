#pragma once
// Shrinking an encoded piece of a picture with libvips, into a FreeImage bitmap.

#include <FreeImage.h>

#include <vector>

#include "adapters/freeimage/area_shrink.h"

namespace orvessa::platform::freeimage {

// Decodes `encoded` (JPEG or PNG, any size) and draws it, shrunk to fit,
// into `place` of the 24-bit `target`: boxes of whole source pixels are
// averaged first and the rest (less than twice) is resampled linearly, so
// that a piece drawn many times larger keeps its text as grey strokes of its
// share of ink rather than dropping or thickening it. Transparency is dropped. Pixels of `target`
// outside `place` are untouched. False, with `target` unchanged, when the
// bytes do not decode, `target` is not 24-bit or `place` does not lie
// within it.
bool ShrinkEncodedInto(const std::vector<unsigned char>& encoded, FIBITMAP* target, const PixelRect& place);

}  // namespace orvessa::platform::freeimage
