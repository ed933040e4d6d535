#pragma once
// A converted page as plain 3D geometry: a few merged meshes and named nodes,
// which other tools read too (written as a glTF 2.0 binary beside the scene)
// and which the scene view shows before the scene itself is built.
//
// Units and axes are the scene's: one page pixel is one unit, page x is x,
// page y (down) is -y, the page's top-left corner is the origin and the page
// faces +z.
//
// Threads: a model is a plain value; an encoder may be called from any thread
// at once, each call standing alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace orvessa::platform {

// Triangles of one look: textured with the page picture (texCoords, two per
// vertex, v down from the picture's top) and unlit, so that seen from the
// front they are the picture; the same with the close-up picture (CloseUp);
// or lit and coloured per vertex (colors, three per vertex, 0 to 1).
struct ModelMesh {
  enum class Look : std::uint8_t { Picture, CloseUp, Colour };
  std::string name;
  Look look = Look::Colour;
  std::vector<float> positions;  // three per vertex
  std::vector<float> normals;    // three per vertex
  std::vector<float> texCoords;  // Picture only
  std::vector<float> colors;     // Colour only
  std::vector<std::uint32_t> indices;
};

// A node of the model: a name (what the element is, a text's words, a link's
// address), where it stands, an optional mesh and its child nodes.
struct ModelNode {
  std::string name;
  std::array<float, 3> translation{0, 0, 0};
  std::optional<std::size_t> mesh;  // index into PageModel::meshes
  std::vector<std::size_t> children;  // indices into PageModel::nodes
  // A link's box (width, height), right and down from the node's place, so
  // that a viewer can tell what a click on the model hits; {0, 0}: none.
  std::array<float, 2> box{0, 0};
};

// Part of the page drawn one picture pixel a page pixel (JPEG bytes): the
// rectangle (left, top, width, height) of the page, in page pixels.
struct ModelPicture {
  std::vector<unsigned char> jpeg;
  int left = 0, top = 0, width = 0, height = 0;
};

struct PageModel {
  std::vector<ModelMesh> meshes;
  std::vector<ModelNode> nodes;
  std::size_t root = 0;  // the node the scene shows; the others hang below it
  // The page picture as stored (JPEG bytes); empty: the picture meshes take
  // a plain white material.
  std::vector<unsigned char> pictureJpeg;
  // Where the page picture shows the page too small to read its text: the
  // top of the page at its own size, which the CloseUp meshes show. Empty
  // jpeg: none.
  ModelPicture closeUp;
};

class PageModelEncoder {
 public:
  PageModelEncoder() = default;
  PageModelEncoder(const PageModelEncoder&) = delete;
  PageModelEncoder& operator=(const PageModelEncoder&) = delete;
  virtual ~PageModelEncoder() = default;

  // The model as a binary glTF 2.0 file (.glb), or why it cannot be encoded.
  virtual Result<std::vector<unsigned char>> encodeBinary(const PageModel& model) = 0;
};

}  // namespace orvessa::platform
