// Tables and block containers: TABLE, TBODY, TR, TD/TH, DIV, SPAN, P, BR,
// DT, DD, UL/OL, LI, FONT, H1 to H6 and HR.

#include <string>

#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using model::StyleProperty;

namespace {

// Picks how the address is taken out of the image text: QuotedPart for tables and header cells,
// CellImagePart for plain cells.
enum class Unwrap { QuotedPart, Cell };
enum class Background { Cell, Table };

// The background of cells and tables, from the computed style.
void WriteBackground(const ElementContext& context, Unwrap unwrap, Background kind) {
  // Without a computed style neither an image nor a transparency line is written.
  if (!context.document.hasCurrentStyle(context.node)) return;
  SceneWriter& out = context.out();
  platform::Value image = context.document.currentStyle(context.node, StyleProperty::backgroundImage);
  // Has three states: unset when there is no image text, "none" when the style names no image,
  // otherwise the unwrapped address. The test for hasImage below depends on telling them apart.
  std::optional<std::string> address;
  if (TextView text = image.text()) {
    address = std::string(*text);
    if (*text != "none") {
      // For url("a.gif") both ways give a.gif: QuotedPart takes what lies between the quotes, and
      // CellImagePart drops all up to the first quote, then cuts at the last one left.
      address = unwrap == Unwrap::Cell ? CellImagePart(*text) : QuotedPart(*text);
      out << "url \"";
      scene::WriteTextValue(out, TextView(*address));
      out << "\"\n";
    }
  }
  TextView colour = context.document.currentStyle(context.node, StyleProperty::backgroundColor).text();
  // The url line may already be out at this point; a missing colour leaves out only the
  // transparency and colour lines.
  if (!colour) return;
  bool hasImage = address && *address != "none";
  // A table gets a transparency of 0.25 whatever its background. An image takes precedence over
  // the colour and is paired with 1 1 1, white, so the computed colour is dropped.
  if (kind == Background::Table) {
    out << "transparent 0.25\n";
    if (hasImage) out << "backgroundColor 1 1 1\n";
    else if (*colour != "transparent") out << "backgroundColor " << ColorTriple(colour) << "\n";
  } else if (hasImage) {
    // A cell with an image is fully opaque on white, again without its own colour.
    out << "transparent 0\nbackgroundColor 1 1 1\n";
  } else if (*colour != "transparent") {
    // No transparency line is written for a plain colour, so a red cell gives just its
    // backgroundColor line.
    out << "backgroundColor " << ColorTriple(colour) << "\n";
  } else {
    // Neither image nor colour: the cell is fully see-through, and what lies behind it shows.
    out << "transparent 1\n";
  }
}

// A field's code is a plain function pointer that takes only the element context, so these three
// wrappers fix the two extra choices for their rows.
void CellBackground(const ElementContext& c) { WriteBackground(c, Unwrap::Cell, Background::Cell); }
void HeaderCellBackground(const ElementContext& c) { WriteBackground(c, Unwrap::QuotedPart, Background::Cell); }
void TableBackground(const ElementContext& c) { WriteBackground(c, Unwrap::QuotedPart, Background::Table); }

// An empty SPAN gets no innerText line. The children are walked as well, so the same text also
// appears in the nodes below.
constexpr Field kSpanFields[] = {
    {"innerText \"", From::Property, "innerText", When::NotEmpty, Form::Quoted},
};
constexpr Field kParaFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
};
// The size arrives as a string and is written as a number, so "3" gives size 3 without quotes.
constexpr Field kRuleFields[] = {
    {"align \"", From::Property, "align", When::Present, Form::Quoted},
    {"color ", From::Property, "color", When::NotTransparent, Form::Colour},
    {"noShade ", From::Property, "noShade", When::Always, Form::Boolean},
    {"size ", From::Property, "size", When::Present, Form::IntegerText},
};
// TD and TH need separate tables only because they unwrap the image address differently; the rest
// of their rows is the same.
constexpr Field kCellFields[] = {CodeField(CellBackground)};
constexpr Field kHeaderCellFields[] = {CodeField(HeaderCellBackground)};
constexpr Field kTableFields[] = {CodeField(TableBackground)};
// Reads the bgColor property itself, whereas cells and tables take their colour from the computed
// style.
constexpr Field kSectionFields[] = {
    {"backgroundColor ", From::Property, "bgColor", When::Present, Form::Colour},
};
// The heading colour is the page's text colour kept in the writer context, not the heading's own
// style, and is left out while that text is empty. All six heading levels share these fields.
constexpr Field kHeadingFields[] = {
    {"headingText \"", From::Property, "innerText", When::Present, Form::Quoted},
    {"headingColor ", From::Context, {}, When::NotEmpty, Form::Triple, {}, &WriterContext::fgColor},
};
constexpr Field kDefinitionFields[] = {
    {"noWrap ", From::Property, "noWrap", When::Always, Form::Boolean},
};

using enum ElementInterface;
using model::Tag;

constexpr TagWriter kTags[] = {
    {.tag = Tag::Font, .writtenAs = "FONT", .check = FontElement},
    {.tag = Tag::Div, .writtenAs = "DIV"},
    {.tag = Tag::Span, .writtenAs = "SPAN", .fields = kSpanFields},
    {.tag = Tag::P, .writtenAs = "P", .check = ParaElement, .placement = kOffsetTop | kOffsetLeft,
     .fields = kParaFields},
    {.tag = Tag::Br, .writtenAs = "BR", .check = BRElement, .placement = kOffsetTop},
    {.tag = Tag::Hr, .writtenAs = "HR", .check = HRElement, .fields = kRuleFields},
    {.tag = Tag::Td, .writtenAs = "TD", .check = TableCell, .placement = kAllOffsets, .fields = kCellFields},
    {.tag = Tag::Tr, .writtenAs = "TR"},
    {.tag = Tag::Th, .writtenAs = "TD", .check = TableCell, .placement = kAllOffsets, .fields = kHeaderCellFields},
    {.tag = Tag::Table, .writtenAs = "TABLE", .check = Table, .placement = kAllOffsets, .fields = kTableFields},
    {.tag = Tag::Tbody, .writtenAs = "TBODY", .check = TableSection, .placement = kAllOffsets,
     .fields = kSectionFields},
    {.tag = Tag::Li, .writtenAs = "LI", .check = LIElement, .placement = kOffsetTop | kOffsetLeft},
    {.tag = Tag::Ul, .writtenAs = "UL", .check = UListElement},
    {.tag = Tag::Ol, .writtenAs = "UL", .check = OListElement},
    {.tag = Tag::H1, .writtenAs = "H1", .check = HeaderElement, .fields = kHeadingFields},
    {.tag = Tag::H2, .writtenAs = "H2", .check = HeaderElement, .fields = kHeadingFields},
    {.tag = Tag::H3, .writtenAs = "H3", .check = HeaderElement, .fields = kHeadingFields},
    {.tag = Tag::H4, .writtenAs = "H3", .check = HeaderElement, .comment = "#H4\n", .fields = kHeadingFields},
    {.tag = Tag::H5, .writtenAs = "H3", .check = HeaderElement, .comment = "#H5\n", .fields = kHeadingFields},
    {.tag = Tag::H6, .writtenAs = "H3", .check = HeaderElement, .comment = "#H6\n", .fields = kHeadingFields},
    {.tag = Tag::Dt, .writtenAs = "DT", .check = DTElement, .placement = kOffsetTop | kOffsetLeft},
    {.tag = Tag::Dd, .writtenAs = "DD", .check = DDElement, .fields = kDefinitionFields},
};

}  // namespace

// Row order carries no meaning within the family, since rows are found by tag, but a tag must not
// appear in another family as well.
std::span<const TagWriter> TableAndBlockTags() { return kTags; }

}  // namespace orvessa::writers
