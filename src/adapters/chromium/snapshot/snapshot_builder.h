#pragma once
// Builds SnapshotDocuments of one page target: per target session one
// DOMSnapshot.captureSnapshot, and per frame document one walk script and
// one read of the styles the snapshot lacks, all sent before their answers
// are read so that the browser works while this side reads; the same for
// each frame that runs in another process (its own session).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/snapshot/page_walk_reader.h"
#include "adapters/chromium/snapshot/snapshot_document.h"
#include "adapters/chromium/snapshot/snapshot_join.h"

namespace orvessa::platform::chromium {

// The isolated script world of each frame, by (session, frame id); kept by
// the page view across snapshots so that unique ids stay stable for the life
// of a document.
using ContextCache = std::map<std::pair<std::string, std::string>, int>;

// A frame of another process attached below a session: its own session and
// its frame id.
struct ChildSession {
  std::string sessionId;
  std::string frameId;
};

class SnapshotBuilder {
 public:
  using ChildSessions = std::function<std::vector<ChildSession>(const std::string& sessionId)>;

  SnapshotBuilder(std::shared_ptr<DevToolsConnection> connection, ContextCache& contexts,
                  ChildSessions childSessions, const LaunchOptions& options, SnapshotTimings& timings);

  // The document of the session's main frame with all its frame documents;
  // throws ProtocolError when the main frame's snapshot fails.
  std::unique_ptr<SnapshotDocument> build(const std::string& sessionId);

 private:
  struct Capture;
  // A walk of one frame sent and not yet answered.
  struct PendingWalk {
    std::string sessionId;
    std::string frameId;
    int contextId = 0;
    int request = -1;
    std::chrono::milliseconds timeout{0};
  };
  struct PendingFrame;
  // A session's snapshot and main-frame walk sent, not yet answered, and
  // those of the frames of other processes below it.
  struct PendingSession {
    std::string sessionId;
    std::chrono::milliseconds timeout{0};
    std::optional<PendingWalk> walk;
    int snapshot = -1;
    std::vector<std::shared_ptr<PendingFrame>> frames{};
  };
  std::unique_ptr<SnapshotDocument> buildSession(const std::string& sessionId, std::chrono::milliseconds timeout,
                                                 int depth);
  // The two halves of buildSession: the snapshots of the frames of other
  // processes are sent with the session's own, so that their renderers work
  // side by side with its renderer.
  // A frame's session (`frameId` its main frame) whose renderer does not
  // answer is given up at once: ProtocolTimeout.
  PendingSession startSession(const std::string& sessionId, std::chrono::milliseconds timeout, int depth,
                              const std::optional<std::string>& frameId = std::nullopt);
  // The frames of other processes attached below the session (those not in
  // `known`): each one's owner asked for and its session started; one whose
  // renderer does not answer is kept as failed, so that it is not asked
  // again.
  std::vector<std::shared_ptr<PendingFrame>> startFrames(const std::string& sessionId, int depth,
                                                         const std::vector<std::shared_ptr<PendingFrame>>& known);
  // Drops the answers of a session not read, with those of its frames.
  void abandon(PendingSession& session);
  std::unique_ptr<SnapshotDocument> finishSession(PendingSession& pending, int depth, bool lastAttempt);
  // Document `index` of the capture: its join with the snapshot, its walk
  // (unless sent) and its style reads sent.
  void sendDocument(Capture& capture, std::size_t index);
  // Document `index` of the capture: its walk and style reads answered and
  // joined with the snapshot, then its frames.
  std::unique_ptr<SnapshotDocument> buildDocument(Capture& capture, std::size_t index, int depth);
  // One document (or none) per frame owner, in order.
  std::vector<std::unique_ptr<SnapshotDocument>> buildFrames(Capture& capture,
                                                             const std::vector<SnapshotJoin::FrameOwner>& owners,
                                                             int depth);
  // The frame's isolated world, made once per document.
  PendingWalk startWalk(const std::string& sessionId, const std::string& frameId, std::chrono::milliseconds timeout);
  // Sends the walk in the world; its request goes into `walk`.
  void sendWalk(PendingWalk& walk);
  // Both: the world, and the walk sent in it.
  PendingWalk beginWalk(const std::string& sessionId, const std::string& frameId, std::chrono::milliseconds timeout);
  // The walk's answer; once more in a new world when the frame's document
  // changed since its world was made.
  PageWalk finishWalk(PendingWalk& walk);

  std::shared_ptr<DevToolsConnection> connection_;
  ContextCache& contexts_;
  ChildSessions childSessions_;
  LaunchOptions options_;
  SnapshotTimings& timings_;
};

}  // namespace orvessa::platform::chromium
