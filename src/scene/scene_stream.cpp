/*
 * Collects text in a fixed buffer and hands it to a file or a string each time the buffer fills.
 * writeLong cuts text at its line feeds, while append moves bytes unchanged and calls flush for
 * room. A failed or closed file pulls end_ back to pos_, so the inline write finds no room and
 * append drops the bytes.
 */
#include "scene/scene_stream.h"

#include <charconv>
#include <cstring>

namespace orvessa::scene {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

SceneStream::SceneStream(platform::Result<std::unique_ptr<platform::OutputFile>> file)
    : buffer_(new char[kBufferSize]), pos_(buffer_.get()), end_(pos_ + kBufferSize) {
  if (file) {
    file_ = std::move(*file);
    return;
  }
  status_ = file.status();
  // A stream that cannot write has no room either: every write goes the
  // long way and is dropped there.
  end_ = pos_;
}

SceneStream::SceneStream()
    : inMemory_(true), buffer_(new char[kBufferSize]), pos_(buffer_.get()), end_(pos_ + kBufferSize) {}

SceneStream::~SceneStream() { (void)close(); }

void SceneStream::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pos_ == end_) {
      flush();
      if (pos_ == end_) return;  // the file failed: nothing more is kept
    }
    const std::size_t room = std::min<std::size_t>(bytes.size(), end_ - pos_);
    std::memcpy(pos_, bytes.data(), room);
    pos_ += room;
    bytes.remove_prefix(room);
  }
}

void SceneStream::writeLong(std::string_view text) {
  while (!text.empty()) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    if (lf == nullptr) {
      append(text);
      return;
    }
    const std::size_t at = static_cast<const char*>(lf) - text.data();
    append(text.substr(0, at));
    // append and not write, which would put a second CR before the line feed.
    append("\r\n");
    text.remove_prefix(at + 1);
  }
}

void SceneStream::writeInteger(std::int64_t value) {
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, result.ptr - digits));
}

void SceneStream::flush() {
  char* const start = buffer_.get();
  const std::size_t size = pos_ - start;
  if (size == 0) return;
  pos_ = start;
  written_ += size;
  if (inMemory_) {
    memory_.append(start, size);
    return;
  }
  if (status_.ok()) status_ = file_->write(start, size);
  if (!status_.ok()) end_ = start;  // later text is dropped, not buffered
}

platform::Status SceneStream::close() {
  if (closed_) return status_;
  // Set first, so the destructor's call after an explicit close only returns the kept status.
  closed_ = true;
  flush();
  if (inMemory_) return {};
  end_ = pos_;  // nothing more reaches a closed file
  if (file_) {
    platform::Status closed = file_->close();
    if (status_.ok()) status_ = std::move(closed);
  }
  return status_;
}

}  // namespace orvessa::scene
