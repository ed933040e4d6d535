#pragma once
// Encodes page models as binary glTF 2.0 with tinygltf: one buffer, the page
// picture embedded as JPEG, picture meshes unlit (KHR_materials_unlit).

#include "platform/page_model.h"

namespace orvessa::platform::gltf {

class TinyGltfModelEncoder final : public PageModelEncoder {
 public:
  Result<std::vector<unsigned char>> encodeBinary(const PageModel& model) override;
};

}  // namespace orvessa::platform::gltf
