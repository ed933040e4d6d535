#include "adapters/freeimage/area_shrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvessa::platform::freeimage {
namespace {

constexpr int kChannels = 3;

// How much of source pixel `s` of `sourceSize` falls on target pixel `t` of
// `targetSize`, along one axis. Measured in units of 1 / (sourceSize *
// targetSize) of the whole length, the pixel edges lie on whole numbers: source
// pixel s spans [s * targetSize, (s + 1) * targetSize), target pixel t spans
// [t * sourceSize, (t + 1) * sourceSize), and every weight is exact.
std::int64_t overlap(std::int64_t s, std::int64_t sourceSize, std::int64_t t, std::int64_t targetSize) {
  const std::int64_t from = std::max(s * targetSize, t * sourceSize);
  const std::int64_t to = std::min((s + 1) * targetSize, (t + 1) * sourceSize);
  return std::max<std::int64_t>(0, to - from);
}

// The source pixels that fall on target pixel `t`: [first, last).
std::pair<int, int> coveringRange(int t, int sourceSize, int targetSize) {
  const std::int64_t first = std::int64_t(t) * sourceSize / targetSize;
  const std::int64_t last = (std::int64_t(t + 1) * sourceSize + targetSize - 1) / targetSize;
  return {static_cast<int>(first), static_cast<int>(std::min<std::int64_t>(last, sourceSize))};
}

}  // namespace

bool ShrinkInto(FIBITMAP* source, FIBITMAP* target, const PixelRect& place) {
  if (!source || !target || FreeImage_GetBPP(source) != 24 || FreeImage_GetBPP(target) != 24) return false;
  const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
  const int sourceHeight = static_cast<int>(FreeImage_GetHeight(source));
  const int targetHeight = static_cast<int>(FreeImage_GetHeight(target));
  if (sourceWidth <= 0 || sourceHeight <= 0 || place.width <= 0 || place.height <= 0 || place.x < 0 ||
      place.y < 0 || place.x + place.width > static_cast<int>(FreeImage_GetWidth(target)) ||
      place.y + place.height > targetHeight)
    return false;

  // Each column's weights, once: target column, first source column, weights.
  struct Column {
    int first = 0;
    std::vector<std::int64_t> weights;
  };
  std::vector<Column> columns(place.width);
  for (int t = 0; t < place.width; ++t) {
    const auto [first, last] = coveringRange(t, sourceWidth, place.width);
    columns[t].first = first;
    for (int s = first; s < last; ++s) columns[t].weights.push_back(overlap(s, sourceWidth, t, place.width));
  }
  // A target pixel's weights add up to sourceWidth * sourceHeight: at most
  // 2^31 each way, times 255, well within 64 bits for any bitmap FreeImage holds.
  const std::uint64_t total = std::uint64_t(sourceWidth) * std::uint64_t(sourceHeight);
  std::vector<std::uint64_t> rowSums(std::size_t(place.width) * kChannels);
  std::vector<std::uint64_t> sums(std::size_t(place.width) * kChannels);
  for (int t = 0; t < place.height; ++t) {
    std::fill(sums.begin(), sums.end(), 0);
    const auto [first, last] = coveringRange(t, sourceHeight, place.height);
    for (int s = first; s < last; ++s) {
      const std::uint64_t rowWeight = static_cast<std::uint64_t>(overlap(s, sourceHeight, t, place.height));
      // FreeImage keeps rows bottom up.
      const BYTE* row = FreeImage_GetScanLine(source, sourceHeight - 1 - s);
      std::fill(rowSums.begin(), rowSums.end(), 0);
      for (int c = 0; c < place.width; ++c) {
        const Column& column = columns[c];
        const BYTE* pixel = row + std::size_t(column.first) * kChannels;
        std::uint64_t* sum = &rowSums[std::size_t(c) * kChannels];
        for (std::int64_t weight : column.weights) {
          for (int channel = 0; channel < kChannels; ++channel) sum[channel] += std::uint64_t(weight) * pixel[channel];
          pixel += kChannels;
        }
      }
      for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += rowWeight * rowSums[i];
    }
    BYTE* out = FreeImage_GetScanLine(target, targetHeight - 1 - (place.y + t)) + std::size_t(place.x) * kChannels;
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<BYTE>((sums[i] + total / 2) / total);
  }
  return true;
}

}  // namespace orvessa::platform::freeimage
