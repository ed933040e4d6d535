// The elements that frame and describe a page: the root element (PAGE),
// BODY, HEAD, BASE, BASEFONT, META, LINK, SCRIPT and COMMENT.

#include <string>

#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/current_style.h"
#include "writers/document_node.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/page_colours.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using model::StyleProperty;

namespace {

// Takes the picture from the computed style, so one set by a style sheet counts as well as one
// from the body's attribute. CSS reports "none" when there is no picture, and then no field is
// written.
void BodyBackground(const ElementContext& c) {
  TextView image = c.document.currentStyle(c.node, StyleProperty::backgroundImage).text();
  if (!image || *image == "none") return;
  c.out() << "background \"";
  scene::WriteTextValue(c.out(), TextView(QuotedPart(*image)));
  c.out() << "\"\n";
}

// Later writers (the headings) read the colours stored here.
void BodyColours(const ElementContext& c) {
  // Only the stored colours matter to the rest of the conversion; all lines
  // but the first are comments.
  for (const PageColour& colour : kPageColours) {
    // A missing attribute leaves the stored colour as WriteDocumentNode set it. A present one
    // replaces it, and text that is no colour becomes ColorTriple's neutral grey.
    TextView text = c.document.property(c.node, colour.bodyAttribute).text();
    if (!text) continue;
    std::string& stored = c.context.*colour.colour;
    stored = ColorTriple(text);
    c.out() << colour.bodyLine << stored << "\n";
  }
}

// The body element stands for the page's placement and style.
void PageBody(const ElementContext& c) {
  // Runs for the root element but describes document.body(), not `c.node`. A page without a body
  // gets neither placement nor style here.
  if (c.document.documentElement() == platform::kNoNode || !c.document.hasHtmlDocument()) return;
  NodeId body = c.document.body();
  if (body == platform::kNoNode) return;
  WriteOffsetNode(c.context, c.document, body);
  WriteCurrentStyle(c.context, c.document, body);
}

// Reads the size that WriteDocumentNode stored in the context, so that call has to come before the
// element walk.
void PageSize(const ElementContext& c) {
  c.out() << "offsetHeight " << c.context.pageHeight << "\noffsetWidth " << c.context.pageWidth << "\n";
}

// In this and the following tables the prefix of a Quoted or Raw field opens the quote, while
// Integer, Colour, Triple and Boolean fields have none. Changing a field's form therefore means
// changing its prefix too.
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
// Both entries ask for BodyElement themselves, since the BODY row in kTags names no check.
constexpr Field kBodyFields[] = {
    {.form = Form::Code, .needs = ElementInterface::BodyElement, .code = BodyBackground},
    {.form = Form::Code, .needs = ElementInterface::BodyElement, .code = BodyColours},
};
// The page's own offsets are fixed at 0, and its size comes from the context instead of the root
// element. The recommended colour is left out while bgColor is empty, but the recommended
// background is written even when it is empty.
constexpr Field kPageFields[] = {
    CodeField(PageBody),
    {"offsetTop 0\n"},
    {"offsetLeft 0\n"},
    CodeField(PageSize),
    {"recommended_backgroundColor ", From::Context, {}, When::NotEmpty, Form::Triple, {}, &WriterContext::bgColor},
    {"recommended_background \"", From::Context, {}, When::Always, Form::Raw, {},
     &WriterContext::recommendedBackground},
};
constexpr Field kBaseFields[] = {
    {"href \"", From::Property, "href", When::Present, Form::Quoted},
    {"target \"", From::Property, "target", When::Present, Form::Quoted},
};
// A size of 0 or below is left out.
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
using model::Tag;

// Rows name only what differs from TagWriter's defaults, and the designators must keep the order
// of its members. PAGE turns offsetAndStyle off because PageBody supplies the body's placement and
// style in its place.
constexpr TagWriter kTags[] = {
    {.tag = Tag::Link, .writtenAs = "LINK", .check = LinkElement, .offsetAndStyle = false, .fields = kLinkFields,
     .children = Children::None},
    // META declares no children field: a child added by script would break the file.
    {.tag = Tag::Meta, .writtenAs = "META", .check = MetaElement, .identity = false, .offsetAndStyle = false,
     .fields = kMetaFields, .children = Children::None},
    {.tag = Tag::Body, .writtenAs = "BODY", .identity = false, .placement = kAllOffsets, .fields = kBodyFields},
    {.tag = Tag::Html, .writtenAs = "PAGE", .identity = false, .offsetAndStyle = false, .fields = kPageFields},
    {.tag = Tag::Base, .writtenAs = "BASE", .check = BaseElement, .fields = kBaseFields},
    {.tag = Tag::BaseFont, .writtenAs = "BASEFONT", .check = BaseFontElement, .fields = kBaseFontFields},
    {.tag = Tag::Comment, .writtenAs = "COMMENT", .check = CommentElement, .fields = kCommentFields},
    {.tag = Tag::Head, .writtenAs = "HEAD", .check = HeadElement, .fields = kHeadFields},
    {.tag = Tag::Script, .writtenAs = "SCRIPT", .check = ScriptElement, .fields = kScriptFields},
};

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const TagWriter> DocumentTags() { return kTags; }

}  // namespace orvessa::writers

namespace orvessa::writers {

// Writes the two textures, then ThisDocument, and fills the context on the way: page size first
// from `inputs`, then from the body if it can be measured, and the colours from attributes and
// style. Call it before the element walk, whose PAGE and BODY fields use these values.
void WriteDocumentNode(WriterContext& context, Document& document, const DocumentNodeInputs& inputs) {
  SceneWriter& out = context.out;
  // FONTT must be defined before ThisDocument, which refers to it at its end: in VRML a USE finds
  // only names defined earlier in the file.
  out << "DEF FONTT ImageTexture\n{\n\turl \"";
  scene::WriteRawValue(out, std::string(inputs.textureHost) + "/3ss/images/font512emb.png");
  out << "\"\n\trepeatS FALSE\n\trepeatT FALSE\n}\n";

  out << "DEF PageImagePreview ImageTexture\n{\n\turl \"";
  scene::WriteRawValue(out, inputs.picturePath);
  out << "\"\n\trepeatS FALSE\n\trepeatT FALSE\n}\n";

  out << "DEF ThisDocument DOCUMENT\n{\n";
  if (!inputs.pageUrl.empty()) {
    out << "\tURL \"";
    scene::WriteTextValue(out, TextView(inputs.pageUrl));
    out << "\"\n";
  }
  // Set before the body is looked at, so a page without a document or a usable body still has the
  // control's size.
  context.pageHeight = inputs.pageHeight;
  context.pageWidth = inputs.pageWidth;

  if (document.hasHtmlDocument()) {
    out << "\ttitle \"";
    scene::WriteTextValue(out, document.title());
    out << "\"\n";

    const NodeId body = document.body();
    if (body != platform::kNoNode && document.offers(body, ElementInterface::BodyElement)) {
      // Comes before the scroll size is read below, so the measuring follows the change to the
      // live page.
      document.setBodyScroll("no");
      for (const PageColour& row : kPageColours)
        if (const TextView value = document.property(body, row.bodyAttribute).text())
          context.*row.colour = ColorTriple(value);
      // The second pass overwrites the first, so the computed style wins over the attribute: with
      // a red attribute and a blue style, blue is stored. A row without `bodyStyle`, or without a
      // style value, keeps the attribute's colour.
      if (document.hasCurrentStyle(body))
        for (const PageColour& row : kPageColours)
          if (row.bodyStyle)
            if (const TextView value = document.currentStyle(body, *row.bodyStyle).text())
              context.*row.colour = ColorTriple(value);
      // Runs after both passes and writes a line for every row; a colour that neither pass set
      // goes out as the context held it.
      for (const PageColour& row : kPageColours)
        out << "\t" << row.documentField << " \"" << context.*row.colour << "\"\n";

      if (document.offers(body, ElementInterface::Element2)) {
        // Adds the bars to the body's full scroll size: a scrollHeight of 1200 and a bar of 17
        // give 1217. When Element2 is not offered, the control's size stays and no height or width
        // is written.
        context.pageHeight = document.property(body, "scrollHeight").number() + inputs.scrollBarHeight;
        context.pageWidth = document.property(body, "scrollWidth").number() + inputs.scrollBarWidth;
        out << "\theight " << context.pageHeight << "\n\twidth " << context.pageWidth << "\n";
      }
    }
  }
  // Outside the branches above, so the node gets its texture and closing brace even when there is
  // no document to describe.
  out << "\ttexture USE FONTT\n}\n";
}

// The PROTO comes first because VRML needs a prototype declared before its use, and its empty
// Group makes the controller a node that may stand among a Group's children. WriteDroppedNodes
// finds the objects by the name WSDropObjectsRoot, so the name must stay the same in both places.
// The text depends on nothing in the page.
void WriteDropRoot(SceneWriter& out) {
  out << "PROTO DecorationsController\n[\n\texposedField SFString siteID \"\"\n\texposedField MFString DeleteIDs []\n"
         "\texposedField SFBool lock FALSE\n]\n{\n\tGroup { }\n}\n"
         "DEF _CONTACT_UI Group\n{\n\tchildren\n\t[\n\t\tDEF theDecorationsController DecorationsController { }\n\t]\n}\n"
         "DEF BookmarkingNodes Group\n{\n\tchildren\n\t[\n\t\tDEF WSDropObjectsRoot Group { }\n\t]\n}\n";
}

}  // namespace orvessa::writers
