#include "space/form_text.h"

#include <array>

namespace orvessa::space {

namespace {

// The form escapes, in the order they are applied.
constexpr std::array<Replacement, 36> kFormEscapes = {{
    {"%", "%25"},  {"!", "%21"},  {"\"", "%22"}, {"#", "%23"}, {"$", "%24"},  {"&", "%26"},
    {"'", "%27"},  {"(", "%28"},  {")", "%29"},  {"*", "%2A"}, {"+", "%2B"},  {",", "%2C"},
    {"-", "%2D"},  {".", "%2E"},  {"/", "%2F"},  {":", "%3A"}, {";", "%3B"},  {"<", "%3C"},
    {"=", "%3D"},  {">", "%3E"},  {"?", "%3F"},  {"@", "%40"}, {"[", "%5B"},  {"\\", "%5C"},
    {"]", "%5D"},  {"^", "%5E"},  {"_", "%5F"},  {"`", "%60"}, {"{", "%7B"},  {"|", "%7C"},
    {"}", "%7D"},  {"~", "%7E"},  {"\x7F", "%7F"}, {"\n", "%0D%0A"}, {"\t", " "}, {" ", "+"},
}};

// Where the table holds the "%" escape and the last one-character escape
// (0x7F); the three after it do not map back one to one.
constexpr std::size_t kPercentEscape = 0;
constexpr std::size_t kLastCharacterEscape = 32;

// The reserved characters, in the order they are escaped.
constexpr std::array<Replacement, 11> kReservedEscapes = {{
    {"$", "%24"}, {"&", "%26"}, {"+", "%2B"}, {",", "%2C"}, {"/", "%2F"}, {"\\", "%2F"},
    {":", "%3A"}, {";", "%3B"}, {"=", "%3D"}, {"?", "%3F"}, {"@", "%40"},
}};

}  // namespace

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string result;
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    result.append(text, at, found - at);
    result.append(to);
    at = found + from.size();
  }
  if (at == 0) return;
  result.append(text, at, std::string::npos);
  text = std::move(result);
}

void FormEncode(std::string& text) {
  for (const Replacement& step : kFormEscapes) ReplaceAll(text, step.text, step.becomes);
}

void FormDecode(std::string& text) {
  ReplaceAll(text, "+", " ");
  ReplaceAll(text, "%0D%0A", "\n");
  // "%7F" down to "%21": the escape steps 33 to 2, backwards.
  for (std::size_t step = kLastCharacterEscape; step > kPercentEscape; --step)
    ReplaceAll(text, kFormEscapes[step].becomes, kFormEscapes[step].text);
  ReplaceAll(text, "%25", "%");
}

void ReservedEncode(std::string& text) {
  for (const Replacement& step : kReservedEscapes) ReplaceAll(text, step.text, step.becomes);
}

std::string UrlEscape(std::string_view text, bool escapePercent) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escaped = byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos ||
                         (escapePercent && c == '%');
    if (!escaped) {
      result += c;
      continue;
    }
    result += '%';
    result += kHex[byte >> 4];
    result += kHex[byte & 0xF];
  }
  return result;
}

std::vector<std::string> SplitPieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A separator right at the start or between two gives an empty piece;
  // only the final one adds nothing.
  return pieces;
}

ReplyFields::ReplyFields(std::string_view reply) {
  for (const std::string& piece : SplitPieces(reply, '&')) {
    const std::vector<std::string> parts = SplitPieces(piece, '=');
    if (parts.empty()) continue;
    fields_[parts[0]] = parts.size() > 1 ? parts[1] : std::string();
  }
}

std::string ReplyFields::get(const std::string& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? std::string() : found->second;
}

}  // namespace orvessa::space
