#pragma once
// One connection to a Unix-domain socket of JSON lines (local automation):
// requests out, answers in.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace orvessa::testing {

class JsonLineClient {
 public:
  explicit JsonLineClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~JsonLineClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  JsonLineClient(const JsonLineClient&) = delete;
  JsonLineClient& operator=(const JsonLineClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends the request and gives its parsed answer; null when none came in 60 s.
  nlohmann::json call(const nlohmann::json& request) {
    const std::string line = request.dump() + "\n";
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t sent = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return nullptr;
      done += static_cast<std::size_t>(sent);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return nlohmann::json::parse(answer, nullptr, false);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return nullptr;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Waits, while `running()` holds, until the socket at `path` takes connections.
  template <typename Running>
  static bool waitForSocket(const std::string& path, Running running) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && running()) {
      if (JsonLineClient(path).connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace orvessa::testing
