#pragma once
// Blocking downloads for the converter (injected scene text).

#include <functional>
#include <string>
#include <string_view>

namespace orvessa::platform {

class WebClient {
 public:
  WebClient() = default;
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;
  virtual ~WebClient() = default;

  // Receives the response: onStatus with the status line's code as text (its
  // result decides whether the body is wanted), then onBlock with each block
  // of the body. Returns false when the request could not be made.
  struct Receiver {
    std::function<bool(std::string_view statusCode)> onStatus;
    std::function<void(std::string_view block)> onBlock;
  };
  virtual bool get(const std::string& url, const std::string& agent, const Receiver& receiver) = 0;
};

}  // namespace orvessa::platform
