#pragma once
// HttpClient: one blocking HTTP POST of a text body to one server, the
// server's reply collected as text. One object serves one exchange:
//
//   HttpClient client(platform);
//   client.setCookie(address, cookie);            // only when there is one
//   if (client.open(agent, server, port) == 0 &&
//       client.post(path, headers, body, {"*/*"}) == 0 &&
//       client.readReply(reply) == 0) ...
//
// States: closed (nothing open) -> open() -> connected -> post() -> request
// in flight -> readReply() -> connected. Codes: 0 success, 10 not in the
// state the operation needs, 13 an argument absent, 14 the reply text could
// not be assembled, anything else the platform's code for its failure.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_transport.h"

namespace orvessa::space {

using platform::HttpCode;

inline constexpr HttpCode kHttpOk = 0;
inline constexpr HttpCode kHttpNotReady = 10;
inline constexpr HttpCode kHttpArgumentAbsent = 13;
inline constexpr HttpCode kHttpReplyFailed = 14;

// The most bytes of the reply asked for in one read.
inline constexpr std::size_t kReplyChunk = 8000;
// The port open() connects to unless told another.
inline constexpr int kHttpPort = 80;

class HttpClient {
 public:
  enum class State { Closed, Connected, RequestInFlight };

  // `platform` is borrowed and must outlive the client.
  explicit HttpClient(platform::HttpPlatform& platform) : platform_(platform) {}
  ~HttpClient() { closeAll(); }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Keeps the cookie for the address with the platform; no handle changes.
  HttpCode setCookie(const std::optional<std::string>& address, const std::optional<std::string>& data);
  // Closes everything, then opens a session for `agentName` and connects it
  // to `serverName` on `port`. 13 for an absent name (everything stays
  // closed); a failed connect closes the session again.
  HttpCode open(const std::optional<std::string>& agentName, const std::optional<std::string>& serverName,
                int port = kHttpPort);
  // In the connected state only (else 10, nothing changes): opens a POST of
  // `objectPath` and sends `headerText` and `bodyText`. A failed send closes
  // the request again.
  HttpCode post(const std::optional<std::string>& objectPath, const std::optional<std::string>& headerText,
                const std::optional<std::string>& bodyText,
                const std::optional<std::vector<std::string>>& acceptTypes);
  // With a request in flight only (else 10, nothing changes): reads the
  // whole reply in chunks of at most kReplyChunk bytes, each chunk cut at
  // its first zero byte, and closes the request whatever happens. `reply` is
  // none when nothing came or reading failed.
  HttpCode readReply(std::optional<std::string>& reply);
  // Closes the request, the connection and the session, in that order.
  void closeAll();

  State state() const;

 private:
  platform::HttpPlatform& platform_;
  std::unique_ptr<platform::HttpSession> session_;
  std::unique_ptr<platform::HttpConnection> connection_;
  std::unique_ptr<platform::HttpRequest> request_;
};

}  // namespace orvessa::space
