#pragma once
// A picture store for unit tests: keeps the pictures it is asked to save.

#include <map>
#include <string>
#include <vector>

#include "platform/picture_store.h"

namespace orvessa::fakes {

class FakePictureStore : public platform::PictureStore {
 public:
  platform::Status saveJpeg(const platform::EncodedPicture& picture, const std::string& path) override {
    if (fail) return platform::Status::Failure("the fake store was told to fail");
    saved[path] = picture;
    return {};
  }

  // Stands for a JPEG: the picture's own bytes.
  platform::Result<std::vector<unsigned char>> encodeJpeg(const platform::EncodedPicture& picture) override {
    if (fail) return platform::Status::Failure("the fake store was told to fail");
    encoded.push_back(picture);
    return picture.bytes;
  }

  bool fail = false;
  std::vector<platform::EncodedPicture> encoded;
  std::map<std::string, platform::EncodedPicture> saved;
};

}  // namespace orvessa::fakes
