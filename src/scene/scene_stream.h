#pragma once
// The scene file's text stream. Every line feed written reaches the file as
// carriage return and line feed; writes are buffered, and a write failure
// (a full disk) is remembered so that the converter can report it.
//
// Writers hand over many short pieces (a tab, a field name, a quote), so a
// short piece is translated straight into the buffer without a call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvessa::scene {

class SceneStream {
 public:
  // Writes into the file; a file that could not be opened gives a stream
  // that is not good(), with the reason in status().
  explicit SceneStream(platform::Result<std::unique_ptr<platform::OutputFile>> file);
  // Collects the text in memory (tests, benchmarks); line feeds are translated too.
  SceneStream();
  ~SceneStream();
  SceneStream(const SceneStream&) = delete;
  SceneStream& operator=(const SceneStream&) = delete;

  // False when the file could not be opened or a write has failed.
  bool good() const { return status_.ok(); }
  // The first failure, with the system's reason; ok while good().
  const platform::Status& status() const { return status_; }

  void write(std::string_view text) {
    // Every byte of a short piece may become two.
    if (text.size() <= kShortText && end_ - pos_ >= static_cast<std::ptrdiff_t>(2 * kShortText)) {
      for (const char c : text) {
        if (c == '\n') *pos_++ = '\r';
        *pos_++ = c;
      }
      return;
    }
    writeLong(text);
  }
  // Bytes that must not be translated (the byte-order mark).
  void writeBytes(std::string_view bytes) { append(bytes); }
  void writeInteger(std::int64_t value);

  SceneStream& operator<<(std::string_view text) { write(text); return *this; }
  SceneStream& operator<<(const char* text) { write(text); return *this; }
  SceneStream& operator<<(const std::string& text) { write(text); return *this; }
  SceneStream& operator<<(int value) { writeInteger(value); return *this; }
  SceneStream& operator<<(long value) { writeInteger(value); return *this; }
  SceneStream& operator<<(long long value) { writeInteger(value); return *this; }
  SceneStream& operator<<(char c) { write(std::string_view(&c, 1)); return *this; }

  // Hands the buffered text to the file (or the memory text).
  void flush();
  // Flushes and closes the file; a failure when any of the text was lost.
  platform::Status close();

  // Room for this many bytes of text (memory streams only), so that a
  // measured run does not also measure the string's growth.
  void reserve(std::size_t bytes) {
    if (inMemory_) memory_.reserve(bytes);
  }
  // The text so far (memory streams only), line feeds already translated.
  const std::string& text() {
    flush();
    return memory_;
  }
  // Bytes written so far, translated.
  std::uint64_t bytesWritten() const { return written_ + static_cast<std::uint64_t>(pos_ - buffer_.get()); }

 private:
  static constexpr std::size_t kShortText = 64;

  void writeLong(std::string_view text);
  void append(std::string_view bytes);

  std::unique_ptr<platform::OutputFile> file_;
  bool inMemory_ = false;
  platform::Status status_;
  bool closed_ = false;
  std::unique_ptr<char[]> buffer_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  std::string memory_;
  std::uint64_t written_ = 0;
};

}  // namespace orvessa::scene
