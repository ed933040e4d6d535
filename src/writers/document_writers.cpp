// The elements that frame and describe a page: the root element (PAGE),
// BODY, HEAD, BASE, BASEFONT, META, LINK, SCRIPT and COMMENT.

#include <string>

#include "convert/shared_fields.h"
#include "writers/colors.h"
#include "writers/current_style.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"

namespace orvessa::writers {

using convert::kAllOffsets;
using platform::StyleProperty;

namespace {

void BodyBackground(const ElementContext& c) {
  TextView image = c.document.currentStyle(c.node, StyleProperty::backgroundImage).text();
  if (!image || *image == "none") return;
  c.out() << "background \"";
  convert::WriteTextValue(c.out(), TextView(QuotedPart(*image)));
  c.out() << "\"\n";
}

struct BodyColour {
  std::string_view property;
  std::string PageConverter::*member;
  std::string_view prefix;
};
// Only the stored colours matter to the rest of the conversion; the last
// four lines are comments.
constexpr BodyColour kBodyColours[] = {
    {"bgColor", &PageConverter::bgColor, "backgroundColor "},
    {"text", &PageConverter::fgColor, "#textCol "},
    {"link", &PageConverter::linkColor, "#linkCol "},
    {"aLink", &PageConverter::alinkColor, "#alinkCol "},
    {"vLink", &PageConverter::vlinkColor, "#vlinkCol "},
};

// Later writers (the headings) read the colours stored here.
void BodyColours(const ElementContext& c) {
  for (const BodyColour& colour : kBodyColours) {
    TextView text = c.document.property(c.node, colour.property).text();
    if (!text) continue;
    std::string& stored = c.converter.*colour.member;
    stored = ColorTriple(text);
    c.out() << colour.prefix << stored << "\n";
  }
}

// The body element stands for the page's placement and style.
void PageBody(const ElementContext& c) {
  if (c.document.documentElement() == platform::kNoNode || !c.document.hasHtmlDocument()) return;
  NodeId body = c.document.body();
  if (body == platform::kNoNode) return;
  convert::WriteOffsetNode(c.converter, c.document, body);
  WriteCurrentStyle(c.converter, c.document, body);
}

void PageSize(const ElementContext& c) {
  c.out() << "offsetHeight " << c.converter.pageHeight << "\noffsetWidth " << c.converter.pageWidth << "\n";
}

constexpr Field kLinkFields[] = {
    {"\ttitle \"", From::Property, "title", When::Present, Form::Quoted},
    {"\tlang \"", From::Property, "lang", When::Present, Form::Quoted},
    {"\tdir \"", From::Property, "dir", When::Present, Form::Quoted},
    {"\ttype \"", From::Property, "type", When::Present, Form::Quoted},
    {"\thref \"", From::Property, "href", When::Present, Form::Quoted},
    {"\tmedia \"", From::Property, "media", When::Present, Form::Quoted},
    {"\trel \"", From::Property, "rel", When::Present, Form::Quoted},
    {"\trev \"", From::Property, "rev", When::Present, Form::Quoted},
};
constexpr Field kMetaFields[] = {
    {"\tcharset \"", From::Property, "charset", When::Present, Form::Quoted},
    {"\tcontent \"", From::Property, "content", When::Present, Form::Quoted},
    {"\thttpEquiv \"", From::Property, "httpEquiv", When::Present, Form::Quoted},
    {"\tname \"", From::Property, "name", When::Present, Form::Quoted},
    {"\turl \"", From::Property, "url", When::Present, Form::Quoted},
};
constexpr Field kBodyFields[] = {
    {.form = Form::Code, .needs = ElementInterface::BodyElement, .code = BodyBackground},
    {.form = Form::Code, .needs = ElementInterface::BodyElement, .code = BodyColours},
};
constexpr Field kPageFields[] = {
    CodeField(PageBody),
    {"offsetTop 0\n"},
    {"offsetLeft 0\n"},
    CodeField(PageSize),
    {"recommended_backgroundColor ", From::Converter, {}, When::NotEmpty, Form::Triple, {}, &PageConverter::bgColor},
    {"recommended_background \"", From::Converter, {}, When::Always, Form::Raw, {},
     &PageConverter::recommendedBackground},
};
constexpr Field kBaseFields[] = {
    {"href \"", From::Property, "href", When::Present, Form::Quoted},
    {"target \"", From::Property, "target", When::Present, Form::Quoted},
};
constexpr Field kBaseFontFields[] = {
    {"color ", From::Property, "color", When::NotTransparent, Form::Colour},
    {"face \"", From::Property, "face", When::Present, Form::Quoted},
    {"size ", From::Property, "size", When::Positive, Form::Integer},
};
constexpr Field kCommentFields[] = {
    {"text \"", From::Property, "text", When::Present, Form::Quoted},
};
constexpr Field kHeadFields[] = {
    {"profile \"", From::Property, "profile", When::Present, Form::Quoted},
};
constexpr Field kScriptFields[] = {
    {"defer ", From::Property, "defer", When::Always, Form::Boolean},
    {"event \"", From::Property, "event", When::Present, Form::Quoted},
    {"htmlFor \"", From::Property, "htmlFor", When::Present, Form::Quoted},
    {"readyState \"", From::Property, "readyState", When::Present, Form::Quoted},
    {"src \"", From::Property, "src", When::Present, Form::Quoted},
    {"text \"", From::Property, "text", When::Present, Form::Quoted},
    {"type \"", From::Property, "type", When::Present, Form::Quoted},
};

using enum ElementInterface;

enum class Row : std::size_t { Link, Meta, Body, Page, Base, BaseFont, Comment, Head, Script };

// In the order of the walker's tag table.
constexpr ElementNode kNodes[] = {
    // name       check            comment identity placement    offset+style fields            children
    {"LINK",      LinkElement,     "",     true,    0,           false, kLinkFields,     Children::None},
    // META declares no children field: a child added by script would break the file.
    {"META",      MetaElement,     "",     false,   0,           false, kMetaFields,     Children::None},
    {"BODY",      std::nullopt,    "",     false,   kAllOffsets, true,  kBodyFields},
    {"PAGE",      std::nullopt,    "",     false,   0,           false, kPageFields},
    {"BASE",      BaseElement,     "",     true,    0,           true,  kBaseFields},
    {"BASEFONT",  BaseFontElement, "",     true,    0,           true,  kBaseFontFields},
    {"COMMENT",   CommentElement,  "",     true,    0,           true,  kCommentFields},
    {"HEAD",      HeadElement,     "",     true,    0,           true,  kHeadFields},
    {"SCRIPT",    ScriptElement,   "",     true,    0,           true,  kScriptFields},
};
static_assert(std::size(kNodes) == static_cast<std::size_t>(Row::Script) + 1);

const ElementNode& NodeOf(Row row) { return kNodes[static_cast<std::size_t>(row)]; }

}  // namespace

ORVESSA_NODE_WRITER(WriteLink, NodeOf(Row::Link))
ORVESSA_NODE_WRITER(WriteMeta, NodeOf(Row::Meta))
ORVESSA_NODE_WRITER(WriteBody, NodeOf(Row::Body))
ORVESSA_NODE_WRITER(WritePage, NodeOf(Row::Page))
ORVESSA_NODE_WRITER(WriteBase, NodeOf(Row::Base))
ORVESSA_NODE_WRITER(WriteBaseFont, NodeOf(Row::BaseFont))
ORVESSA_NODE_WRITER(WriteComment, NodeOf(Row::Comment))
ORVESSA_NODE_WRITER(WriteHead, NodeOf(Row::Head))
ORVESSA_NODE_WRITER(WriteScript, NodeOf(Row::Script))

}  // namespace orvessa::writers
