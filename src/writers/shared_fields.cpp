/*
 * Writes the parts that element nodes have in common: the id and className, the position and size
 * lines, the OFFSET node and the children field. All output goes to the context's SceneWriter in
 * call order, so a caller decides where each part lands in its node. WriteOffsetNode wraps
 * WritePlacement with every flag set, while WriteChildren hands the first child to the writer's
 * walk, which carries on down the tree. The document is passed separately from the context because
 * a node may belong to a page inside a frame.
 */
#include "writers/shared_fields.h"

#include <string>

#include "scene/text_values.h"

namespace orvessa::writers {

using platform::Document;
using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using model::StyleProperty;
using platform::TextView;
using scene::SceneWriter;
using scene::WriteRawValue;
using scene::WriteTextValue;

namespace {

std::int32_t IntegerProperty(const Document& document, NodeId node, std::string_view name) {
  return document.property(node, name).number();
}

// A node without a computed style counts as not having the position, so the ancestor loop in
// WritePlacement moves past it.
bool PositionIs(const Document& document, NodeId node, std::string_view position) {
  if (!document.hasCurrentStyle(node)) return false;
  return document.currentStyle(node, StyleProperty::position).text() == TextView(position);
}

void ClampAtZero(int& value) {
  if (value < 0) value = 0;
}

}  // namespace

void WriteIdentity(WriterContext& context, const Document& document, NodeId node) {
  if (!document.offers(node, ElementInterface::Element)) return;
  SceneWriter& out = context.out;
  if (const TextView id = document.property(node, "id").text()) {
    out << "\n\tid \"";
    WriteTextValue(out, id);
    out << "\"\n";
  }
  // The PARAM declaration has no className field.
  if (document.offers(node, ElementInterface::ParamElement)) return;
  if (const TextView className = document.property(node, "className").text()) {
    out << "\n\tclassName \"";
    WriteTextValue(out, className);
    out << "\"\n";
  }
}

// The flags select just the four offset lines: the position and node name comments are written for
// any element, and the identifier is returned even with Identity::Without.
TextView WritePlacement(WriterContext& context, const Document& document, NodeId node, int flags,
                        Identity identity) {
  SceneWriter& out = context.out;
  TextView uniqueId;
  if (document.offers(node, ElementInterface::UniqueName)) {
    uniqueId = document.property(node, "uniqueID").text();
    const std::int32_t uniqueNumber = IntegerProperty(document, node, "uniqueNumber");
    if (identity == Identity::With && uniqueId) {
      out << "\tid \"";
      WriteTextValue(out, uniqueId);
      out << "\"\n\tuin ";
      out.writeInteger(uniqueNumber);
      out << "\n";
    }
  }

  // A node that is not an element keeps these zeros, and the requested lines are still written.
  int top = 0, left = 0, height = 0, width = 0;
  if (document.offers(node, ElementInterface::Element)) {
    top = IntegerProperty(document, node, "offsetTop");
    left = IntegerProperty(document, node, "offsetLeft");
    height = IntegerProperty(document, node, "offsetHeight");
    width = IntegerProperty(document, node, "offsetWidth");

    TextView position;
    const std::string_view nodeName = document.nodeName(node).value_or(std::string_view());
    if (document.hasCurrentStyle(node)) {
      position = document.currentStyle(node, StyleProperty::position).text();
      out << "\n\t#position \"";
      WriteRawValue(out, position.value_or(std::string_view()));
      out << "\"\n";
    } else {
      out << "\t#position \"static\"\n";
    }
    out << "\t#nodeName \"";
    WriteRawValue(out, nodeName);
    out << "\"\n";

    // Starts at the parent, then follows offset parents up to the first relative one, which is not
    // subtracted. Clamping at each step matters: a top of 50 under ancestors at 20 and 40 goes to
    // 30, then to 0 rather than -10.
    if (position == TextView("absolute")) {
      for (NodeId a = document.parentElement(node); a != kNoNode; a = document.offsetParent(a)) {
        if (PositionIs(document, a, "relative")) break;
        top -= IntegerProperty(document, a, "offsetTop");
        left -= IntegerProperty(document, a, "offsetLeft");
        ClampAtZero(top);
        ClampAtZero(left);
      }
    } else if (position == TextView("relative")) {
      const NodeId offsetParent = document.offsetParent(node);
      NodeId a = document.parentElement(node);
      while (offsetParent != kNoNode && a != kNoNode && a != offsetParent) {
        const int parentTop = IntegerProperty(document, a, "offsetTop");
        const int parentLeft = IntegerProperty(document, a, "offsetLeft");
        // Must move up before the continue below, or a parent at 0, 0 would loop forever.
        a = document.parentElement(a);
        if (parentTop == 0 && parentLeft == 0) continue;
        top -= parentTop;
        left -= parentLeft;
        ClampAtZero(top);
        ClampAtZero(left);
      }
    } else {
      // Only the direct parent is subtracted, and only when it is not the offset parent, since the
      // offsets are then already relative to it. There is no clamping, so 10 under a parent at 15
      // gives -5.
      const NodeId offsetParent = document.offsetParent(node);
      const NodeId parent = document.parentElement(node);
      if (offsetParent != kNoNode && parent != kNoNode && offsetParent != parent) {
        top -= IntegerProperty(document, parent, "offsetTop");
        left -= IntegerProperty(document, parent, "offsetLeft");
      }
    }
  }

  struct Line {
    int flag;
    std::string_view prefix;
    int value;
  };
  const Line lines[] = {
      {kOffsetTop, "\toffsetTop ", top},
      {kOffsetLeft, "\toffsetLeft ", left},
      {kOffsetHeight, "\toffsetHeight ", height},
      {kOffsetWidth, "\toffsetWidth ", width},
  };
  for (const Line& line : lines) {
    if ((flags & line.flag) == 0) continue;
    out << line.prefix;
    out.writeInteger(line.value);
    out << "\n";
  }
  return uniqueId;
}

void WriteOffsetNode(WriterContext& context, const Document& document, NodeId node) {
  SceneWriter& out = context.out;
  out << "offsetNode OFFSET\n{";
  WritePlacement(context, document, node, kAllOffsets, Identity::With);
  out << "\n}\n";
}

// A node without children gets no children field at all, not an empty one.
void WriteChildren(WriterContext& context, const Document& document, NodeId node) {
  const NodeId first = document.firstChild(node);
  if (first == kNoNode) return;
  SceneWriter& out = context.out;
  out << "children\n\t[\n";
  out.walk(document, first);
  out << "\t]\n";
}

}  // namespace orvessa::writers
