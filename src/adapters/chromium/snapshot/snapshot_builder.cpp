#include "adapters/chromium/snapshot/snapshot_builder.h"

#include <map>
#include <optional>
#include <utility>

#include "adapters/chromium/snapshot/legacy_forms.h"
#include "adapters/chromium/snapshot/page_walk_script.h"
#include "adapters/chromium/protocol/protocol_json.h"
#include "adapters/chromium/snapshot/snapshot_capture.h"
#include "adapters/chromium/snapshot/snapshot_join.h"

namespace orvessa::platform::chromium {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxFrameDepth = 8;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool isContextGone(const ProtocolError& error) {
  std::string_view text = error.what();
  return text.find("context") != std::string_view::npos || text.find("Context") != std::string_view::npos;
}

}  // namespace

struct SnapshotBuilder::PendingFrame {
  ChildSession child;
  int ownerRequest = -1;  // DOM.getFrameOwner, on the parent's session
  std::optional<std::int64_t> owner;  // its answer: the owner's backend node id
  PendingSession session;
  bool built = false;  // its document read (while its parent's styles were read)
  bool failed = false;  // it did not answer: no document
  std::unique_ptr<SnapshotDocument> document;
  bool used = false;  // attached to its owner
};

struct SnapshotBuilder::Capture {
  std::string sessionId;
  std::chrono::milliseconds timeout;
  CapturedSnapshot snapshot;
  std::vector<std::optional<PendingWalk>> walks;  // per document, sent and not yet answered
  std::vector<std::unique_ptr<SnapshotJoin>> joins;  // per document, until built
  std::vector<int> styles;                          // per document, the styles request sent (-1: none)
  std::vector<std::shared_ptr<PendingFrame>> frames;  // of other processes, started with the snapshot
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

std::unique_ptr<SnapshotDocument> SnapshotBuilder::buildSession(const std::string& sessionId,
                                                                std::chrono::milliseconds timeout, int depth) {
  for (int attempt = 0;; ++attempt) {
    PendingSession pending = startSession(sessionId, timeout, depth);
    if (auto document = finishSession(pending, depth, attempt > 0)) return document;
  }
}

SnapshotBuilder::PendingSession SnapshotBuilder::startSession(const std::string& sessionId,
                                                              std::chrono::milliseconds timeout, int depth,
                                                              const std::optional<std::string>& frameId) {
  json styles = json::array();
  for (std::string_view name : cssProperties()) styles.push_back(name);
  PendingSession session{sessionId, timeout, std::nullopt, -1};
  // The walk of the main frame is sent right behind the snapshot: the
  // browser walks while this side reads the snapshot.
  try {
    std::string mainFrame = frameId.value_or(std::string());
    if (!frameId) {
      json tree = connection_->call("Page.getFrameTree", {}, sessionId, timeout);
      mainFrame = tree.at("frameTree").at("frame").at("id").get<std::string>();
    }
    session.walk = startWalk(sessionId, mainFrame, timeout);
  } catch (const ProtocolTimeout&) {
    if (frameId) throw;  // its snapshot would only wait as long again
  } catch (const ProtocolError&) {
  } catch (const json::exception&) {
  }
  session.snapshot = connection_->request(
      "DOMSnapshot.captureSnapshot", {{"computedStyles", styles}, {"includeDOMRects", false}}, sessionId, true);
  if (session.walk) sendWalk(*session.walk);
  session.frames = startFrames(sessionId, depth, {});
  return session;
}

std::vector<std::shared_ptr<SnapshotBuilder::PendingFrame>> SnapshotBuilder::startFrames(
    const std::string& sessionId, int depth, const std::vector<std::shared_ptr<PendingFrame>>& known) {
  std::vector<std::shared_ptr<PendingFrame>> frames;
  if (depth >= kMaxFrameDepth || !childSessions_) return frames;
  for (const ChildSession& child : childSessions_(sessionId)) {
    const bool started = std::any_of(known.begin(), known.end(), [&](const std::shared_ptr<PendingFrame>& frame) {
      return frame->child.sessionId == child.sessionId;
    });
    if (started) continue;
    try {
      auto frame = std::make_shared<PendingFrame>();
      frame->child = child;
      frame->ownerRequest = connection_->request("DOM.getFrameOwner", {{"frameId", child.frameId}}, sessionId);
      try {
        frame->session = startSession(child.sessionId, options_.frameTimeout, depth + 1, child.frameId);
      } catch (const ProtocolError&) {
        connection_->abandon(std::exchange(frame->ownerRequest, -1));
        frame->failed = true;
      }
      frames.push_back(std::move(frame));
    } catch (const ProtocolError&) {
    }
  }
  return frames;
}

void SnapshotBuilder::abandon(PendingSession& session) {
  if (session.snapshot >= 0) connection_->abandon(std::exchange(session.snapshot, -1));
  if (session.walk && session.walk->request >= 0) connection_->abandon(std::exchange(session.walk->request, -1));
  for (const std::shared_ptr<PendingFrame>& frame : session.frames) {
    if (frame->ownerRequest >= 0) connection_->abandon(std::exchange(frame->ownerRequest, -1));
    abandon(frame->session);
  }
  session.frames.clear();
}

std::unique_ptr<SnapshotDocument> SnapshotBuilder::finishSession(PendingSession& session, int depth,
                                                                 bool lastAttempt) {
  const std::string& sessionId = session.sessionId;
  const std::chrono::milliseconds timeout = session.timeout;
  const int snapshot = std::exchange(session.snapshot, -1);
  std::optional<PendingWalk> pending = std::exchange(session.walk, std::nullopt);
  {
    Capture capture{sessionId, timeout, {}, {}, {}, {}, std::exchange(session.frames, {})};
    auto start = Clock::now();
    try {
      capture.snapshot = ReadCapturedSnapshot(connection_->awaitText(snapshot, "DOMSnapshot.captureSnapshot", timeout));
      if (capture.snapshot.documents.empty()) throw ProtocolError("DOMSnapshot.captureSnapshot: no document");
    } catch (const ProtocolError&) {
      session.walk = std::move(pending);
      session.frames = std::move(capture.frames);
      abandon(session);
      throw;
    }
    if (depth == 0) timings_.captureMs += msSince(start);
    // The walks of the frame documents of this process go out together too.
    capture.walks.resize(capture.snapshot.documents.size());
    capture.walks[0] = std::move(pending);
    for (std::size_t index = 1; index < capture.walks.size(); ++index) {
      const std::int32_t frame = capture.snapshot.documents[index].frameId;
      if (frame < 0 || static_cast<std::size_t>(frame) >= capture.snapshot.strings.size()) continue;
      try {
        capture.walks[index] = beginWalk(sessionId, capture.snapshot.strings[static_cast<std::size_t>(frame)], timeout);
      } catch (const ProtocolError&) {
        capture.walks[index].reset();
      }
    }
    // Each document's styles right behind its walk: all are read in turn
    // while the renderer works on the next.
    capture.joins.resize(capture.walks.size());
    capture.styles.assign(capture.walks.size(), -1);
    for (std::size_t index = 0; index < capture.walks.size(); ++index) sendDocument(capture, index);
    auto document = buildDocument(capture, 0, depth);
    // Walks of documents that were not reached (beyond the frame depth), and
    // frames of other processes no document owns.
    for (const std::optional<PendingWalk>& walk : capture.walks)
      if (walk) connection_->abandon(walk->request);
    for (int request : capture.styles)
      if (request >= 0) connection_->abandon(request);
    for (const std::shared_ptr<PendingFrame>& frame : capture.frames) {
      if (frame->ownerRequest >= 0) connection_->abandon(std::exchange(frame->ownerRequest, -1));
      if (!frame->used && !frame->built) abandon(frame->session);
    }
    // A page that changed between the snapshot and the walk: once more.
    if (document->joined() || lastAttempt) return document;
    return nullptr;
  }
}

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

void SnapshotBuilder::sendDocument(Capture& capture, std::size_t index) {
  capture.joins[index] = std::make_unique<SnapshotJoin>(capture.snapshot, index);
  const SnapshotJoin& join = *capture.joins[index];
  std::optional<PendingWalk>& sent = capture.walks[index];
  if (sent && sent->frameId != join.frameId()) {
    connection_->abandon(sent->request);  // of a document the snapshot no longer has
    sent.reset();
  }
  try {
    if (!sent) sent = beginWalk(capture.sessionId, join.frameId(), capture.timeout);
  } catch (const ProtocolError&) {
    sent.reset();
  }
  // The styles the snapshot lacks are read right behind the walk, from the
  // nodes it keeps.
  if (sent && !join.elementsWithoutLayout().empty()) {
    try {
      capture.styles[index] = connection_->request("Runtime.evaluate",
                                                   {{"expression", pageStylesExpression(join.elementsWithoutLayout())},
                                                    {"contextId", sent->contextId},
                                                    {"returnByValue", true},
                                                    {"silent", true}},
                                                   capture.sessionId);
    } catch (const ProtocolError&) {
    }
  }
}

std::unique_ptr<SnapshotDocument> SnapshotBuilder::buildDocument(Capture& capture, std::size_t index, int depth) {
  auto walkStart = Clock::now();
  if (!capture.joins[index]) sendDocument(capture, index);
  const std::unique_ptr<SnapshotJoin> owned = std::move(capture.joins[index]);
  SnapshotJoin& join = *owned;
  std::optional<PendingWalk>& sent = capture.walks[index];
  int stylesRequest = std::exchange(capture.styles[index], -1);
  std::optional<PageWalk> walked;
  int contextId = 0;
  try {
    if (sent) {
      walked = finishWalk(*sent);
      contextId = sent->contextId;
    }
  } catch (const ProtocolError&) {
    walked.reset();
  }
  sent.reset();
  if (depth == 0) timings_.scriptMs += msSince(walkStart);
  // The frames of other processes are read while this renderer reads its
  // styles.
  if (index == 0 && depth < kMaxFrameDepth) {
    for (const std::shared_ptr<PendingFrame>& frame : capture.frames) {
      if (frame->built || frame->failed) continue;
      frame->built = true;
      try {
        frame->document = finishSession(frame->session, depth + 1, false);
      } catch (const ProtocolError&) {
        frame->failed = true;
      }
    }
  }

  auto buildStart = Clock::now();
  if (join.joinWalk(std::move(walked))) {
    json computed = json::object();
    auto stylesStart = Clock::now();
    try {
      if (stylesRequest < 0) {
        connection_->post("Runtime.evaluate", {{"expression", pageWalkReleaseExpression()}, {"contextId", contextId}},
                          capture.sessionId);
      } else {
        json answer = connection_->awaitAnswer(std::exchange(stylesRequest, -1), "Runtime.evaluate", capture.timeout);
        if (answer["result"]["value"].is_object()) computed = std::move(answer["result"]["value"]);
      }
    } catch (const ProtocolError&) {
      // Those elements keep no style.
    }
    if (depth == 0) timings_.scriptMs += msSince(stylesStart);
    join.addScriptStyles(computed);
  } else if (stylesRequest >= 0) {
    connection_->abandon(stylesRequest);
  }
  const std::vector<SnapshotJoin::FrameOwner>& owners = join.finishDocument();
  if (depth == 0) timings_.buildMs += msSince(buildStart);

  join.attachFrames(buildFrames(capture, owners, depth));
  std::unique_ptr<SnapshotDocument> document = join.take();
  document->live_.connection = connection_;
  document->live_.sessionId = capture.sessionId;
  document->live_.contextId = contextId;
  document->live_.timeout = options_.commandTimeout;
  return document;
}

std::vector<std::unique_ptr<SnapshotDocument>> SnapshotBuilder::buildFrames(
    Capture& capture, const std::vector<SnapshotJoin::FrameOwner>& owners, int depth) {
  // Documents of this process come from the same capture, others from their
  // own sessions: those started with the snapshot, and any attached since.
  const bool otherProcesses = std::any_of(owners.begin(), owners.end(),
                                          [](const SnapshotJoin::FrameOwner& owner) { return !owner.contentDocument; });
  if (depth < kMaxFrameDepth && otherProcesses) {
    std::vector<std::shared_ptr<PendingFrame>> later = startFrames(capture.sessionId, depth, capture.frames);
    capture.frames.insert(capture.frames.end(), later.begin(), later.end());
    for (const std::shared_ptr<PendingFrame>& frame : capture.frames) {
      if (frame->ownerRequest < 0) continue;
      try {
        json owner = connection_->awaitAnswer(std::exchange(frame->ownerRequest, -1), "DOM.getFrameOwner",
                                              options_.frameTimeout);
        frame->owner = owner.at("backendNodeId").get<std::int64_t>();
      } catch (const ProtocolError&) {
      } catch (const json::exception&) {
      }
    }
  }
  std::vector<std::unique_ptr<SnapshotDocument>> documents;
  documents.reserve(owners.size());
  for (const SnapshotJoin::FrameOwner& owner : owners) {
    std::unique_ptr<SnapshotDocument> document;
    if (depth < kMaxFrameDepth) {
      try {
        if (owner.contentDocument) {
          document = buildDocument(capture, *owner.contentDocument, depth + 1);
        } else {
          auto found = std::find_if(capture.frames.begin(), capture.frames.end(), [&](const auto& frame) {
            return !frame->used && frame->owner == owner.backendNodeId;
          });
          if (found != capture.frames.end()) {
            PendingFrame& frame = **found;
            frame.used = true;
            if (frame.built) document = std::move(frame.document);
            else document = finishSession(frame.session, depth + 1, false);
            // One that changed while it was read: once more.
            if (!document && !frame.failed)
              document = buildSession(frame.session.sessionId, options_.frameTimeout, depth + 1);
          }
        }
      } catch (const ProtocolError&) {
        document.reset();  // a frame that does not answer has no document
      }
    }
    documents.push_back(std::move(document));
  }
  return documents;
}

}  // namespace orvessa::platform::chromium
