#pragma once
// The laid-out page as plain 3D geometry (a PageModel), read from the same
// document the converter walks: the page picture on a plane, every element
// that draws something as a box standing out of its nearest drawing ancestor
// with its front textured with the picture at its place, and named nodes for
// the elements, their text and their links. It is what the page's scene looks
// like before the scene browser has built it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/document.h"
#include "platform/file_system.h"
#include "platform/page_model.h"
#include "platform/page_view.h"
#include "platform/picture_store.h"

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
  platform::ModelPicture closeUp = {};  // the top of the page at its own size; may be empty
};

// How many page pixels a close-up holds at most, and its widest.
inline constexpr int kCloseUpPixels = 1024 * 2048;
inline constexpr int kCloseUpWidest = 2048;

struct PageArea {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PageArea&) const = default;
};

// The part of the page a model shows close up: where the page picture shows
// the page smaller than its text can be read (the size at which the scene
// draws the text itself), the top of the page as wide as it is and as many
// rows as kCloseUpPixels holds; absent where the picture shows the page at
// its own size.
std::optional<PageArea> CloseUpArea(std::string_view pageUrl, int pageWidth, int pageHeight);

// Draws the page's close-up in the page view, which holds the page laid
// out as converted; empty where the page needs none or drawing it failed.
platform::ModelPicture DrawCloseUp(platform::PageView& view, platform::PictureStore& pictures,
                                   std::string_view pageUrl, int pageWidth, int pageHeight);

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
