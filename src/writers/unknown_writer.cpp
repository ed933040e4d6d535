#include "convert/page_converter.h"
#include "convert/shared_fields.h"
#include "writers/current_style.h"
#include "writers/element_writers.h"

namespace orvessa::writers {

// The walker has written the "#unsupported node" line before this node.
void WriteUnknown(PageConverter& converter, const Document& document, NodeId node) {
  convert::SceneWriter& out = converter.out();
  out << "UNKNOWN\n{\n";
  convert::WriteIdentity(converter, document, node);
  convert::WriteOffsetNode(converter, document, node);
  WriteCurrentStyle(converter, document, node);
  convert::WriteChildren(converter, document, node);
  out << "}\n";
}

}  // namespace orvessa::writers
