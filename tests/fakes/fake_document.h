/*
 * Holds a page that a test builds and the code under test then reads. The add methods make nodes
 * and return their ids; the setters describe those nodes and return the document, so that calls
 * can be chained. The platform::Document overrides answer from the same nodes. Documents of frames
 * and embedded browsers are kept as plain pointers that this class does not own, so the test must
 * keep them alive while they are in use.
 */
#pragma once
// An in-memory document for unit tests: a tree built by the test, with
// attributes, properties, offsets, computed styles and interfaces set per
// node. Records the changes the converter makes to the live page.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/document.h"

namespace orvessa::fakes {

// An owned value: nothing, a string, an integer or a boolean.
using FakeValue = std::variant<std::monostate, std::string, std::int32_t, bool>;

class FakeDocument : public platform::Document {
 public:
  using NodeId = platform::NodeId;

  FakeDocument();

  // --- building ---
  // Appends an element as the last child of `parent` (kNoNode: the document
  // element, replacing none). The element offers Element, Element2,
  // UniqueName, has a computed style, and offers its tag's own interface
  // (IMG: ImgElement, TD and TH: TableCell, ...).
  NodeId addElement(NodeId parent, std::string tag);
  // Absent text makes nodeValue() give nullopt, which differs from an empty string.
  NodeId addText(NodeId parent, std::optional<std::string> text);
  // Makes a node of any type, with none of the interfaces, style or unique id that addElement
  // gives.
  NodeId addNode(NodeId parent, int nodeType, std::string name, std::optional<std::string> value);

  FakeDocument& setAttribute(NodeId node, std::string name, std::string value);
  // Takes precedence over the attribute, offset or unique id that property() would otherwise read.
  FakeDocument& setProperty(NodeId node, std::string name, FakeValue value);
  FakeDocument& setStyle(NodeId node, model::StyleProperty property, FakeValue value);
  // Also forgets the styles set so far, but keeps the style identity.
  FakeDocument& removeCurrentStyle(NodeId node);
  // The number currentStyleIdentity gives (default -1: none).
  FakeDocument& setStyleIdentity(NodeId node, std::int64_t identity);
  FakeDocument& setOffsets(NodeId node, int top, int left, int width, int height);
  FakeDocument& setOffsetParent(NodeId node, NodeId offsetParent);
  // Pass false to withdraw an interface that addElement gave by default.
  FakeDocument& offer(NodeId node, platform::ElementInterface iface, bool offered = true);

  FakeDocument& setTitle(std::optional<std::string> title) { title_ = std::move(title); return *this; }
  FakeDocument& setUrl(std::optional<std::string> url) { url_ = std::move(url); return *this; }
  // Overrides the first BODY element, which addElement picks by itself. With kNoNode the next BODY
  // added is picked again.
  FakeDocument& setBody(NodeId body) { body_ = body; return *this; }
  // False hides the title and the body without forgetting them.
  FakeDocument& setHtmlDocument(bool has) { htmlDocument_ = has; return *this; }
  FakeDocument& setCookie(std::optional<std::string> cookie) { cookie_ = std::move(cookie); return *this; }
  // Sets what frameDocument() answers. The answer of frameBrowserDocument() is separate and needs
  // setFrameBrowserDocument.
  FakeDocument& setFrame(NodeId frame, platform::FrameAccess access, const Document* document);
  FakeDocument& setFrameBrowserDocument(NodeId frame, const Document* document);
  FakeDocument& addEmbeddedBrowser(std::optional<std::string> uniqueId, const Document* document);

  // --- recorded changes ---
  std::vector<NodeId> removedElements;
  // Holds the last value only, and is absent until setBodyScroll is called.
  std::optional<std::string> bodyScroll;
  // Each id asked for, in call order and with repeats, whether or not an element had it.
  std::vector<std::string> emptiedIds;

  // --- platform::Document ---
  platform::TextView cookie() const override {
    return cookie_ ? platform::TextView(*cookie_) : std::nullopt;
  }
  NodeId documentElement() const override { return root_; }
  std::vector<NodeId> elementsByTagName(std::string_view tagName) const override;
  bool hasHtmlDocument() const override { return htmlDocument_; }
  platform::TextView title() const override;
  NodeId body() const override;
  platform::TextView url() const override;
  int nodeType(NodeId node) const override;
  platform::TextView nodeName(NodeId node) const override;
  platform::TextView nodeValue(NodeId node) const override;
  NodeId firstChild(NodeId node) const override;
  NodeId nextSibling(NodeId node) const override;
  NodeId parentElement(NodeId node) const override;
  NodeId offsetParent(NodeId node) const override;
  platform::TextView attribute(NodeId node, std::string_view name) const override;
  bool offers(NodeId node, platform::ElementInterface iface) const override;
  platform::Value property(NodeId node, std::string_view name) const override;
  bool hasCurrentStyle(NodeId node) const override;
  platform::Value currentStyle(NodeId node, model::StyleProperty property) const override;
  std::int64_t currentStyleIdentity(NodeId node) const override;
  platform::FrameDocument frameDocument(NodeId frameElement) const override;
  const Document* frameBrowserDocument(NodeId frameElement) const override;
  std::vector<platform::EmbeddedBrowser> embeddedBrowsers() const override;
  void removeElement(NodeId node) override;
  void setBodyScroll(std::string_view value) override;
  bool emptyElementById(std::string_view id) override;

 private:
  std::optional<std::string> cookie_;
  // Nodes refer to each other by id and not by pointer, since the vector may move them as it
  // grows.
  struct Node {
    int type = 0;
    std::string name;
    std::optional<std::string> value;
    NodeId parent = platform::kNoNode;
    NodeId firstChild = platform::kNoNode;
    // Lets addNode append without walking the siblings; the queries do not use it.
    NodeId lastChild = platform::kNoNode;
    NodeId next = platform::kNoNode;
    NodeId offsetParent = platform::kNoNode;
    // A list, not a map, because names keep the spelling they were set with and are compared
    // without regard to case.
    std::vector<std::pair<std::string, std::string>> attributes;
    // std::less<> lets property() search with a string_view without first making a std::string.
    std::map<std::string, FakeValue, std::less<>> properties;
    std::set<platform::ElementInterface> interfaces;
    bool hasStyle = false;
    // The same number is given for an unknown node.
    std::int64_t styleIdentity = -1;
    std::map<model::StyleProperty, FakeValue> styles;
    int offsets[4] = {0, 0, 0, 0};  // top, left, width, height
    std::string uniqueId;
    platform::FrameDocument frame;
    const Document* frameBrowser = nullptr;
  };
  static platform::Value view(const FakeValue& value);
  const Node* find(NodeId node) const;

  // Grows only at the end, so an id stays valid for the life of the document.
  std::vector<Node> nodes_;
  NodeId root_ = platform::kNoNode;
  NodeId body_ = platform::kNoNode;
  bool htmlDocument_ = true;
  std::optional<std::string> title_;
  std::optional<std::string> url_;
  std::vector<std::pair<std::optional<std::string>, const Document*>> embedded_;
};

}  // namespace orvessa::fakes
