#pragma once
// The element node skeleton, written once: every element writer is a
// description (an ElementNode) of which skeleton items it has and which own
// fields it writes, and WriteElementNode turns one description into text.
//
// Order of the items inside a node:
//   interface check, comment line, node head, identity, placement lines,
//   OFFSET node and CURRENTSTYLE node, own fields, children, "}\n".

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/document.h"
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

struct ElementNode {
  std::string_view name;
  std::optional<ElementInterface> check;  // nothing at all is written without it
  std::string_view comment;               // a whole comment line before the head
  bool identity = true;
  int placement = 0;                      // PlacementFlags
  bool offsetAndStyle = true;
  std::span<const Field> fields;
  Children children = Children::Walk;
  Head head = Head::OwnLines;
};

// Writes the element's node as `description` says.
void WriteElementNode(const ElementNode& description, WriterContext& context, const Document& document,
                      NodeId node);

// Writes the own fields of `fields` for the element, in order.
void WriteFields(std::span<const Field> fields, const ElementContext& context);

// The address inside a background image text such as url("a.gif").
// Quoted part (TABLE, TH, BODY): with two or more '"', what lies between the
// first and the last; otherwise the text unchanged.
std::string QuotedPart(std::string_view text);
// TD: after the first '"', cut at the last '"' if one is left; a text
// without '"' unchanged.
std::string CellImagePart(std::string_view text);

// Defines the element writer `function` as the writing of `description`.
#define ORVESSA_NODE_WRITER(function, description)                                   \
  void function(WriterContext& context, const Document& document, NodeId node) { \
    WriteElementNode(description, context, document, node);                      \
  }

}  // namespace orvessa::writers
