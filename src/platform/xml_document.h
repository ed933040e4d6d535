#pragma once
// XML documents as the related-site search uses them: parsed from text,
// nodes found by XPath, their text read and replaced, written out again.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace orvessa::platform {

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  virtual ~XmlDocument() = default;

  // Replaces the document with the one `text` holds. Text from outside is
  // read with nothing fetched, no entity of a document type declaration
  // expanded and no document type declaration taken at all; text that is
  // not well-formed, that has one, or that is longer than `largest` bytes
  // leaves the document empty and gives a failure saying which (Unreadable
  // for text that is not such XML, InvalidArgument for a text too long).
  virtual Status loadXml(std::string_view text, std::size_t largest) = 0;

  enum class Found {
    Node,     // the first node the expression selects
    None,     // the expression selects nothing (an empty document included)
    Failed,   // the expression could not be evaluated
  };
  // Replaces the content of the first node `xpath` selects by the plain text
  // `text` (markup characters in it stay characters; a character XML cannot
  // hold, such as ill-formed UTF-8 or a control character, becomes U+FFFD).
  virtual Found setText(std::string_view xpath, std::string_view text) = 0;
  // The text content of the first node `xpath` selects: its text and that of
  // all its descendants, in document order, with the white space at both
  // ends removed. Absent unless the result is Found::Node.
  virtual std::optional<std::string> text(std::string_view xpath, Found* result = nullptr) const = 0;
  // The document as UTF-8 XML text; empty for an empty document.
  virtual std::string xml() const = 0;
};

class XmlDocuments {
 public:
  XmlDocuments() = default;
  XmlDocuments(const XmlDocuments&) = delete;
  XmlDocuments& operator=(const XmlDocuments&) = delete;
  virtual ~XmlDocuments() = default;

  // A new empty document; null when none can be made. May be called from
  // any thread; each document belongs to one thread at a time.
  virtual std::unique_ptr<XmlDocument> newDocument() = 0;
};

}  // namespace orvessa::platform
