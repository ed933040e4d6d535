#include "platform/freeimage/freeimage_picture_store.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace orvessa::platform::freeimage {
namespace {

// One initialisation for the process, undone at exit.
struct Library {
  Library() {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char*) {});  // failures are returned, not printed
  }
  ~Library() { FreeImage_DeInitialise(); }
};

void useLibrary() { static Library library; }

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct MemoryDeleter {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

bool writeAll(int fd, const BYTE* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the bytes to a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const BYTE* data, std::size_t size) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  temporary = name.data();
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, data, size) && ::fdatasync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

FreeImagePictureStore::FreeImagePictureStore() { useLibrary(); }

bool FreeImagePictureStore::saveJpeg(const EncodedPicture& picture, const std::string& path) {
  if (picture.bytes.empty()) return false;
  Memory input(FreeImage_OpenMemory(const_cast<BYTE*>(picture.bytes.data()),
                                    static_cast<DWORD>(picture.bytes.size())));
  if (!input) return false;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(input.get(), 0);
  if (format == FIF_UNKNOWN) return false;
  Bitmap decoded(FreeImage_LoadFromMemory(format, input.get(), 0));
  if (!decoded) return false;
  FreeImage_SetTransparent(decoded.get(), FALSE);
  // The browser's pictures are 24-bit already: converting would only copy them.
  Bitmap converted;
  FIBITMAP* rgb = decoded.get();
  if (FreeImage_GetImageType(rgb) != FIT_BITMAP || FreeImage_GetBPP(rgb) != 24) {
    converted.reset(FreeImage_ConvertTo24Bits(rgb));
    if (!converted) return false;
    rgb = converted.get();
  }

  Memory output(FreeImage_OpenMemory());
  if (!output || !FreeImage_SaveToMemory(FIF_JPEG, rgb, output.get(), JPEG_DEFAULT)) return false;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(output.get(), &data, &size) || size == 0) return false;
  return replaceFile(path, data, size);
}

}  // namespace orvessa::platform::freeimage
