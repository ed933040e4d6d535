#pragma once
// The view's scene view page reached from a test as a user's input reaches
// it: the program's browser is started through a wrapper that gives it a
// DevTools port beside the program's own pipe, and a WebSocket client of
// the page's target sends mouse events and reads the page's state.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvessa::testing {

namespace view_devtools {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bytes until the deadline, or none when the peer closed or time ran out.
inline bool ReadExactly(int fd, char* into, std::size_t count, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = ::read(fd, into + done, count - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A DevTools client of one target over a WebSocket on 127.0.0.1: text frames
// out (masked, as a client must send them), whole messages in.
class DevToolsSocket {
 public:
  DevToolsSocket(int port, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close();
      return;
    }
    const std::string upgrade = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!sendAll(upgrade)) {
      close();
      return;
    }
    std::string answer;
    const auto deadline = Clock::now() + 10s;
    char c;
    while (answer.find("\r\n\r\n") == std::string::npos && ReadExactly(fd_, &c, 1, deadline)) answer += c;
    if (answer.find(" 101 ") == std::string::npos) close();
  }
  ~DevToolsSocket() { close(); }
  bool connected() const { return fd_ >= 0; }

  // Calls a method; its answer (null when none came in time).
  Json call(const std::string& method, const Json& params, std::chrono::seconds timeout = 30s) {
    const int id = ++lastId_;
    if (!sendFrame(Json{{"id", id}, {"method", method}, {"params", params}}.dump())) return nullptr;
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<std::string> message = readMessage(deadline)) {
      Json parsed = Json::parse(*message, nullptr, false);
      if (parsed.is_object() && parsed.value("id", 0) == id) return parsed;
    }
    return nullptr;
  }
  // The value of an expression, awaited when it is a promise.
  Json evaluate(const std::string& expression) {
    const Json answer = call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (!answer.is_object() || !answer.contains("result")) return nullptr;
    return answer["result"]["result"].value("value", Json());
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool sendAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }
  bool sendFrame(const std::string& text) {
    std::string frame(1, static_cast<char>(0x81));  // final text frame
    const std::size_t size = text.size();
    if (size < 126) {
      frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(size >> 8);
      frame += static_cast<char>(size & 0xff);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    }
    const std::array<char, 4> mask = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask.data(), mask.size());
    for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return sendAll(frame);
  }
  // One whole message, its fragments joined; control frames are skipped.
  std::optional<std::string> readMessage(Clock::time_point deadline) {
    std::string message;
    for (;;) {
      unsigned char head[2];
      if (!ReadExactly(fd_, reinterpret_cast<char*>(head), 2, deadline)) return std::nullopt;
      std::uint64_t size = head[1] & 0x7f;
      if (size >= 126) {
        unsigned char extended[8];
        const int bytes = size == 126 ? 2 : 8;
        if (!ReadExactly(fd_, reinterpret_cast<char*>(extended), bytes, deadline)) return std::nullopt;
        size = 0;
        for (int i = 0; i < bytes; ++i) size = (size << 8) | extended[i];
      }
      std::string payload(size, '\0');
      if (size && !ReadExactly(fd_, payload.data(), size, deadline)) return std::nullopt;
      const int opcode = head[0] & 0x0f;
      if (opcode == 0x8) return std::nullopt;  // closed
      if (opcode >= 0x8) continue;             // ping, pong
      message += payload;
      if (head[0] & 0x80) return message;
    }
  }

  int fd_ = -1;
  int lastId_ = 0;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The DevTools port of each browser the program started (the wrapper names
// their profiles; each browser writes its port into its profile).
inline std::vector<int> DevToolsPorts(const std::string& argumentsFile) {
  std::vector<int> ports;
  std::istringstream lines(ReadAll(argumentsFile));
  const std::string option = "--user-data-dir=";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(option, 0) != 0) continue;
    std::istringstream active(ReadAll(line.substr(option.size()) + "/DevToolsActivePort"));
    int port = 0;
    if (active >> port && port > 0) ports.push_back(port);
  }
  return ports;
}

// The scene view's page target: its DevTools port and WebSocket path.
inline std::optional<std::pair<int, std::string>> SceneViewTarget(const std::string& argumentsFile) {
  for (int port : DevToolsPorts(argumentsFile)) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5s);
    const httplib::Result list = client.Get("/json/list");
    if (!list || list->status != 200) continue;
    const Json targets = Json::parse(list->body, nullptr, false);
    if (!targets.is_array()) continue;
    for (const Json& target : targets)
      if (target.value("type", "") == "page" && target.value("url", "").find("/.orvessa/sceneview/index.html?") != std::string::npos) {
        const std::string socketUrl = target.value("webSocketDebuggerUrl", "");
        const std::size_t path = socketUrl.find("/devtools/");
        if (path != std::string::npos) return std::make_pair(port, socketUrl.substr(path));
      }
  }
  return std::nullopt;
}

// A wrapper of chromium in `folder` that gives every browser a DevTools port
// (0: a free one) and writes its arguments to `folder`/browser-arguments,
// where DevToolsPorts finds the profiles; its path.
inline std::string ChromiumWithPort(const std::string& folder) {
  const std::string wrapper = folder + "/chromium-with-port";
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << folder
                         << "/browser-arguments'\nexec chromium \"$@\" --remote-debugging-port=0\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper;
}

}  // namespace view_devtools

using view_devtools::ChromiumWithPort;
using view_devtools::DevToolsPorts;
using view_devtools::DevToolsSocket;
using view_devtools::ReadAll;
using view_devtools::SceneViewTarget;

}  // namespace orvessa::testing
