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
  // Sends bytes as they are (a request line, or anything a test needs sent).
  bool send(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }
  // The next line, without its line feed; none on time-out or end.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Sends the request and gives its parsed answer; null when none came in 60 s.
  nlohmann::json call(const nlohmann::json& request) {
    if (!send(request.dump() + "\n")) return nullptr;
    return answer();
  }
  // The next answer, parsed (null when none came, discarded when not JSON).
  nlohmann::json answer() {
    const std::optional<std::string> line = readLine();
    if (!line) return nullptr;
    return nlohmann::json::parse(*line, nullptr, false);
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
