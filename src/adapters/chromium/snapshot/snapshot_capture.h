#pragma once
// The answer to DOMSnapshot.captureSnapshot read straight into flat arrays:
// a big page's answer is tens of megabytes of numbers, which as a JSON tree
// would take ten times that in memory and most of the time to build.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvessa::platform::chromium {

// Arrays of numbers kept end to end: row k is values[starts[k], starts[k+1]).
struct CapturedRows {
  std::vector<std::int32_t> values;
  std::vector<std::uint32_t> starts;

  std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::span<const std::int32_t> row(std::size_t k) const {
    return {values.data() + starts[k], values.data() + starts[k + 1]};
  }
};

// One document of the snapshot; numbers that name texts are indices into
// CapturedSnapshot::strings, -1 for none.
struct CapturedDocument {
  std::int32_t documentURL = -1;
  std::int32_t frameId = -1;
  std::vector<std::int32_t> parentIndex, nodeType, nodeName, nodeValue;
  std::vector<std::int64_t> backendNodeId;
  CapturedRows attributes;  // name, value, name, value... per node
  std::vector<std::int32_t> pseudoTypeIndex, shadowRootTypeIndex;
  std::vector<std::int32_t> contentDocumentNode, contentDocumentIndex;  // frame owner -> document
  std::vector<std::int32_t> layoutNodeIndex;
  // One text per requested property: the distinct rows, and each layout
  // node's row (most nodes share their styles with many others).
  CapturedRows layoutStyles;
  std::vector<std::uint32_t> layoutStyleRow;
};

struct CapturedSnapshot {
  std::vector<CapturedDocument> documents;
  std::vector<std::string> strings;
};

// Reads the whole protocol message of the answer (`{"id":..,"result":{..}}`).
// Throws ProtocolError for an error answer or text that is not such a
// message.
CapturedSnapshot ReadCapturedSnapshot(std::string_view message);

}  // namespace orvessa::platform::chromium
