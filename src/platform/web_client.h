#pragma once
// Blocking downloads for the host (injected scene text).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvessa::platform {

class WebClient {
 public:
  WebClient() = default;
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;
  virtual ~WebClient() = default;

  struct Request {
    std::string url;
    std::string agent;
    // The whole request gives up after this, or sooner at the client's own
    // time-out; absent: the client's own time-out only.
    std::optional<std::chrono::milliseconds> timeout;
  };
  // Receives the response: onStatus with the status line's code as text (its
  // result decides whether the body is wanted), then onBlock with each block
  // of the body (false: enough, the transfer ends). `stop` is asked now and
  // then while the transfer runs; true ends it. Any of them may be empty.
  struct Receiver {
    std::function<bool(std::string_view statusCode)> onStatus;
    std::function<bool(std::string_view block)> onBlock;
    std::function<bool()> stop;
  };
  enum class Outcome {
    NotMade,    // no response at all
    Refused,    // an address this client may not reach; nothing was sent
    Complete,   // the whole response came (or the body was not wanted)
    BrokenOff,  // it began but did not end: a time-out (before the status too),
                // or after the status a stop, enough, or a break
  };
  // May be called from any thread; the receiver is called on the caller's.
  virtual Outcome get(const Request& request, const Receiver& receiver) = 0;
};

}  // namespace orvessa::platform
