#pragma once
// A page document served from a copy of the laid-out page: the browser's DOM
// snapshot (tree, attributes, computed styles) joined with one script walk
// (offsets, offset parents, identities, per-tag properties, interfaces).
// Reads never reach the browser; the calls that change the page act on the
// live page, and the copy stays as it was.
//
// Limits, so that pathological pages stay linear: innerText is read while the
// nodes it visits stay within a budget per document (absent beyond it), and
// styles of elements without layout are read for the first 5,000 of them per
// document while the ancestors without layout they cost stay within a budget
// (hasCurrentStyle() is false beyond). Text nodes have no style.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/style_property.h"
#include "platform/document.h"

namespace orvessa::platform::chromium {

class DevToolsConnection;

// How a document reaches its live page: the connection (a weak reference, so
// a document that outlives its browser only loses the live calls), the target
// session and the script context of its frame.
struct LivePage {
  std::weak_ptr<DevToolsConnection> connection;
  std::string sessionId;
  int contextId = 0;
  std::chrono::milliseconds timeout{10000};
};

class SnapshotDocument : public Document {
 public:
  SnapshotDocument() = default;

  NodeId documentElement() const override { return root_; }
  std::vector<NodeId> elementsByTagName(std::string_view tagName) const override;
  bool hasHtmlDocument() const override { return html_; }
  TextView title() const override;
  NodeId body() const override;
  TextView url() const override;

  int nodeType(NodeId node) const override;
  TextView nodeName(NodeId node) const override;
  TextView nodeValue(NodeId node) const override;
  NodeId firstChild(NodeId node) const override;
  NodeId nextSibling(NodeId node) const override;
  NodeId parentElement(NodeId node) const override;
  NodeId offsetParent(NodeId node) const override;
  TextView attribute(NodeId node, std::string_view name) const override;

  bool offers(NodeId node, ElementInterface iface) const override;
  Value property(NodeId node, std::string_view name) const override;
  bool hasCurrentStyle(NodeId node) const override;
  Value currentStyle(NodeId node, model::StyleProperty property) const override;
  std::int64_t currentStyleIdentity(NodeId node) const override;

  FrameDocument frameDocument(NodeId frameElement) const override;
  const Document* frameBrowserDocument(NodeId frameElement) const override;
  std::vector<EmbeddedBrowser> embeddedBrowsers() const override;

  void removeElement(NodeId node) override;
  void setBodyScroll(std::string_view value) override;
  bool emptyElementById(std::string_view id) override;

  // --- beyond the interface ---
  std::size_t nodeCount() const { return nodes_.size(); }
  // Whether the script walk lined up with the snapshot; when it did not, the
  // document has the snapshot's tree, attributes and styles only.
  bool joined() const { return joined_; }
  // The browser's id of the node (DOM.BackendNodeId), 0 when unknown.
  std::int64_t backendNodeId(NodeId node) const;
  // How many per-tag properties the element keeps (offsets and identities aside).
  std::size_t propertyCount(NodeId node) const;

 private:
  friend class SnapshotBuilder;
  friend class SnapshotJoin;

  // A value kept by index: a text of strings_, or a number.
  struct Stored {
    enum class Kind : std::uint8_t { Empty, String, Integer, Boolean } kind = Kind::Empty;
    std::int32_t value = 0;  // string index, integer, or 0/1
  };
  struct Node {
    std::int32_t type = 0;
    std::int32_t name = -1;   // strings_ index
    std::int32_t value = -1;  // strings_ index, -1 absent
    NodeId parent = kNoNode, firstChild = kNoNode, nextSibling = kNoNode, offsetParent = kNoNode;
    std::int64_t backendNodeId = 0;
    std::uint32_t attributesBegin = 0, attributesEnd = 0;  // into attributes_
    std::uint32_t propertiesBegin = 0, propertiesEnd = 0;  // into properties_
    std::int32_t style = -1;                                // into styles_, -1 none
    std::int32_t offsets[4] = {0, 0, 0, 0};                 // top, left, width, height
    std::int32_t uniqueNumber = 0;
    std::int32_t uniqueId = -1;  // strings_ index
    std::uint64_t interfaces = 0;
    std::int32_t frame = -1;  // into frames_
  };
  struct Property {
    std::uint16_t name;  // into propertyNames()
    Stored value;
  };
  struct Frame {
    FrameAccess access = FrameAccess::Failed;
    std::unique_ptr<SnapshotDocument> document;  // the frame's document when it was snapshotted
  };

  const Node* find(NodeId node) const;
  TextView text(std::int32_t index) const;
  Value view(const Stored& stored) const;
  bool callOnNode(NodeId node, const std::string& function, const std::string& argument);

  std::vector<std::string> strings_;
  std::vector<Node> nodes_;
  std::vector<std::pair<std::int32_t, std::int32_t>> attributes_;  // name, value
  std::vector<Property> properties_;
  std::vector<std::array<Stored, model::kStylePropertyCount>> styles_;
  std::vector<Frame> frames_;
  NodeId root_ = kNoNode;
  NodeId body_ = kNoNode;
  bool html_ = false;
  bool joined_ = true;
  std::int32_t title_ = -1;
  std::int32_t url_ = -1;
  LivePage live_;
};

}  // namespace orvessa::platform::chromium
