#pragma once
// The pixels of a picture file as tests compare them: decoded with FreeImage,
// top row first.

#include <FreeImage.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvessa::support {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture at `path`, of any format FreeImage reads; none when it cannot
// be read.
inline std::optional<RgbPicture> ReadPicture(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  FIBITMAP* loaded = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, path.c_str(), 0);
  if (!loaded) return std::nullopt;
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(loaded);
  FreeImage_Unload(loaded);
  if (!rgb) return std::nullopt;
  RgbPicture picture;
  picture.width = static_cast<int>(FreeImage_GetWidth(rgb));
  picture.height = static_cast<int>(FreeImage_GetHeight(rgb));
  for (int y = picture.height - 1; y >= 0; --y) {  // FreeImage keeps the bottom row first
    const BYTE* line = FreeImage_GetScanLine(rgb, y);
    for (int x = 0; x < picture.width; ++x)
      picture.pixels.push_back({line[x * 3 + FI_RGBA_RED], line[x * 3 + FI_RGBA_GREEN], line[x * 3 + FI_RGBA_BLUE]});
  }
  FreeImage_Unload(rgb);
  return picture;
}

}  // namespace orvessa::support
