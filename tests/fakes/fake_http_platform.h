/*
 * Plays the chain from session to connection to request, each object made by the one before it.
 * Details of the exchange are copied along and filled in step by step, and the record reaches the
 * public list only when send succeeds. Every object refers back to the platform for the failure
 * point and the reply, so the platform must outlive them all.
 */
#pragma once
// The platform's HTTP machinery in memory: records what each exchange sent
// and answers with a canned reply, or fails at a chosen step.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "platform/new_window.h"

namespace orvessa::fakes {

class FakeHttpPlatform : public platform::HttpPlatform {
 public:
  struct Exchange {
    std::string agent, server, verb, path, headers, body;
    int port = 0;
    std::vector<std::string> acceptTypes;
  };
  // Looked at when each step is called, so a test may change it between steps. A failing step
  // returns a nonzero code and leaves its output argument untouched.
  enum class FailAt { Nowhere, Session, Connect, OpenRequest, Send, Read };

  std::string reply;  // the body every request gets
  FailAt failAt = FailAt::Nowhere;
  std::vector<Exchange> exchanges;  // one per request sent
  std::vector<std::pair<std::string, std::string>> cookies;  // address, data

  // Succeeds whatever failAt says.
  platform::HttpCode setCookie(const std::string& address, const std::string& data) override {
    cookies.emplace_back(address, data);
    return 0;
  }
  platform::HttpCode openSession(const std::string& agent, std::unique_ptr<platform::HttpSession>& session) override {
    if (failAt == FailAt::Session) return 12007;
    session = std::make_unique<Session>(*this, agent);
    return 0;
  }

 private:
  struct Request : platform::HttpRequest {
    Request(FakeHttpPlatform& p, Exchange e) : platform(p), exchange(std::move(e)) {}
    platform::HttpCode send(std::string_view headers, std::string_view body) override {
      // Returns before anything is recorded, so a failed send leaves exchanges unchanged.
      if (platform.failAt == FailAt::Send) return 12029;
      exchange.headers = headers;
      exchange.body = body;
      // Stores a copy, which is why headers and body are filled in first. Sending the same request
      // twice adds two entries.
      platform.exchanges.push_back(exchange);
      return 0;
    }
    // Delivers the next piece of the reply and signals its end with success and zero bytes. A
    // reply of 10 bytes read 4 at a time gives 4, 4, 2 and then 0. The reply must not be shortened
    // while it is being read, or the count of remaining bytes would wrap around.
    platform::HttpCode read(char* buffer, std::size_t most, std::size_t& delivered) override {
      if (platform.failAt == FailAt::Read) return 12030;
      delivered = std::min(most, platform.reply.size() - at);
      std::memcpy(buffer, platform.reply.data() + at, delivered);
      at += delivered;
      return 0;
    }
    FakeHttpPlatform& platform;
    Exchange exchange;
    // Belongs to the request, so each new request reads the reply from its start.
    std::size_t at = 0;
  };
  struct Connection : platform::HttpConnection {
    Connection(FakeHttpPlatform& p, Exchange e) : platform(p), exchange(std::move(e)) {}
    platform::HttpCode openRequest(const std::string& verb, const std::string& path,
                                   const std::vector<std::string>& accept,
                                   std::unique_ptr<platform::HttpRequest>& request) override {
      if (platform.failAt == FailAt::OpenRequest) return 12005;
      // Works on a copy, so several requests opened on one connection don't overwrite each other's
      // verb and path.
      Exchange e = exchange;
      e.verb = verb;
      e.path = path;
      e.acceptTypes = accept;
      request = std::make_unique<Request>(platform, e);
      return 0;
    }
    FakeHttpPlatform& platform;
    Exchange exchange;
  };
  struct Session : platform::HttpSession {
    Session(FakeHttpPlatform& p, std::string a) : platform(p), agent(std::move(a)) {}
    platform::HttpCode connect(const std::string& server, int port,
                               std::unique_ptr<platform::HttpConnection>& connection) override {
      if (platform.failAt == FailAt::Connect) return 12029;
      Exchange e;
      e.agent = agent;
      e.server = server;
      e.port = port;
      connection = std::make_unique<Connection>(platform, e);
      return 0;
    }
    FakeHttpPlatform& platform;
    std::string agent;
  };
};

// A navigator that keeps what it was given.
struct FakeNewWindows : platform::NewWindowNavigator {
  // Keeps the navigations in the order given and opens nothing.
  void navigate2(const platform::NewWindowNavigation& navigation) override { taken.push_back(navigation); }
  std::vector<platform::NewWindowNavigation> taken;
};

}  // namespace orvessa::fakes
