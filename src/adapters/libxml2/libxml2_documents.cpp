/*
 * Loads, edits and writes XML documents through libxml2, holding the library's objects in owning
 * pointers. loadXml puts the text through a size check, a search for a document type, the parser
 * and a walk over the tree, and keeps the document only when all of them pass. setText and text
 * find their node through first(), which tells by Found whether a node was selected, none was, or
 * the lookup failed. xml() writes the current tree out again as UTF-8.
 */
#include "adapters/libxml2/libxml2_documents.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

#include "platform/utf8.h"

namespace orvessa::platform::libxml2 {
namespace {

// libxml2 has a free function for each kind of object, and plain delete would not release what
// hangs below them.
struct FreeDocument {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct FreeXPathContext {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct FreeXPathObject {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
using DocumentPointer = std::unique_ptr<xmlDoc, FreeDocument>;

// No XML_PARSE_NOENT (entities stay references), XML_PARSE_DTDLOAD,
// XML_PARSE_HUGE or XML_PARSE_XINCLUDE.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A plain search of the bytes, so the words are also found inside a comment or a CDATA section,
// and such a text is refused as well.
bool holdsDocumentType(std::string_view text) { return text.find("<!DOCTYPE") != std::string_view::npos; }

// Entity references cannot remain once there is no document type; any node
// of a kind a plain SOAP document never has is refused all the same.
bool plainTree(const xmlNode* node) {
  // The loop goes along the siblings and the recursion down to the children, so the call depth
  // follows the nesting of elements, which the parser limits. A null node passes: an element may
  // be empty.
  for (; node; node = node->next) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
        if (!plainTree(node->children)) return false;
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return false;
    }
  }
  return true;
}

// The text with every character XML cannot hold (ill-formed UTF-8, C0
// controls but tab, line feed and carriage return, U+FFFE and U+FFFF)
// replaced by U+FFFD, so that the written document reads again.
std::string xmlCharacters(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The loop ends only if each step is at least one byte long, for ill-formed bytes too.
    const Utf8Step step = NextUtf8(text, at);
    const std::string_view character = text.substr(at, step.length);
    const auto first = static_cast<unsigned char>(character[0]);
    const bool control = first < 0x20 && first != '\t' && first != '\n' && first != '\r';
    // Both have regular three-byte forms, so they are recognised by their bytes and not left to
    // the validity flag.
    const bool nonCharacter = character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF";
    // The three bytes "a", 0x01, "b" become five: the control character turns into the three bytes
    // of U+FFFD.
    out += !step.valid || control || nonCharacter ? kReplacement : character;
    at += step.length;
  }
  return out;
}

void initialiseOnce() {
  // The library's global set-up has to be done before several threads parse; call_once runs it a
  // single time however many factories are made.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

class Libxml2Document : public XmlDocument {
 public:
  Status loadXml(std::string_view text, std::size_t largest) override {
    // Dropped first, so that a failed load leaves an empty object and not the former document.
    document_.reset();
    // xmlReadMemory takes the length as an int, so INT_MAX bounds the text even where `largest`
    // allows more.
    if (text.size() > largest || text.size() > static_cast<std::size_t>(INT_MAX))
      return Status::Failure("the XML text is longer than " + std::to_string(largest) + " bytes",
                             StatusCode::InvalidArgument);
    if (holdsDocumentType(text))
      return Status::Failure("the XML text has a document type declaration", StatusCode::Unreadable);
    DocumentPointer parsed(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
    if (!parsed || !xmlDocGetRootElement(parsed.get()))
      return Status::Failure("the text is not well-formed XML", StatusCode::Unreadable);
    // Asks the parsed tree, because the byte search sees the declaration only in encodings that
    // spell it in ASCII bytes; in UTF-16 other bytes lie between the letters.
    if (parsed->intSubset || parsed->extSubset)
      return Status::Failure("the XML text has a document type declaration", StatusCode::Unreadable);
    if (!plainTree(parsed->children))
      return Status::Failure("the XML text holds entity references or markup the reader does not take",
                             StatusCode::Unreadable);
    document_ = std::move(parsed);
    return {};
  }

  Found setText(std::string_view xpath, std::string_view text) override {
    Found found = Found::None;
    xmlNode* node = first(xpath, found);
    if (!node) return found;
    // Set as a text node of its own: xmlNodeSetContent would read "&" in it
    // as the start of an entity reference.
    const std::string characters = xmlCharacters(text);
    // Clears what the node held, since the next call adds to the content and does not replace it.
    xmlNodeSetContent(node, nullptr);
    xmlNodeAddContentLen(node, reinterpret_cast<const xmlChar*>(characters.data()),
                         static_cast<int>(characters.size()));
    return Found::Node;
  }

  std::optional<std::string> text(std::string_view xpath, Found* result) const override {
    Found found = Found::None;
    xmlNode* node = first(xpath, found);
    if (result) *result = found;
    if (!node) return std::nullopt;
    // For an element this joins the text of all its descendants. The string is a fresh allocation
    // that has to go back through xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    std::string value = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    // These four are the white space of XML; a no-break space, for one, is kept. A node with
    // nothing but blanks gives an empty string, while nullopt means that no node was selected.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0, end = value.size();
    while (begin < end && blank(value[begin])) ++begin;
    while (end > begin && blank(value[end - 1])) --end;
    return value.substr(begin, end - begin);
  }

  std::string xml() const override {
    if (!document_) return {};
    // Stays null when the library cannot write the document; the result is then empty, as it is
    // with no document loaded.
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document_.get(), &bytes, &size, "UTF-8");
    std::string out = bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)) : "";
    xmlFree(bytes);
    return out;
  }

 private:
  // The first node selected; null with `found` set when there is none.
  xmlNode* first(std::string_view xpath, Found& found) const {
    // None stands both for no document and for an empty selection. Failed means that the
    // expression could not be evaluated or gave something other than nodes, as count(//a) gives a
    // number.
    found = Found::None;
    if (!document_) return nullptr;
    std::unique_ptr<xmlXPathContext, FreeXPathContext> context(xmlXPathNewContext(document_.get()));
    if (!context) {
      found = Found::Failed;
      return nullptr;
    }
    context->error = [](void*, xmlError*) {};  // not on standard error
    // The library reads up to a terminating null, which a string_view does not promise.
    const std::string expression(xpath);
    std::unique_ptr<xmlXPathObject, FreeXPathObject> selected(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
    if (!selected) {
      found = Found::Failed;
      return nullptr;
    }
    if (selected->type != XPATH_NODESET) {
      found = Found::Failed;
      return nullptr;
    }
    if (!selected->nodesetval || selected->nodesetval->nodeNr == 0) return nullptr;
    found = Found::Node;
    // Tree nodes belong to the document, so the pointer still holds after the selection is freed
    // on return.
    return selected->nodesetval->nodeTab[0];
  }

  DocumentPointer document_;
};

}  // namespace

Libxml2Documents::Libxml2Documents() { initialiseOnce(); }

std::unique_ptr<XmlDocument> Libxml2Documents::newDocument() { return std::make_unique<Libxml2Document>(); }

}  // namespace orvessa::platform::libxml2
