#include "writers/current_style.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// The walker has written the "#unsupported node" line before this node.
void WriteUnknown(WriterContext& context, const Document& document, NodeId node) {
  scene::SceneWriter& out = context.out;
  out << "UNKNOWN\n{\n";
  WriteIdentity(context, document, node);
  WriteOffsetNode(context, document, node);
  WriteCurrentStyle(context, document, node);
  WriteChildren(context, document, node);
  out << "}\n";
}

}  // namespace orvessa::writers
