#pragma once
// A picture store for unit tests: keeps the pictures it is asked to save.

#include <map>
#include <string>

#include "platform/picture_store.h"

namespace orvessa::fakes {

class FakePictureStore : public platform::PictureStore {
 public:
  bool saveJpeg(const platform::EncodedPicture& picture, const std::string& path) override {
    if (fail) return false;
    saved[path] = picture;
    return true;
  }

  bool fail = false;
  std::map<std::string, platform::EncodedPicture> saved;
};

}  // namespace orvessa::fakes
