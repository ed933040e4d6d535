#pragma once
// A picture as the page view draws it and the picture store takes it.

#include <vector>

namespace orvessa::platform {

// Part of a picture drawn larger than the picture: encoded pixels (PNG or
// JPEG bytes) of any size that, shrunk, fill the rectangle (x, y, width, height)
// of the picture, rows counted from the top.
struct EncodedPiece {
  std::vector<unsigned char> bytes;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// An encoded picture of the page and its pixel size: either whole, as PNG
// bytes of that size, or, when `pieces` is not empty, as pieces that
// together cover it (`bytes` then unused).
struct EncodedPicture {
  std::vector<unsigned char> bytes;
  int width = 0;
  int height = 0;
  std::vector<EncodedPiece> pieces;
};

}  // namespace orvessa::platform
