#include "adapters/freeimage/freeimage_picture_store.h"

#include "adapters/freeimage/vips_shrink.h"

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
Status replaceFile(const std::string& path, const BYTE* data, std::size_t size) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Status::SystemError(errno);
  temporary = name.data();
  int cause = 0;
  if (::fchmod(fd, 0644) != 0 || !writeAll(fd, data, size) || ::fdatasync(fd) != 0) cause = errno;
  if (::close(fd) != 0 && cause == 0) cause = errno;
  if (cause == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) cause = errno;
  if (cause == 0) return {};
  ::unlink(temporary.c_str());
  return Status::SystemError(cause);
}

// The encoded picture as a 24-bit bitmap without transparency; null when it
// cannot be read.
Bitmap decode24(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return nullptr;
  Memory input(FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
  if (!input) return nullptr;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(input.get(), 0);
  if (format == FIF_UNKNOWN) return nullptr;
  Bitmap decoded(FreeImage_LoadFromMemory(format, input.get(), 0));
  if (!decoded) return nullptr;
  FreeImage_SetTransparent(decoded.get(), FALSE);
  // The browser's pictures are 24-bit already: converting would only copy them.
  if (FreeImage_GetImageType(decoded.get()) == FIT_BITMAP && FreeImage_GetBPP(decoded.get()) == 24) return decoded;
  return Bitmap(FreeImage_ConvertTo24Bits(decoded.get()));
}

// The picture from its pieces, each decoded and shrunk into its place in
// turn: only one piece is ever held at its drawn size.
Bitmap compose(const EncodedPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return nullptr;
  Bitmap composed(FreeImage_Allocate(picture.width, picture.height, 24));
  if (!composed) return nullptr;
  for (const EncodedPiece& piece : picture.pieces)
    if (!ShrinkEncodedInto(piece.bytes, composed.get(), {piece.x, piece.y, piece.width, piece.height})) return nullptr;
  return composed;
}

}  // namespace

FreeImagePictureStore::FreeImagePictureStore() { useLibrary(); }

Status FreeImagePictureStore::saveJpeg(const EncodedPicture& picture, const std::string& path) {
  const Result<std::vector<unsigned char>> jpeg = encodeJpeg(picture);
  if (!jpeg) return jpeg.status();
  return replaceFile(path, jpeg->data(), jpeg->size());
}

Result<std::vector<unsigned char>> FreeImagePictureStore::encodeJpeg(const EncodedPicture& picture) {
  Bitmap rgb = picture.pieces.empty() ? decode24(picture.bytes) : compose(picture);
  if (!rgb) return Status::Failure("the picture cannot be decoded", StatusCode::Unreadable);
  Memory output(FreeImage_OpenMemory());
  if (!output || !FreeImage_SaveToMemory(FIF_JPEG, rgb.get(), output.get(), JPEG_DEFAULT))
    return Status::Failure("the picture cannot be encoded as JPEG");
  BYTE* data = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(output.get(), &data, &size) || size == 0)
    return Status::Failure("the picture cannot be encoded as JPEG");
  return std::vector<unsigned char>(data, data + size);
}

}  // namespace orvessa::platform::freeimage
