#pragma once
// Blocking HTTP(S) downloads through libcurl.

#include <chrono>

#include "platform/web_client.h"

namespace orvessa::platform::curl {

class CurlWebClient : public WebClient {
 public:
  struct Options {
    // Each request as a whole gives up after this at the latest.
    std::chrono::milliseconds timeout{15000};
    // Offline runs: only localhost and loopback addresses are reached, with
    // no proxy; any other address is refused before a name is looked up.
    bool loopbackOnly = false;
  };
  explicit CurlWebClient(Options options);

  // GET with the agent name and the proxy of the environment (http_proxy,
  // https_proxy, no_proxy), following redirects. Only http and https are
  // fetched: the address comes from pages. onStatus gets the final status
  // code as text once the headers are in; onBlock gets the body in blocks of
  // at most 1024 bytes. Safe on several threads at once.
  Outcome get(const Request& request, const Receiver& receiver) override;

 private:
  Options options_;
};

}  // namespace orvessa::platform::curl
