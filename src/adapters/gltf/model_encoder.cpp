#include "adapters/gltf/model_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

// Images are stored as they come (the picture is JPEG already) and never
// decoded or written by the library.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace orvessa::platform::gltf {

namespace {

constexpr const char* kUnlit = "KHR_materials_unlit";

class GltfBuilder {
 public:
  explicit GltfBuilder(const PageModel& page) : page_(page) {
    gltf_.asset.version = "2.0";
    gltf_.asset.generator = "Orvessa";
    gltf_.buffers.emplace_back();
  }

  tinygltf::Model build() {
    const int pictureMaterial = addPictureMaterial("picture", "page picture", page_.pictureJpeg);
    const int colourMaterial = addColourMaterial();
    const bool closeUps = std::any_of(page_.meshes.begin(), page_.meshes.end(),
                                      [](const ModelMesh& mesh) { return mesh.look == ModelMesh::Look::CloseUp; });
    const int closeUpMaterial = closeUps ? addPictureMaterial("close-up", "page close-up", page_.closeUp.jpeg) : -1;
    for (const ModelMesh& mesh : page_.meshes) {
      switch (mesh.look) {
        case ModelMesh::Look::Picture:
          addMesh(mesh, pictureMaterial, !page_.pictureJpeg.empty());
          break;
        case ModelMesh::Look::CloseUp:
          addMesh(mesh, closeUpMaterial, !page_.closeUp.jpeg.empty());
          break;
        case ModelMesh::Look::Colour:
          addMesh(mesh, colourMaterial, false);
          break;
      }
    }
    for (const ModelNode& node : page_.nodes) {
      tinygltf::Node out;
      out.name = node.name;
      if (node.translation != std::array<float, 3>{0, 0, 0})
        out.translation = {node.translation[0], node.translation[1], node.translation[2]};
      if (node.mesh) out.mesh = static_cast<int>(*node.mesh);
      if (node.box != std::array<float, 2>{0, 0})
        out.extras = tinygltf::Value(tinygltf::Value::Object{
            {"box", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(static_cast<double>(node.box[0])),
                                                           tinygltf::Value(static_cast<double>(node.box[1]))})}});
      for (const std::size_t child : node.children) out.children.push_back(static_cast<int>(child));
      gltf_.nodes.push_back(std::move(out));
    }
    tinygltf::Scene scene;
    scene.name = page_.nodes.empty() ? std::string() : page_.nodes[page_.root].name;
    if (!page_.nodes.empty()) scene.nodes.push_back(static_cast<int>(page_.root));
    gltf_.scenes.push_back(std::move(scene));
    gltf_.defaultScene = 0;
    if (gltf_.buffers[0].data.empty()) gltf_.buffers.clear();
    return std::move(gltf_);
  }

 private:
  // Appends bytes to the one buffer, 4-byte aligned as accessors need.
  int addBufferView(const void* data, std::size_t size, int target) {
    std::vector<unsigned char>& bytes = gltf_.buffers[0].data;
    while (bytes.size() % 4) bytes.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = bytes.size();
    view.byteLength = size;
    view.target = target;
    const auto* from = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), from, from + size);
    gltf_.bufferViews.push_back(view);
    return static_cast<int>(gltf_.bufferViews.size() - 1);
  }

  int addFloats(const std::vector<float>& values, int components, bool bounds) {
    tinygltf::Accessor accessor;
    accessor.bufferView = addBufferView(values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.count = values.size() / static_cast<std::size_t>(components);
    accessor.type = components == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    if (bounds) {
      accessor.minValues.assign(static_cast<std::size_t>(components), std::numeric_limits<double>::max());
      accessor.maxValues.assign(static_cast<std::size_t>(components), std::numeric_limits<double>::lowest());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t c = i % static_cast<std::size_t>(components);
        accessor.minValues[c] = std::min(accessor.minValues[c], static_cast<double>(values[i]));
        accessor.maxValues[c] = std::max(accessor.maxValues[c], static_cast<double>(values[i]));
      }
    }
    gltf_.accessors.push_back(std::move(accessor));
    return static_cast<int>(gltf_.accessors.size() - 1);
  }

  int addIndices(const std::vector<std::uint32_t>& indices) {
    tinygltf::Accessor accessor;
    accessor.bufferView =
        addBufferView(indices.data(), indices.size() * sizeof(std::uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.count = indices.size();
    accessor.type = TINYGLTF_TYPE_SCALAR;
    gltf_.accessors.push_back(std::move(accessor));
    return static_cast<int>(gltf_.accessors.size() - 1);
  }

  // An unlit material showing a JPEG picture; plain white without one.
  int addPictureMaterial(const char* name, const char* imageName, const std::vector<unsigned char>& jpeg) {
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.metallicFactor = 0;
    material.pbrMetallicRoughness.roughnessFactor = 1;
    material.doubleSided = true;
    material.extensions[kUnlit] = tinygltf::Value(tinygltf::Value::Object());
    useExtension(kUnlit);
    if (!jpeg.empty()) {
      tinygltf::Image image;
      image.name = imageName;
      image.mimeType = "image/jpeg";
      image.bufferView = addBufferView(jpeg.data(), jpeg.size(), 0);
      gltf_.images.push_back(std::move(image));
      if (gltf_.samplers.empty()) {
        tinygltf::Sampler sampler;
        sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        sampler.wrapS = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
        sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
        gltf_.samplers.push_back(sampler);
      }
      tinygltf::Texture texture;
      texture.source = static_cast<int>(gltf_.images.size() - 1);
      texture.sampler = 0;
      gltf_.textures.push_back(texture);
      material.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(gltf_.textures.size() - 1);
    }
    gltf_.materials.push_back(std::move(material));
    return static_cast<int>(gltf_.materials.size() - 1);
  }

  int addColourMaterial() {
    tinygltf::Material material;
    material.name = "sides";
    material.pbrMetallicRoughness.metallicFactor = 0;
    material.pbrMetallicRoughness.roughnessFactor = 1;
    material.doubleSided = true;
    gltf_.materials.push_back(std::move(material));
    return static_cast<int>(gltf_.materials.size() - 1);
  }

  void useExtension(const std::string& name) {
    if (std::find(gltf_.extensionsUsed.begin(), gltf_.extensionsUsed.end(), name) == gltf_.extensionsUsed.end())
      gltf_.extensionsUsed.push_back(name);
  }

  void addMesh(const ModelMesh& mesh, int material, bool textured) {
    tinygltf::Mesh out;
    out.name = mesh.name;
    if (!mesh.positions.empty() && !mesh.indices.empty()) {
      tinygltf::Primitive primitive;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      primitive.material = material;
      primitive.attributes["POSITION"] = addFloats(mesh.positions, 3, true);
      if (!mesh.normals.empty()) primitive.attributes["NORMAL"] = addFloats(mesh.normals, 3, false);
      if (!mesh.texCoords.empty() && textured)
        primitive.attributes["TEXCOORD_0"] = addFloats(mesh.texCoords, 2, false);
      if (!mesh.colors.empty()) primitive.attributes["COLOR_0"] = addFloats(mesh.colors, 3, false);
      primitive.indices = addIndices(mesh.indices);
      out.primitives.push_back(std::move(primitive));
    }
    gltf_.meshes.push_back(std::move(out));
  }

  const PageModel& page_;
  tinygltf::Model gltf_;
};

}  // namespace

Result<std::vector<unsigned char>> TinyGltfModelEncoder::encodeBinary(const PageModel& model) {
  for (const ModelMesh& mesh : model.meshes)
    if (mesh.positions.empty() || mesh.indices.empty())  // glTF has no empty primitive
      return Status::Failure("the mesh " + mesh.name + " has no triangles", StatusCode::InvalidArgument);
  tinygltf::Model gltf = GltfBuilder(model).build();
  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&gltf, out, false, true)) return Status::Failure("glTF could not be written");
  const std::string bytes = std::move(out).str();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace orvessa::platform::gltf
