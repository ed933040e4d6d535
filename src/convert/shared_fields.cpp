/*
 * Turns one page element into the text of a scene node: identity, position and size, children, and
 * the special transform, inline and string tags. The tag writers at the end print the opening
 * brace, call WritePlacement where the node has a place on the page, add their own fields and
 * close the brace. Page text passes through WriteTextValue or WriteRawValue, which keep it from
 * ending its quoted string, or through IsNumberList where it is written without quotes. Output
 * goes through the converter's single SceneWriter, so the order of the calls is the order of the
 * text.
 */
#include "convert/shared_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "convert/page_converter.h"
#include "platform/utf8.h"
#include "convert/url_utilities.h"

namespace orvessa::convert {

using platform::Document;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using platform::StyleProperty;
using platform::TextView;

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

using platform::IsValidUtf8;
using platform::NextUtf8;
using platform::Utf8Step;

// White space as the C locale classifies it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into the given text, so it is valid only as long as that text is.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Writes the text with '"' as '\'' and '\\' as '/', in runs between them.
void WriteReplacingQuotes(SceneWriter& out, std::string_view text) {
  // Gives the position of the next such character at or after `from`, or the text's size when
  // there is none. For a"b\c the two searches start at 1 and 3, and the pieces written are a, ',
  // b, / and c.
  const auto next = [&](char c, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* found = std::memchr(text.data() + from, c, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
  };
  std::size_t start = 0;
  std::size_t quote = next('"', 0), backslash = next('\\', 0);
  while (quote != backslash) {  // equal only at the end
    const std::size_t at = std::min(quote, backslash);
    out.write(text.substr(start, at - start));
    out.write(at == quote ? "'" : "/");
    start = at + 1;
    // Only the kind of mark just written is searched for again. The other position still lies
    // ahead, so the whole text is passed over at most once for each of the two marks.
    if (at == quote) quote = next('"', start);
    else backslash = next('\\', start);
  }
  out.write(text.substr(start));
}

std::string WithReplacementCharacters(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    if (step.valid) repaired.append(text.substr(at, step.length));
    else repaired.append(kReplacementCharacter);
    // An invalid step moves on by its own length too, so one replacement character stands for all
    // the bytes that step covers.
    at += step.length;
  }
  return repaired;
}

// Writes the value and tells whether it was trimmed (valid text only).
std::string_view WriteTextValueReturningTrimmed(SceneWriter& out, std::string_view text, bool& trims) {
  if (IsValidUtf8(text)) {
    const std::string_view trimmed = Trimmed(text);
    trims = trimmed.size() != text.size();
    WriteReplacingQuotes(out, trimmed);
    return trimmed;
  }
  trims = false;
  // The repaired copy lives until this call ends, which is long enough because the writer takes it
  // within the call. The view returned below is therefore the caller's text and not the repaired
  // one.
  WriteReplacingQuotes(out, WithReplacementCharacters(text));
  return text;
}

std::int32_t IntegerProperty(const Document& document, NodeId node, std::string_view name) {
  return document.property(node, name).number();
}

bool PositionIs(const Document& document, NodeId node, std::string_view position) {
  // A node without a current style matches no position, so a walk over ancestors goes on past it.
  if (!document.hasCurrentStyle(node)) return false;
  return document.currentStyle(node, StyleProperty::position).text() == TextView(position);
}

void ClampAtZero(int& value) {
  if (value < 0) value = 0;
}

// A VRML number: sign, digits with an optional point, optional exponent.
bool IsVrmlNumber(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at - start;
  };
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < token.size() && token[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  if (mantissa == 0) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    // An exponent mark needs at least one digit after it: "1e3" and "1e-3" pass, "1e" does not.
    if (digits() == 0) return false;
  }
  // Trailing characters make the token no number, so "1.2.3" fails at its second point.
  return at == token.size();
}

// The author's value goes into the scene unquoted, so it must be exactly
// `count` numbers: anything else could end the node early.
bool IsNumberList(std::string_view value, int count) {
  int found = 0;
  std::size_t at = 0;
  while (at < value.size()) {
    // Blanks and commas separate numbers in any mix and amount, so "1, 2,,3" counts as three
    // numbers. An empty value counts as none.
    if (IsBlank(value[at]) || value[at] == ',') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < value.size() && !IsBlank(value[end]) && value[end] != ',') ++end;
    if (!IsVrmlNumber(value.substr(at, end - at))) return false;
    ++found;
    at = end;
  }
  return found == count;
}

// One numeric field of a transform: the page attribute it is read from, the text put before the
// value, and the exact count of numbers the value must hold.
struct TransformField {
  std::string_view attribute;
  std::string_view prefix;
  int numbers;
};

constexpr TransformField kTransformFields[] = {
    {"translation", "\n\ttranslation ", 3},
    {"rotation", "\n\trotation ", 4},
    {"scale", "\n\tscale ", 3},
};

void WriteInlineUrl(PageConverter& converter, const Document& document, NodeId node) {
  const TextView value = document.attribute(node, "url");
  if (!value) return;
  std::string url;
  if (value->find(':') != std::string_view::npos) {
    url = *value;
  } else {
    url = UrlPart(converter.pageUrl(), "trimFile");
    url += '/';
    url += *value;
  }
  SceneWriter& out = converter.out();
  out << "\n\turl \"";
  WriteRawValue(out, url);
  out << "\"";
}

}  // namespace

void WriteTextValue(SceneWriter& out, TextView text) {
  if (!text) return;
  bool trims = false;
  WriteTextValueReturningTrimmed(out, *text, trims);
}

void WriteTextValue(SceneWriter& out, std::optional<std::string>& text) {
  if (!text) return;
  bool trims = false;
  const std::string_view written = WriteTextValueReturningTrimmed(out, *text, trims);
  // The trimmed view points into the string held by `text`, so it is copied into a new string
  // before the assignment replaces that storage.
  if (trims) text = std::string(written);
}

std::string ToAnsi(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string converted;
  converted.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    if (step.valid) converted.append(text.substr(at, step.length));
    else converted += '?';
    at += step.length;
  }
  return converted;
}

void WriteRawValue(SceneWriter& out, std::string_view text) {
  std::string value = ToAnsi(text);
  // Working byte by byte cannot damage a longer UTF-8 character, since all of its bytes are above
  // 0x7F and the replaced ones are ASCII. Each replacement is one byte for one byte, so the length
  // stays the same.
  for (char& c : value) {
    if (c == '"') c = '\'';
    else if (c == '\\') c = '/';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  out.write(value);
}

void WriteIdentity(PageConverter& converter, const Document& document, NodeId node) {
  if (!document.offers(node, ElementInterface::Element)) return;
  SceneWriter& out = converter.out();
  // An absent id leaves the line out, while an id that is present but empty still gives an empty
  // string field.
  if (const TextView id = document.property(node, "id").text()) {
    out << "\n\tid \"";
    WriteTextValue(out, id);
    out << "\"\n";
  }
  // The PARAM declaration has no className field.
  if (document.offers(node, ElementInterface::ParamElement)) return;
  if (const TextView className = document.property(node, "className").text()) {
    out << "\n\tclassName \"";
    WriteTextValue(out, className);
    out << "\"\n";
  }
}

// Reads the element's offsets, rebases them according to its CSS position, and writes those that
// `flags` selects. The identifier is returned even with Identity::Without, which only suppresses
// its lines. A node that does not offer the Element interface keeps zero for all four numbers, and
// the selected lines are still written.
TextView WritePlacement(PageConverter& converter, const Document& document, NodeId node, int flags,
                        Identity identity) {
  SceneWriter& out = converter.out();
  TextView uniqueId;
  if (document.offers(node, ElementInterface::UniqueName)) {
    uniqueId = document.property(node, "uniqueID").text();
    const std::int32_t uniqueNumber = IntegerProperty(document, node, "uniqueNumber");
    if (identity == Identity::With && uniqueId) {
      out << "\tid \"";
      WriteTextValue(out, uniqueId);
      out << "\"\n\tuin ";
      out.writeInteger(uniqueNumber);
      out << "\n";
    }
  }

  int top = 0, left = 0, height = 0, width = 0;
  if (document.offers(node, ElementInterface::Element)) {
    top = IntegerProperty(document, node, "offsetTop");
    left = IntegerProperty(document, node, "offsetLeft");
    height = IntegerProperty(document, node, "offsetHeight");
    width = IntegerProperty(document, node, "offsetWidth");

    TextView position;
    const std::string_view nodeName = document.nodeName(node).value_or(std::string_view());
    if (document.hasCurrentStyle(node)) {
      position = document.currentStyle(node, StyleProperty::position).text();
      // Lines that begin with "#" are comments in the scene, so the position and node name inform
      // a reader without becoming fields.
      out << "\n\t#position \"";
      WriteRawValue(out, position.value_or(std::string_view()));
      out << "\"\n";
    } else {
      out << "\t#position \"static\"\n";
    }
    out << "\t#nodeName \"";
    WriteRawValue(out, nodeName);
    out << "\"\n";

    if (position == TextView("absolute")) {
      // The walk starts at the parent element and then follows offset parents, taking off each
      // one's offset until a relatively positioned one is met, whose own offset is not taken off.
      // Clamping happens at every step: a top of 50 under ancestors at 30 and 40 goes to 20 and
      // then to 0.
      for (NodeId a = document.parentElement(node); a != kNoNode; a = document.offsetParent(a)) {
        if (PositionIs(document, a, "relative")) break;
        top -= IntegerProperty(document, a, "offsetTop");
        left -= IntegerProperty(document, a, "offsetLeft");
        ClampAtZero(top);
        ClampAtZero(left);
      }
    } else if (position == TextView("relative")) {
      // Takes off the offsets of the elements between the node and its offset parent, leaving out
      // the offset parent itself. Without an offset parent the values stay as read.
      const NodeId offsetParent = document.offsetParent(node);
      NodeId a = document.parentElement(node);
      while (offsetParent != kNoNode && a != kNoNode && a != offsetParent) {
        const int parentTop = IntegerProperty(document, a, "offsetTop");
        const int parentLeft = IntegerProperty(document, a, "offsetLeft");
        // Moves up before the test below, because its `continue` would otherwise look at the same
        // element forever.
        a = document.parentElement(a);
        if (parentTop == 0 && parentLeft == 0) continue;
        top -= parentTop;
        left -= parentLeft;
        ClampAtZero(top);
        ClampAtZero(left);
      }
    } else {
      const NodeId offsetParent = document.offsetParent(node);
      const NodeId parent = document.parentElement(node);
      // When the parent is not the offset parent, the parent's own offset is taken off to make the
      // position relative to it: 120 in a parent at 100 gives 20. When the two are the same, the
      // value is already relative to the parent. There is no clamping here, so the result can be
      // negative.
      if (offsetParent != kNoNode && parent != kNoNode && offsetParent != parent) {
        top -= IntegerProperty(document, parent, "offsetTop");
        left -= IntegerProperty(document, parent, "offsetLeft");
      }
    }
  }

  struct Line {
    int flag;
    std::string_view prefix;
    int value;
  };
  // The order of this table is the order of the lines in the scene, whatever the flags. A `flags`
  // value of 5 writes offsetTop and offsetHeight.
  const Line lines[] = {
      {kOffsetTop, "\toffsetTop ", top},
      {kOffsetLeft, "\toffsetLeft ", left},
      {kOffsetHeight, "\toffsetHeight ", height},
      {kOffsetWidth, "\toffsetWidth ", width},
  };
  for (const Line& line : lines) {
    if ((flags & line.flag) == 0) continue;
    out << line.prefix;
    out.writeInteger(line.value);
    out << "\n";
  }
  return uniqueId;
}

void WriteOffsetNode(PageConverter& converter, const Document& document, NodeId node) {
  SceneWriter& out = converter.out();
  out << "offsetNode OFFSET\n{";
  WritePlacement(converter, document, node, kAllOffsets, Identity::With);
  out << "\n}\n";
}

void WriteChildren(PageConverter& converter, const Document& document, NodeId node) {
  const NodeId first = document.firstChild(node);
  // Returning before the first write keeps an empty children list out of the scene.
  if (first == kNoNode) return;
  SceneWriter& out = converter.out();
  out << "children\n\t[\n";
  // The closing bracket has to go through the same writer as the walk, since that is what places
  // it after the children's text.
  out.walk(document, first);
  out << "\t]\n";
}

void WriteX3DTransform(PageConverter& converter, const Document& document, NodeId node) {
  SceneWriter& out = converter.out();
  out << "X3DTRANSFORM\n{\n";
  WritePlacement(converter, document, node, kAllOffsets, Identity::Without);
  for (const TransformField& field : kTransformFields) {
    const TextView value = document.attribute(node, field.attribute);
    // A missing or malformed value drops its own field only. A translation of "1 2" is left out,
    // while a valid scale beside it is still written.
    if (!value || !IsNumberList(*value, field.numbers)) continue;
    out << field.prefix;
    // Written as it stands, without replacing characters, because the check above lets through
    // only numbers, blanks and commas.
    out.write(*value);
    // Ends the value, which would otherwise run into "children".
    out << "\n";
  }
  WriteChildren(converter, document, node);
  out << "}\n";
}

void WriteX3DInline(PageConverter& converter, const Document& document, NodeId node) {
  SceneWriter& out = converter.out();
  out << "DEF theX3DINLINE X3DINLINE\n{\n";
  WritePlacement(converter, document, node, kAllOffsets, Identity::Without);
  // An element without a url attribute gives a node with its placement alone.
  WriteInlineUrl(converter, document, node);
  out << "}\n";
}

// Has neither a DEF name nor placement lines, unlike WriteX3DInline, so the url is its only field.
void WriteStylesheetInline(PageConverter& converter, const Document& document, NodeId node) {
  SceneWriter& out = converter.out();
  out << "X3DINLINE\n{\n";
  WriteInlineUrl(converter, document, node);
  out << "}\n";
}

void WriteX3DString(PageConverter& converter, const Document& document, NodeId node) {
  SceneWriter& out = converter.out();
  out << "X3DSTRING\n{\n";
  WritePlacement(converter, document, node, kAllOffsets, Identity::Without);
  if (const TextView value = document.attribute(node, "string")) {
    out << "\n\tstring \"";
    WriteRawValue(out, *value);
    out << "\"\n";
  }
  out << "}\n";
}

}  // namespace orvessa::convert
