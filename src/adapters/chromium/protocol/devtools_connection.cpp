/*
 * Gives each command a number and files what comes back under it: as a parsed answer, as text, to
 * a callback, or nowhere if the command was abandoned. Messages with a method and no integer id
 * become queued events. Reading happens only inside calls: waitFor() and pump() go through
 * readAvailable(), and the transport hands each message to take(). Once the connection is marked
 * closed, sending throws, while answers and events already filed can still be collected.
 */
#include "adapters/chromium/protocol/devtools_connection.h"

#include <limits>

#include "adapters/chromium/protocol/pipe_transport.h"
#include "adapters/chromium/protocol/protocol_json.h"

namespace orvessa::platform::chromium {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The cap of 2^30 ms, about 12 days, keeps the cast within int. Less than a whole millisecond
  // left counts as 0, which waitFor() takes as time up.
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

DevToolsConnection::DevToolsConnection(int toBrowser, int fromBrowser)
    : DevToolsConnection(std::make_unique<PipeTransport>(toBrowser, fromBrowser)) {}

DevToolsConnection::DevToolsConnection(std::unique_ptr<MessageTransport> transport)
    : transport_(std::move(transport)) {
  transport_->setReceiver([this](std::string_view text) { take(text); });
}

DevToolsConnection::~DevToolsConnection() = default;

int DevToolsConnection::send(std::string_view method, json params, std::string_view sessionId) {
  if (closed_) throw ProtocolError("the browser is not running");
  int id = nextId_++;
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw.
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!transport_->send(text)) {
    // Marked before throwing, so that onClosed runs and later commands fail at once.
    markClosed();
    throw ProtocolError("the browser closed the connection");
  }
  return id;
}

void DevToolsConnection::post(std::string_view method, json params, std::string_view sessionId) {
  abandoned_.insert(send(method, std::move(params), sessionId));
}

void DevToolsConnection::post(std::string_view method, json params, std::string_view sessionId,
                              std::function<void(const json&)> onAnswer) {
  // If send() throws, no entry is made. The callback runs at most once, and not at all when the
  // connection closes before the answer.
  callbacks_[send(method, std::move(params), sessionId)] = std::move(onAnswer);
}

namespace {

// The "result" of an answer; throws ProtocolError for an error answer.
json resultOf(std::string_view method, json& answer) {
  if (answer.contains("error")) {
    const json& error = answer["error"];
    std::string text = error.value("message", std::string("error"));
    // The method and any detail end up in one text, in the form "method: message: data".
    if (error.contains("data") && error["data"].is_string()) text += ": " + error["data"].get<std::string>();
    throw ProtocolError(std::string(method) + ": " + text);
  }
  return answer.contains("result") ? std::move(answer["result"]) : json::object();
}

// The id of an answer that begins `{"id":N,"result":`, as the browser writes
// its answers; -1 for anything else (events, error answers).
int leadingResultId(std::string_view message) {
  // For `{"id":12,"result":{}}` the digits start at offset 6, give 12, and the tail must follow at
  // offset 8. Looking only at the head avoids parsing a huge answer just to learn whose it is.
  constexpr std::string_view head = "{\"id\":", tail = ",\"result\":";
  if (message.substr(0, head.size()) != head) return -1;
  std::size_t at = head.size();
  long id = 0;
  // Ten digits are enough for the largest int, 2147483647; a longer number fails the tail check
  // and a larger one the limit check.
  while (at < message.size() && at < head.size() + 10 && message[at] >= '0' && message[at] <= '9')
    id = id * 10 + (message[at++] - '0');
  if (at == head.size() || id > std::numeric_limits<int>::max() || message.substr(at, tail.size()) != tail) return -1;
  return static_cast<int>(id);
}

}  // namespace

// The condition is tested before the closed flag and the clock, so an answer that is already filed
// is delivered even if the pipe has closed or the timeout is zero.
template <typename Ready>
void DevToolsConnection::waitFor(std::string_view method, int id, std::chrono::milliseconds timeout, Ready ready) {
  auto deadline = Clock::now() + timeout;
  while (!ready()) {
    if (closed_) throw ProtocolError(std::string(method) + ": the browser closed the connection");
    int left = millisecondsLeft(deadline);
    if (left == 0) {
      abandoned_.insert(id);
      // The text mark must go as well: take() files a marked answer before it looks at abandoned_,
      // so a late one would be kept.
      wantedAsText_.erase(id);
      throw ProtocolTimeout(std::string(method) + ": no answer within " + std::to_string(timeout.count()) + " ms");
    }
    readAvailable(left);
  }
}

// The id must go to the waiting call that fits `asText`, or to abandon(). A successful answer
// wanted as text is filed in textAnswers_, where awaitAnswer() does not look.
int DevToolsConnection::request(std::string_view method, json params, std::string_view sessionId, bool asText) {
  int id = send(method, std::move(params), sessionId);
  if (asText) wantedAsText_.insert(id);
  return id;
}

json DevToolsConnection::awaitAnswer(int id, std::string_view method, std::chrono::milliseconds timeout) {
  waitFor(method, id, timeout, [&] { return answers_.count(id) > 0; });
  auto found = answers_.find(id);
  json answer = std::move(found->second);
  // Removed before resultOf() can throw, so an error answer leaves nothing behind.
  answers_.erase(found);
  return resultOf(method, answer);
}

std::string DevToolsConnection::awaitText(int id, std::string_view method, std::chrono::milliseconds timeout) {
  waitFor(method, id, timeout, [&] { return textAnswers_.count(id) > 0 || answers_.count(id) > 0; });
  // Still set if the answer came in another form, because take() clears the mark only when it
  // files text.
  wantedAsText_.erase(id);
  if (auto text = textAnswers_.find(id); text != textAnswers_.end()) {
    std::string message = std::move(text->second);
    textAnswers_.erase(text);
    return message;
  }
  // An answer in another form was parsed as usual.
  auto found = answers_.find(id);
  json answer = std::move(found->second);
  answers_.erase(found);
  // Called only for its exception; an answer without an error is written back to text below.
  if (answer.contains("error")) resultOf(method, answer);
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

void DevToolsConnection::abandon(int id) {
  wantedAsText_.erase(id);
  // An answer already filed is erased on the spot; otherwise the id is remembered so that take()
  // drops the answer on arrival.
  if (answers_.erase(id) == 0 && textAnswers_.erase(id) == 0) abandoned_.insert(id);
}

json DevToolsConnection::call(std::string_view method, json params, std::string_view sessionId,
                              std::chrono::milliseconds timeout) {
  return awaitAnswer(request(method, std::move(params), sessionId), method, timeout);
}

std::string DevToolsConnection::callText(std::string_view method, json params, std::string_view sessionId,
                                         std::chrono::milliseconds timeout) {
  return awaitText(request(method, std::move(params), sessionId, true), method, timeout);
}

bool DevToolsConnection::pump(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  readAvailable(static_cast<int>(timeout.count()));
  // False may still leave events from this last read in the queue, and nextEvent() goes on
  // returning them.
  return !closed_;
}

std::optional<ProtocolEvent> DevToolsConnection::nextEvent() {
  if (events_.empty()) return std::nullopt;
  ProtocolEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void DevToolsConnection::readAvailable(int waitMs) {
  transport_->receive(std::chrono::milliseconds(waitMs));
  // Checked after the read, so that messages it delivered are filed before onClosed runs.
  if (transport_->closed()) markClosed();
}

void DevToolsConnection::take(std::string_view text) {
  if (!wantedAsText_.empty()) {
    // Erasing doubles as the test for whether this id was wanted as text. Any other message, an
    // error answer included, falls through to the parser.
    if (int id = leadingResultId(text); id >= 0 && wantedAsText_.erase(id) > 0) {
      textAnswers_[id] = sanitizeProtocolJson(text);
      return;
    }
  }
  json message = parseProtocolMessage(text);
  if (!message.is_object()) return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    int number = id->get<int>();
    if (auto callback = callbacks_.find(number); callback != callbacks_.end()) {
      auto onAnswer = std::move(callback->second);
      // The entry is gone before the callback runs, so nothing it does can meet its own entry in
      // the map.
      callbacks_.erase(callback);
      onAnswer(message);
    } else if (abandoned_.erase(number) == 0) {
      // Stays until awaitAnswer(), awaitText() or abandon() collects it.
      answers_[number] = std::move(message);
    }
  } else if (auto method = message.find("method"); method != message.end() && method->is_string()) {
    ProtocolEvent event;
    event.method = method->get<std::string>();
    if (auto params = message.find("params"); params != message.end()) event.params = std::move(*params);
    if (auto session = message.find("sessionId"); session != message.end() && session->is_string())
      event.sessionId = session->get<std::string>();
    event.sequence = ++eventsRead_;
    events_.push_back(std::move(event));
  }
}

void DevToolsConnection::markClosed() {
  if (closed_) return;
  // Set before the handler is called: a command sent from within it throws, and the handler cannot
  // be entered a second time.
  closed_ = true;
  if (onClosed) onClosed();
}

}  // namespace orvessa::platform::chromium
