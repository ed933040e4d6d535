#pragma once
// Protocol messages over a WebSocket (ws:// or wss://): the DevTools
// endpoint of a browser that something else runs. One text frame per
// message. A thread of its own reads the socket, so that the browser is
// never held up by a host busy converting; messages wait in a queue until
// receive() hands them on, on the caller's thread.

#include <chrono>
#include <memory>
#include <string>

#include "adapters/chromium/protocol/message_transport.h"
#include "platform/status.h"

namespace orvessa::platform::chromium {

class WebSocketTransport : public MessageTransport {
 public:
  // Connects to `url` (ws://HOST:PORT/PATH or wss://...; a wss peer's
  // certificate is checked against the system's authorities and the host
  // name) within `timeout`, or says why it could not.
  static Result<std::unique_ptr<WebSocketTransport>> connect(const std::string& url,
                                                             std::chrono::milliseconds timeout);
  ~WebSocketTransport() override;  // closes the socket, joins the reader

  void setReceiver(Receiver receiver) override;
  bool send(std::string_view message) override;
  void receive(std::chrono::milliseconds wait) override;
  bool closed() const override;

  struct Impl;

 private:
  explicit WebSocketTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether an address names a WebSocket endpoint (ws:// or wss://).
bool IsWebSocketAddress(const std::string& url);
// The address as messages show it: without a user, password or query,
// which may carry a token.
std::string ShownWebSocketAddress(const std::string& url);

}  // namespace orvessa::platform::chromium
