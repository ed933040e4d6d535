#pragma once
// One DevTools protocol connection over a message transport (the browser's
// debugging pipe): commands with ids and their answers, and the queue of
// events. Messages are JSON texts. Sessions are flattened: a command or
// event of an attached target carries its session id.
//
// Single-threaded: every call reads the transport on the calling thread. While a
// command waits for its answer, arriving events are queued, never dispatched,
// so no handler runs inside a call.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "adapters/chromium/protocol/message_transport.h"

namespace orvessa::platform::chromium {

// A command that failed: the browser's error answer, a time-out, or a closed
// pipe.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No answer came within the time given: the target may be hung.
class ProtocolTimeout : public ProtocolError {
 public:
  using ProtocolError::ProtocolError;
};

struct ProtocolEvent {
  std::string method;
  nlohmann::json params;
  std::string sessionId;  // empty: the browser's own session
  std::uint64_t sequence = 0;  // 1 for the first event read, then up by one
};

class DevToolsConnection {
 public:
  // Over the browser's pipes; takes ownership of both descriptors: commands
  // are written to `toBrowser`, answers and events read from `fromBrowser`.
  DevToolsConnection(int toBrowser, int fromBrowser);
  explicit DevToolsConnection(std::unique_ptr<MessageTransport> transport);
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Sends a command and waits for its answer; the answer's "result" object.
  // Throws ProtocolError on an error answer, after `timeout`, or when the
  // pipe closes. A late answer to a timed-out command is dropped.
  nlohmann::json call(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                      std::string_view sessionId = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same, but the answer is kept as the text of the whole message
  // (`{"id":..,"result":..}`, made valid JSON as every message is) rather
  // than parsed: for answers too big to hold as a JSON tree.
  std::string callText(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                       std::string_view sessionId = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a command now and leaves its answer to awaitAnswer() (or, with
  // `asText`, to awaitText()): several commands in flight, so that the
  // browser works on the next while this side reads the first answer.
  int request(std::string_view method, nlohmann::json params = nlohmann::json::object(),
              std::string_view sessionId = {}, bool asText = false);
  nlohmann::json awaitAnswer(int id, std::string_view method, std::chrono::milliseconds timeout);
  std::string awaitText(int id, std::string_view method, std::chrono::milliseconds timeout);
  // Drops the answer to a request, now or when it arrives.
  void abandon(int id);
  // Sends a command whose answer nobody waits for. Throws ProtocolError when
  // the pipe is closed.
  void post(std::string_view method, nlohmann::json params = nlohmann::json::object(),
            std::string_view sessionId = {});
  // The same, and `onAnswer` is called with the whole answer (its "result" or
  // "error") when it arrives, while the pipe is read. It must not call into
  // the connection.
  void post(std::string_view method, nlohmann::json params, std::string_view sessionId,
            std::function<void(const nlohmann::json&)> onAnswer);

  // Reads what arrives within `timeout` (at least one read when data is
  // there) and queues it. False when the pipe is closed.
  bool pump(std::chrono::milliseconds timeout);
  // The oldest queued event, removed from the queue.
  std::optional<ProtocolEvent> nextEvent();
  bool hasEvents() const { return !events_.empty(); }
  // How many events have been read so far: an event whose sequence is at
  // most this arrived before anything sent from now on was answered.
  std::uint64_t eventsRead() const { return eventsRead_; }

  bool closed() const { return closed_; }
  // Called once when the pipe closes (the browser ended or crashed).
  std::function<void()> onClosed;

 private:
  int send(std::string_view method, nlohmann::json params, std::string_view sessionId);
  // Waits until `ready` holds, reading the pipe; throws as call() does when
  // the pipe closes or the time is up (and the answer to `id` is dropped).
  template <typename Ready>
  void waitFor(std::string_view method, int id, std::chrono::milliseconds timeout, Ready ready);
  void readAvailable(int waitMs);
  // Files one message read: an answer for its command, or an event.
  void take(std::string_view text);
  void markClosed();

  std::unique_ptr<MessageTransport> transport_;
  bool closed_ = false;
  int nextId_ = 1;
  std::map<int, nlohmann::json> answers_;
  std::set<int> wantedAsText_;
  std::map<int, std::string> textAnswers_;
  std::set<int> abandoned_;
  std::map<int, std::function<void(const nlohmann::json&)>> callbacks_;
  std::deque<ProtocolEvent> events_;
  std::uint64_t eventsRead_ = 0;
};

}  // namespace orvessa::platform::chromium
