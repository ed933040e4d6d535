#pragma once
// In-memory scene nodes for unit tests: a node with an interface of fields,
// each with a value text, strings (MFString) or nodes (MFNode).
//
//   auto box = FakeSceneNode::make("Box");
//   box->add(kKindExposedField, kTypeSFVec3f, "size", "1 1 1");
//   root->addNodes("children", {box});

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene_node.h"

namespace orvessa::fakes {

class FakeSceneNode : public platform::SceneNode, public std::enable_shared_from_this<FakeSceneNode> {
 public:
  struct Field {
    platform::FieldInfo info;
    std::optional<std::string> value;        // the value text
    std::vector<std::string> strings;        // MFString items
    std::vector<platform::SceneNodeRef> nodes;  // MFNode items (null for NULL)
    bool findable = true;                    // false: listed, but getField gives none
    int writes = 0;                          // setValueText and setBool calls taken
  };

  static std::shared_ptr<FakeSceneNode> make(std::string typeName, std::string name = "") {
    return std::shared_ptr<FakeSceneNode>(new FakeSceneNode(std::move(typeName), std::move(name)));
  }

  // Adds a field with a value text (none: no text form). Returns this node.
  FakeSceneNode& add(int kind, int type, const std::string& name, std::optional<std::string> value = std::nullopt) {
    Field field;
    field.info = {kind, type, name};
    field.value = std::move(value);
    fields_.push_back(std::move(field));
    return *this;
  }
  // Adds an MFNode field (exposed) holding `nodes`.
  FakeSceneNode& addNodes(const std::string& name, std::vector<platform::SceneNodeRef> nodes) {
    add(platform::kKindExposedField, platform::kTypeMFNode, name);
    fields_.back().nodes = std::move(nodes);
    return *this;
  }
  // Adds an MFString field (exposed) holding `strings`.
  FakeSceneNode& addStrings(const std::string& name, std::vector<std::string> strings) {
    add(platform::kKindExposedField, platform::kTypeMFString, name);
    fields_.back().strings = std::move(strings);
    return *this;
  }
  // Lists a field in the interface that getField does not find.
  FakeSceneNode& addUnfindable(int kind, int type, const std::string& name) {
    add(kind, type, name, "unseen");
    fields_.back().findable = false;
    return *this;
  }

  // The field of that name, to look at or change in a test; null when none.
  Field* field(const std::string& name) {
    for (Field& f : fields_)
      if (f.info.name == name) return &f;
    return nullptr;
  }

  std::string getTypeName() const override { return typeName_; }
  std::string getName() const override { return name_; }
  platform::SceneFieldRef getField(const std::string& name) const override;
  int getFieldCount() const override { return static_cast<int>(fields_.size()); }
  std::optional<platform::FieldInfo> getFieldInfo(int index) const override {
    if (index < 0 || index >= getFieldCount()) return std::nullopt;
    return fields_[index].info;
  }

 private:
  FakeSceneNode(std::string typeName, std::string name) : typeName_(std::move(typeName)), name_(std::move(name)) {}

  std::string typeName_;
  std::string name_;
  std::vector<Field> fields_;
};

// One field of a FakeSceneNode; it keeps its node alive, and its views keep it.
class FakeSceneField : public platform::SceneField, public std::enable_shared_from_this<FakeSceneField> {
 public:
  FakeSceneField(std::shared_ptr<FakeSceneNode> node, std::string name) : node_(std::move(node)), name_(std::move(name)) {}

  std::optional<std::string> getValueText() const override { return field().value; }
  bool setValueText(const std::string& text) override {
    field().value = text;
    ++field().writes;
    return true;
  }
  std::shared_ptr<platform::MFNodeView> asMFNode() override;
  std::shared_ptr<platform::MFStringView> asMFString() override;
  std::shared_ptr<platform::SFStringView> asSFString() override;
  std::shared_ptr<platform::SFBoolView> asSFBool() override;

  FakeSceneNode::Field& field() const { return *node_->field(name_); }

 private:
  std::shared_ptr<FakeSceneNode> node_;
  std::string name_;
};

namespace fake_views {

struct Nodes : platform::MFNodeView {
  explicit Nodes(std::shared_ptr<FakeSceneField> f) : field(std::move(f)) {}
  int getCount() const override { return static_cast<int>(field->field().nodes.size()); }
  platform::SceneNodeRef getItem(int index) const override {
    const auto& nodes = field->field().nodes;
    return index >= 0 && index < static_cast<int>(nodes.size()) ? nodes[index] : nullptr;
  }
  std::shared_ptr<FakeSceneField> field;
};

struct Strings : platform::MFStringView {
  explicit Strings(std::shared_ptr<FakeSceneField> f) : field(std::move(f)) {}
  int getCount() const override { return static_cast<int>(field->field().strings.size()); }
  std::optional<std::string> getItem(int index) const override {
    const auto& strings = field->field().strings;
    if (index < 0 || index >= static_cast<int>(strings.size())) return std::nullopt;
    return strings[index];
  }
  std::shared_ptr<FakeSceneField> field;
};

struct String : platform::SFStringView {
  explicit String(std::shared_ptr<FakeSceneField> f) : field(std::move(f)) {}
  std::optional<std::string> getValueText() const override { return field->getValueText(); }
  bool setValueText(const std::string& text) override { return field->setValueText(text); }
  std::shared_ptr<FakeSceneField> field;
};

struct Bool : platform::SFBoolView {
  explicit Bool(std::shared_ptr<FakeSceneField> f) : field(std::move(f)) {}
  bool setBool(bool value) override { return field->setValueText(value ? "TRUE" : "FALSE"); }
  std::shared_ptr<FakeSceneField> field;
};

template <typename View>
std::shared_ptr<View> viewIf(FakeSceneField& field, int type) {
  if (field.field().info.type != type) return nullptr;
  return std::make_shared<View>(field.shared_from_this());
}

}  // namespace fake_views

inline std::shared_ptr<platform::MFNodeView> FakeSceneField::asMFNode() {
  return fake_views::viewIf<fake_views::Nodes>(*this, platform::kTypeMFNode);
}
inline std::shared_ptr<platform::MFStringView> FakeSceneField::asMFString() {
  return fake_views::viewIf<fake_views::Strings>(*this, platform::kTypeMFString);
}
inline std::shared_ptr<platform::SFStringView> FakeSceneField::asSFString() {
  return fake_views::viewIf<fake_views::String>(*this, platform::kTypeSFString);
}
inline std::shared_ptr<platform::SFBoolView> FakeSceneField::asSFBool() {
  return fake_views::viewIf<fake_views::Bool>(*this, platform::kTypeSFBool);
}

inline platform::SceneFieldRef FakeSceneNode::getField(const std::string& name) const {
  auto self = std::const_pointer_cast<FakeSceneNode>(shared_from_this());
  Field* found = self->field(name);
  if (!found || !found->findable) return nullptr;
  return std::make_shared<FakeSceneField>(std::move(self), name);
}

}  // namespace orvessa::fakes
