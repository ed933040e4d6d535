#pragma once
// A message transport for tests of the protocol connection: keeps what is
// sent, hands the messages the test queues to the receiver on receive(),
// and closes on request.

#include <deque>
#include <string>
#include <vector>

#include "adapters/chromium/protocol/message_transport.h"

namespace orvessa::fakes {

class FakeMessageTransport : public platform::chromium::MessageTransport {
 public:
  void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
  bool send(std::string_view message) override {
    if (closedNow) return false;
    sent.emplace_back(message);
    if (onSend) onSend(sent.back());
    return true;
  }
  void receive(std::chrono::milliseconds) override {
    while (!incoming.empty()) {
      const std::string message = std::move(incoming.front());
      incoming.pop_front();
      receiver_(message);
    }
    if (closeWhenDrained) closedNow = true;
  }
  bool closed() const override { return closedNow; }

  std::vector<std::string> sent;
  std::deque<std::string> incoming;  // given to the receiver on the next receive()
  std::function<void(const std::string& message)> onSend;  // e.g. to queue an answer
  bool closedNow = false;
  bool closeWhenDrained = false;

 private:
  Receiver receiver_;
};

}  // namespace orvessa::fakes
