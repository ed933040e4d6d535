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
  };

  std::map<std::string, Response> responses;
  std::vector<std::string> requested;  // every address asked for, in order

  bool get(const std::string& url, const std::string& agent, const Receiver& receiver) override {
    requested.push_back(url);
    auto it = responses.find(url);
    if (it == responses.end()) return false;
    if (!receiver.onStatus || !receiver.onStatus(it->second.status)) return true;
    const std::string& body = it->second.body;
    for (std::size_t at = 0; at < body.size(); at += 1024)
      if (receiver.onBlock) receiver.onBlock(std::string_view(body).substr(at, 1024));
    return true;
  }
};

}  // namespace orvessa::fakes
