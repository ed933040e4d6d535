#pragma once
// What element writers write through. Text goes to the scene stream at once
// until a writer schedules the walk of a child chain; from then on, its text
// is kept and written after that walk, in order. The walker runs the
// scheduled steps from an explicit stack, so a page nested a hundred thousand
// deep never deepens the call stack.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene_stream.h"
#include "platform/document.h"

namespace orvessa::scene {

class SceneWriter {
 public:
  // One scheduled step: a text to write, or a sibling chain to walk.
  struct Step {
    const platform::Document* document = nullptr;  // null for a text step
    platform::NodeId node = platform::kNoNode;
    std::string text;
  };

  explicit SceneWriter(SceneStream& stream) : stream_(stream) {}
  SceneWriter(const SceneWriter&) = delete;
  SceneWriter& operator=(const SceneWriter&) = delete;

  void write(std::string_view text) {
    if (capture_) capture_->append(text);
    else if (scheduled_.empty()) stream_.write(text);
    else deferText(text);
  }

  // While one lives, what is written goes into `into` (untranslated) instead,
  // so that a text can be made once and written many times.
  class Capture {
   public:
    Capture(SceneWriter& writer, std::string& into) : writer_(writer), outer_(writer.capture_) { writer.capture_ = &into; }
    ~Capture() { writer_.capture_ = outer_; }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

   private:
    SceneWriter& writer_;
    std::string* outer_;
  };
  void writeInteger(std::int64_t value);

  SceneWriter& operator<<(std::string_view text) { write(text); return *this; }
  SceneWriter& operator<<(const char* text) { write(text); return *this; }
  SceneWriter& operator<<(const std::string& text) { write(text); return *this; }
  SceneWriter& operator<<(int value) { writeInteger(value); return *this; }
  SceneWriter& operator<<(long value) { writeInteger(value); return *this; }
  SceneWriter& operator<<(long long value) { writeInteger(value); return *this; }

  // Schedules the walk of `first` and all its following siblings in `document`.
  void walk(const platform::Document& document, platform::NodeId first);

  // For the walker: the steps scheduled since the last call, in order.
  std::vector<Step>& scheduled() { return scheduled_; }

  SceneStream& stream() { return stream_; }

 private:
  void deferText(std::string_view text);

  SceneStream& stream_;
  std::vector<Step> scheduled_;
  std::string* capture_ = nullptr;
};

}  // namespace orvessa::scene
