/*
 * Builds a tree of documents for a page by joining two accounts of each: the browser's DOM
 * snapshot with nodes, attributes and computed styles, and the answer of a script that walks the
 * same nodes. build() enters buildSession(), which takes the snapshot and sends the walks ahead;
 * buildDocument() turns one captured document into nodes, joins its walk by node position and
 * recurses into frames, through buildSession() again for a frame with a session of its own. A walk
 * that was sent has to be awaited or abandoned, and a failed one costs the document its join, not
 * its existence.
 */
#include "platform/chromium/snapshot_builder.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/legacy_forms.h"
#include "platform/chromium/page_walk_script.h"
#include "platform/chromium/protocol_json.h"
#include "platform/chromium/snapshot_capture.h"

namespace orvessa::platform::chromium {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The top document has depth 0, so documents down to depth 8 are built; a frame found at depth 8
// gets no document.
constexpr int kMaxFrameDepth = 8;
// Elements without layout whose styles the walk computes, per document.
// Chromium's getComputedStyle of an element outside the layout costs the
// element's depth, so a huge hidden tree would cost the square of its size.
constexpr std::size_t kMaxScriptStyles = 5000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The walk's interface bits come as two unsigned 32-bit halves.
std::uint64_t interfaceBits(double half) {
  // A NaN, negative or too large half counts as no bits: converting NaN or -1 to unsigned would be
  // undefined, and a value past 32 bits would spill into the other half.
  return half >= 0 && half <= 4294967295.0 ? static_cast<std::uint64_t>(half) : 0;
}

// The properties of each tag (and of every element, "*") that are an
// attribute's text, as the snapshot has them.
struct AttributeProperty {
  std::uint16_t id;  // into propertyNames()
  std::string_view attribute;
};
// Turns the per-property table round into a per-tag one on the first call. A local static is
// initialised thread-safely, so browsers on threads of their own can share the table; nothing
// changes it afterwards.
const std::unordered_map<std::string_view, std::vector<AttributeProperty>>& attributeProperties() {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::vector<AttributeProperty>> byTag;
    for (const TagProperty& property : tagProperties()) {
      if (property.source != PropertySource::Attribute) continue;
      const std::uint16_t id = propertyId(property.name);
      if (property.tags.holdsEveryElement()) byTag["*"].push_back({id, property.from});
      property.tags.forEach([&](Tag tag) { byTag[TagName(tag)].push_back({id, property.from}); });
    }
    return byTag;
  }();
  return table;
}

// Goes by the message text alone: an error that mentions a context counts as the script's world
// having gone with its document.
bool isContextGone(const ProtocolError& error) {
  std::string_view text = error.what();
  return text.find("context") != std::string_view::npos || text.find("Context") != std::string_view::npos;
}

}  // namespace

// Carries one snapshot and the walks sent for it through the recursion of buildDocument(). `walks`
// runs parallel to snapshot.documents; an entry is empty when no walk could be sent or when its
// document has taken it.
struct SnapshotBuilder::Capture {
  std::string sessionId;
  std::chrono::milliseconds timeout;
  CapturedSnapshot snapshot;
  std::vector<std::optional<PendingWalk>> walks;  // per document, sent and not yet answered
};

SnapshotBuilder::SnapshotBuilder(std::shared_ptr<DevToolsConnection> connection, ContextCache& contexts,
                                 ChildSessions childSessions, const LaunchOptions& options,
                                 SnapshotTimings& timings)
    : connection_(std::move(connection)),
      contexts_(contexts),
      childSessions_(std::move(childSessions)),
      options_(options),
      timings_(timings) {}

std::unique_ptr<SnapshotDocument> SnapshotBuilder::build(const std::string& sessionId) {
  timings_ = {};
  auto start = Clock::now();
  auto document = buildSession(sessionId, options_.commandTimeout, 0);
  timings_.totalMs = msSince(start);
  if (document) {
    timings_.nodes = document->nodeCount();
    timings_.joined = document->joined();
  }
  return document;
}

// Captures the session and builds its first document, at most twice. Only that document's own join
// decides on the second round, whose result is returned joined or not; an unjoined frame document
// causes no new round here.
std::unique_ptr<SnapshotDocument> SnapshotBuilder::buildSession(const std::string& sessionId,
                                                                std::chrono::milliseconds timeout, int depth) {
  json styles = json::array();
  for (std::string_view name : cssProperties()) styles.push_back(name);
  for (int attempt = 0;; ++attempt) {
    Capture capture{sessionId, timeout, {}, {}};
    auto start = Clock::now();
    // The walk of the main frame is sent right behind the snapshot: the
    // browser walks while this side reads the snapshot.
    std::optional<PendingWalk> pending;
    // Only a head start: without a frame tree or a world `pending` stays empty, and
    // buildDocument() tries once more to begin the walk.
    try {
      json tree = connection_->call("Page.getFrameTree", {}, sessionId, timeout);
      pending = startWalk(sessionId, tree.at("frameTree").at("frame").at("id").get<std::string>(), timeout);
    } catch (const ProtocolError&) {
    } catch (const json::exception&) {
    }
    // startWalk() has waited for its round trips by now, so the walk can follow this request
    // without waiting for an answer, which leaves the page little time to change between the two.
    const int snapshot = connection_->request(
        "DOMSnapshot.captureSnapshot", {{"computedStyles", styles}, {"includeDOMRects", false}}, sessionId, true);
    if (pending) sendWalk(*pending);
    try {
      capture.snapshot = ReadCapturedSnapshot(connection_->awaitText(snapshot, "DOMSnapshot.captureSnapshot", timeout));
      if (capture.snapshot.documents.empty()) throw ProtocolError("DOMSnapshot.captureSnapshot: no document");
    } catch (const ProtocolError&) {
      // No document will ask for the walk's answer now, so it is given up before the error goes
      // on.
      if (pending) connection_->abandon(pending->request);
      throw;
    }
    if (depth == 0) timings_.captureMs += msSince(start);
    // The walks of the frame documents of this process go out together too.
    capture.walks.resize(capture.snapshot.documents.size());
    capture.walks[0] = std::move(pending);
    for (std::size_t index = 1; index < capture.walks.size(); ++index) {
      const std::int32_t frame = capture.snapshot.documents[index].frameId;
      // frameId is an index into the capture's strings, not the id itself; outside the table, the
      // document goes without an early walk.
      if (frame < 0 || static_cast<std::size_t>(frame) >= capture.snapshot.strings.size()) continue;
      try {
        capture.walks[index] = beginWalk(sessionId, capture.snapshot.strings[static_cast<std::size_t>(frame)], timeout);
      } catch (const ProtocolError&) {
        capture.walks[index].reset();
      }
    }
    auto document = buildDocument(capture, 0, depth);
    // Walks of documents that were not reached (beyond the frame depth).
    for (const std::optional<PendingWalk>& walk : capture.walks)
      if (walk) connection_->abandon(walk->request);
    // A page that changed between the snapshot and the walk: once more.
    if (document->joined() || attempt > 0) return document;
  }
}

// Prepares a walk without sending it, so its request stays -1 until sendWalk(). The context id is
// cached per session and frame, which saves a round trip on the next build; a stale id shows only
// when the walk fails, and finishWalk() then drops it.
SnapshotBuilder::PendingWalk SnapshotBuilder::startWalk(const std::string& sessionId, const std::string& frameId,
                                                        std::chrono::milliseconds timeout) {
  auto key = std::make_pair(sessionId, frameId);
  auto cached = contexts_.find(key);
  if (cached == contexts_.end()) {
    // An isolated world: page scripts cannot change what the walk sees, and
    // the walk's bookkeeping stays out of the page.
    json world = connection_->call("Page.createIsolatedWorld", {{"frameId", frameId}, {"worldName", "orvessa"}},
                                   sessionId, timeout);
    cached = contexts_.emplace(key, world.at("executionContextId").get<int>()).first;
  }
  return {sessionId, frameId, cached->second, -1, timeout};
}

void SnapshotBuilder::sendWalk(PendingWalk& walk) {
  walk.request = connection_->request("Runtime.evaluate",
                                      {{"expression", pageWalkExpression()},
                                       {"contextId", walk.contextId},
                                       {"returnByValue", true},
                                       {"silent", true}},
                                      walk.sessionId);
}

SnapshotBuilder::PendingWalk SnapshotBuilder::beginWalk(const std::string& sessionId, const std::string& frameId,
                                                        std::chrono::milliseconds timeout) {
  PendingWalk walk = startWalk(sessionId, frameId, timeout);
  sendWalk(walk);
  return walk;
}

// Waits for the walk's answer and, when the error points to a lost context, sends the walk once
// more in a new world. Each ProtocolError drops the cached context, even without a retry, so that
// the next build makes a new one. The retry overwrites `walk`, so the caller finds in it the
// context that answered.
PageWalk SnapshotBuilder::finishWalk(PendingWalk& walk) {
  for (int attempt = 0;; ++attempt) {
    try {
      json answer = connection_->awaitAnswer(walk.request, "Runtime.evaluate", walk.timeout);
      if (answer.contains("exceptionDetails")) throw ProtocolError("page walk: " + answer["exceptionDetails"].dump());
      const json& text = answer["result"]["value"];
      if (!text.is_string()) throw ProtocolError("page walk: no answer");
      return ReadPageWalk(text.get_ref<const std::string&>());
    } catch (const ProtocolError& error) {
      // The frame has a new document since the world was made: a new world.
      contexts_.erase(std::make_pair(walk.sessionId, walk.frameId));
      if (attempt > 0 || !isContextGone(error)) throw;
      walk = beginWalk(walk.sessionId, walk.frameId, walk.timeout);
    }
  }
}

// Appends to the end of d.properties_, so it has to run between the setting of the node's
// propertiesBegin and propertiesEnd. Properties of every element come first, then those of the
// tag.
void SnapshotBuilder::addAttributeProperties(SnapshotDocument& d, const SnapshotDocument::Node& node) {
  // The walk upper-cases tag names the same way (XHTML and SVG names are lower case).
  std::string tag = node.name >= 0 ? d.strings_[static_cast<std::size_t>(node.name)] : std::string();
  for (char& c : tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto& table = attributeProperties();
  for (std::string_view key : {std::string_view("*"), std::string_view(tag)}) {
    const auto found = table.find(key);
    if (found == table.end()) continue;
    for (const AttributeProperty& property : found->second)
      for (std::uint32_t a = node.attributesBegin; a < node.attributesEnd; ++a)
        if (d.strings_[static_cast<std::size_t>(d.attributes_[a].first)] == property.attribute) {
          // Stores the index of the attribute's text, so no text is copied. The first attribute of
          // that name ends the search; an element without it gets no entry.
          d.properties_.push_back({property.id, {SnapshotDocument::Stored::Kind::String, d.attributes_[a].second}});
          break;
        }
  }
}

// Takes the walk of document `index` out of the capture and leaves its slot empty. The order
// matters: positions come first, because styles, the walk and the frames all refer to nodes by
// them, and frames come last, when the node table is complete.
std::unique_ptr<SnapshotDocument> SnapshotBuilder::buildDocument(Capture& capture, std::size_t index, int depth) {
  const CapturedDocument& source = capture.snapshot.documents[index];
  const std::vector<std::int32_t>& parents = source.parentIndex;
  const std::size_t count = parents.size();
  const std::vector<std::string>& strings = capture.snapshot.strings;
  auto validString = [&](std::int32_t s) { return s >= 0 && static_cast<std::size_t>(s) < strings.size() ? s : -1; };

  auto document = std::make_unique<SnapshotDocument>();
  SnapshotDocument& d = *document;
  d.strings_.reserve(strings.size() + count / 2);
  // A full copy keeps the snapshot's string indexes valid in the document as they are; texts made
  // below are appended behind them and get higher indexes.
  d.strings_ = strings;

  // The snapshot's index of an empty text is -1: give it a string of its own.
  std::int32_t emptyText = -1;
  auto present = [&](std::int32_t index) {
    if (index >= 0) return index;
    if (emptyText < 0) {
      emptyText = static_cast<std::int32_t>(d.strings_.size());
      d.strings_.emplace_back();
    }
    return emptyText;
  };

  // Snapshot entries the walk does not see: pseudo-elements and shadow trees.
  std::vector<char> skip(count, 0);
  for (const auto* rare : {&source.pseudoTypeIndex, &source.shadowRootTypeIndex})
    for (std::int32_t i : *rare)
      if (i >= 0 && static_cast<std::size_t>(i) < count) skip[static_cast<std::size_t>(i)] = 1;
  std::vector<NodeId> position(count, kNoNode);
  std::vector<std::size_t> snapshotIndex;
  snapshotIndex.reserve(count);
  // Numbers the kept entries in snapshot order, which has to be the walk's order for the join to
  // work. A skipped parent takes its whole subtree along, as it is decided before its children.
  // With parents -1, 0, 0, 2 and entry 1 a pseudo-element, entries 0, 2 and 3 get positions 0, 1
  // and 2.
  for (std::size_t i = 0; i < count; ++i) {
    // A parent always comes before its children.
    std::int64_t parent = parents[i] < static_cast<std::int64_t>(i) ? parents[i] : -1;
    if (parent >= 0 && skip[static_cast<std::size_t>(parent)]) skip[i] = 1;
    if (parent >= 0 && position[static_cast<std::size_t>(parent)] == kNoNode && i > 0) skip[i] = 1;
    if (skip[i]) continue;
    position[i] = static_cast<NodeId>(snapshotIndex.size());
    snapshotIndex.push_back(i);
  }

  // The tree.
  d.nodes_.resize(snapshotIndex.size());
  // The last child linked so far under each node. Parents and earlier siblings have lower
  // positions, so a single pass in order can append each node without searching the sibling chain.
  std::vector<NodeId> lastChild(snapshotIndex.size(), kNoNode);
  for (std::size_t p = 0; p < snapshotIndex.size(); ++p) {
    std::size_t i = snapshotIndex[p];
    SnapshotDocument::Node& node = d.nodes_[p];
    node.type = source.nodeType[i];
    node.name = validString(source.nodeName[i]);
    node.value = validString(source.nodeValue[i]);
    // The snapshot gives no string for an empty one.
    if (node.value < 0 && node.type != kElementNode && node.type != kDocumentNode && node.type != 10)
      node.value = present(node.value);
    node.backendNodeId = source.backendNodeId[i];
    std::int64_t parent = parents[i] < static_cast<std::int64_t>(i) ? parents[i] : -1;
    if (parent >= 0) {
      // A kept node has a kept parent, so this is a real position and not kNoNode.
      NodeId up = position[static_cast<std::size_t>(parent)];
      node.parent = up;
      if (lastChild[up] == kNoNode) d.nodes_[up].firstChild = static_cast<NodeId>(p);
      else d.nodes_[lastChild[up]].nextSibling = static_cast<NodeId>(p);
      lastChild[up] = static_cast<NodeId>(p);
    }
    node.attributesBegin = static_cast<std::uint32_t>(d.attributes_.size());
    if (i < source.attributes.size()) {
      const auto list = source.attributes.row(i);
      // The row is flat: name, value, name, value. Five entries give two pairs and the odd last
      // one is not read. A pair without a valid name is dropped; a missing value becomes the empty
      // text.
      for (std::size_t a = 0; a + 1 < list.size(); a += 2)
        if (validString(list[a]) >= 0) d.attributes_.emplace_back(list[a], present(validString(list[a + 1])));
    }
    node.attributesEnd = static_cast<std::uint32_t>(d.attributes_.size());
  }

  // Computed styles of the laid-out nodes.
  const std::vector<std::int32_t>& layoutNodes = source.layoutNodeIndex;
  std::vector<std::int32_t> styleRow(snapshotIndex.size(), -1);
  for (std::size_t k = 0; k < layoutNodes.size(); ++k) {
    if (layoutNodes[k] < 0 || static_cast<std::size_t>(layoutNodes[k]) >= count) continue;
    NodeId p = position[static_cast<std::size_t>(layoutNodes[k])];
    // The first layout row of a node wins when it has several.
    if (p != kNoNode && styleRow[p] < 0) styleRow[p] = static_cast<std::int32_t>(k);
  }
  // Elements to ask the page about, by position. Past kMaxScriptStyles the rest are left out and
  // end without a style.
  std::vector<int> noLayout;
  for (std::size_t p = 0; p < snapshotIndex.size(); ++p)
    if (d.nodes_[p].type == kElementNode && styleRow[p] < 0 && noLayout.size() < kMaxScriptStyles)
      noLayout.push_back(static_cast<int>(p));

  std::unordered_map<std::string, std::int32_t> interned;
  auto intern = [&](std::string text) {
    auto [found, added] = interned.try_emplace(text, static_cast<std::int32_t>(d.strings_.size()));
    if (added) d.strings_.push_back(std::move(text));
    return found->second;
  };
  std::unordered_map<std::string, std::int32_t> styleBlocks;
  const std::size_t cssCount = cssProperties().size();
  // Returns the index in d.styles_ of the legacy style for one row of string indexes. The bytes of
  // the row are the key, so elements with the same row share a block and legacyStyle() runs once
  // for each distinct row.
  auto styleFor = [&](const std::vector<std::int32_t>& raw) {
    std::string key(reinterpret_cast<const char*>(raw.data()), raw.size() * sizeof(std::int32_t));
    auto [found, added] = styleBlocks.try_emplace(std::move(key), static_cast<std::int32_t>(d.styles_.size()));
    if (!added) return found->second;
    std::vector<std::string_view> css;
    css.reserve(cssCount);
    for (std::int32_t s : raw) css.push_back(s >= 0 ? std::string_view(d.strings_[s]) : std::string_view());
    // Has to run before the intern() calls below: adding to d.strings_ can move the strings and
    // leave the views in `css` dangling.
    auto legacy = legacyStyle(css);
    std::array<SnapshotDocument::Stored, kStylePropertyCount> block{};
    for (std::size_t k = 0; k < kStylePropertyCount; ++k) {
      if (legacy[k].kind == LegacyStyleValue::Kind::Text) {
        block[k] = {SnapshotDocument::Stored::Kind::String, intern(std::move(legacy[k].text))};
      } else if (legacy[k].kind == LegacyStyleValue::Kind::Integer) {
        block[k] = {SnapshotDocument::Stored::Kind::Integer, legacy[k].number};
      }
    }
    // The index noted under the key is the size before this push, so each new key has to add
    // exactly one block.
    d.styles_.push_back(block);
    return found->second;
  };
  std::vector<std::int32_t> raw(cssCount);
  // Spares styleFor() the repeated rows: when layout rows 3 and 9 both name distinct row 2, the
  // second finds its block in styleOfRow[2] without building a key.
  std::vector<std::int32_t> styleOfRow(source.layoutStyles.size(), -1);
  for (std::size_t p = 0; p < snapshotIndex.size(); ++p) {
    if (d.nodes_[p].type != kElementNode || styleRow[p] < 0) continue;
    const std::uint32_t distinct = source.layoutStyleRow[static_cast<std::size_t>(styleRow[p])];
    if (styleOfRow[distinct] < 0) {
      const auto row = source.layoutStyles.row(distinct);
      for (std::size_t k = 0; k < cssCount; ++k) raw[k] = k < row.size() ? validString(row[k]) : -1;
      styleOfRow[distinct] = styleFor(raw);
    }
    d.nodes_[p].style = styleOfRow[distinct];
  }

  // Tag-name interfaces and the generic ones of every element.
  auto tagOf = [&](const SnapshotDocument::Node& node) -> std::string_view {
    return node.name >= 0 ? std::string_view(d.strings_[node.name]) : std::string_view();
  };
  for (SnapshotDocument::Node& node : d.nodes_) {
    if (node.type != kElementNode) continue;
    for (ElementInterface generic : {ElementInterface::Element, ElementInterface::Element2, ElementInterface::UniqueName})
      node.interfaces |= std::uint64_t(1) << static_cast<int>(generic);
    const std::optional<Tag> tag = TagFromName(tagOf(node));
    for (const InterfaceSource& iface : interfaceSources()) {
      // Interfaces with a constructor name are not derived from the tag; their bits can come only
      // from the walk, so an unjoined document lacks them.
      if (!iface.constructorName.empty()) continue;
      if (tag && iface.tags.contains(*tag)) node.interfaces |= std::uint64_t(1) << static_cast<int>(iface.iface);
    }
  }

  // The walk, joined by position.
  const std::string frameId = validString(source.frameId) >= 0 ? strings[source.frameId] : std::string();
  auto walkStart = Clock::now();
  // A reference into the capture: emptying it tells buildSession() that there is nothing left to
  // abandon for this document.
  std::optional<PendingWalk>& sent = capture.walks[index];
  if (sent && sent->frameId != frameId) {
    connection_->abandon(sent->request);  // of a document the snapshot no longer has
    sent.reset();
  }
  try {
    if (!sent) {
      sent = beginWalk(capture.sessionId, frameId, capture.timeout);
    }
  } catch (const ProtocolError&) {
    sent.reset();
  }
  // The styles the snapshot lacks are read right behind the walk, from the
  // nodes it keeps.
  int stylesRequest = -1;
  if (sent && !noLayout.empty()) {
    try {
      stylesRequest = connection_->request("Runtime.evaluate",
                                           {{"expression", pageStylesExpression(noLayout)},
                                            {"contextId", sent->contextId},
                                            {"returnByValue", true},
                                            {"silent", true}},
                                           capture.sessionId);
    } catch (const ProtocolError&) {
    }
  }
  std::optional<PageWalk> walked;
  try {
    if (sent) {
      walked = finishWalk(*sent);
      // Read after finishWalk(), which may have moved the walk to a new world with another context
      // id.
      d.live_.contextId = sent->contextId;
    }
  } catch (const ProtocolError&) {
    walked.reset();
  }
  sent.reset();
  if (depth == 0) timings_.scriptMs += msSince(walkStart);
  auto buildStart = Clock::now();
  d.live_.connection = connection_;
  d.live_.sessionId = capture.sessionId;
  d.live_.timeout = options_.commandTimeout;

  // The walk joins the snapshot only when it saw the same nodes.
  const std::size_t nodeCount = d.nodes_.size();
  // All or nothing: the counts and the type at each position have to agree. If the page gained a
  // node after the snapshot, 121 walked nodes against 120, the positions behind it would be
  // shifted and facts would land on the wrong nodes.
  bool joined = walked && walked->nodes == static_cast<std::int64_t>(nodeCount) && walked->types.size() == nodeCount;
  for (std::size_t p = 0; joined && p < nodeCount; ++p) joined = walked->types[p] == d.nodes_[p].type;
  // This range check lets the join below index d.nodes_ with an element's position without testing
  // it again.
  for (std::size_t e = 0; joined && e < walked->elements.size(); e += PageWalk::kElementFields)
    joined = walked->elements[e] >= 0 && walked->elements[e] < static_cast<double>(nodeCount);
  d.joined_ = joined;
  auto validNode = [&](std::int32_t node) {
    return node >= 0 && static_cast<std::size_t>(node) < nodeCount ? node : kNoNode;
  };
  std::vector<std::array<int, 3>> frameInfo;  // position, reachable, has a window
  if (joined) {
    const std::vector<double>& elements = walked->elements;
    for (std::size_t e = 0; e < elements.size(); e += PageWalk::kElementFields) {
      SnapshotDocument::Node& node = d.nodes_[static_cast<std::size_t>(elements[e])];
      for (int k = 0; k < 4; ++k) node.offsets[k] = ClampToInt32(elements[e + 1 + k]);
      node.offsetParent = validNode(ClampToInt32(elements[e + 5]));
      node.uniqueNumber = ClampToInt32(elements[e + 6]);
      node.uniqueId = static_cast<std::int32_t>(d.strings_.size());
      d.strings_.push_back("ms__id" + std::to_string(node.uniqueNumber));
      // Bit 3 of the second half becomes bit 35. The bits are added to those set from the tag
      // name, not put in their place.
      node.interfaces |= interfaceBits(elements[e + 7]) | (interfaceBits(elements[e + 8]) << 32);
    }
    // Per element: the properties read from its attributes here, then those
    // the walk read (grouped by position).
    const std::vector<WalkedProperty>& props = walked->properties;
    // A single cursor serves all nodes, because the walk lists its properties by position: each
    // node's run starts where the previous one ended. Entries out of that order would stop the
    // cursor for good.
    std::size_t e = 0;
    for (std::size_t p = 0; p < nodeCount; ++p) {
      SnapshotDocument::Node& node = d.nodes_[p];
      node.propertiesBegin = static_cast<std::uint32_t>(d.properties_.size());
      if (node.type == kElementNode) addAttributeProperties(d, node);
      for (; e < props.size() && props[e].position == p; ++e) {
        const WalkedProperty& walkedProperty = props[e];
        if (walkedProperty.id >= propertyNames().size()) continue;  // not a property this side knows
        SnapshotDocument::Property property{walkedProperty.id, {}};
        using Kind = SnapshotDocument::Stored::Kind;
        switch (walkedProperty.kind) {
          case WalkedProperty::Kind::Boolean:
            property.value = {Kind::Boolean, walkedProperty.number != 0 ? 1 : 0};
            break;
          case WalkedProperty::Kind::Number:
            property.value = {Kind::Integer, ClampToInt32(walkedProperty.number)};
            break;
          case WalkedProperty::Kind::String:
            property.value = {Kind::String, static_cast<std::int32_t>(d.strings_.size())};
            // The text is moved out of the walk, so each text may serve only one property.
            d.strings_.push_back(std::move(walked->texts[walkedProperty.text]));
            break;
        }
        d.properties_.push_back(property);
      }
      node.propertiesEnd = static_cast<std::uint32_t>(d.properties_.size());
    }

    json computed = json::array();
    auto stylesStart = Clock::now();
    try {
      // With no styles to ask for, nothing more is read from the nodes the walk keeps, so the
      // release expression is sent without waiting for an answer.
      if (stylesRequest < 0) {
        connection_->post("Runtime.evaluate", {{"expression", pageWalkReleaseExpression()}, {"contextId", d.live_.contextId}},
                          capture.sessionId);
      } else {
        json answer = connection_->awaitAnswer(std::exchange(stylesRequest, -1), "Runtime.evaluate", capture.timeout);
        if (answer["result"]["value"].is_array()) computed = std::move(answer["result"]["value"]);
      }
    } catch (const ProtocolError&) {
      // Those elements keep no style.
    }
    if (depth == 0) timings_.scriptMs += msSince(stylesStart);
    // A flat list of one position and cssCount texts per element. With 3 properties the entries
    // start at 0, 4 and 8; a list of 7 yields only the first, since the incomplete second fails
    // the test.
    for (std::size_t e = 0; e + cssCount < computed.size(); e += cssCount + 1) {
      const std::size_t p = computed[e].get<std::size_t>();
      if (p >= d.nodes_.size()) continue;
      for (std::size_t k = 0; k < cssCount; ++k)
        raw[k] = intern(computed[e + 1 + k].is_string() ? computed[e + 1 + k].get<std::string>() : std::string());
      d.nodes_[p].style = styleFor(raw);
    }
    const std::vector<std::int32_t>& frames = walked->frames;
    for (std::size_t e = 0; e < frames.size(); e += PageWalk::kFrameFields)
      if (validNode(frames[e]) != kNoNode) frameInfo.push_back({frames[e], frames[e + 1], frames[e + 2]});
    if (walked->title) {
      d.title_ = static_cast<std::int32_t>(d.strings_.size());
      d.strings_.push_back(std::move(*walked->title));
    }
    if (walked->url) {
      d.url_ = static_cast<std::int32_t>(d.strings_.size());
      d.strings_.push_back(std::move(*walked->url));
    }
    d.html_ = walked->html;
    d.root_ = validNode(walked->root);
    d.body_ = validNode(walked->body);
  } else {
    // The snapshot alone: tree, attributes and styles, no layout offsets.
    if (stylesRequest >= 0) connection_->abandon(stylesRequest);
    d.url_ = validString(source.documentURL);
    for (NodeId c = d.nodes_.empty() ? kNoNode : d.nodes_[0].firstChild; c != kNoNode; c = d.nodes_[c].nextSibling)
      if (d.nodes_[c].type == kElementNode) {
        d.root_ = c;
        break;
      }
    if (d.root_ != kNoNode) {
      // The comparison is exact, so a root whose name the snapshot gives in lower case does not
      // count as HTML.
      d.html_ = tagOf(d.nodes_[d.root_]) == "HTML";
      for (NodeId c = d.nodes_[d.root_].firstChild; c != kNoNode; c = d.nodes_[c].nextSibling)
        if (tagOf(d.nodes_[c]) == "BODY" || tagOf(d.nodes_[c]) == "FRAMESET") {
          d.body_ = c;
          break;
        }
    }
    // Without the walk nothing tells whether a frame's document can be reached. These frames are
    // entered as not reachable but with a window, so they end as Denied even when a document is
    // built for them.
    for (std::size_t p = 0; p < d.nodes_.size(); ++p) {
      std::string_view tag = tagOf(d.nodes_[p]);
      if (d.nodes_[p].type == kElementNode && (tag == "FRAME" || tag == "IFRAME"))
        frameInfo.push_back({static_cast<int>(p), 0, 1});
    }
  }
  // Stops before the frames, so the time spent building them shows only in the total.
  if (depth == 0) timings_.buildMs += msSince(buildStart);

  // Frames: documents of this process from the same capture, others from
  // their own sessions.
  std::map<std::int64_t, std::int64_t> contentDocument;  // snapshot node index -> document index
  for (std::size_t k = 0; k < source.contentDocumentNode.size() && k < source.contentDocumentIndex.size(); ++k) {
    // Only later documents: a cycle would never end.
    const std::int32_t which = source.contentDocumentIndex[k];
    if (which > static_cast<std::int32_t>(index) && static_cast<std::size_t>(which) < capture.snapshot.documents.size())
      contentDocument[source.contentDocumentNode[k]] = which;
  }
  std::map<std::int64_t, ChildSession> outOfProcess;  // backend node id of the owner -> session
  if (depth < kMaxFrameDepth && !frameInfo.empty() && childSessions_) {
    // A child session knows its frame's id but not the element that holds it. The owner's backend
    // node id links the two, since the snapshot's nodes carry it too; a child whose owner cannot
    // be asked for is passed over.
    for (const ChildSession& child : childSessions_(capture.sessionId)) {
      try {
        json owner = connection_->call("DOM.getFrameOwner", {{"frameId", child.frameId}}, capture.sessionId,
                                       options_.frameTimeout);
        outOfProcess[owner.at("backendNodeId").get<std::int64_t>()] = child;
      } catch (const ProtocolError&) {
      }
    }
  }
  for (const auto& [p, reachable, hasWindow] : frameInfo) {
    SnapshotDocument::Frame frame;
    // Stays valid through the recursion, which fills the nodes of other documents and not of this
    // one.
    SnapshotDocument::Node& node = d.nodes_[static_cast<std::size_t>(p)];
    if (depth < kMaxFrameDepth) {
      try {
        if (auto inProcess = contentDocument.find(static_cast<std::int64_t>(snapshotIndex[p]));
            inProcess != contentDocument.end()) {
          frame.document = buildDocument(capture, static_cast<std::size_t>(inProcess->second), depth + 1);
        } else if (auto child = outOfProcess.find(node.backendNodeId); child != outOfProcess.end()) {
          // A frame in another session takes a capture of its own, with the frame time-out in
          // place of the caller's.
          frame.document = buildSession(child->second.sessionId, options_.frameTimeout, depth + 1);
        }
      } catch (const ProtocolError&) {
        frame.document.reset();  // a frame that does not answer has no document
      }
    }
    // Reached needs both the walk's word and a built document. A reachable frame whose document
    // could not be built is Denied while it has a window and Failed without one; a document built
    // for an unreachable frame is kept along with its Denied or Failed.
    if (reachable && frame.document) frame.access = FrameAccess::Reached;
    else if (hasWindow) frame.access = FrameAccess::Denied;
    else frame.access = FrameAccess::Failed;
    node.frame = static_cast<std::int32_t>(d.frames_.size());
    d.frames_.push_back(std::move(frame));
  }
  return document;
}

}  // namespace orvessa::platform::chromium
