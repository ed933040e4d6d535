#pragma once
// JPEG pictures through FreeImage.

#include "platform/picture_store.h"

namespace orvessa::platform::freeimage {

class FreeImagePictureStore : public PictureStore {
 public:
  // Initialises FreeImage for the process on first use.
  FreeImagePictureStore();

  // Decodes the picture (any format FreeImage reads, PNG in practice),
  // drops transparency, converts to 24 bits and encodes JPEG with default
  // settings into a temporary file beside the path, which then replaces the
  // path: a failure leaves whatever was there before and returns false.
  // A picture in pieces is put together in a bitmap of its size, each piece
  // decoded and shrunk into its place by libvips (ShrinkEncodedInto) before
  // the next is read.
  Status saveJpeg(const EncodedPicture& picture, const std::string& path) override;
  Result<std::vector<unsigned char>> encodeJpeg(const EncodedPicture& picture) override;
};

}  // namespace orvessa::platform::freeimage
