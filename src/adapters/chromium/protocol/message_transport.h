#pragma once
// How DevTools protocol messages travel between this side and the browser:
// whole JSON texts each way, in order: the browser's own debugging pipe
// (PipeTransport), or a WebSocket to a browser elsewhere (WebSocketTransport).

#include <chrono>
#include <functional>
#include <string_view>

namespace orvessa::platform::chromium {

class MessageTransport {
 public:
  using Receiver = std::function<void(std::string_view message)>;

  MessageTransport() = default;
  MessageTransport(const MessageTransport&) = delete;
  MessageTransport& operator=(const MessageTransport&) = delete;
  virtual ~MessageTransport() = default;  // closes the connection

  // Where each whole message read goes, in the order read; set once, before
  // anything is sent or received. The receiver must not call back into the
  // transport.
  virtual void setReceiver(Receiver receiver) = 0;
  // Sends one whole message. While the other side is slow to take it, what
  // it sends meanwhile is read and given to the receiver, so that neither
  // side blocks the other. False when the message could not be sent whole
  // (the connection is closed then).
  virtual bool send(std::string_view message) = 0;
  // Waits up to `wait` for data and gives the receiver every whole message
  // that has arrived.
  virtual void receive(std::chrono::milliseconds wait) = 0;
  // True once the other side has closed or reading has failed.
  virtual bool closed() const = 0;
};

}  // namespace orvessa::platform::chromium
