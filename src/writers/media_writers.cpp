// Embedded and linked content: IMG, A, MAP, AREA, OBJECT, EMBED, PARAM,
// MARQUEE, and the frames FRAMESET, FRAME and IFRAME, which walk the document
// shown inside the frame.

#include <cstdint>
#include <string>

#include "scene/text_values.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using platform::FrameAccess;

namespace {

// Height comes before width, and a size that cannot be read counts as 0: an image 300 wide and 120
// high gives "#size 120 300".
void ImageSize(const ElementContext& c) {
  c.out() << "#size " << c.document.property(c.node, "height").asInteger().value_or(0) << " "
          << c.document.property(c.node, "width").asInteger().value_or(0) << "\n";
}

// The number written is one more than the property, so a loop of 3 gives "#loop 4" and -1 gives
// "#loop 0". The value is widened before the addition because adding 1 to the largest 32-bit
// integer would overflow. An unreadable loop writes no line.
void ImageLoop(const ElementContext& c) {
  if (std::optional<std::int32_t> loop = c.document.property(c.node, "loop").asInteger())
    c.out() << "#loop " << static_cast<long long>(*loop) + 1 << "\n";
}

// A comment line: a line break inside the value would end it early.
void AreaCoords(const ElementContext& c) {
  // Without coords the whole line is left out, rather than written with empty brackets.
  TextView coords = c.document.property(c.node, "coords").text();
  if (!coords) return;
  std::string spaced;
  for (char ch : scene::ToAnsi(*coords)) {
    // Each comma gains a blank, so "0,0,82,126" becomes "0, 0, 82, 126". A carriage return
    // followed by a line feed becomes two blanks.
    if (ch == ',') spaced += ", ";
    else spaced += (ch == '\r' || ch == '\n') ? ' ' : ch;
  }
  c.out() << "#\tcoords [ ";
  scene::WriteTextValue(c.out(), TextView(spaced));
  c.out() << " ] \n";
}

// The document inside a FRAME: served directly, or, for a page of another
// site, through the frame's own browser.
void FrameChildren(const ElementContext& c) {
  if (!c.document.offers(c.node, ElementInterface::FrameBase2)) return;
  platform::FrameDocument frame = c.document.frameDocument(c.node);
  // Stays null for an access result other than Reached or Denied, and then the frame gets no
  // children field.
  const Document* inside = nullptr;
  if (frame.access == FrameAccess::Reached) inside = frame.document;
  else if (frame.access == FrameAccess::Denied) inside = c.document.frameBrowserDocument(c.node);
  // WriteChildren starts at the root's first child, so the root element itself gets no node. Node
  // ids belong to their document, which is why the inner document is passed along with its own
  // root.
  if (inside != nullptr && inside->documentElement() != platform::kNoNode)
    WriteChildren(c.context, *inside, inside->documentElement());
}

// The frame page's address and its body; false when it has no body.
bool WriteFrameBody(const ElementContext& c, const Document& inside) {
  // The body is looked up before any output, so a false result means nothing was written and the
  // caller can still try another document.
  NodeId body = inside.body();
  if (body == platform::kNoNode) return false;
  SceneWriter& out = c.out();
  out << "\turl \"";
  scene::WriteTextValue(out, inside.url());
  out << "\"\n\tchildren\n\t[\n";
  // The walk starts at the body itself, so the body gets a node of its own, unlike in
  // FrameChildren, where the walk starts below the root.
  out.walk(inside, body);
  out << "\t]\n";
  return true;
}

// The IFRAME node holds its page's body once: the body is not written again
// through the page's root element, which would repeat it (and the IFRAME
// declares one children field only).
void IFrameChildren(const ElementContext& c) {
  TextView uniqueId = c.document.property(c.node, "uniqueID").text();
  if (!c.document.offers(c.node, ElementInterface::FrameBase2)) return;
  platform::FrameDocument frame = c.document.frameDocument(c.node);
  // Once the document is reached the search ends here, even if it has no body; the embedded
  // browsers are not tried as well.
  if (frame.access == FrameAccess::Reached && frame.document != nullptr) {
    WriteFrameBody(c, *frame.document);
    return;
  }
  // A page of another site: its browser is among the page's embedded objects.
  if (!uniqueId) return;
  // The search runs over the page's document, not c.document, which is the inner document when
  // this IFRAME sits inside another frame.
  for (const platform::EmbeddedBrowser& browser : c.context.pageDocument.embeddedBrowsers()) {
    // Browsers are matched by the element's uniqueID. A match whose document has no body does not
    // end the loop, so a later match can still supply the content.
    if (browser.document == nullptr || browser.elementUniqueId != uniqueId) continue;
    // A second url and children field would repeat fields of the node.
    if (WriteFrameBody(c, *browser.document)) return;
  }
}

// List closes both the quote and the bracket that the prefix opened: a src of "a.gif" gives url
// ["a.gif"]. In the Context row the empty braces fill the name and needs columns, so that the
// member pointer lands in its own column.
constexpr Field kImgFields[] = {
    {"url [\"", From::Property, "src", When::Present, Form::List},
    CodeField(ImageSize),
    {"description \"", From::Property, "alt", When::Present, Form::Quoted},
    {"#backgroundColor ", From::Context, {}, When::NotEmpty, Form::Triple, {}, &WriterContext::bgColor},
    CodeField(ImageLoop),
};
// A link around nothing but an image has an empty innerText and so gets no description. The
// children are walked too, so a link's text appears both in the description and below the node.
constexpr Field kAnchorFields[] = {
    {"href [\"", From::Property, "href", When::Present, Form::List},
    {"description [\"", From::Property, "innerText", When::NotEmpty, Form::List},
};
// The colour is the one kept in the writer context, not a property of the frame element, so it
// needs no lookup on the node. An empty colour writes no line.
constexpr Field kPageBackground = {"\tbackgroundColor ", From::Context, {}, When::NotEmpty, Form::Triple, {},
                                   &WriterContext::bgColor};
// The code field comes last so that the background line is finished before the nested document's
// text begins.
constexpr Field kFrameFields[] = {kPageBackground, CodeField(FrameChildren)};
// No code field is needed: the row walks the children, and each FRAME among them writes its own
// document.
constexpr Field kFrameSetFields[] = {kPageBackground};
constexpr Field kIFrameFields[] = {kPageBackground, CodeField(IFrameChildren)};
// The lines starting with "#" use CommentText because a line break in the value would end the
// comment and leave the rest as scene text. The two real fields are quoted strings and use Quoted.
constexpr Field kObjectFields[] = {
    {"\tclassid \"", From::Property, "classid", When::Present, Form::Quoted},
    {"\t#codeBase \"", From::Property, "codeBase", When::Present, Form::CommentText},
    {"\t#code \"", From::Property, "code", When::Present, Form::CommentText},
    {"\t#codeType \"", From::Property, "codeType", When::Present, Form::CommentText},
    {"\tBaseHref \"", From::Property, "BaseHref", When::Present, Form::Quoted},
};
// The type is read as an attribute, not as a property like src. RawOpen closes the quote but not
// the line, so whatever is written next continues on the same line.
constexpr Field kEmbedFields[] = {
    {"\tsrc \"", From::Property, "src", When::Present, Form::Quoted},
    {"\n\ttype \"", From::Attribute, "type", When::Present, Form::RawOpen},
};
// PARAM's row also turns off the OFFSET and CURRENTSTYLE nodes, and WriteIdentity leaves out its
// className, so these two lines and an optional id are nearly all it holds.
constexpr Field kParamFields[] = {
    {"\tname \"", From::Property, "name", When::Present, Form::Quoted},
    {"\tvalue \"", From::Property, "value", When::Present, Form::Quoted},
};
constexpr Field kMapFields[] = {
    {"\ttitle \"", From::Property, "title", When::Present, Form::Quoted},
    {"\tname \"", From::Property, "name", When::Present, Form::Quoted},
    {"\tlang \"", From::Property, "lang", When::Present, Form::Quoted},
    {"\tdir \"", From::Property, "dir", When::Present, Form::Quoted},
};
// The nohref line is written even when all the strings are absent. The coordinates go through code
// because their commas are respaced, which no form does.
constexpr Field kAreaFields[] = {
    {"\ttitle \"", From::Property, "title", When::Present, Form::Quoted},
    {"\tlang \"", From::Property, "lang", When::Present, Form::Quoted},
    {"\tdir \"", From::Property, "dir", When::Present, Form::Quoted},
    {"\tdescription \"", From::Property, "alt", When::Present, Form::Quoted},
    {"\tshape \"", From::Property, "shape", When::Present, Form::Quoted},
    {"\thref \"", From::Property, "href", When::Present, Form::Quoted},
    {"\n\tnohref ", From::Property, "noHref", When::Always, Form::Boolean},
    {"\ttarget \"", From::Property, "target", When::Present, Form::Quoted},
    CodeField(AreaCoords),
};
// The integers are written only above zero, so a loop of -1, which means endless scrolling, leaves
// no loop line. A bgColor of "transparent" is skipped because it has no colour triple.
constexpr Field kMarqueeFields[] = {
    {"behavior \"", From::Property, "behavior", When::Present, Form::Quoted},
    {"bgColor ", From::Property, "bgColor", When::NotTransparent, Form::Colour},
    {"direction \"", From::Property, "direction", When::Present, Form::Quoted},
    {"hspace ", From::Property, "hspace", When::Positive, Form::Integer},
    {"loop ", From::Property, "loop", When::Positive, Form::Integer},
    {"scrollAmount ", From::Property, "scrollAmount", When::Positive, Form::Integer},
    {"scrollDelay ", From::Property, "scrollDelay", When::Positive, Form::Integer},
    {"trueSpeed ", From::Property, "trueSpeed", When::Always, Form::Boolean},
    {"vspace ", From::Property, "vspace", When::Positive, Form::Integer},
};

using enum ElementInterface;
using model::Tag;

// FRAME and IFRAME write their frame document in place of their own children.
constexpr TagWriter kTags[] = {
    {.tag = Tag::Img, .writtenAs = "IMG", .check = ImgElement, .fields = kImgFields, .children = Children::None},
    {.tag = Tag::A, .writtenAs = "A", .check = AnchorElement, .fields = kAnchorFields},
    {.tag = Tag::Frame, .writtenAs = "FRAME", .check = FrameElement, .placement = kAllOffsets,
     .fields = kFrameFields, .children = Children::None},
    {.tag = Tag::FrameSet, .writtenAs = "FRAMESET", .check = FrameSetElement, .placement = kAllOffsets,
     .fields = kFrameSetFields},
    {.tag = Tag::IFrame, .writtenAs = "IFRAME", .check = IFrameElement, .placement = kAllOffsets,
     .fields = kIFrameFields, .children = Children::None},
    {.tag = Tag::Object, .writtenAs = "OBJECT", .check = ObjectElement, .placement = kAllOffsets,
     .fields = kObjectFields},
    {.tag = Tag::Embed, .writtenAs = "EMBED", .check = EmbedElement, .placement = kAllOffsets, .fields = kEmbedFields},
    {.tag = Tag::Param, .writtenAs = "PARAM", .check = ParamElement, .offsetAndStyle = false, .fields = kParamFields,
     .head = Head::SameLine},
    {.tag = Tag::Map, .writtenAs = "MAP", .check = MapElement, .offsetAndStyle = false, .fields = kMapFields},
    {.tag = Tag::Area, .writtenAs = "AREA", .check = AreaElement, .offsetAndStyle = false, .fields = kAreaFields,
     .children = Children::None},
    {.tag = Tag::Marquee, .writtenAs = "MARQUEE", .check = MarqueeElement, .fields = kMarqueeFields},
};

}  // namespace

// The rows are constant and shared, so the walker may hold on to pointers into this span.
std::span<const TagWriter> MediaTags() { return kTags; }

}  // namespace orvessa::writers
