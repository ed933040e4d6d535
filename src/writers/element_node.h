#pragma once
// The element node skeleton, written once: each tag's row (a TagWriter) names
// the node type the tag is written as and describes the node (which skeleton
// items it has, which own fields it writes), or, for a node only code can
// write, holds that code. WriteTag turns one row into text.
//
// Order of the items inside a described node:
//   interface check, comment line, node head, identity, placement lines,
//   OFFSET node and CURRENTSTYLE node, own fields, children, "}\n".

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/document.h"
#include "model/tag_names.h"
#include "scene/scene_writer.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

using scene::SceneWriter;
using platform::Document;
using platform::ElementInterface;
using platform::NodeId;
using platform::TextView;

// What a writer's own code gets.
struct ElementContext {
  WriterContext& context;
  const Document& document;
  NodeId node;
  SceneWriter& out() const { return context.out; }
};

// Where a field's value comes from.
enum class From : unsigned char {
  Property,   // document.property(node, name)
  Attribute,  // document.attribute(node, name)
  Context,    // a text the writer context keeps (`member`): a page colour triple, the recommended background
  None,       // no value: fixed lines and code
};

// When a field is written.
enum class When : unsigned char {
  Always,          // booleans, fixed lines, code
  Present,         // a present string
  NotEmpty,        // a present, non-empty string
  NotTransparent,  // a present string other than "transparent"
  Positive,        // an integer > 0
  NonNegative,     // an integer >= 0
};

// How a field is written after its literal prefix (which holds the field
// name, its leading tab or line break and any opening quote or bracket).
enum class Form : unsigned char {
  Quoted,       // WriteTextValue, then "\"\n"
  CommentText,  // as Quoted, for "#" comment lines: line breaks become blanks
  List,         // WriteTextValue, then "\"]\n"
  Colour,       // ColorTriple, then "\n"
  Triple,       // a triple kept by the writer context, then "\n"
  Boolean,      // "TRUE\n" or "FALSE\n"; an unreadable value is FALSE
  VariantTrue,  // "TRUE\n" when the variant's 16-bit boolean is -1, else "FALSE\n"
  Integer,      // signed decimal, then "\n"
  IntegerText,  // a string holding a decimal integer, written as one, then "\n"
  Raw,          // scene::WriteRawValue, then "\"\n"
  RawOpen,      // scene::WriteRawValue, then "\"" with no line break
  Fixed,        // the prefix alone
  Code,         // `code` writes the field
};

struct Field {
  std::string_view prefix = {};
  From from = From::None;
  std::string_view name = {};  // property or attribute name
  When when = When::Always;
  Form form = Form::Fixed;
  // The field is written only when the node offers this interface.
  std::optional<ElementInterface> needs = std::nullopt;
  std::string WriterContext::*member = nullptr;  // From::Context
  void (*code)(const ElementContext&) = nullptr;  // Form::Code
};

// A field that only code can write.
constexpr Field CodeField(void (*code)(const ElementContext&)) {
  Field field;
  field.form = Form::Code;
  field.code = code;
  return field;
}

enum class Children : unsigned char { Walk, None };
enum class Head : unsigned char { OwnLines, SameLine };  // "NAME\n{\n" or "NAME {\n"

// One tag's row of a writer family.
struct TagWriter {
  model::Tag tag;
  std::string_view writtenAs;  // the node type the tag is written as: a declared node name
  std::optional<ElementInterface> check = std::nullopt;  // nothing at all is written without it
  std::string_view comment = {};                         // a whole comment line before the head
  bool identity = true;
  int placement = 0;  // PlacementFlags
  bool offsetAndStyle = true;
  std::span<const Field> fields = {};
  Children children = Children::Walk;
  Head head = Head::OwnLines;
  // A node that only code can write: the code writes all of it (a node of
  // type `writtenAs`), and the description columns above are unused.
  ElementWriter code = nullptr;
};

// Writes the element's node as its row says.
void WriteTag(const TagWriter& row, WriterContext& context, const Document& document, NodeId node);

// Writes the own fields of `fields` for the element, in order.
void WriteFields(std::span<const Field> fields, const ElementContext& context);

// The address inside a background image text such as url("a.gif").
// Quoted part (TABLE, TH, BODY): with two or more '"', what lies between the
// first and the last; otherwise the text unchanged.
std::string QuotedPart(std::string_view text);
// TD: after the first '"', cut at the last '"' if one is left; a text
// without '"' unchanged.
std::string CellImagePart(std::string_view text);

}  // namespace orvessa::writers
