#include "adapters/chromium/snapshot/snapshot_join.h"

#include <array>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "adapters/chromium/snapshot/legacy_forms.h"
#include "adapters/chromium/protocol/protocol_json.h"

namespace orvessa::platform::chromium {

namespace {

constexpr std::int32_t kDocumentTypeNode = 10;

// The walk's interface bits come as two unsigned 32-bit halves.
std::uint64_t interfaceBits(double half) {
  return half >= 0 && half <= 4294967295.0 ? static_cast<std::uint64_t>(half) : 0;
}

// The properties of each tag (and of every element, "*") that are an
// attribute's text, as the snapshot has them.
struct AttributeProperty {
  std::uint16_t id;  // into propertyNames()
  std::string_view attribute;
};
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

// A parent always comes before its children; anything else has none.
std::int64_t parentOf(const std::vector<std::int32_t>& parents, std::size_t i) {
  return parents[i] < static_cast<std::int64_t>(i) ? parents[i] : -1;
}

}  // namespace

SnapshotJoin::SnapshotJoin(const CapturedSnapshot& snapshot, std::size_t index)
    : snapshot_(snapshot),
      source_(snapshot.documents[index]),
      index_(index),
      document_(std::make_unique<SnapshotDocument>()),
      d_(*document_),
      raw_(cssProperties().size()) {
  if (validString(source_.frameId) >= 0) frameId_ = snapshot_.strings[static_cast<std::size_t>(source_.frameId)];
  d_.strings_.reserve(snapshot_.strings.size() + source_.parentIndex.size() / 2);
  d_.strings_ = snapshot_.strings;
  keepWalkedNodes();
  buildTree();
  addSnapshotStyles();
  addTagInterfaces();
}

std::int32_t SnapshotJoin::validString(std::int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < snapshot_.strings.size() ? index : -1;
}

NodeId SnapshotJoin::validNode(std::int32_t node) const {
  return node >= 0 && static_cast<std::size_t>(node) < d_.nodes_.size() ? node : kNoNode;
}

std::string_view SnapshotJoin::tagOf(const Node& node) const {
  return node.name >= 0 ? std::string_view(d_.strings_[static_cast<std::size_t>(node.name)]) : std::string_view();
}

std::int32_t SnapshotJoin::present(std::int32_t index) {
  if (index >= 0) return index;
  if (emptyText_ < 0) {
    emptyText_ = static_cast<std::int32_t>(d_.strings_.size());
    d_.strings_.emplace_back();
  }
  return emptyText_;
}

std::int32_t SnapshotJoin::intern(std::string text) {
  auto [found, added] = interned_.try_emplace(text, static_cast<std::int32_t>(d_.strings_.size()));
  if (added) d_.strings_.push_back(std::move(text));
  return found->second;
}

void SnapshotJoin::keepWalkedNodes() {
  // The walk sees neither pseudo-elements nor shadow trees, nor anything
  // below them.
  const std::vector<std::int32_t>& parents = source_.parentIndex;
  const std::size_t count = parents.size();
  std::vector<char> skip(count, 0);
  for (const auto* rare : {&source_.pseudoTypeIndex, &source_.shadowRootTypeIndex})
    for (std::int32_t i : *rare)
      if (i >= 0 && static_cast<std::size_t>(i) < count) skip[static_cast<std::size_t>(i)] = 1;
  position_.assign(count, kNoNode);
  snapshotIndex_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t parent = parentOf(parents, i);
    if (parent >= 0 && skip[static_cast<std::size_t>(parent)]) skip[i] = 1;
    if (parent >= 0 && position_[static_cast<std::size_t>(parent)] == kNoNode && i > 0) skip[i] = 1;
    if (skip[i]) continue;
    position_[i] = static_cast<NodeId>(snapshotIndex_.size());
    snapshotIndex_.push_back(i);
  }
}

void SnapshotJoin::buildTree() {
  d_.nodes_.resize(snapshotIndex_.size());
  std::vector<NodeId> lastChild(snapshotIndex_.size(), kNoNode);
  for (std::size_t p = 0; p < snapshotIndex_.size(); ++p) {
    const std::size_t i = snapshotIndex_[p];
    Node& node = d_.nodes_[p];
    node.type = source_.nodeType[i];
    node.name = validString(source_.nodeName[i]);
    node.value = validString(source_.nodeValue[i]);
    // The snapshot gives no string for an empty one.
    if (node.value < 0 && node.type != kElementNode && node.type != kDocumentNode && node.type != kDocumentTypeNode)
      node.value = present(node.value);
    node.backendNodeId = source_.backendNodeId[i];
    const std::int64_t parent = parentOf(source_.parentIndex, i);
    if (parent >= 0) {
      const NodeId up = position_[static_cast<std::size_t>(parent)];
      node.parent = up;
      if (lastChild[up] == kNoNode) d_.nodes_[up].firstChild = static_cast<NodeId>(p);
      else d_.nodes_[lastChild[up]].nextSibling = static_cast<NodeId>(p);
      lastChild[up] = static_cast<NodeId>(p);
    }
    node.attributesBegin = static_cast<std::uint32_t>(d_.attributes_.size());
    if (i < source_.attributes.size()) {
      const auto list = source_.attributes.row(i);
      for (std::size_t a = 0; a + 1 < list.size(); a += 2)
        if (validString(list[a]) >= 0) d_.attributes_.emplace_back(list[a], present(validString(list[a + 1])));
    }
    node.attributesEnd = static_cast<std::uint32_t>(d_.attributes_.size());
  }
}

std::int32_t SnapshotJoin::styleOfRaw() {
  std::string key(reinterpret_cast<const char*>(raw_.data()), raw_.size() * sizeof(std::int32_t));
  auto [found, added] = styleBlocks_.try_emplace(std::move(key), static_cast<std::int32_t>(d_.styles_.size()));
  if (!added) return found->second;
  std::vector<std::string_view> css;
  css.reserve(raw_.size());
  for (std::int32_t s : raw_)
    css.push_back(s >= 0 ? std::string_view(d_.strings_[static_cast<std::size_t>(s)]) : std::string_view());
  auto legacy = legacyStyle(css);
  std::array<Stored, kStylePropertyCount> block{};
  for (std::size_t k = 0; k < kStylePropertyCount; ++k) {
    if (legacy[k].kind == LegacyStyleValue::Kind::Text) {
      block[k] = {Stored::Kind::String, intern(std::move(legacy[k].text))};
    } else if (legacy[k].kind == LegacyStyleValue::Kind::Integer) {
      block[k] = {Stored::Kind::Integer, legacy[k].number};
    }
  }
  d_.styles_.push_back(block);
  return found->second;
}

void SnapshotJoin::addSnapshotStyles() {
  const std::vector<std::int32_t>& layoutNodes = source_.layoutNodeIndex;
  const std::size_t count = source_.parentIndex.size();
  styleRow_.assign(snapshotIndex_.size(), -1);
  for (std::size_t k = 0; k < layoutNodes.size(); ++k) {
    if (layoutNodes[k] < 0 || static_cast<std::size_t>(layoutNodes[k]) >= count) continue;
    const NodeId p = position_[static_cast<std::size_t>(layoutNodes[k])];
    if (p != kNoNode && styleRow_[p] < 0) styleRow_[p] = static_cast<std::int32_t>(k);
  }
  for (std::size_t p = 0; p < snapshotIndex_.size(); ++p)
    if (d_.nodes_[p].type == kElementNode && styleRow_[p] < 0 && noLayout_.size() < kMaxScriptStyles)
      noLayout_.push_back(static_cast<int>(p));

  // Most elements share their style row with many others: one block per row.
  std::vector<std::int32_t> styleOfRow(source_.layoutStyles.size(), -1);
  for (std::size_t p = 0; p < snapshotIndex_.size(); ++p) {
    if (d_.nodes_[p].type != kElementNode || styleRow_[p] < 0) continue;
    const std::uint32_t distinct = source_.layoutStyleRow[static_cast<std::size_t>(styleRow_[p])];
    if (styleOfRow[distinct] < 0) {
      const auto row = source_.layoutStyles.row(distinct);
      for (std::size_t k = 0; k < raw_.size(); ++k) raw_[k] = k < row.size() ? validString(row[k]) : -1;
      styleOfRow[distinct] = styleOfRaw();
    }
    d_.nodes_[p].style = styleOfRow[distinct];
  }
}

void SnapshotJoin::addTagInterfaces() {
  for (Node& node : d_.nodes_) {
    if (node.type != kElementNode) continue;
    for (ElementInterface generic : {ElementInterface::Element, ElementInterface::Element2, ElementInterface::UniqueName})
      node.interfaces |= std::uint64_t(1) << static_cast<int>(generic);
    const std::optional<Tag> tag = TagFromName(tagOf(node));
    for (const InterfaceSource& iface : interfaceSources()) {
      if (!iface.constructorName.empty()) continue;
      if (tag && iface.tags.contains(*tag)) node.interfaces |= std::uint64_t(1) << static_cast<int>(iface.iface);
    }
  }
}

bool SnapshotJoin::walkMatches(const PageWalk& walk) const {
  const std::size_t nodeCount = d_.nodes_.size();
  bool same = walk.nodes == static_cast<std::int64_t>(nodeCount) && walk.types.size() == nodeCount;
  for (std::size_t p = 0; same && p < nodeCount; ++p) same = walk.types[p] == d_.nodes_[p].type;
  for (std::size_t e = 0; same && e < walk.elements.size(); e += PageWalk::kElementFields)
    same = walk.elements[e] >= 0 && walk.elements[e] < static_cast<double>(nodeCount);
  return same;
}

bool SnapshotJoin::joinWalk(std::optional<PageWalk> walk) {
  d_.joined_ = walk && walkMatches(*walk);
  if (!d_.joined_) return false;
  walk_ = std::move(walk);
  joinElements();
  joinProperties();
  return true;
}

void SnapshotJoin::joinElements() {
  const std::vector<double>& elements = walk_->elements;
  for (std::size_t e = 0; e < elements.size(); e += PageWalk::kElementFields) {
    Node& node = d_.nodes_[static_cast<std::size_t>(elements[e])];
    for (int k = 0; k < 4; ++k) node.offsets[k] = ClampToInt32(elements[e + 1 + k]);
    node.offsetParent = validNode(ClampToInt32(elements[e + 5]));
    node.uniqueNumber = ClampToInt32(elements[e + 6]);
    node.uniqueId = static_cast<std::int32_t>(d_.strings_.size());
    d_.strings_.push_back("ms__id" + std::to_string(node.uniqueNumber));
    node.interfaces |= interfaceBits(elements[e + 7]) | (interfaceBits(elements[e + 8]) << 32);
  }
}

void SnapshotJoin::addAttributeProperties(const Node& node) {
  // The walk upper-cases tag names the same way (XHTML and SVG names are lower case).
  std::string tag(tagOf(node));
  for (char& c : tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto& table = attributeProperties();
  for (std::string_view key : {std::string_view("*"), std::string_view(tag)}) {
    const auto found = table.find(key);
    if (found == table.end()) continue;
    for (const AttributeProperty& property : found->second)
      for (std::uint32_t a = node.attributesBegin; a < node.attributesEnd; ++a)
        if (d_.strings_[static_cast<std::size_t>(d_.attributes_[a].first)] == property.attribute) {
          d_.properties_.push_back({property.id, {Stored::Kind::String, d_.attributes_[a].second}});
          break;
        }
  }
}

void SnapshotJoin::joinProperties() {
  // Per element: the properties read from its attributes here, then those
  // the walk read (grouped by position).
  const std::vector<WalkedProperty>& walked = walk_->properties;
  const std::size_t known = propertyNames().size();
  std::size_t e = 0;
  for (std::size_t p = 0; p < d_.nodes_.size(); ++p) {
    Node& node = d_.nodes_[p];
    node.propertiesBegin = static_cast<std::uint32_t>(d_.properties_.size());
    if (node.type == kElementNode) addAttributeProperties(node);
    for (; e < walked.size() && walked[e].position == p; ++e) {
      const WalkedProperty& read = walked[e];
      if (read.id >= known) continue;
      SnapshotDocument::Property property{read.id, {}};
      switch (read.kind) {
        case WalkedProperty::Kind::Boolean:
          property.value = {Stored::Kind::Boolean, read.number != 0 ? 1 : 0};
          break;
        case WalkedProperty::Kind::Number:
          property.value = {Stored::Kind::Integer, ClampToInt32(read.number)};
          break;
        case WalkedProperty::Kind::String:
          property.value = {Stored::Kind::String, static_cast<std::int32_t>(d_.strings_.size())};
          d_.strings_.push_back(std::move(walk_->texts[read.text]));
          break;
      }
      d_.properties_.push_back(property);
    }
    node.propertiesEnd = static_cast<std::uint32_t>(d_.properties_.size());
  }
}

void SnapshotJoin::addScriptStyles(const nlohmann::json& answer) {
  if (!d_.joined_ || !answer.is_object()) return;
  const auto rows = answer.find("rows"), at = answer.find("at");
  if (rows == answer.end() || at == answer.end() || !rows->is_array() || !at->is_array()) return;
  const std::size_t cssCount = raw_.size();
  std::vector<std::int32_t> styleOfRow(rows->size(), -1);
  for (std::size_t e = 0; e + 1 < at->size(); e += 2) {
    const nlohmann::json &position = (*at)[e], &row = (*at)[e + 1];
    if (!position.is_number_integer() || !row.is_number_integer()) continue;
    const std::int64_t p = position.get<std::int64_t>(), r = row.get<std::int64_t>();
    if (p < 0 || r < 0 || static_cast<std::size_t>(p) >= d_.nodes_.size() || static_cast<std::size_t>(r) >= rows->size())
      continue;
    if (styleOfRow[r] < 0) {
      const nlohmann::json& texts = (*rows)[r];
      if (!texts.is_array() || texts.size() != cssCount) continue;
      for (std::size_t k = 0; k < cssCount; ++k)
        raw_[k] = intern(texts[k].is_string() ? texts[k].get<std::string>() : std::string());
      styleOfRow[r] = styleOfRaw();
    }
    d_.nodes_[p].style = styleOfRow[r];
  }
}

const std::vector<SnapshotJoin::FrameOwner>& SnapshotJoin::finishDocument() {
  if (d_.joined_) documentFromWalk();
  else documentFromSnapshot();
  findFrameOwners();
  return frameOwners_;
}

void SnapshotJoin::documentFromWalk() {
  const std::vector<std::int32_t>& frames = walk_->frames;
  for (std::size_t e = 0; e < frames.size(); e += PageWalk::kFrameFields)
    if (validNode(frames[e]) != kNoNode)
      frameOwners_.push_back({frames[e], 0, std::nullopt, frames[e + 1] != 0, frames[e + 2] != 0});
  if (walk_->title) {
    d_.title_ = static_cast<std::int32_t>(d_.strings_.size());
    d_.strings_.push_back(std::move(*walk_->title));
  }
  if (walk_->url) {
    d_.url_ = static_cast<std::int32_t>(d_.strings_.size());
    d_.strings_.push_back(std::move(*walk_->url));
  }
  d_.html_ = walk_->html;
  d_.root_ = validNode(walk_->root);
  d_.body_ = validNode(walk_->body);
}

void SnapshotJoin::documentFromSnapshot() {
  d_.url_ = validString(source_.documentURL);
  const std::vector<Node>& nodes = d_.nodes_;
  for (NodeId c = nodes.empty() ? kNoNode : nodes[0].firstChild; c != kNoNode; c = nodes[c].nextSibling)
    if (nodes[c].type == kElementNode) {
      d_.root_ = c;
      break;
    }
  if (d_.root_ != kNoNode) {
    d_.html_ = tagOf(nodes[d_.root_]) == "HTML";
    for (NodeId c = nodes[d_.root_].firstChild; c != kNoNode; c = nodes[c].nextSibling)
      if (tagOf(nodes[c]) == "BODY" || tagOf(nodes[c]) == "FRAMESET") {
        d_.body_ = c;
        break;
      }
  }
  // Without the walk nothing says whether a frame's document can be read.
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    const std::string_view tag = tagOf(nodes[p]);
    if (nodes[p].type == kElementNode && (tag == "FRAME" || tag == "IFRAME"))
      frameOwners_.push_back({static_cast<NodeId>(p), 0, std::nullopt, false, true});
  }
}

void SnapshotJoin::findFrameOwners() {
  // Frame documents of this process come with the same snapshot; only later
  // documents count, as a cycle would never end.
  std::map<std::int64_t, std::size_t> contentDocument;  // snapshot node index -> document index
  for (std::size_t k = 0; k < source_.contentDocumentNode.size() && k < source_.contentDocumentIndex.size(); ++k) {
    const std::int32_t which = source_.contentDocumentIndex[k];
    if (which > static_cast<std::int32_t>(index_) && static_cast<std::size_t>(which) < snapshot_.documents.size())
      contentDocument[source_.contentDocumentNode[k]] = static_cast<std::size_t>(which);
  }
  for (FrameOwner& owner : frameOwners_) {
    const std::size_t p = static_cast<std::size_t>(owner.position);
    owner.backendNodeId = d_.nodes_[p].backendNodeId;
    if (auto found = contentDocument.find(static_cast<std::int64_t>(snapshotIndex_[p])); found != contentDocument.end())
      owner.contentDocument = found->second;
  }
}

void SnapshotJoin::attachFrames(std::vector<std::unique_ptr<SnapshotDocument>> documents) {
  documents.resize(frameOwners_.size());
  for (std::size_t k = 0; k < frameOwners_.size(); ++k) {
    const FrameOwner& owner = frameOwners_[k];
    SnapshotDocument::Frame frame;
    frame.document = std::move(documents[k]);
    if (owner.reachable && frame.document) frame.access = FrameAccess::Reached;
    else if (owner.hasWindow) frame.access = FrameAccess::Denied;
    else frame.access = FrameAccess::Failed;
    d_.nodes_[static_cast<std::size_t>(owner.position)].frame = static_cast<std::int32_t>(d_.frames_.size());
    d_.frames_.push_back(std::move(frame));
  }
}

}  // namespace orvessa::platform::chromium
