#pragma once
// A real HTTP server on 127.0.0.1 for end-to-end tests: serves a folder and
// routes a test adds, on a port of its own, from a thread of its own.

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace orvessa::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Serves the files of `folder` under "/".
  void serveFolder(const std::string& folder) { server_.set_mount_point("/", folder); }
  // Answers GET `path` with the status, content type and body.
  void route(const std::string& path, int status, std::string contentType, std::string body) {
    server_.Get(path, [=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, contentType);
    });
  }
  void route(const std::string& path, httplib::Server::Handler handler) { server_.Get(path, std::move(handler)); }

  // Starts listening; returns the port.
  int start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port_;
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The same server under another origin (another site to the browser).
  std::string otherOriginUrl(const std::string& path) const {
    return "http://localhost:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orvessa::testing
