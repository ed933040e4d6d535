/*
 * Turns a table row into the text of one scene node. WriteTag writes the head, the optional
 * identity, placement and style parts, then the row's own fields, the children and the closing
 * brace; a row with its own code bypasses all of that. WriteFields takes each field through the
 * same path: interface condition, reading the value, testing it, then printing prefix and value.
 * Nothing of a field is printed until its tests have passed, so a rejected one leaves no
 * half-written line. Both functions append to the single writer held by the context, so the order
 * of calls is the order in the file.
 */
#include "writers/element_node.h"

#include <charconv>
#include <cstdint>

#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/current_style.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using platform::Value;

namespace {

// A missing attribute becomes an empty Value, which fails every condition except Always. A context
// text is always present, even when empty, so such a field needs NotEmpty to be left out.
Value ReadValue(const Field& field, const ElementContext& context) {
  switch (field.from) {
    case From::Property:
      return context.document.property(context.node, field.name);
    case From::Attribute:
      if (TextView text = context.document.attribute(context.node, field.name)) return Value::string(*text);
      return Value();
    case From::Context:
      return Value::string(context.context.*field.member);
    case From::None:
      break;
  }
  return Value();
}

bool Holds(When when, const Value& value) {
  TextView text = value.text();
  std::optional<std::int32_t> number = value.asInteger();
  switch (when) {
    case When::Always: return true;
    case When::Present: return text.has_value();
    case When::NotEmpty: return text && !text->empty();
    case When::NotTransparent: return text && *text != "transparent";
    case When::Positive: return number && *number > 0;
    case When::NonNegative: return number && *number >= 0;
  }
  return false;
}

// A decimal integer with optional blanks around it; anything else is not one
// (an unquoted field value that is not a number would break the scene file).
std::optional<std::int32_t> ParseInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // std::from_chars accepts a minus sign but no plus sign, so "+5" would fail without this.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end test rejects trailing text such as "12px", and the error test rejects values outside
  // 32 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Replaces character by character, so the length stays the same and "\r\n" becomes two blanks.
std::string WithoutLineBreaks(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c == '\r' || c == '\n') c = ' ';
  return result;
}

}  // namespace

// In url("a.gif") the quotes stand at 4 and 10, so five characters from position 5 are taken:
// a.gif. With a single quote both searches find the same position and the text is returned whole.
std::string QuotedPart(std::string_view text) {
  std::size_t first = text.find('"');
  std::size_t last = text.rfind('"');
  if (first == std::string_view::npos || first == last) return std::string(text);
  return scene::ToAnsi(text.substr(first + 1, last - first - 1));
}

// Differs from QuotedPart when there is only one quote: url("a.gif gives a.gif here, but stays
// unchanged there.
std::string CellImagePart(std::string_view text) {
  std::size_t first = text.find('"');
  if (first == std::string_view::npos) return std::string(text);
  std::string_view rest = text.substr(first + 1);
  if (std::size_t last = rest.rfind('"'); last != std::string_view::npos) rest = rest.substr(0, last);
  return std::string(rest);
}

void WriteFields(std::span<const Field> fields, const ElementContext& context) {
  SceneWriter& out = context.out();
  for (const Field& field : fields) {
    if (field.needs && !context.document.offers(context.node, *field.needs)) continue;
    Value value = ReadValue(field, context);
    if (!Holds(field.when, value)) continue;
    // Parsed before the prefix goes out; otherwise text that is no number would leave a field name
    // without a value.
    std::optional<std::int32_t> parsed;
    if (field.form == Form::IntegerText) {
      if (TextView text = value.text()) parsed = ParseInteger(*text);
      if (!parsed) continue;
    }
    // Tested before the prefix is written, so the prefix of a Code field is ignored and its
    // function must write the whole line, or nothing.
    if (field.form == Form::Code) {
      field.code(context);
      continue;
    }
    out << field.prefix;
    switch (field.form) {
      case Form::Quoted:
        scene::WriteTextValue(out, value.text());
        out << "\"\n";
        break;
      case Form::CommentText:
        if (TextView text = value.text()) scene::WriteTextValue(out, TextView(WithoutLineBreaks(*text)));
        out << "\"\n";
        break;
      case Form::List:
        scene::WriteTextValue(out, value.text());
        out << "\"]\n";
        break;
      case Form::Colour:
        out << ColorTriple(value.text()) << "\n";
        break;
      case Form::Triple:
        out << value.text().value_or("") << "\n";
        break;
      case Form::Boolean:
        out << (value.truthy() ? "TRUE\n" : "FALSE\n");
        break;
      // Only integers are narrowed to 16 bits: 65535 becomes -1 and gives TRUE, while 1 gives
      // FALSE. A value that is neither boolean nor integer is FALSE.
      case Form::VariantTrue: {
        // The legacy boolean is the 16-bit value -1, whatever the variant's kind.
        bool isTrue = value.isBoolean() ? value.truthy()
                                        : value.isInteger() && static_cast<std::int16_t>(value.number()) == -1;
        out << (isTrue ? "TRUE\n" : "FALSE\n");
        break;
      }
      case Form::Integer:
        out << value.number() << "\n";
        break;
      case Form::IntegerText:
        out << *parsed << "\n";
        break;
      case Form::Raw:
        scene::WriteRawValue(out, value.text().value_or(""));
        out << "\"\n";
        break;
      case Form::RawOpen:
        // No line break follows, so whatever is written next continues on this line.
        scene::WriteRawValue(out, value.text().value_or(""));
        out << "\"";
        break;
      case Form::Fixed:
      case Form::Code:
        break;
    }
  }
}

void WriteTag(const TagWriter& row, WriterContext& context, const Document& document, NodeId node) {
  if (row.code != nullptr) {
    row.code(context, document, node);
    return;
  }
  // Leaving here also skips the children, so a whole subtree disappears when the interface is
  // missing.
  if (row.check && !document.offers(node, *row.check)) return;
  SceneWriter& out = context.out;
  out << row.comment;
  out << row.writtenAs << (row.head == Head::SameLine ? " {\n" : "\n{\n");
  if (row.identity) WriteIdentity(context, document, node);
  if (row.placement != 0)
    WritePlacement(context, document, node, row.placement, Identity::Without);
  if (row.offsetAndStyle) {
    WriteOffsetNode(context, document, node);
    WriteCurrentStyle(context, document, node);
  }
  WriteFields(row.fields, ElementContext{context, document, node});
  if (row.children == Children::Walk) WriteChildren(context, document, node);
  out << "}\n";
}

}  // namespace orvessa::writers
