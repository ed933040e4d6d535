#pragma once
// A web client for unit tests: answers each address from a table, delivering
// the body in blocks of up to 1024 bytes; unknown addresses cannot be reached.

#include <map>
#include <string>
#include <vector>

#include "platform/web_client.h"

namespace orvessa::fakes {

class FakeWebClient : public platform::WebClient {
 public:
  struct Response {
    std::string status = "200";
    std::string body;
    // The body breaks off where it ends (a time-out or a lost connection).
    bool brokenOff = false;
  };

  std::map<std::string, Response> responses;
  std::vector<std::string> requested;  // every address asked for, in order
  std::vector<Request> requests;       // and the whole requests

  Outcome get(const Request& request, const Receiver& receiver) override {
    requested.push_back(request.url);
    requests.push_back(request);
    auto it = responses.find(request.url);
    if (it == responses.end()) return Outcome::NotMade;
    if (!receiver.onStatus || !receiver.onStatus(it->second.status)) return Outcome::Complete;
    const std::string& body = it->second.body;
    for (std::size_t at = 0; at < body.size(); at += 1024)
      if (receiver.onBlock && !receiver.onBlock(std::string_view(body).substr(at, 1024))) return Outcome::BrokenOff;
    return it->second.brokenOff ? Outcome::BrokenOff : Outcome::Complete;
  }
};

}  // namespace orvessa::fakes
