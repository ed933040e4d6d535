// The browser's protocol text: sanitizeProtocolJson on any bytes, and the
// snapshot and page walk readers on what it gives.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/snapshot/page_walk_reader.h"
#include "adapters/chromium/protocol/protocol_json.h"
#include "adapters/chromium/snapshot/snapshot_capture.h"

using orvessa::fuzz::Require;
using orvessa::fuzz::WellFormedLength;
namespace chromium = orvessa::platform::chromium;

namespace {

// Walks from sequence to sequence by the length WellFormedLength gives. A length of 0 marks a bad
// sequence and has to return at once, since adding it would never move on. Empty text counts as
// well-formed.
bool WellFormed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = WellFormedLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Row k runs from starts[k] to starts[k + 1], so starts has one entry more than there are rows:
// {0, 2, 5} is two rows over five values. Writing k + 1 < size keeps an empty list from wrapping
// below zero.
void CheckRows(const chromium::CapturedRows& rows) {
  for (std::size_t k = 0; k + 1 < rows.starts.size(); ++k)
    Require(rows.starts[k] <= rows.starts[k + 1], "row starts never go back");
  Require(rows.starts.empty() || rows.starts.back() == rows.values.size(), "the last row ends at the end");
}

}  // namespace

// The snapshot reader gets the sanitized text, the walk reader the raw input. A ProtocolError is
// an accepted answer from either; another exception escapes and counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string clean = chromium::sanitizeProtocolJson(input);
  Require(WellFormed(clean), "sanitized text is well-formed UTF-8", clean);
  Require(chromium::sanitizeProtocolJson(clean) == clean, "sanitizing twice changes nothing", clean);
  (void)chromium::parseProtocolMessage(input);  // never throws

  try {
    const chromium::CapturedSnapshot snapshot = chromium::ReadCapturedSnapshot(clean);
    for (const chromium::CapturedDocument& document : snapshot.documents) {
      Require(document.nodeType.size() == document.parentIndex.size(), "node arrays of one length");
      Require(document.layoutStyleRow.size() == document.layoutNodeIndex.size(), "a style row per layout node");
      for (std::uint32_t row : document.layoutStyleRow)
        Require(row < document.layoutStyles.size(), "style rows point at kept rows");
      CheckRows(document.attributes);
      CheckRows(document.layoutStyles);
    }
  } catch (const chromium::ProtocolError&) {
    // Not a snapshot answer: reported, never a crash.
  }

  // A try of its own, so input refused as a snapshot is still read as a walk.
  try {
    const chromium::PageWalk walk = chromium::ReadPageWalk(input);
    Require(walk.nodes >= 0, "a walk has a node count");
    // Elements and frames are flat lists with a fixed number of fields a row; a remainder would
    // mean a row cut short.
    Require(walk.elements.size() % chromium::PageWalk::kElementFields == 0, "whole element rows");
    Require(walk.frames.size() % chromium::PageWalk::kFrameFields == 0, "whole frame rows");
    for (const chromium::WalkedProperty& property : walk.properties)
      Require(property.kind != chromium::WalkedProperty::Kind::String || property.text < walk.texts.size(),
              "property texts are kept");
  } catch (const chromium::ProtocolError&) {
    // Not a walk answer.
  }
  return 0;
}
