/*
 * Feeds encoded pictures to the picture store and loads the JPEG files it writes back through
 * FreeImage. The input PNGs are built in memory, as gradients or in one solid colour, so the tests
 * need no image files. Each test works in a temporary folder from the fixture, which can also tell
 * whether a save left anything else there. Successful saves are checked by size, depth and a few
 * sampled colours, with a tolerance because JPEG is lossy. Refused saves must neither create a
 * file nor touch an earlier one.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "adapters/freeimage/freeimage_picture_store.h"

#include "support/temp_folder.h"

namespace orvessa::platform::freeimage {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;

// A width x height PNG (with an alpha channel at 32 bits), encoded by FreeImage itself.
EncodedPicture makePng(int width, int height, int bitsPerPixel = 32) {
  // FreeImage keeps scan lines bottom-up, so y = 0 is the lowest row and green grows upwards in
  // the picture.
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, bitsPerPixel);
  const int step = bitsPerPixel / 8;
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < width; ++x) {
      row[x * step + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / width);
      row[x * step + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / height);
      row[x * step + FI_RGBA_BLUE] = 128;
      // Even columns are fully transparent and odd ones opaque. A 24-bit pixel has no fourth byte:
      // writing one would overwrite the next pixel.
      if (step == 4) row[x * step + FI_RGBA_ALPHA] = x % 2 ? 255 : 0;
    }
  }
  FIMEMORY* memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, PNG_DEFAULT);
  BYTE* data = nullptr;
  DWORD size = 0;
  // The pointer leads into the memory stream's own buffer, so the bytes are copied into the
  // picture before the stream is closed.
  FreeImage_AcquireMemory(memory, &data, &size);
  EncodedPicture picture{{data, data + size}, width, height, {}};
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return picture;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FreeImagePictureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
  }

  // The conditions run in order: the folder has an entry, the first one bears the name, and
  // stepping past it reaches the end. An empty folder stops at the first condition, before the
  // iterator is dereferenced.
  bool onlyFile(const std::string& name) const {
    auto it = fs::directory_iterator(root_);
    return it != fs::directory_iterator() && it->path().filename() == name && ++it == fs::directory_iterator();
  }

  TempFolder temp_{"orvessa-pictures"};
  fs::path root_;
  FreeImagePictureStore store_;
};

TEST_F(FreeImagePictureStoreTest, SavesA24BitJpeg) {
  // With alpha, and already 24-bit as the browser's pictures are.
  for (int bitsPerPixel : {32, 24}) {
    SCOPED_TRACE(bitsPerPixel);
    const std::string path = (root_ / "h.a.jpg").string();
    ASSERT_TRUE(store_.saveJpeg(makePng(64, 48, bitsPerPixel), path));
    EXPECT_TRUE(onlyFile("h.a.jpg"));  // no temporary file left behind

    FIBITMAP* saved = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(FreeImage_GetFileType(path.c_str(), 0), FIF_JPEG);
    EXPECT_EQ(FreeImage_GetWidth(saved), 64u);
    EXPECT_EQ(FreeImage_GetHeight(saved), 48u);
    EXPECT_EQ(FreeImage_GetBPP(saved), 24u);
    // The colours came through: red grows to the right, green upwards.
    RGBQUAD left, right;
    // In the 64-wide source, red is 2 * 255 / 64 = 7 here and 61 * 255 / 64 = 243 at the right,
    // which leaves ample room for the margin of 100.
    FreeImage_GetPixelColor(saved, 2, 24, &left);
    FreeImage_GetPixelColor(saved, 61, 24, &right);
    EXPECT_LT(left.rgbRed + 100, right.rgbRed);
    EXPECT_NEAR(right.rgbBlue, 128, 24);
    FreeImage_Unload(saved);
  }
}

// A solid width x height PNG of one colour.
std::vector<unsigned char> solidPng(int width, int height, RGBQUAD colour) {
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) FreeImage_SetPixelColor(bitmap, x, y, &colour);
  FIMEMORY* memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, PNG_DEFAULT);
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  std::vector<unsigned char> bytes(data, data + size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return bytes;
}

TEST_F(FreeImagePictureStoreTest, PiecesAreShrunkIntoTheirPlaces) {
  // A 40 x 60 picture from three pieces drawn four times larger: red on
  // top, green and blue side by side below.
  EncodedPicture picture;
  picture.width = 40;
  picture.height = 60;
  // RGBQUAD lists blue first, so {0, 0, 255, 0} is red. The numbers after the bytes are left, top,
  // width and height in the final picture: 160 x 120 goes into 40 x 30, a quarter each way.
  picture.pieces = {{solidPng(160, 120, {0, 0, 255, 0}), 0, 0, 40, 30},
                    {solidPng(80, 120, {0, 255, 0, 0}), 0, 30, 20, 30},
                    {solidPng(80, 120, {255, 0, 0, 0}), 20, 30, 20, 30}};
  const std::string path = (root_ / "pieces.jpg").string();
  ASSERT_TRUE(store_.saveJpeg(picture, path));
  FIBITMAP* saved = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(saved), 40u);
  EXPECT_EQ(FreeImage_GetHeight(saved), 60u);
  struct Probe {
    int x, fromTop;
    int red, green, blue;
  };
  for (const Probe& probe : {Probe{20, 10, 255, 0, 0}, Probe{8, 45, 0, 255, 0}, Probe{32, 45, 0, 0, 255}}) {
    SCOPED_TRACE(probe.fromTop * 100 + probe.x);
    RGBQUAD colour;
    // FreeImage counts rows from the bottom: 10 from the top of 60 rows is y = 49.
    FreeImage_GetPixelColor(saved, probe.x, 59 - probe.fromTop, &colour);
    EXPECT_NEAR(colour.rgbRed, probe.red, 24);
    EXPECT_NEAR(colour.rgbGreen, probe.green, 24);
    EXPECT_NEAR(colour.rgbBlue, probe.blue, 24);
  }
  FreeImage_Unload(saved);

  // A piece that cannot be read, or that lies outside the picture, saves nothing.
  for (const EncodedPiece& wrong : {EncodedPiece{{'n', 'o'}, 0, 0, 40, 60}, EncodedPiece{solidPng(8, 8, {}), 30, 0, 20, 60}}) {
    // The three good pieces stay in front, so one bad piece must fail the whole save.
    EncodedPicture broken = picture;
    broken.pieces.push_back(wrong);
    const std::string brokenPath = (root_ / "broken.jpg").string();
    EXPECT_FALSE(store_.saveJpeg(broken, brokenPath));
    EXPECT_FALSE(fs::exists(brokenPath));
  }
}

TEST_F(FreeImagePictureStoreTest, FailureLeavesTheEarlierPicture) {
  const std::string path = (root_ / "h.a.jpg").string();
  // The unnamed stream is destroyed at the end of this statement, which writes the text out before
  // the first save.
  std::ofstream(path, std::ios::binary) << "earlier";
  const EncodedPicture broken{{'n', 'o', 't', ' ', 'p', 'n', 'g'}, 2, 2, {}};
  EncodedPicture truncated = makePng(64, 48);
  // A third of the file still holds the PNG signature, so the data looks like a PNG but ends
  // early.
  truncated.bytes.resize(truncated.bytes.size() / 3);

  const EncodedPicture empty;
  for (const EncodedPicture* picture : std::initializer_list<const EncodedPicture*>{&broken, &truncated, &empty}) {
    EXPECT_FALSE(store_.saveJpeg(*picture, path));
    EXPECT_EQ(readAll(path), "earlier");
    EXPECT_TRUE(onlyFile("h.a.jpg"));
  }
}

TEST_F(FreeImagePictureStoreTest, MissingFolderFails) {
  // The store does not create the parent folder, as the next check confirms.
  EXPECT_FALSE(store_.saveJpeg(makePng(8, 8), (root_ / "missing" / "a.jpg").string()));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

}  // namespace
}  // namespace orvessa::platform::freeimage
