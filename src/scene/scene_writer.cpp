/*
 * Keeps text written after a scheduled walk as steps of its own, so that it comes out behind that
 * walk.
 */
#include "scene/scene_writer.h"

#include <charconv>

namespace orvessa::scene {

void SceneWriter::writeInteger(std::int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(std::string_view(digits, result.ptr - digits));
}

void SceneWriter::walk(const platform::Document& document, platform::NodeId first) {
  scheduled_.push_back(Step{&document, first, {}});
}

void SceneWriter::deferText(std::string_view text) {
  // Texts following one walk share a step; back() exists because write() defers only when steps
  // are scheduled.
  if (scheduled_.back().document != nullptr) scheduled_.push_back(Step{});
  scheduled_.back().text.append(text);
}

}  // namespace orvessa::scene
