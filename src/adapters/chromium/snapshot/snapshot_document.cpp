#include "adapters/chromium/snapshot/snapshot_document.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/snapshot/legacy_forms.h"

namespace orvessa::platform::chromium {

using json = nlohmann::json;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

struct NodeField {
  std::string_view name;
  enum { Top, Left, Width, Height, UniqueNumber, UniqueId } field;
};
constexpr NodeField kNodeFields[] = {
    {"offsetTop", NodeField::Top},           {"offsetLeft", NodeField::Left},
    {"offsetWidth", NodeField::Width},       {"offsetHeight", NodeField::Height},
    {"uniqueNumber", NodeField::UniqueNumber}, {"uniqueID", NodeField::UniqueId},
};

}  // namespace

const SnapshotDocument::Node* SnapshotDocument::find(NodeId node) const {
  return node >= 0 && static_cast<std::size_t>(node) < nodes_.size() ? &nodes_[static_cast<std::size_t>(node)]
                                                                       : nullptr;
}

TextView SnapshotDocument::text(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= strings_.size()) return std::nullopt;
  return std::string_view(strings_[static_cast<std::size_t>(index)]);
}

Value SnapshotDocument::view(const Stored& stored) const {
  switch (stored.kind) {
    case Stored::Kind::String: return Value::string(*text(stored.value));
    case Stored::Kind::Integer: return Value::integer(stored.value);
    case Stored::Kind::Boolean: return Value::boolean(stored.value != 0);
    case Stored::Kind::Empty: break;
  }
  return {};
}

std::vector<NodeId> SnapshotDocument::elementsByTagName(std::string_view tagName) const {
  std::vector<NodeId> found;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    if (node.type == kElementNode && (tagName == "*" || equalsIgnoringCase(*text(node.name), tagName)))
      found.push_back(static_cast<NodeId>(i));
  }
  return found;
}

TextView SnapshotDocument::title() const { return html_ ? text(title_) : std::nullopt; }
NodeId SnapshotDocument::body() const { return html_ ? body_ : kNoNode; }
TextView SnapshotDocument::url() const { return text(url_); }

int SnapshotDocument::nodeType(NodeId node) const {
  const Node* n = find(node);
  return n ? n->type : 0;
}

TextView SnapshotDocument::nodeName(NodeId node) const {
  const Node* n = find(node);
  return n ? text(n->name) : std::nullopt;
}

TextView SnapshotDocument::nodeValue(NodeId node) const {
  const Node* n = find(node);
  return n ? text(n->value) : std::nullopt;
}

NodeId SnapshotDocument::firstChild(NodeId node) const {
  const Node* n = find(node);
  return n ? n->firstChild : kNoNode;
}

NodeId SnapshotDocument::nextSibling(NodeId node) const {
  const Node* n = find(node);
  return n ? n->nextSibling : kNoNode;
}

NodeId SnapshotDocument::parentElement(NodeId node) const {
  const Node* n = find(node);
  if (!n) return kNoNode;
  const Node* parent = find(n->parent);
  return parent && parent->type == kElementNode ? n->parent : kNoNode;
}

NodeId SnapshotDocument::offsetParent(NodeId node) const {
  const Node* n = find(node);
  return n ? n->offsetParent : kNoNode;
}

TextView SnapshotDocument::attribute(NodeId node, std::string_view name) const {
  const Node* n = find(node);
  if (!n) return std::nullopt;
  for (std::uint32_t a = n->attributesBegin; a < n->attributesEnd; ++a)
    if (equalsIgnoringCase(*text(attributes_[a].first), name)) return text(attributes_[a].second);
  return std::nullopt;
}

bool SnapshotDocument::offers(NodeId node, ElementInterface iface) const {
  const Node* n = find(node);
  return n && (n->interfaces >> static_cast<int>(iface)) & 1;
}

Value SnapshotDocument::property(NodeId node, std::string_view name) const {
  const Node* n = find(node);
  if (!n || n->type != kElementNode) return {};
  for (const NodeField& field : kNodeFields) {
    if (field.name != name) continue;
    switch (field.field) {
      case NodeField::Top: return Value::integer(n->offsets[0]);
      case NodeField::Left: return Value::integer(n->offsets[1]);
      case NodeField::Width: return Value::integer(n->offsets[2]);
      case NodeField::Height: return Value::integer(n->offsets[3]);
      case NodeField::UniqueNumber: return n->uniqueId >= 0 ? Value::integer(n->uniqueNumber) : Value();
      case NodeField::UniqueId: return n->uniqueId >= 0 ? Value::string(*text(n->uniqueId)) : Value();
    }
  }
  const auto& names = propertyNames();
  for (std::uint32_t p = n->propertiesBegin; p < n->propertiesEnd; ++p)
    if (names[properties_[p].name] == name) return view(properties_[p].value);
  return {};
}

bool SnapshotDocument::hasCurrentStyle(NodeId node) const {
  const Node* n = find(node);
  return n && n->type == kElementNode && n->style >= 0;
}

Value SnapshotDocument::currentStyle(NodeId node, StyleProperty property) const {
  if (!hasCurrentStyle(node)) return {};
  return view(styles_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(node)].style)]
                     [static_cast<std::size_t>(property)]);
}

std::int64_t SnapshotDocument::currentStyleIdentity(NodeId node) const {
  // Equal style blocks are stored once.
  return hasCurrentStyle(node) ? nodes_[static_cast<std::size_t>(node)].style : -1;
}

FrameDocument SnapshotDocument::frameDocument(NodeId frameElement) const {
  const Node* n = find(frameElement);
  if (!n || n->frame < 0) return {};
  const Frame& frame = frames_[static_cast<std::size_t>(n->frame)];
  FrameDocument result;
  result.access = frame.access;
  if (frame.access == FrameAccess::Reached) result.document = frame.document.get();
  return result;
}

const Document* SnapshotDocument::frameBrowserDocument(NodeId frameElement) const {
  const Node* n = find(frameElement);
  if (!n || n->frame < 0) return nullptr;
  return frames_[static_cast<std::size_t>(n->frame)].document.get();
}

std::vector<EmbeddedBrowser> SnapshotDocument::embeddedBrowsers() const {
  std::vector<EmbeddedBrowser> browsers;
  for (const Node& node : nodes_) {
    if (node.frame < 0) continue;
    const Frame& frame = frames_[static_cast<std::size_t>(node.frame)];
    if (frame.document) browsers.push_back({text(node.uniqueId), frame.document.get()});
  }
  return browsers;
}

std::int64_t SnapshotDocument::backendNodeId(NodeId node) const {
  const Node* n = find(node);
  return n ? n->backendNodeId : 0;
}

std::size_t SnapshotDocument::propertyCount(NodeId node) const {
  const Node* n = find(node);
  return n ? n->propertiesEnd - n->propertiesBegin : 0;
}

bool SnapshotDocument::callOnNode(NodeId node, const std::string& function, const std::string& argument) {
  const Node* n = find(node);
  auto connection = live_.connection.lock();
  if (!n || !connection || connection->closed()) return false;
  try {
    json params = {{"backendNodeId", n->backendNodeId}};
    if (live_.contextId) params["executionContextId"] = live_.contextId;
    json resolved = connection->call("DOM.resolveNode", params, live_.sessionId, live_.timeout);
    std::string objectId = resolved.at("object").at("objectId").get<std::string>();
    connection->call("Runtime.callFunctionOn",
                     {{"functionDeclaration", function},
                      {"objectId", objectId},
                      {"arguments", json::array({{{"value", argument}}})},
                      {"silent", true}},
                     live_.sessionId, live_.timeout);
    connection->post("Runtime.releaseObject", {{"objectId", objectId}}, live_.sessionId);
    return true;
  } catch (const ProtocolError&) {
    return false;
  }
}

void SnapshotDocument::removeElement(NodeId node) {
  if (nodeType(node) != kElementNode) return;
  // outerHTML cannot be set on the root element; such a removal is a no-op.
  callOnNode(node, "function () { try { this.outerHTML = ''; } catch (e) {} }", "");
}

void SnapshotDocument::setBodyScroll(std::string_view value) {
  if (body_ == kNoNode) return;
  callOnNode(body_,
             "function (value) { this.setAttribute('scroll', value); "
             "this.style.overflow = value === 'no' ? 'hidden' : ''; }",
             std::string(value));
}

bool SnapshotDocument::emptyElementById(std::string_view id) {
  auto connection = live_.connection.lock();
  if (!connection || connection->closed()) return false;
  json argument = std::string(id);
  try {
    // The id goes in as a JSON string literal: it is never read as script.
    json params = {{"expression", "(function (id) { const e = document.getElementById(id); if (!e) return false; "
                                  "try { e.innerHTML = ''; } catch (error) {} return true; })(" + argument.dump() + ")"},
                   {"returnByValue", true},
                   {"silent", true}};
    if (live_.contextId) params["contextId"] = live_.contextId;
    json answer = connection->call("Runtime.evaluate", params, live_.sessionId, live_.timeout);
    return answer["result"].value("value", false);
  } catch (const ProtocolError&) {
    return false;
  } catch (const nlohmann::json::exception&) {
    return false;  // an id that is not UTF-8 names no element
  }
}

}  // namespace orvessa::platform::chromium
