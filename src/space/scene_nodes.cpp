/*
 * Reads the nodes of a running scene through their "children" fields, either to find one direct
 * child by its DEF name or to turn a group's children into VRML text. For the text, one loop takes
 * the children in scene order and appends each to a single shared BoundedText, first its
 * declaration where the type needs one and then the node itself. The order matters, because a
 * protoLoader sets the address for the declarations after it. A missing child or field is skipped
 * and does not end the walk.
 */
#include "space/scene_nodes.h"

#include <optional>

namespace orvessa::space {

using platform::SceneNodeRef;

namespace {

// Everything WriteDroppedNodes writes goes through here, so that nothing
// passes the bound.
class BoundedText {
 public:
  explicit BoundedText(std::size_t limit) : limit_(limit) {}
  BoundedText& operator<<(std::string_view piece) {
    // The piece that crosses the limit is cut, so the text ends at exactly limit_ characters
    // wherever that falls: with 20470 of 20479 held, a 15-character piece gives its first 9.
    if (text_.size() < limit_) text_.append(piece.substr(0, limit_ - text_.size()));
    return *this;
  }
  bool full() const { return text_.size() >= limit_; }
  std::string take() { return std::move(text_); }

 private:
  std::size_t limit_;
  std::string text_;
};

std::shared_ptr<platform::MFNodeView> childrenOf(const SceneNodeRef& node) {
  if (!node) return nullptr;
  platform::SceneFieldRef children = node->getField("children");
  return children ? children->asMFNode() : nullptr;
}

void writeDeclaration(BoundedText& out, const platform::SceneNode& node, const std::string& typeName,
                      const std::string& protoAddress) {
  out << "\nEXTERNPROTO " << typeName << "\n[\n";
  for (int i = 0; i < node.getFieldCount(); ++i) {
    std::optional<platform::FieldInfo> info = node.getFieldInfo(i);
    // Every kind of field is declared here, events included, while writeNode keeps to the two
    // kinds it writes values for. A field that is listed but cannot be fetched by its name is left
    // out.
    if (!info || !node.getField(info->name)) continue;
    out << "\t" << platform::FieldKindName(info->kind) << " " << platform::FieldTypeName(info->type) << " "
        << info->name << "\n";
  }
  out << "]" << "\n[\"" << protoAddress << "\"]";
}

void writeNode(BoundedText& out, const platform::SceneNode& node, const std::string& typeName) {
  out << "\n" << typeName << "\n{\n";
  for (int i = 0; i < node.getFieldCount(); ++i) {
    std::optional<platform::FieldInfo> info = node.getFieldInfo(i);
    if (!info || (info->kind != platform::kKindField && info->kind != platform::kKindExposedField)) continue;
    platform::SceneFieldRef field = node.getField(info->name);
    if (!field) continue;
    std::optional<std::string> value = field->getValueText();
    if (!value || value->empty()) continue;
    if (info->type == platform::kTypeSFString)
      out << "\t" << info->name << " \"" << *value << "\"\n";
    else if (info->type == platform::kTypeMFString)
      out << "\t" << info->name << " [\"" << *value << "\"]\n";
    else
      out << "\t" << info->name << " " << *value << "\n";
  }
  out << "}";
}

}  // namespace

SceneNodeRef FindChildNode(const SceneNodeRef& parent, const std::string& childName) {
  std::shared_ptr<platform::MFNodeView> children = childrenOf(parent);
  if (!children) return nullptr;
  for (int i = 0; i < children->getCount(); ++i) {
    SceneNodeRef child = children->getItem(i);
    if (child && child->getName() == childName) return child;
  }
  return nullptr;
}

std::string WriteDroppedNodes(platform::SceneView& view) {
  std::shared_ptr<platform::MFNodeView> children = childrenOf(view.getNode("WSDropObjectsRoot"));
  if (!children) return {};
  BoundedText out(kDroppedNodesLimit);
  std::string protoAddress;
  // Past the bound nothing more is kept: the scene is not read further.
  for (int i = 0; i < children->getCount() && !out.full(); ++i) {
    SceneNodeRef child = children->getItem(i);
    if (!child) continue;
    const std::string typeName = child->getTypeName();
    if (typeName == "protoLoader") {
      platform::SceneFieldRef protoUrl = child->getField("protoUrl");
      // A protoLoader without a protoUrl value clears the address, so the declarations after it
      // get "" and not the address of an earlier loader.
      protoAddress = protoUrl ? protoUrl->getValueText().value_or("") : "";
    } else if (typeName != "WSMover" && typeName != "rayLoader") {
      // The three types left out here are already declared in the head that SpaceSceneHead puts
      // before this text. Two children of the same type each get their own declaration, with the
      // address current at that point.
      writeDeclaration(out, *child, typeName, protoAddress);
    }
    writeNode(out, *child, typeName);
  }
  return out.take();
}

}  // namespace orvessa::space
