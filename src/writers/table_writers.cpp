// Tables and block containers: TABLE, TBODY, TR, TD/TH, DIV, SPAN, P, BR,
// DT, DD, UL/OL, LI, FONT, H1 to H6 and HR.

#include <string>

#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using platform::StyleProperty;

namespace {

enum class Unwrap { QuotedPart, Cell };
enum class Background { Cell, Table };

// The background of cells and tables, from the computed style.
void WriteBackground(const ElementContext& context, Unwrap unwrap, Background kind) {
  if (!context.document.hasCurrentStyle(context.node)) return;
  SceneWriter& out = context.out();
  platform::Value image = context.document.currentStyle(context.node, StyleProperty::backgroundImage);
  std::optional<std::string> address;
  if (TextView text = image.text()) {
    address = std::string(*text);
    if (*text != "none") {
      address = unwrap == Unwrap::Cell ? CellImagePart(*text) : QuotedPart(*text);
      out << "url \"";
      scene::WriteTextValue(out, TextView(*address));
      out << "\"\n";
    }
  }
  TextView colour = context.document.currentStyle(context.node, StyleProperty::backgroundColor).text();
  if (!colour) return;
  bool hasImage = address && *address != "none";
  if (kind == Background::Table) {
    out << "transparent 0.25\n";
    if (hasImage) out << "backgroundColor 1 1 1\n";
    else if (*colour != "transparent") out << "backgroundColor " << ColorTriple(colour) << "\n";
  } else if (hasImage) {
    out << "transparent 0\nbackgroundColor 1 1 1\n";
  } else if (*colour != "transparent") {
    out << "backgroundColor " << ColorTriple(colour) << "\n";
  } else {
    out << "transparent 1\n";
  }
}

void CellBackground(const ElementContext& c) { WriteBackground(c, Unwrap::Cell, Background::Cell); }
void HeaderCellBackground(const ElementContext& c) { WriteBackground(c, Unwrap::QuotedPart, Background::Cell); }
void TableBackground(const ElementContext& c) { WriteBackground(c, Unwrap::QuotedPart, Background::Table); }

constexpr Field kSpanFields[] = {
    {"innerText \"", From::Property, "innerText", When::NotEmpty, Form::Quoted},
};
constexpr Field kParaFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
};
constexpr Field kRuleFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
    {"color ", From::Property, "color", When::NotTransparent, Form::Colour},
    {"noShade ", From::Property, "noShade", When::Always, Form::Boolean},
    {"size ", From::Property, "size", When::Present, Form::IntegerText},
};
constexpr Field kCellFields[] = {CodeField(CellBackground)};
constexpr Field kHeaderCellFields[] = {CodeField(HeaderCellBackground)};
constexpr Field kTableFields[] = {CodeField(TableBackground)};
constexpr Field kSectionFields[] = {
    {"backgroundColor ", From::Property, "bgColor", When::Present, Form::Colour},
};
constexpr Field kHeadingFields[] = {
    {"headingText \"", From::Property, "innerText", When::Present, Form::Quoted},
    {"headingColor ", From::Context, {}, When::NotEmpty, Form::Triple, {}, &WriterContext::fgColor},
};
constexpr Field kDefinitionFields[] = {
    {"noWrap ", From::Property, "noWrap", When::Always, Form::Boolean},
};

using enum ElementInterface;

enum class Row : std::size_t { Font, Div, Span, P, Br, Hr, Td, Tr, Th, Table, Tbody, Li, Ul, Ol, H1, H2, H3, H4, H5, H6, Dt, Dd };

// In the order of the walker's tag table.
constexpr ElementNode kNodes[] = {
    // name     check           comment   identity placement               offset+style fields
    {"FONT",    FontElement,    "",       true,    0,                      true,  {}},
    {"DIV",     std::nullopt,   "",       true,    0,                      true,  {}},
    {"SPAN",    std::nullopt,   "",       true,    0,                      true,  kSpanFields},
    {"P",       ParaElement,    "",       true,    kOffsetTop | kOffsetLeft, true, kParaFields},
    {"BR",      BRElement,      "",       true,    kOffsetTop,             true,  {}},
    {"HR",      HRElement,      "",       true,    0,                      true,  kRuleFields},
    {"TD",      TableCell,      "",       true,    kAllOffsets,            true,  kCellFields},
    {"TR",      std::nullopt,   "",       true,    0,                      true,  {}},
    {"TD",      TableCell,      "",       true,    kAllOffsets,            true,  kHeaderCellFields},
    {"TABLE",   Table,          "",       true,    kAllOffsets,            true,  kTableFields},
    {"TBODY",   TableSection,   "",       true,    kAllOffsets,            true,  kSectionFields},
    {"LI",      LIElement,      "",       true,    kOffsetTop | kOffsetLeft, true, {}},
    {"UL",      UListElement,   "",       true,    0,                      true,  {}},
    {"UL",      OListElement,   "",       true,    0,                      true,  {}},
    {"H1",      HeaderElement,  "",       true,    0,                      true,  kHeadingFields},
    {"H2",      HeaderElement,  "",       true,    0,                      true,  kHeadingFields},
    {"H3",      HeaderElement,  "",       true,    0,                      true,  kHeadingFields},
    {"H3",      HeaderElement,  "#H4\n",  true,    0,                      true,  kHeadingFields},
    {"H3",      HeaderElement,  "#H5\n",  true,    0,                      true,  kHeadingFields},
    {"H3",      HeaderElement,  "#H6\n",  true,    0,                      true,  kHeadingFields},
    {"DT",      DTElement,      "",       true,    kOffsetTop | kOffsetLeft, true, {}},
    {"DD",      DDElement,      "",       true,    0,                      true,  kDefinitionFields},
};
static_assert(std::size(kNodes) == static_cast<std::size_t>(Row::Dd) + 1);

const ElementNode& NodeOf(Row row) { return kNodes[static_cast<std::size_t>(row)]; }

}  // namespace

ORVESSA_NODE_WRITER(WriteFont, NodeOf(Row::Font))
ORVESSA_NODE_WRITER(WriteDiv, NodeOf(Row::Div))
ORVESSA_NODE_WRITER(WriteSpan, NodeOf(Row::Span))
ORVESSA_NODE_WRITER(WriteP, NodeOf(Row::P))
ORVESSA_NODE_WRITER(WriteBr, NodeOf(Row::Br))
ORVESSA_NODE_WRITER(WriteHr, NodeOf(Row::Hr))
ORVESSA_NODE_WRITER(WriteTd, NodeOf(Row::Td))
ORVESSA_NODE_WRITER(WriteTr, NodeOf(Row::Tr))
ORVESSA_NODE_WRITER(WriteTh, NodeOf(Row::Th))
ORVESSA_NODE_WRITER(WriteTable, NodeOf(Row::Table))
ORVESSA_NODE_WRITER(WriteTbody, NodeOf(Row::Tbody))
ORVESSA_NODE_WRITER(WriteLi, NodeOf(Row::Li))
ORVESSA_NODE_WRITER(WriteUl, NodeOf(Row::Ul))
ORVESSA_NODE_WRITER(WriteOl, NodeOf(Row::Ol))
ORVESSA_NODE_WRITER(WriteH1, NodeOf(Row::H1))
ORVESSA_NODE_WRITER(WriteH2, NodeOf(Row::H2))
ORVESSA_NODE_WRITER(WriteH3, NodeOf(Row::H3))
ORVESSA_NODE_WRITER(WriteH4, NodeOf(Row::H4))
ORVESSA_NODE_WRITER(WriteH5, NodeOf(Row::H5))
ORVESSA_NODE_WRITER(WriteH6, NodeOf(Row::H6))
ORVESSA_NODE_WRITER(WriteDt, NodeOf(Row::Dt))
ORVESSA_NODE_WRITER(WriteDd, NodeOf(Row::Dd))

}  // namespace orvessa::writers
