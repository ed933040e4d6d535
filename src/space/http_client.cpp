/*
 * Carries one POST exchange over three handles that build on each other: the session opens the
 * connection, and the connection opens the request. Which handles are set is the whole state, with
 * no separate flag, so every failure path resets what it touched. Once a reply is read the
 * connection stays, and another post can follow without a new open.
 */
#include "space/http_client.h"

#include <array>
#include <cstring>
#include <new>

namespace orvessa::space {

HttpCode HttpClient::setCookie(const std::optional<std::string>& address, const std::optional<std::string>& data) {
  if (!address || !data) return kHttpArgumentAbsent;
  return platform_.setCookie(*address, *data);
}

HttpCode HttpClient::open(const std::optional<std::string>& agentName, const std::optional<std::string>& serverName,
                          int port) {
  closeAll();
  if (!agentName || !serverName) return kHttpArgumentAbsent;
  if (HttpCode code = platform_.openSession(*agentName, session_); code != kHttpOk) {
    session_.reset();
    return code;
  }
  // The session is of no use without its connection, so both go and state() reports Closed.
  if (HttpCode code = session_->connect(*serverName, port, connection_); code != kHttpOk) {
    connection_.reset();
    session_.reset();
    return code;
  }
  return kHttpOk;
}

HttpCode HttpClient::post(const std::optional<std::string>& objectPath, const std::optional<std::string>& headerText,
                          const std::optional<std::string>& bodyText,
                          const std::optional<std::vector<std::string>>& acceptTypes) {
  // A request still in flight also refuses, so an earlier reply must be read, or everything
  // closed, before the next post.
  if (!connection_ || !session_ || request_) return kHttpNotReady;
  if (!objectPath || !headerText || !bodyText || !acceptTypes) return kHttpArgumentAbsent;
  if (HttpCode code = connection_->openRequest("POST", *objectPath, *acceptTypes, request_); code != kHttpOk) {
    request_.reset();
    return code;
  }
  // Texts end at their first zero byte, as the platform counts them.
  const auto untilZero = [](const std::string& text) {
    // A body "ab", zero byte, "cd" is sent as the two bytes "ab".
    return std::string_view(text).substr(0, std::strlen(text.c_str()));
  };
  if (HttpCode code = request_->send(untilZero(*headerText), untilZero(*bodyText)); code != kHttpOk) {
    request_.reset();
    return code;
  }
  return kHttpOk;
}

HttpCode HttpClient::readReply(std::optional<std::string>& reply) {
  if (!request_) return kHttpNotReady;
  reply.reset();
  HttpCode result = kHttpOk;
  try {
    // The extra byte leaves room for the terminator when a read delivers the full 8000 bytes: it
    // then lands at index 8000.
    std::array<char, kReplyChunk + 1> buffer;
    std::string collected;
    bool anything = false;
    for (;;) {
      std::size_t delivered = 0;
      if (HttpCode code = request_->read(buffer.data(), kReplyChunk, delivered); code != kHttpOk) {
        result = code;
        break;
      }
      if (delivered == 0) {
        // Chunks that begin with a zero byte add no text but still count as a reply, which is then
        // empty rather than none. A read that fails midway never gets here, so the partial text is
        // dropped.
        if (anything) reply = std::move(collected);
        break;
      }
      anything = true;
      buffer[delivered] = '\0';
      // The reply is text: a zero byte ends what this chunk adds.
      collected.append(buffer.data(), std::strlen(buffer.data()));
    }
  } catch (const std::bad_alloc&) {
    reply.reset();
    result = kHttpReplyFailed;
  }
  request_.reset();
  return result;
}

void HttpClient::closeAll() {
  request_.reset();
  connection_.reset();
  session_.reset();
}

HttpClient::State HttpClient::state() const {
  if (request_) return State::RequestInFlight;
  return connection_ ? State::Connected : State::Closed;
}

}  // namespace orvessa::space
