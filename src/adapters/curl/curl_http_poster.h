#pragma once
// Blocking HTTP(S) POSTs through libcurl, with the whole answer kept.

#include <string>

#include "platform/http_post.h"

namespace orvessa::platform::curl {

class CurlHttpPoster : public HttpPoster {
 public:
  struct Options {
    // Offline runs: only localhost and loopback addresses are reached, with
    // no proxy; any other address is refused before a name is looked up.
    bool loopbackOnly = false;
  };
  explicit CurlHttpPoster(Options options);

  // Sends the body as it is with the headers given (and curl's Host,
  // Accept and Content-Length; no "Expect: 100-continue", no user agent),
  // through the environment's proxy (http_proxy, https_proxy, no_proxy).
  // Only http and https; redirects are answers like any other. A
  // confidential request over http connects only to a loopback address,
  // whatever the name resolves to, and never through a proxy; over https
  // it may pass a proxy's tunnel. Certificates are verified. Safe on
  // several threads at once.
  Answer post(const Request& request) override;

 private:
  Options options_;
};

// Whether a confidential request may go to `url`: an https address, or an
// http one naming localhost or a loopback address literally.
bool MayCarrySecretTo(const std::string& url);

}  // namespace orvessa::platform::curl
