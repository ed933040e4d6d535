#include "scene/text_values.h"
#include "writers/current_style.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// A text node offers no element interface, so its placement and OFFSET
// node hold zeros, and it has no computed style.
void WriteText(WriterContext& context, const Document& document, NodeId node) {
  scene::SceneWriter& out = context.out;
  const platform::TextView value = document.nodeValue(node);
  out << "TEXT\n{\n";
  WritePlacement(context, document, node, kOffsetTop | kOffsetLeft,
                          Identity::Without);
  WriteOffsetNode(context, document, node);
  WriteCurrentStyle(context, document, node);
  out << "\tinnerHtml [\"";
  scene::WriteTextValue(out, value);
  out << "\"]\n\ttexture USE FONTT\n}\n";
}

}  // namespace orvessa::writers
