#pragma once
// The page's document object model as the converter reads it: a laid-out
// page, its elements, attributes, layout offsets and computed styles.
//
// Nodes are small handles into one document. Every read is cheap (the page
// engine adapter serves them from a snapshot taken once); the few calls that
// change the page act on the live page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/style_property.h"
#include "platform/value.h"

namespace orvessa::platform {

// The element interfaces a writer may ask a node for, one per element kind
// (the legacy engine's per-tag interfaces) plus the generic ones every
// element offers.
#define ORVESSA_ELEMENT_INTERFACES(X)                                                  \
  X(Element) X(Element2) X(UniqueName) X(BodyElement) X(ImgElement) X(AnchorElement)   \
  X(FontElement) X(ParaElement) X(BRElement) X(HRElement) X(TableCell) X(Table)        \
  X(TableSection) X(LIElement) X(UListElement) X(OListElement) X(HeaderElement)        \
  X(DTElement) X(DDElement) X(FrameElement) X(FrameSetElement) X(IFrameElement)        \
  X(FrameBase2) X(ObjectElement) X(EmbedElement) X(ParamElement) X(MapElement)         \
  X(AreaElement) X(MarqueeElement) X(LinkElement) X(MetaElement) X(BaseElement)        \
  X(BaseFontElement) X(CommentElement) X(HeadElement) X(ScriptElement) X(FormElement)  \
  X(InputElement) X(TextAreaElement) X(ButtonElement) X(FieldSetElement)               \
  X(LabelElement) X(LegendElement) X(OptionElement) X(SelectElement)

enum class ElementInterface : unsigned char {
#define ORVESSA_INTERFACE_ENUM(name) name,
  ORVESSA_ELEMENT_INTERFACES(ORVESSA_INTERFACE_ENUM)
#undef ORVESSA_INTERFACE_ENUM
};

// A node of one document; kNoNode marks the end of a chain or a missing node.
using NodeId = std::int32_t;
inline constexpr NodeId kNoNode = -1;

// DOM node types.
enum NodeType : int {
  kElementNode = 1, kAttributeNode = 2, kTextNode = 3, kCDataNode = 4,
  kEntityReferenceNode = 5, kEntityNode = 6, kProcessingInstructionNode = 7,
  kCommentNode = 8, kDocumentNode = 9,
};

// How a frame element's document can be reached.
enum class FrameAccess {
  Reached,  // the frame's document is served directly
  Denied,   // the frame shows another site's page: only the refused-frame ways reach it
  Failed,   // no content window, or any other failure
};

class Document;

struct FrameDocument {
  FrameAccess access = FrameAccess::Failed;
  const Document* document = nullptr;  // set when Reached; owned by the parent document
};

// A browser embedded in the page (an IFRAME's own browser), found through the
// page's embeddings.
struct EmbeddedBrowser {
  TextView elementUniqueId;            // uniqueID of the element that hosts it
  const Document* document = nullptr;  // its document, when it has one
};

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  virtual ~Document() = default;

  // --- document ---
  virtual NodeId documentElement() const = 0;
  // Elements with the tag name (upper case for HTML), in document order.
  virtual std::vector<NodeId> elementsByTagName(std::string_view tagName) const = 0;
  // Whether the root element's owning document offers the HTML document
  // interface (title, body, URL). When false, title() and body() give nothing.
  virtual bool hasHtmlDocument() const = 0;
  virtual TextView title() const = 0;
  virtual NodeId body() const = 0;
  virtual TextView url() const = 0;
  // The document's cookie text ("a=1; b=2"), as the page's script reads it;
  // absent where the document has none to give.
  virtual TextView cookie() const { return std::nullopt; }

  // --- nodes ---
  // DOM node type; 0 when it cannot be read.
  virtual int nodeType(NodeId node) const = 0;
  // Tag name of an element (upper case for HTML elements), "#text" and so on.
  virtual TextView nodeName(NodeId node) const = 0;
  virtual TextView nodeValue(NodeId node) const = 0;
  virtual NodeId firstChild(NodeId node) const = 0;
  virtual NodeId nextSibling(NodeId node) const = 0;
  virtual NodeId parentElement(NodeId node) const = 0;
  virtual NodeId offsetParent(NodeId node) const = 0;

  // The value of the attribute of that name in the element's attribute
  // collection (names compared as HTML does, case-insensitively); absent when
  // the element has no such attribute.
  virtual TextView attribute(NodeId node, std::string_view name) const = 0;

  // --- elements ---
  virtual bool offers(NodeId node, ElementInterface iface) const = 0;
  // A property of the element read through its getter, named as the legacy
  // engine named it ("id", "className", "innerText", "offsetTop",
  // "uniqueID", "uniqueNumber", "scrollHeight", "src", "noWrap", "bgColor" ...),
  // in the legacy value forms. Empty when the element has no such property.
  virtual Value property(NodeId node, std::string_view name) const = 0;
  // Whether the element has a computed style (elements without layout may not).
  virtual bool hasCurrentStyle(NodeId node) const = 0;
  virtual Value currentStyle(NodeId node, model::StyleProperty property) const = 0;
  // A number that elements of this document share exactly when their
  // current styles are equal throughout, so that what is written for one
  // style serves them all; -1 when the document cannot tell.
  virtual std::int64_t currentStyleIdentity(NodeId) const { return -1; }

  // --- frames ---
  virtual FrameDocument frameDocument(NodeId frameElement) const = 0;
  // A FRAME whose document was refused: the document of the frame's own browser.
  virtual const Document* frameBrowserDocument(NodeId frameElement) const = 0;
  // Browsers embedded in this document, in page order.
  virtual std::vector<EmbeddedBrowser> embeddedBrowsers() const = 0;

  // --- changes to the live page ---
  // Removes the element from the page (outer HTML set to empty).
  virtual void removeElement(NodeId node) = 0;
  // Sets the body's scroll attribute ("no" switches its scroll bars off).
  virtual void setBodyScroll(std::string_view value) = 0;
  // Empties the element whose id attribute is given; false when none matches.
  virtual bool emptyElementById(std::string_view id) = 0;

  // Identity: two handles are one element when equal.
};

}  // namespace orvessa::platform
