#pragma once
// Values read from a page's document. All text is UTF-8; absent and empty
// differ (std::nullopt versus ""). Views stay valid while their document lives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvessa::platform {

// A text the document may or may not hold.
using TextView = std::optional<std::string_view>;

// A property that may be a string or a number, as a script engine reports it:
// empty, string, 32-bit integer or boolean. Non-owning.
class Value {
 public:
  enum class Kind : std::uint8_t { Empty, String, Integer, Boolean };

  constexpr Value() = default;
  static constexpr Value string(std::string_view s) { Value v; v.kind_ = Kind::String; v.text_ = s; return v; }
  static constexpr Value integer(std::int32_t i) { Value v; v.kind_ = Kind::Integer; v.number_ = i; return v; }
  static constexpr Value boolean(bool b) { Value v; v.kind_ = Kind::Boolean; v.number_ = b ? 1 : 0; return v; }

  constexpr Kind kind() const { return kind_; }
  constexpr bool isEmpty() const { return kind_ == Kind::Empty; }
  constexpr bool isString() const { return kind_ == Kind::String; }
  constexpr bool isInteger() const { return kind_ == Kind::Integer; }
  constexpr bool isBoolean() const { return kind_ == Kind::Boolean; }

  // The text when this holds a string, else absent.
  constexpr TextView text() const { return isString() ? TextView(text_) : std::nullopt; }
  // The integer when this holds one.
  constexpr std::optional<std::int32_t> asInteger() const {
    return isInteger() ? std::optional<std::int32_t>(number_) : std::nullopt;
  }
  // True only for a boolean true or a non-zero integer; what a getter of a
  // boolean property gives when it can be read.
  constexpr bool truthy() const { return (isBoolean() || isInteger()) && number_ != 0; }
  // The number of an integer or boolean; 0 otherwise (an unreadable integer).
  constexpr std::int32_t number() const { return number_; }

 private:
  Kind kind_ = Kind::Empty;
  std::int32_t number_ = 0;
  std::string_view text_;
};

}  // namespace orvessa::platform
