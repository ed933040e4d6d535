/*
 * Keeps a page as a flat vector of nodes, where a node's id is its index, and answers the
 * platform::Document queries from it. addNode creates and links nodes, and addElement and addText
 * build on it. The setters then write to a node by index, so they need an id that one of the add
 * methods returned. Queries about one node go through find() instead, so an unknown id gives an
 * empty answer such as 0, kNoNode or nullopt. Changes asked of the page go into public record
 * members and leave the tree as it was.
 */
#include "fakes/fake_document.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvessa::fakes {

using platform::ElementInterface;
using platform::kNoNode;
using platform::TextView;
using platform::Value;

namespace {

// A tag may have more than one row: addElement reads the whole table and inserts the interface of
// each match, so a FRAME offers both FrameElement and FrameBase2. The match is exact, so a tag
// added as "img" gets no ImgElement.
struct TagInterface {
  std::string_view tag;
  ElementInterface iface;
};

// The per-tag interfaces the fake's elements offer by default.
constexpr TagInterface kTagInterfaces[] = {
    {"IMG", ElementInterface::ImgElement},        {"A", ElementInterface::AnchorElement},
    {"FONT", ElementInterface::FontElement},      {"P", ElementInterface::ParaElement},
    {"BR", ElementInterface::BRElement},          {"HR", ElementInterface::HRElement},
    {"TD", ElementInterface::TableCell},          {"TH", ElementInterface::TableCell},
    {"TABLE", ElementInterface::Table},           {"TBODY", ElementInterface::TableSection},
    {"THEAD", ElementInterface::TableSection},    {"TFOOT", ElementInterface::TableSection},
    {"LI", ElementInterface::LIElement},          {"UL", ElementInterface::UListElement},
    {"OL", ElementInterface::OListElement},       {"H1", ElementInterface::HeaderElement},
    {"H2", ElementInterface::HeaderElement},      {"H3", ElementInterface::HeaderElement},
    {"H4", ElementInterface::HeaderElement},      {"H5", ElementInterface::HeaderElement},
    {"H6", ElementInterface::HeaderElement},      {"DT", ElementInterface::DTElement},
    {"DD", ElementInterface::DDElement},          {"FRAME", ElementInterface::FrameElement},
    {"FRAME", ElementInterface::FrameBase2},      {"IFRAME", ElementInterface::IFrameElement},
    {"IFRAME", ElementInterface::FrameBase2},     {"FRAMESET", ElementInterface::FrameSetElement},
    {"OBJECT", ElementInterface::ObjectElement},  {"EMBED", ElementInterface::EmbedElement},
    {"PARAM", ElementInterface::ParamElement},    {"MAP", ElementInterface::MapElement},
    {"AREA", ElementInterface::AreaElement},      {"MARQUEE", ElementInterface::MarqueeElement},
    {"LINK", ElementInterface::LinkElement},      {"META", ElementInterface::MetaElement},
    {"BASE", ElementInterface::BaseElement},      {"BASEFONT", ElementInterface::BaseFontElement},
    {"COMMENT", ElementInterface::CommentElement}, {"HEAD", ElementInterface::HeadElement},
    {"SCRIPT", ElementInterface::ScriptElement},  {"FORM", ElementInterface::FormElement},
    {"INPUT", ElementInterface::InputElement},    {"TEXTAREA", ElementInterface::TextAreaElement},
    {"BUTTON", ElementInterface::ButtonElement},  {"FIELDSET", ElementInterface::FieldSetElement},
    {"LABEL", ElementInterface::LabelElement},    {"LEGEND", ElementInterface::LegendElement},
    {"OPTION", ElementInterface::OptionElement},  {"SELECT", ElementInterface::SelectElement},
    {"BODY", ElementInterface::BodyElement},
};

// Element properties that read an attribute when the test set no property.
struct AttributeProperty {
  std::string_view property;
  std::string_view attribute;
};
// The names differ in one row: className reads the attribute "class". property() comes here only
// after it finds no value set with setProperty.
constexpr AttributeProperty kAttributeProperties[] = {
    {"id", "id"}, {"className", "class"}, {"title", "title"}, {"lang", "lang"}, {"dir", "dir"},
};

// The index here is also the index into Node::offsets, and setOffsets writes in the same order, so
// the three must change together.
constexpr std::string_view kOffsetNames[] = {"offsetTop", "offsetLeft", "offsetWidth", "offsetHeight"};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since std::tolower is undefined for a negative char, which bytes above 127 can
// be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

FakeDocument::FakeDocument() = default;

// Appends a node and links it as the last child of its parent. With children A, B and C added in
// turn, firstChild stays A, A.next is B, B.next is C and lastChild is C.
platform::NodeId FakeDocument::addNode(NodeId parent, int nodeType, std::string name,
                                       std::optional<std::string> value) {
  // Taken before the push, the size is the index the new node will get.
  NodeId id = static_cast<NodeId>(nodes_.size());
  Node node;
  node.type = nodeType;
  node.name = std::move(name);
  node.value = std::move(value);
  node.parent = parent;
  nodes_.push_back(std::move(node));
  if (parent == kNoNode) {
    // Only the first node without a parent becomes the document element. A later one is stored and
    // has an id, but a walk from the root does not reach it.
    if (root_ == kNoNode) root_ = id;
  } else {
    // This reference is taken after push_back, which may move the nodes and would leave an earlier
    // one dangling.
    Node& p = nodes_[parent];
    if (p.lastChild == kNoNode) p.firstChild = id;
    else nodes_[p.lastChild].next = id;
    p.lastChild = id;
  }
  return id;
}

platform::NodeId FakeDocument::addElement(NodeId parent, std::string tag) {
  // The tag is copied here, not moved, because the lines below still compare it.
  NodeId id = addNode(parent, platform::kElementNode, tag, std::nullopt);
  Node& node = nodes_[id];
  node.interfaces = {ElementInterface::Element, ElementInterface::Element2, ElementInterface::UniqueName};
  for (const auto& row : kTagInterfaces)
    if (row.tag == tag) node.interfaces.insert(row.iface);
  node.hasStyle = true;
  // Node 0 gets "ms__id1", in step with the uniqueNumber that property() gives, which is also the
  // id plus one.
  node.uniqueId = "ms__id" + std::to_string(id + 1);
  // The first BODY wins, so a second one does not replace it; setBody() can still choose another
  // node.
  if (tag == "BODY" && body_ == kNoNode) body_ = id;
  // The nearest parent stands in for the offset parent until setOffsetParent says otherwise. Under
  // a parent that is not an element it stays kNoNode.
  if (parent != kNoNode && nodes_[parent].type == platform::kElementNode) node.offsetParent = parent;
  return id;
}

platform::NodeId FakeDocument::addText(NodeId parent, std::optional<std::string> text) {
  return addNode(parent, platform::kTextNode, "#text", std::move(text));
}

// Replaces the value when the name is there in any case, keeping the first spelling: "id" set to
// "a" and then "ID" set to "b" leaves the one pair "id", "b".
FakeDocument& FakeDocument::setAttribute(NodeId node, std::string name, std::string value) {
  auto& attributes = nodes_[node].attributes;
  for (auto& [n, v] : attributes)
    if (equalsIgnoringCase(n, name)) {
      v = std::move(value);
      return *this;
    }
  attributes.emplace_back(std::move(name), std::move(value));
  return *this;
}

// A value set here hides an attribute of the same name. Even std::monostate does so: property()
// then finds the entry and gives an empty Value instead of reading the attribute.
FakeDocument& FakeDocument::setProperty(NodeId node, std::string name, FakeValue value) {
  nodes_[node].properties[std::move(name)] = std::move(value);
  return *this;
}

FakeDocument& FakeDocument::setStyle(NodeId node, model::StyleProperty property, FakeValue value) {
  // Setting a style brings the computed style back after removeCurrentStyle.
  nodes_[node].hasStyle = true;
  nodes_[node].styles[property] = std::move(value);
  return *this;
}

FakeDocument& FakeDocument::removeCurrentStyle(NodeId node) {
  nodes_[node].hasStyle = false;
  // Without this, a later setStyle would turn the style on again with the old values still in it.
  nodes_[node].styles.clear();
  return *this;
}

FakeDocument& FakeDocument::setStyleIdentity(NodeId node, std::int64_t identity) {
  nodes_[node].styleIdentity = identity;
  return *this;
}

FakeDocument& FakeDocument::setOffsets(NodeId node, int top, int left, int width, int height) {
  int* o = nodes_[node].offsets;
  o[0] = top;
  o[1] = left;
  o[2] = width;
  o[3] = height;
  return *this;
}

FakeDocument& FakeDocument::setOffsetParent(NodeId node, NodeId offsetParent) {
  nodes_[node].offsetParent = offsetParent;
  return *this;
}

FakeDocument& FakeDocument::offer(NodeId node, ElementInterface iface, bool offered) {
  if (offered) nodes_[node].interfaces.insert(iface);
  else nodes_[node].interfaces.erase(iface);
  return *this;
}

FakeDocument& FakeDocument::setFrame(NodeId frame, platform::FrameAccess access, const Document* document) {
  nodes_[frame].frame = platform::FrameDocument{access, document};
  return *this;
}

FakeDocument& FakeDocument::setFrameBrowserDocument(NodeId frame, const Document* document) {
  nodes_[frame].frameBrowser = document;
  return *this;
}

FakeDocument& FakeDocument::addEmbeddedBrowser(std::optional<std::string> uniqueId, const Document* document) {
  embedded_.emplace_back(std::move(uniqueId), document);
  return *this;
}

// Gives null for a negative id or one past the end. The pointer holds only until the next addNode,
// which may move the nodes.
const FakeDocument::Node* FakeDocument::find(NodeId node) const {
  if (node < 0 || node >= static_cast<NodeId>(nodes_.size())) return nullptr;
  return &nodes_[node];
}

Value FakeDocument::view(const FakeValue& value) {
  if (auto s = std::get_if<std::string>(&value)) return Value::string(*s);
  if (auto i = std::get_if<std::int32_t>(&value)) return Value::integer(*i);
  if (auto b = std::get_if<bool>(&value)) return Value::boolean(*b);
  // Reached for std::monostate, the property that is set but has no value.
  return Value();
}

// Gives the matching elements below and including the document element, in document order. Names
// are compared exactly, so "TD" does not find an element added as "td".
std::vector<platform::NodeId> FakeDocument::elementsByTagName(std::string_view tagName) const {
  std::vector<NodeId> result;
  // Document order is pre-order; node ids follow insertion order, which need
  // not be pre-order, so walk the tree.
  std::vector<NodeId> stack;
  if (root_ != kNoNode) stack.push_back(root_);
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    const Node& n = nodes_[id];
    if (n.type == platform::kElementNode && n.name == tagName) result.push_back(id);
    std::vector<NodeId> children;
    // Siblings are linked forwards only, so they are gathered first to be read backwards below.
    for (NodeId c = n.firstChild; c != kNoNode; c = nodes_[c].next) children.push_back(c);
    // The stack gives back what was pushed last, so children go in reversed. For HEAD and BODY,
    // BODY is pushed first and HEAD is popped first, and the whole of HEAD is walked before BODY.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return result;
}

// The title stays stored while there is no HTML document, and shows again after
// setHtmlDocument(true). body() works the same way, but url() does not depend on it.
TextView FakeDocument::title() const { return htmlDocument_ && title_ ? TextView(*title_) : std::nullopt; }

platform::NodeId FakeDocument::body() const { return htmlDocument_ ? body_ : kNoNode; }

TextView FakeDocument::url() const { return url_ ? TextView(*url_) : std::nullopt; }

int FakeDocument::nodeType(NodeId node) const {
  const Node* n = find(node);
  return n ? n->type : 0;
}

TextView FakeDocument::nodeName(NodeId node) const {
  const Node* n = find(node);
  return n ? TextView(n->name) : std::nullopt;
}

TextView FakeDocument::nodeValue(NodeId node) const {
  const Node* n = find(node);
  return n && n->value ? TextView(*n->value) : std::nullopt;
}

platform::NodeId FakeDocument::firstChild(NodeId node) const {
  const Node* n = find(node);
  return n ? n->firstChild : kNoNode;
}

platform::NodeId FakeDocument::nextSibling(NodeId node) const {
  const Node* n = find(node);
  return n ? n->next : kNoNode;
}

// A parent that is not an element, such as a document node, counts as none.
platform::NodeId FakeDocument::parentElement(NodeId node) const {
  const Node* n = find(node);
  if (!n || n->parent == kNoNode || nodes_[n->parent].type != platform::kElementNode) return kNoNode;
  return n->parent;
}

platform::NodeId FakeDocument::offsetParent(NodeId node) const {
  const Node* n = find(node);
  return n && n->type == platform::kElementNode ? n->offsetParent : kNoNode;
}

// An attribute set to an empty string is still found; nullopt means that the node has no such
// attribute.
TextView FakeDocument::attribute(NodeId node, std::string_view name) const {
  const Node* n = find(node);
  if (!n) return std::nullopt;
  for (const auto& [attributeName, value] : n->attributes)
    if (equalsIgnoringCase(attributeName, name)) return TextView(value);
  return std::nullopt;
}

bool FakeDocument::offers(NodeId node, ElementInterface iface) const {
  const Node* n = find(node);
  return n && n->interfaces.count(iface) != 0;
}

// The first source that knows the name answers: a value set by the test, then a mapped attribute,
// then the offsets, then the unique id and number. Nodes that are not elements have no properties,
// even if a test set some.
Value FakeDocument::property(NodeId node, std::string_view name) const {
  const Node* n = find(node);
  if (!n || n->type != platform::kElementNode) return Value();
  if (auto it = n->properties.find(name); it != n->properties.end()) return view(it->second);
  for (const auto& row : kAttributeProperties)
    if (row.property == name) {
      TextView value = attribute(node, row.attribute);
      // A missing attribute gives an empty Value, not an empty string, and ends the search.
      return value ? Value::string(*value) : Value();
    }
  for (int i = 0; i < 4; ++i)
    if (kOffsetNames[i] == name) return Value::integer(n->offsets[i]);
  if (name == "uniqueID") return Value::string(n->uniqueId);
  if (name == "uniqueNumber") return Value::integer(node + 1);
  return Value();
}

// Needs Element2 as well as a style, so withdrawing that interface with offer() makes this false.
// currentStyle() looks only at the style and would still give its values.
bool FakeDocument::hasCurrentStyle(NodeId node) const {
  const Node* n = find(node);
  return n && n->hasStyle && n->interfaces.count(ElementInterface::Element2) != 0;
}

std::int64_t FakeDocument::currentStyleIdentity(NodeId node) const {
  const Node* n = find(node);
  return n ? n->styleIdentity : -1;
}

Value FakeDocument::currentStyle(NodeId node, model::StyleProperty property) const {
  const Node* n = find(node);
  if (!n || !n->hasStyle) return Value();
  auto it = n->styles.find(property);
  // A style the test did not set gives an empty Value, not a default.
  return it == n->styles.end() ? Value() : view(it->second);
}

platform::FrameDocument FakeDocument::frameDocument(NodeId frameElement) const {
  const Node* n = find(frameElement);
  return n ? n->frame : platform::FrameDocument{};
}

const platform::Document* FakeDocument::frameBrowserDocument(NodeId frameElement) const {
  const Node* n = find(frameElement);
  return n ? n->frameBrowser : nullptr;
}

std::vector<platform::EmbeddedBrowser> FakeDocument::embeddedBrowsers() const {
  std::vector<platform::EmbeddedBrowser> result;
  for (const auto& [id, document] : embedded_)
    result.push_back(platform::EmbeddedBrowser{id ? TextView(*id) : std::nullopt, document});
  return result;
}

// The node stays in the tree, so later queries still find it.
void FakeDocument::removeElement(NodeId node) { removedElements.push_back(node); }

void FakeDocument::setBodyScroll(std::string_view value) { bodyScroll = std::string(value); }

bool FakeDocument::emptyElementById(std::string_view id) {
  // Recorded before the search, so ids that match nothing are listed too.
  emptiedIds.emplace_back(id);
  // Looks at the stored nodes in id order, including those not linked to the root. A node without
  // the attribute gives nullopt, which does not equal even an empty id.
  for (NodeId i = 0; i < static_cast<NodeId>(nodes_.size()); ++i)
    if (attribute(i, "id") == TextView(id)) return true;
  return false;
}

}  // namespace orvessa::fakes
