#pragma once
// XML documents on libxml2.

#include "platform/xml_document.h"

namespace orvessa::platform::libxml2 {

// Documents are parsed with no network access, no entity substitution, no
// external subset loaded, the library's own limits on depth and size, and
// no report on standard error; a document type declaration is refused
// before parsing (a SOAP message has none) and again on the parsed tree.
// White-space-only text between elements is dropped, CDATA is read as text.
class Libxml2Documents : public XmlDocuments {
 public:
  Libxml2Documents();
  std::unique_ptr<XmlDocument> newDocument() override;
};

}  // namespace orvessa::platform::libxml2
