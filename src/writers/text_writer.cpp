#include "convert/page_converter.h"
#include "convert/shared_fields.h"
#include "writers/current_style.h"
#include "writers/element_writers.h"

namespace orvessa::writers {

// A text node offers no element interface, so its placement and OFFSET
// node hold zeros, and it has no computed style.
void WriteText(PageConverter& converter, const Document& document, NodeId node) {
  convert::SceneWriter& out = converter.out();
  const platform::TextView value = document.nodeValue(node);
  out << "TEXT\n{\n";
  convert::WritePlacement(converter, document, node, convert::kOffsetTop | convert::kOffsetLeft,
                          convert::Identity::Without);
  convert::WriteOffsetNode(converter, document, node);
  WriteCurrentStyle(converter, document, node);
  out << "\tinnerHtml [\"";
  convert::WriteTextValue(out, value);
  out << "\"]\n\ttexture USE FONTT\n}\n";
}

}  // namespace orvessa::writers
