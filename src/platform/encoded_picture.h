#pragma once
// A picture as the page view draws it and the picture store takes it.

#include <vector>

namespace orvessa::platform {

// An encoded picture of the page (PNG bytes) and its pixel size.
struct EncodedPicture {
  std::vector<unsigned char> bytes;
  int width = 0;
  int height = 0;
};

}  // namespace orvessa::platform
