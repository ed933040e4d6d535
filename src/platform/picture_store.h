#pragma once
// Stores pictures of pages and elements.
//
// Threads: called from any thread at once (the pages of a batch side by
// side); each call stands alone.

#include <string>
#include <vector>

#include "platform/encoded_picture.h"
#include "platform/status.h"

namespace orvessa::platform {

class PictureStore {
 public:
  PictureStore() = default;
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;
  virtual ~PictureStore() = default;

  // Decodes the picture, drops its transparency, converts it to 24 bits per
  // pixel and saves it at the path as JPEG with default settings. A picture
  // in pieces is put together first, each piece shrunk into its place by
  // area (every pixel the average of what it covers). A failure, with its
  // reason, when nothing complete was written.
  virtual Status saveJpeg(const EncodedPicture& picture, const std::string& path) = 0;

  // The same JPEG, handed back instead of saved.
  virtual Result<std::vector<unsigned char>> encodeJpeg(const EncodedPicture& picture) = 0;
};

}  // namespace orvessa::platform
