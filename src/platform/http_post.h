#pragma once
// One blocking HTTP POST whose answer is kept whole (the related-site
// search's request).

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvessa::platform {

class HttpPoster {
 public:
  HttpPoster() = default;
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;
  virtual ~HttpPoster() = default;

  struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange, from resolving the name to the answer's last byte.
    std::chrono::milliseconds timeout{15000};
    // Answers longer than this are broken off and give nothing.
    std::size_t largestAnswer = 1 << 20;
    // The body holds a secret: it travels only over https, or over http to a
    // loopback address, and never along a redirect.
    bool confidential = false;
  };
  enum class Outcome {
    NotMade,   // no answer at all: unreachable, refused by the peer, or out of time
    Refused,   // an address this client may not send the request to; nothing was sent
    Complete,  // the whole answer came
    TooLarge,  // the answer was longer than largestAnswer
    BrokenOff, // the answer began and did not end: out of time, or a break
  };
  struct Answer {
    Outcome outcome = Outcome::NotMade;
    int status = 0;    // the status code, when the answer began
    std::string body;  // when Complete
  };
  // Posts and waits for the answer. Redirects are not followed. May be
  // called from any thread.
  virtual Answer post(const Request& request) = 0;
};

}  // namespace orvessa::platform
