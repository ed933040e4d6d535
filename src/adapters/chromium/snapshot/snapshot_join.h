#pragma once
// One document of a DOM snapshot joined with the answers read for it into a
// SnapshotDocument. No protocol here: SnapshotBuilder sends the requests and
// hands each answer in as it arrives, in this order:
//
//   SnapshotJoin join(snapshot, index);  // the snapshot's tree, attributes, styles, tag interfaces
//   join.elementsWithoutLayout();        // the elements whose styles the styles script reads
//   join.joinWalk(walk);                 // offsets, identities, interfaces, properties
//   join.addScriptStyles(answer);        // the styles of those elements
//   join.finishDocument();               // title, address, root and body; the frame owners
//   join.attachFrames(documents);        // one document (or none) per frame owner
//   join.take();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "adapters/chromium/snapshot/page_walk_reader.h"
#include "adapters/chromium/snapshot/snapshot_capture.h"
#include "adapters/chromium/snapshot/snapshot_document.h"

namespace orvessa::platform::chromium {

class SnapshotJoin {
 public:
  // Elements without layout whose styles the script reads, per document: the
  // browser's computed style of such an element costs the element's depth,
  // so a huge hidden tree would cost the square of its size.
  static constexpr std::size_t kMaxScriptStyles = 5000;

  // A FRAME or IFRAME element and where its document can come from.
  struct FrameOwner {
    NodeId position = kNoNode;
    std::int64_t backendNodeId = 0;             // names the frame of another process
    std::optional<std::size_t> contentDocument;  // the snapshot's document of the frame, when it has it
    bool reachable = false;                      // the walk could read the frame's document
    bool hasWindow = false;
  };

  // Document `index` of `snapshot` (which must outlive the join): its tree
  // without pseudo-elements and shadow trees, attributes, the styles of its
  // laid-out elements and the interfaces given by tag name.
  SnapshotJoin(const CapturedSnapshot& snapshot, std::size_t index);

  // The snapshot's frame id of the document; empty when it names none.
  const std::string& frameId() const { return frameId_; }
  // Positions of the elements without layout, in tree order, at most
  // kMaxScriptStyles: what pageStylesExpression() reads.
  const std::vector<int>& elementsWithoutLayout() const { return noLayout_; }

  // Joins the walk by position when it saw the same nodes as the snapshot:
  // offsets, offset parents, unique ids, interfaces, and per element the
  // properties of its attributes and those the walk read (ids this side does
  // not know are left out). Otherwise, or without a walk, the document keeps
  // the snapshot alone. Whether it joined.
  bool joinWalk(std::optional<PageWalk> walk);
  // The styles script's answer (its distinct rows of one text per CSS
  // property, and per element its position and row) for the elements
  // without layout; ignored unless joined.
  void addScriptStyles(const nlohmann::json& answer);
  // The document's title, address, root and body, from the walk when it
  // joined, else from the snapshot (which has no title). The FRAME and
  // IFRAME elements, in tree order.
  const std::vector<FrameOwner>& finishDocument();
  // The frames' documents, one per frame owner in order (null: none), with
  // how each frame is reached.
  void attachFrames(std::vector<std::unique_ptr<SnapshotDocument>> documents);
  // The document; the join is done with it.
  std::unique_ptr<SnapshotDocument> take() { return std::move(document_); }

 private:
  using Node = SnapshotDocument::Node;
  using Stored = SnapshotDocument::Stored;

  // The steps of the constructor.
  void keepWalkedNodes();
  void buildTree();
  void addSnapshotStyles();
  void addTagInterfaces();
  // The steps of joinWalk().
  bool walkMatches(const PageWalk& walk) const;
  void joinElements();
  void joinProperties();
  void addAttributeProperties(const Node& node);
  // The steps of finishDocument().
  void documentFromWalk();
  void documentFromSnapshot();
  void findFrameOwners();

  std::int32_t validString(std::int32_t index) const;
  NodeId validNode(std::int32_t node) const;
  std::string_view tagOf(const Node& node) const;
  // A string for an absent (empty) text: the snapshot has no index for it.
  std::int32_t present(std::int32_t index);
  std::int32_t intern(std::string text);
  // The style block of one element's CSS texts (strings_ indices in raw_),
  // made once per distinct set.
  std::int32_t styleOfRaw();

  const CapturedSnapshot& snapshot_;
  const CapturedDocument& source_;
  std::size_t index_;
  std::string frameId_;
  std::unique_ptr<SnapshotDocument> document_;
  SnapshotDocument& d_;

  std::vector<NodeId> position_;          // per snapshot node, kNoNode when left out
  std::vector<std::size_t> snapshotIndex_;  // per position
  std::vector<std::int32_t> styleRow_;     // per position, its layout row, -1 none
  std::vector<int> noLayout_;
  std::int32_t emptyText_ = -1;
  std::unordered_map<std::string, std::int32_t> interned_;
  std::unordered_map<std::string, std::int32_t> styleBlocks_;
  std::vector<std::int32_t> raw_;  // one strings_ index per CSS property
  std::optional<PageWalk> walk_;   // when joined
  std::vector<FrameOwner> frameOwners_;
};

}  // namespace orvessa::platform::chromium
