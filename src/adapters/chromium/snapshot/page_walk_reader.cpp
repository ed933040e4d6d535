#include "adapters/chromium/snapshot/page_walk_reader.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/protocol/protocol_json.h"

namespace orvessa::platform::chromium {

namespace {

using json = nlohmann::json;

// The answer is one object of scalars and flat arrays. Other members are
// skipped; a value of the wrong kind where one is read is an error.
class WalkReader : public nlohmann::json_sax<json> {
 public:
  explicit WalkReader(PageWalk& out) : out_(out) {}

  bool null() override { return scalar(Value::Null, 0, nullptr); }
  bool boolean(bool value) override { return scalar(Value::Boolean, value ? 1 : 0, nullptr); }
  bool number_integer(number_integer_t value) override { return scalar(Value::Number, static_cast<double>(value), nullptr); }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Value::Number, static_cast<double>(value), nullptr);
  }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Value::Number, value, nullptr); }
  bool binary(binary_t&) override { return fail("binary value"); }
  bool string(string_t& text) override { return scalar(Value::String, 0, &text); }

  bool key(string_t& name) override {
    if (skip_ == 0 && depth_ == 1) key_ = std::move(name);
    return true;
  }

  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    throw ProtocolError("page walk: unreadable answer at byte " + std::to_string(position) + " (" + error.what() + ")");
  }

 private:
  enum class Array : std::uint8_t { None, Types, Elements, Properties, Frames, Other };
  enum class Value : std::uint8_t { Null, Boolean, Number, String };

  bool open(bool array) {
    if (skip_ > 0 || array_ == Array::Other) return ++skip_, true;
    if (depth_ == 0) {
      if (array) return fail("not an object");
      depth_ = 1;
      return true;
    }
    if (depth_ == 2) return fail("nested values in a list");
    if (!array) return ++skip_, true;
    depth_ = 2;
    count_ = 0;
    if (key_ == "types") array_ = Array::Types;
    else if (key_ == "el") array_ = Array::Elements;
    else if (key_ == "props") array_ = Array::Properties;
    else if (key_ == "frames") array_ = Array::Frames;
    else array_ = Array::Other;
    return true;
  }

  bool close() {
    if (skip_ > 0) return --skip_, true;
    if (depth_ == 2) {
      if (array_ == Array::Properties && count_ % 3 != 0) return fail("a property cut short");
      array_ = Array::None;
    }
    --depth_;
    return true;
  }

  bool scalar(Value kind, double number, string_t* text) {
    if (skip_ > 0 || array_ == Array::Other) return true;
    if (depth_ == 1) return member(kind, number, text);
    if (depth_ != 2) return fail("not an object");
    if (array_ == Array::Properties) return property(kind, number, text);
    if (kind != Value::Number) return fail("a list of numbers holds something else");
    switch (array_) {
      case Array::Types: out_.types.push_back(ClampToInt32(number)); break;
      case Array::Elements: out_.elements.push_back(number); break;
      case Array::Frames: out_.frames.push_back(ClampToInt32(number)); break;
      default: break;
    }
    return true;
  }

  bool member(Value kind, double number, string_t* text) {
    if (kind == Value::Number) {
      if (key_ == "n") out_.nodes = ClampToInt32(number);
      else if (key_ == "body") out_.body = ClampToInt32(number);
      else if (key_ == "root") out_.root = ClampToInt32(number);
    } else if (kind == Value::Boolean && key_ == "html") {
      out_.html = number != 0;
    } else if (kind == Value::String) {
      if (key_ == "title") out_.title = std::move(*text);
      else if (key_ == "url") out_.url = std::move(*text);
    }
    return true;
  }

  // "props" holds position, id and value of each property in turn.
  bool property(Value kind, double number, string_t* text) {
    const std::size_t field = count_++ % 3;
    if (field < 2) {
      if (kind != Value::Number || !(number >= 0)) return fail("a property's position or id");
      if (field == 0) {
        if (number > std::numeric_limits<std::uint32_t>::max()) return fail("a property's position");
        out_.properties.push_back({static_cast<std::uint32_t>(number)});
      } else {
        if (number > std::numeric_limits<std::uint16_t>::max()) return fail("a property's id");
        out_.properties.back().id = static_cast<std::uint16_t>(number);
      }
      return true;
    }
    WalkedProperty& property = out_.properties.back();
    switch (kind) {
      case Value::Null: return fail("a property without a value");
      case Value::Boolean: property.kind = WalkedProperty::Kind::Boolean; break;
      case Value::Number: property.kind = WalkedProperty::Kind::Number; break;
      case Value::String:
        property.kind = WalkedProperty::Kind::String;
        property.text = static_cast<std::uint32_t>(out_.texts.size());
        out_.texts.push_back(std::move(*text));
        break;
    }
    property.number = number;
    return true;
  }

  bool fail(const char* what) { throw ProtocolError(std::string("page walk: ") + what); }

  PageWalk& out_;
  int depth_ = 0;  // 1 in the answer's object, 2 in one of its lists
  int skip_ = 0;   // depth within a skipped value
  Array array_ = Array::None;
  std::size_t count_ = 0;  // values read in the current list
  std::string key_;
};

}  // namespace

PageWalk ReadPageWalk(std::string_view text) {
  PageWalk walk;
  WalkReader reader(walk);
  // Unpaired surrogates come escaped, as the protocol's own text has them.
  const std::string clean = sanitizeProtocolJson(text);
  json::sax_parse(clean.begin(), clean.end(), &reader);
  if (walk.nodes < 0) throw ProtocolError("page walk: no node count");
  if (walk.elements.size() % PageWalk::kElementFields != 0 || walk.frames.size() % PageWalk::kFrameFields != 0)
    throw ProtocolError("page walk: rows cut short");
  return walk;
}

}  // namespace orvessa::platform::chromium
