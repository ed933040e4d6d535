#include "adapters/freeimage/vips_shrink.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orvessa::platform::freeimage {
namespace {

constexpr int kChannels = 3;

// One start of the library for the process. Its operation cache is off:
// every piece is new, and kept results would only grow a long run's memory.
bool startVips() {
  static const bool started = [] {
    if (VIPS_INIT("orvessa") != 0) return false;
    // Failures are returned, not printed.
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                      nullptr);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    return true;
  }();
  return started;
}

struct ImageDeleter {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageDeleter>;

// `image` replaced by what `step` made of it; false when the step failed.
template <typename Step>
bool apply(Image& image, Step step) {
  VipsImage* out = nullptr;
  if (step(image.get(), &out) != 0 || !out) {
    vips_error_clear();
    return false;
  }
  image.reset(out);
  return true;
}

// The piece as 8-bit RGB of exactly width x height pixels.
Image shrunk(const std::vector<unsigned char>& encoded, int width, int height) {
  Image image(vips_image_new_from_buffer(encoded.data(), encoded.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                         nullptr));
  if (!image) {
    vips_error_clear();
    return nullptr;
  }
  if (image->Bands < kChannels &&
      !apply(image, [](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr); }))
    return nullptr;
  if (image->Bands > kChannels &&
      !apply(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", kChannels, nullptr); }))
    return nullptr;
  if (image->BandFmt != VIPS_FORMAT_UCHAR &&
      !apply(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
    return nullptr;
  const double horizontal = static_cast<double>(width) / image->Xsize;
  const double vertical = static_cast<double>(height) / image->Ysize;
  if ((image->Xsize != width || image->Ysize != height) &&
      !apply(image, [&](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, horizontal, "vscale", vertical, "kernel", VIPS_KERNEL_LINEAR, nullptr);
      }))
    return nullptr;
  // The rounding of the scales may leave a pixel more or less.
  if ((image->Xsize != width || image->Ysize != height) &&
      !apply(image, [&](VipsImage* in, VipsImage** out) {
        return vips_gravity(in, out, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height, "extend", VIPS_EXTEND_COPY,
                            nullptr);
      }))
    return nullptr;
  return image;
}

}  // namespace

bool ShrinkEncodedInto(const std::vector<unsigned char>& encoded, FIBITMAP* target, const PixelRect& place) {
  if (encoded.empty() || !target || FreeImage_GetBPP(target) != 24 || place.width <= 0 || place.height <= 0 ||
      place.x < 0 || place.y < 0 || place.x + place.width > static_cast<int>(FreeImage_GetWidth(target)) ||
      place.y + place.height > static_cast<int>(FreeImage_GetHeight(target)) || !startVips())
    return false;
  Image image = shrunk(encoded, place.width, place.height);
  if (!image) return false;
  std::size_t size = 0;
  std::unique_ptr<unsigned char, decltype(&g_free)> pixels(
      static_cast<unsigned char*>(vips_image_write_to_memory(image.get(), &size)), &g_free);
  if (!pixels || size != std::size_t(place.width) * place.height * kChannels) {
    vips_error_clear();
    return false;
  }
  // libvips rows run top down in RGB order; FreeImage's bottom up in its own.
  const int targetHeight = static_cast<int>(FreeImage_GetHeight(target));
  for (int y = 0; y < place.height; ++y) {
    const unsigned char* from = pixels.get() + std::size_t(y) * place.width * kChannels;
    BYTE* to = FreeImage_GetScanLine(target, targetHeight - 1 - (place.y + y)) + std::size_t(place.x) * kChannels;
    for (int x = 0; x < place.width; ++x, from += kChannels, to += kChannels) {
      to[FI_RGBA_RED] = from[0];
      to[FI_RGBA_GREEN] = from[1];
      to[FI_RGBA_BLUE] = from[2];
    }
  }
  return true;
}

}  // namespace orvessa::platform::freeimage
