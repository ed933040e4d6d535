#pragma once
// Protocol messages over a pair of pipes, each message ended by a zero
// byte: the browser's --remote-debugging-pipe (its descriptors 3 and 4).

#include <string>

#include "adapters/chromium/protocol/message_transport.h"

namespace orvessa::platform::chromium {

class PipeTransport : public MessageTransport {
 public:
  // Takes ownership of both descriptors and makes them non-blocking:
  // messages are written to `toBrowser`, read from `fromBrowser`.
  PipeTransport(int toBrowser, int fromBrowser);
  ~PipeTransport() override;

  void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
  bool send(std::string_view message) override;
  void receive(std::chrono::milliseconds wait) override;
  bool closed() const override { return closed_; }

 private:
  // Reads what is there within `waitMs` and hands on the whole messages.
  void readAvailable(int waitMs);
  void takeMessages();

  int toBrowser_;
  int fromBrowser_;
  bool closed_ = false;
  Receiver receiver_;
  std::string input_;
  std::size_t scanned_ = 0;  // bytes of input_ known to hold no terminator
};

}  // namespace orvessa::platform::chromium
