/*
 * Host-side objects for X_ITE scene nodes, each a thin front for an entry of the page's node
 * table. A JSON description from the page goes through nodeOf() to become a node, which gives
 * fields, which give typed views; each link holds the one before by shared_ptr. Reads and writes
 * travel back down: a view calls its field, the field puts its name before the arguments, the node
 * puts its handle before that, and ScenePageNodes::call turns the result into a JavaScript
 * expression. The nodes share one ScenePageNodes, whose callbacks and ended eras decide whether
 * they still answer.
 */
#include "adapters/xite/xite_scene_node.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace orvessa::platform::xite {

using json = nlohmann::json;

namespace {

// X_ITE's access types by the names the page gives them.
constexpr struct {
  std::string_view accessType;
  int kind;
} kAccessKinds[] = {
    {"initializeOnly", kKindField},
    {"inputOutput", kKindExposedField},
    {"inputOnly", kKindEventIn},
    {"outputOnly", kKindEventOut},
};

// An access type outside the table gives kKindUnknown, so one odd field does not cost the whole
// node.
int kindOf(std::string_view accessType) {
  for (const auto& entry : kAccessKinds)
    if (entry.accessType == accessType) return entry.kind;
  return kKindUnknown;
}

// Owns one handle of the page's table. The interface in fields_ is a snapshot, so names, counts
// and field infos are answered without a call to the page.
class XiteSceneNode : public SceneNode, public std::enable_shared_from_this<XiteSceneNode> {
 public:
  XiteSceneNode(std::shared_ptr<ScenePageNodes> page, long long handle, std::string layer, unsigned era,
                std::string typeName, std::string name, std::vector<FieldInfo> fields)
      : page_(std::move(page)),
        handle_(handle),
        layer_(std::move(layer)),
        era_(era),
        typeName_(std::move(typeName)),
        name_(std::move(name)),
        fields_(std::move(fields)) {}
  // page_ is still valid here even when the view has gone, since the node shares ownership of it;
  // after detach() the release does nothing.
  ~XiteSceneNode() override { page_->release(handle_); }

  std::string getTypeName() const override { return typeName_; }
  std::string getName() const override { return name_; }
  SceneFieldRef getField(const std::string& name) const override;
  int getFieldCount() const override { return static_cast<int>(fields_.size()); }
  std::optional<FieldInfo> getFieldInfo(int index) const override {
    if (index < 0 || index >= getFieldCount()) return std::nullopt;
    return fields_[index];
  }

  // `arguments` must be a JSON array. With handle 7, setting field "url" to "a" grows from ["a"]
  // to ["url", "a"] in the field and to [7, "url", "a"] here, and runs as nodes.setValue(7, "url",
  // "a").
  std::optional<json> call(const std::string& method, json arguments) const {
    arguments.insert(arguments.begin(), handle_);
    return page_->call(method, arguments);
  }
  ScenePageNodes& page() const { return *page_; }

 private:
  std::shared_ptr<ScenePageNodes> page_;
  long long handle_;
  std::string layer_;
  unsigned era_;
  std::string typeName_;
  std::string name_;
  std::vector<FieldInfo> fields_;
};

// Keeps its node, and so the handle, alive. Only getField() tests the era; a field already taken
// goes by what the page answers for its handle.
class XiteSceneField : public SceneField, public std::enable_shared_from_this<XiteSceneField> {
 public:
  XiteSceneField(std::shared_ptr<const XiteSceneNode> node, FieldInfo info)
      : node_(std::move(node)), info_(std::move(info)) {}

  // None means that the page gave no string; an empty string is a real value.
  std::optional<std::string> getValueText() const override {
    std::optional<json> value = call("value", json::array());
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  // Only a literal true from the page counts as written: none, false or another value compares
  // unequal and gives false.
  bool setValueText(const std::string& text) override { return call("setValue", json::array({text})) == json(true); }

  std::shared_ptr<MFNodeView> asMFNode() override;
  std::shared_ptr<MFStringView> asMFString() override;
  std::shared_ptr<SFStringView> asSFString() override;
  std::shared_ptr<SFBoolView> asSFBool() override;

  int type() const { return info_.type; }
  std::optional<json> call(const std::string& method, json arguments) const {
    arguments.insert(arguments.begin(), info_.name);
    return node_->call(method, std::move(arguments));
  }
  // Gives 0 for a failed call as well as for an empty field, so a caller's loop over the items
  // simply does not run.
  int count() const {
    std::optional<json> count = call("count", json::array());
    return count && count->is_number_integer() ? count->get<int>() : 0;
  }
  ScenePageNodes& page() const { return node_->page(); }

 private:
  std::shared_ptr<const XiteSceneNode> node_;
  FieldInfo info_;
};

// The views hold their field, which holds its node.
class NodesView : public MFNodeView {
 public:
  explicit NodesView(std::shared_ptr<XiteSceneField> field) : field_(std::move(field)) {}
  int getCount() const override { return field_->count(); }
  // The index goes to the page unchecked. Each call builds a new host node from the description,
  // with a handle that it releases itself.
  SceneNodeRef getItem(int index) const override {
    std::optional<json> item = field_->call("nodeItem", json::array({index}));
    return item ? field_->page().nodeOf(*item) : nullptr;
  }

 private:
  std::shared_ptr<XiteSceneField> field_;
};

class StringsView : public MFStringView {
 public:
  explicit StringsView(std::shared_ptr<XiteSceneField> field) : field_(std::move(field)) {}
  int getCount() const override { return field_->count(); }
  std::optional<std::string> getItem(int index) const override {
    std::optional<json> item = field_->call("stringItem", json::array({index}));
    if (!item || !item->is_string()) return std::nullopt;
    return item->get<std::string>();
  }

 private:
  std::shared_ptr<XiteSceneField> field_;
};

class StringView : public SFStringView {
 public:
  explicit StringView(std::shared_ptr<XiteSceneField> field) : field_(std::move(field)) {}
  std::optional<std::string> getValueText() const override { return field_->getValueText(); }
  bool setValueText(const std::string& text) override { return field_->setValueText(text); }

 private:
  std::shared_ptr<XiteSceneField> field_;
};

class BoolView : public SFBoolView {
 public:
  explicit BoolView(std::shared_ptr<XiteSceneField> field) : field_(std::move(field)) {}
  bool setBool(bool value) override { return field_->call("setBool", json::array({value})) == json(true); }

 private:
  std::shared_ptr<XiteSceneField> field_;
};

template <typename View>
std::shared_ptr<View> viewOf(XiteSceneField& field, int type) {
  // The type code must match exactly, so a view never sends the page a call meant for another
  // type.
  if (field.type() != type) return nullptr;
  // Needs a field already owned by a shared_ptr, as those made by getField() are.
  return std::make_shared<View>(field.shared_from_this());
}

std::shared_ptr<MFNodeView> XiteSceneField::asMFNode() { return viewOf<NodesView>(*this, kTypeMFNode); }
std::shared_ptr<MFStringView> XiteSceneField::asMFString() { return viewOf<StringsView>(*this, kTypeMFString); }
std::shared_ptr<SFStringView> XiteSceneField::asSFString() { return viewOf<StringView>(*this, kTypeSFString); }
std::shared_ptr<SFBoolView> XiteSceneField::asSFBool() { return viewOf<BoolView>(*this, kTypeSFBool); }

// Looks the name up in the snapshot, so a missing field costs no call to the page. Each call makes
// a new field object.
SceneFieldRef XiteSceneNode::getField(const std::string& name) const {
  if (page_->replaced(layer_, era_)) return nullptr;
  for (const FieldInfo& info : fields_)
    if (info.name == name) return std::make_shared<XiteSceneField>(shared_from_this(), info);
  return nullptr;
}

// A JavaScript string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string scriptValue(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

ScenePageNodes::ScenePageNodes(Evaluate evaluate, Post post)
    : evaluate_(std::move(evaluate)), post_(std::move(post)) {}

SceneNodeRef ScenePageNodes::getNode(const std::string& name) {
  std::optional<json> description = call("getNode", json::array({name}));
  return description ? nodeOf(*description) : nullptr;
}

// Eras only move forward: after era 2 is reported the layer holds 3, so eras 0 to 2 are stale and
// 3 is live. A late report of era 0 leaves the 3 in place.
void ScenePageNodes::layerReplaced(const std::string& layer, unsigned era) {
  unsigned& ended = endedEras_[layer];
  ended = std::max(ended, era + 1);
}

// The callbacks capture the view, so this must run before the view is destroyed. The empty
// evaluate_ is also the mark of a detached table that replaced() and call() test.
void ScenePageNodes::detach() {
  evaluate_ = nullptr;
  post_ = nullptr;
}

bool ScenePageNodes::replaced(const std::string& layer, unsigned era) const {
  // A detached table's page is gone, and every scene of it.
  if (!evaluate_) return true;
  auto found = endedEras_.find(layer);
  // A layer with no entry has lost no scene yet, so none of its nodes is stale.
  return found != endedEras_.end() && era < found->second;
}

// `method` goes into the expression as it is, so it must be a plain method name; only the
// arguments are written as literals. The guard makes a page whose script has not set up the table
// answer null instead of throwing.
std::optional<json> ScenePageNodes::call(const std::string& method, const json& arguments) {
  if (!evaluate_) return std::nullopt;
  std::string expression = "(window.orvessaSceneView && window.orvessaSceneView.nodes) ? orvessaSceneView.nodes." +
                           method + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) expression += (i ? ", " : "") + scriptValue(arguments[i]);
  expression += ") : null";
  try {
    json answer = evaluate_(expression);
    // Null is the page's way to say none; false, 0 and "" are answers and are passed on.
    if (answer.is_null()) return std::nullopt;
    return answer;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Called from node destructors, so it posts without waiting and lets no std::exception out, which
// would end the program there.
void ScenePageNodes::release(long long handle) {
  if (!post_) return;
  try {
    post_("window.orvessaSceneView && orvessaSceneView.nodes.release(" + std::to_string(handle) + ")");
  } catch (const std::exception&) {
    // The page is gone, and its table with it.
  }
}

// The table must itself be owned by a shared_ptr, as the new node takes a share in it.
SceneNodeRef ScenePageNodes::nodeOf(const json& description) {
  if (!description.is_object()) return nullptr;
  try {
    std::vector<FieldInfo> fields;
    for (const json& field : description.at("fields")) {
      // A field comes as [access type, type name, name]: ["inputOutput", "SFBool", "on"] becomes
      // an exposedField of type SFBool named "on".
      fields.push_back({kindOf(field.at(0).get<std::string>()), FieldTypeCode(field.at(1).get<std::string>()),
                        field.at(2).get<std::string>()});
    }
    return std::make_shared<XiteSceneNode>(shared_from_this(), description.at("handle").get<long long>(),
                                           description.at("layer").get<std::string>(),
                                           description.at("era").get<unsigned>(), description.at("type").get<std::string>(),
                                           description.at("name").get<std::string>(), std::move(fields));
  } catch (const json::exception&) {
    // A missing key or a value of the wrong type anywhere gives no node at all, never one half
    // filled.
    return nullptr;
  }
}

}  // namespace orvessa::platform::xite
