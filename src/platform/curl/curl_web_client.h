#pragma once
// Blocking HTTP(S) downloads through libcurl.

#include <chrono>

#include "platform/web_client.h"

namespace orvessa::platform::curl {

class CurlWebClient : public WebClient {
 public:
  // Each request as a whole gives up after `timeout` (0: never).
  explicit CurlWebClient(std::chrono::milliseconds timeout);

  // GET with the agent name and the proxy of the environment (http_proxy,
  // https_proxy, no_proxy), following redirects. Only http and https are
  // fetched: the address comes from pages. onStatus gets the final status
  // code as text once the headers are in; onBlock gets the body in blocks of
  // at most 1024 bytes. A transfer that breaks off after the status still
  // counts as made (the blocks delivered stay delivered).
  bool get(const std::string& url, const std::string& agent, const Receiver& receiver) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace orvessa::platform::curl
