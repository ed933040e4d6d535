#include "adapters/chromium/snapshot/snapshot_capture.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/protocol/protocol_json.h"

namespace orvessa::platform::chromium {

namespace {

using json = nlohmann::json;

// What the value being read is for; Skip for anything the converter does not
// use.
enum class Slot : std::uint8_t {
  Skip,
  Message,
  Result,
  Error,
  Documents,
  Document,
  Nodes,
  Rare,
  Layout,
  Numbers,
  WideNumbers,
  Rows,
  Row,
  Strings,
};

struct Frame {
  Slot slot = Slot::Skip;
  std::vector<std::int32_t>* numbers = nullptr;   // Numbers; Rare: its "index"
  std::vector<std::int32_t>* values = nullptr;    // Rare: its "value"
  CapturedRows* rows = nullptr;                   // Rows, Row
  std::vector<std::uint32_t>* rowOf = nullptr;    // Rows, Row: kept distinct, each entry's row here
};

// The distinct rows of a CapturedRows, for keeping only one of each.
class DistinctRows {
 public:
  // Keeps the row just appended at the end of `rows` when it is new, else
  // drops it again; its row number either way.
  std::uint32_t settle(CapturedRows& rows) {
    const std::size_t begin = rows.starts.back();
    const std::span<const std::int32_t> row(rows.values.data() + begin, rows.values.size() - begin);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::int32_t value : row) hash = (hash ^ static_cast<std::uint32_t>(value)) * 1099511628211ull;
    auto [first, last] = byHash_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      const auto known = rows.row(it->second);
      if (std::equal(known.begin(), known.end(), row.begin(), row.end())) {
        rows.values.resize(begin);
        return it->second;
      }
    }
    const auto number = static_cast<std::uint32_t>(rows.starts.size() - 1);
    rows.starts.push_back(static_cast<std::uint32_t>(rows.values.size()));
    byHash_.emplace(hash, number);
    return number;
  }

 private:
  std::unordered_multimap<std::uint64_t, std::uint32_t> byHash_;
};

class CaptureReader : public nlohmann::json_sax<json> {
 public:
  explicit CaptureReader(CapturedSnapshot& out) : out_(out) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t value) override { return number(static_cast<double>(value), value); }
  bool number_unsigned(number_unsigned_t value) override {
    return number(static_cast<double>(value), static_cast<std::int64_t>(std::min<number_unsigned_t>(
                                                  value, std::numeric_limits<std::int64_t>::max())));
  }
  bool number_float(number_float_t value, const string_t&) override {
    return number(value, static_cast<std::int64_t>(ClampToInt32(value)));
  }
  bool binary(binary_t&) override { return scalar(); }

  bool string(string_t& text) override {
    if (skipDepth_ == 0 && !stack_.empty()) {
      const Frame& top = stack_.back();
      if (top.slot == Slot::Strings) out_.strings.push_back(std::move(text));
      else if (top.slot == Slot::Error && (key_ == "message" || key_ == "data"))
        error_ += (error_.empty() ? "" : ": ") + text;
    }
    return true;
  }

  bool key(string_t& name) override {
    if (skipDepth_ == 0) key_ = std::move(name);
    return true;
  }

  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    throw ProtocolError("DOMSnapshot.captureSnapshot: unreadable answer at byte " + std::to_string(position) + " (" +
                        error.what() + ")");
  }

  bool sawResult() const { return sawResult_; }
  const std::string& error() const { return error_; }

 private:
  // The frame a value opened under the current frame and key is for.
  Frame child(bool object) {
    if (stack_.empty()) return {object ? Slot::Message : Slot::Skip};
    const Frame& top = stack_.back();
    CapturedDocument* document = out_.documents.empty() ? nullptr : &out_.documents.back();
    switch (top.slot) {
      case Slot::Message:
        if (object && key_ == "result") return {Slot::Result};
        if (object && key_ == "error") return {Slot::Error};
        break;
      case Slot::Result:
        if (!object && key_ == "documents") return {Slot::Documents};
        if (!object && key_ == "strings") return {Slot::Strings};
        break;
      case Slot::Documents:
        if (object) {
          out_.documents.emplace_back();
          return {Slot::Document};
        }
        break;
      case Slot::Document:
        if (object && key_ == "nodes") return {Slot::Nodes};
        if (object && key_ == "layout") return {Slot::Layout};
        break;
      case Slot::Nodes:
        if (!object) {
          if (key_ == "parentIndex") return {Slot::Numbers, &document->parentIndex};
          if (key_ == "nodeType") return {Slot::Numbers, &document->nodeType};
          if (key_ == "nodeName") return {Slot::Numbers, &document->nodeName};
          if (key_ == "nodeValue") return {Slot::Numbers, &document->nodeValue};
          if (key_ == "backendNodeId") return {Slot::WideNumbers};
          if (key_ == "attributes") return {Slot::Rows, nullptr, nullptr, &document->attributes};
        } else {
          if (key_ == "pseudoType") return {Slot::Rare, &document->pseudoTypeIndex};
          if (key_ == "shadowRootType") return {Slot::Rare, &document->shadowRootTypeIndex};
          if (key_ == "contentDocumentIndex")
            return {Slot::Rare, &document->contentDocumentNode, &document->contentDocumentIndex};
        }
        break;
      case Slot::Rare:
        if (!object && key_ == "index") return {Slot::Numbers, top.numbers};
        if (!object && key_ == "value" && top.values) return {Slot::Numbers, top.values};
        break;
      case Slot::Layout:
        if (!object && key_ == "nodeIndex") return {Slot::Numbers, &document->layoutNodeIndex};
        if (!object && key_ == "styles") {
          distinct_ = DistinctRows();
          document->layoutStyles.starts.assign(1, 0);
          return {Slot::Rows, nullptr, nullptr, &document->layoutStyles, &document->layoutStyleRow};
        }
        break;
      case Slot::Rows:
        if (!object) {
          if (!top.rowOf) top.rows->starts.push_back(static_cast<std::uint32_t>(top.rows->values.size()));
          return {Slot::Row, nullptr, nullptr, top.rows, top.rowOf};
        }
        break;
      default:
        break;
    }
    return {Slot::Skip};
  }

  bool open(bool object) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    Frame frame = child(object);
    if (frame.slot == Slot::Skip) {
      skipDepth_ = 1;
      return true;
    }
    if (frame.slot == Slot::Result) sawResult_ = true;
    stack_.push_back(frame);
    key_.clear();
    return true;
  }

  bool close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    const Frame& top = stack_.back();
    if (top.slot == Slot::Rows && !top.rowOf) top.rows->starts.push_back(static_cast<std::uint32_t>(top.rows->values.size()));
    if (top.slot == Slot::Row && top.rowOf) top.rowOf->push_back(distinct_.settle(*top.rows));
    stack_.pop_back();
    key_.clear();
    return true;
  }

  bool number(double value, std::int64_t whole) {
    if (skipDepth_ > 0 || stack_.empty()) return true;
    const Frame& top = stack_.back();
    switch (top.slot) {
      case Slot::Numbers:
        top.numbers->push_back(ClampToInt32(static_cast<double>(whole)));
        break;
      case Slot::WideNumbers:
        out_.documents.back().backendNodeId.push_back(whole);
        break;
      case Slot::Row:
        top.rows->values.push_back(ClampToInt32(static_cast<double>(whole)));
        break;
      case Slot::Document:
        if (key_ == "documentURL") out_.documents.back().documentURL = ClampToInt32(value);
        else if (key_ == "frameId") out_.documents.back().frameId = ClampToInt32(value);
        break;
      default:
        break;
    }
    return true;
  }

  bool scalar() { return true; }

  CapturedSnapshot& out_;
  std::vector<Frame> stack_;
  std::string key_;
  int skipDepth_ = 0;
  bool sawResult_ = false;
  std::string error_;
  DistinctRows distinct_;
};

}  // namespace

CapturedSnapshot ReadCapturedSnapshot(std::string_view message) {
  CapturedSnapshot snapshot;
  CaptureReader reader(snapshot);
  json::sax_parse(message.begin(), message.end(), &reader);
  if (!reader.error().empty() || !reader.sawResult())
    throw ProtocolError("DOMSnapshot.captureSnapshot: " + (reader.error().empty() ? std::string("no result") : reader.error()));
  // Rows that were cut short would misalign every later node.
  for (const CapturedDocument& document : snapshot.documents) {
    const std::size_t count = document.parentIndex.size();
    if (document.nodeType.size() != count || document.nodeName.size() != count ||
        document.nodeValue.size() != count || document.backendNodeId.size() != count)
      throw ProtocolError("DOMSnapshot.captureSnapshot: node arrays of different lengths");
    if (document.layoutStyleRow.size() != document.layoutNodeIndex.size())
      throw ProtocolError("DOMSnapshot.captureSnapshot: layout arrays of different lengths");
  }
  return snapshot;
}

}  // namespace orvessa::platform::chromium
