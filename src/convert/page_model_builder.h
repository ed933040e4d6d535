#pragma once
// The laid-out page as plain 3D geometry (a PageModel), read from the same
// document the converter walks: the page picture on a plane, every element
// that draws something as a box standing out of its nearest drawing ancestor
// with its front textured with the picture at its place, and named nodes for
// the elements, their text and their links. It is what the page's scene looks
// like before the scene browser has built it.

#include <optional>
#include <string>
#include <vector>

#include "platform/document.h"
#include "platform/file_system.h"
#include "platform/page_model.h"

namespace orvessa::convert {

// How far a drawing element stands out of its nearest drawing ancestor, and
// how much deeper a form field's slab is: the node set's layout steps.
inline constexpr float kModelDepthStep = 3.0f;
inline constexpr float kModelSlabDepth = 6.0f;

struct PageModelInput {
  int pageWidth = 0;   // the page size the scene gives (its PAGE node)
  int pageHeight = 0;
  std::string title = {};  // the root node's name; empty: "PAGE"
  std::vector<unsigned char> pictureJpeg = {};  // the stored page picture; may be empty
};

// Builds the model of the document's page. Never fails: a document without
// elements gives the picture plane alone.
platform::PageModel BuildPageModel(const platform::Document& document, const PageModelInput& input);

// The model's file beside a scene file: NAME.glb for NAME.wrl.
std::string ModelPathForScene(const std::string& scenePath);

// Builds the model, reading the picture from picturePath (when it is there),
// encodes it and writes it to modelPath whole; why not when it could not be
// encoded or written (nothing is left at modelPath then).
platform::Status WritePageModel(const platform::Document& document, PageModelInput input, const std::string& picturePath,
                    platform::PageModelEncoder& encoder, platform::FileSystem& files,
                    const std::string& modelPath);

}  // namespace orvessa::convert
