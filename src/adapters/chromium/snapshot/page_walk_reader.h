#pragma once
// The page walk's answer (the one JSON text the walk script hands over) read
// straight into flat arrays: on a big page it holds millions of numbers,
// which as a JSON tree would take several times the text in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvessa::platform::chromium {

// One property the walk read: for the node at `position`, property `id`.
struct WalkedProperty {
  enum class Kind : std::uint8_t { Boolean, Number, String };
  std::uint32_t position = 0;
  std::uint16_t id = 0;
  Kind kind = Kind::Number;
  double number = 0;      // Boolean: 0 or 1
  std::uint32_t text = 0;  // String: index into PageWalk::texts
};

struct PageWalk {
  static constexpr std::size_t kElementFields = 9;  // position, four offsets, offset parent, id, interface bits
  static constexpr std::size_t kFrameFields = 3;    // position, reachable, has a window

  std::int64_t nodes = -1;
  std::vector<std::int32_t> types;  // node type of every node, in walk order
  std::vector<double> elements;     // kElementFields per element
  std::vector<WalkedProperty> properties;
  std::vector<std::string> texts;
  std::vector<std::int32_t> frames;  // kFrameFields per frame element
  std::optional<std::string> title, url;
  bool html = false;
  std::int32_t body = -1, root = -1;
};

// Reads the walk's text. Throws ProtocolError when it is not such an answer.
PageWalk ReadPageWalk(std::string_view text);

}  // namespace orvessa::platform::chromium
