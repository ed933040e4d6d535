/*
 * Gathers scene text in a buffer that goes to an output file in large blocks, or in a plain string
 * when no file is given. Text passed to write has each LF turned into CR LF, while bytes and
 * integers go through unchanged; all of them meet in append. A missing file or a failed write
 * clears good_, after which file output is dropped and close returns false.
 */
#include "convert/scene_stream.h"

#include <charconv>
#include <cstring>

namespace orvessa::convert {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

SceneStream::SceneStream(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {
  good_ = file_ != nullptr;
  buffer_.reserve(kBufferSize + 1024);
}

SceneStream::SceneStream() : inMemory_(true) {}

SceneStream::~SceneStream() { close(); }

void SceneStream::append(std::string_view bytes) {
  if (inMemory_) {
    memory_.append(bytes);
    return;
  }
  if (!good_) return;
  buffer_.append(bytes);
  // The size is tested after appending, so the buffer may pass the limit by one piece before it is
  // emptied.
  if (buffer_.size() >= kBufferSize) flush();
}

void SceneStream::write(std::string_view text) {
  while (!text.empty()) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    if (lf == nullptr) {
      append(text);
      return;
    }
    std::size_t at = static_cast<const char*>(lf) - text.data();
    append(text.substr(0, at));
    append("\r\n");
    text.remove_prefix(at + 1);
  }
}

void SceneStream::writeBytes(std::string_view bytes) { append(bytes); }

void SceneStream::writeInteger(std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, result.ptr - digits));
}

void SceneStream::flush() {
  if (inMemory_ || !good_ || buffer_.empty()) return;
  if (!file_->write(buffer_.data(), buffer_.size())) good_ = false;
  written_ += buffer_.size();
  buffer_.clear();
}

bool SceneStream::close() {
  // A repeated call, such as the destructor's after an explicit close, only returns the earlier
  // result.
  if (closed_) return good_;
  closed_ = true;
  if (inMemory_) return true;
  flush();
  if (file_ && !file_->close()) good_ = false;
  return good_;
}

}  // namespace orvessa::convert
