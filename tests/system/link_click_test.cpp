// End to end: `ovonline view --headless --ipc` shows a converted page with the
// default node set, a mouse click at a link's place in the 3D view (sent as
// DevTools input events, as a user's click arrives) converts the page the
// link names, and the automation socket tells what was converted.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "system/convert_session_fixture.h"
#include "system/line_client.h"
#include "system/loopback_server.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Bytes until the deadline, or none when the peer closed or time ran out.
bool ReadExactly(int fd, char* into, std::size_t count, Clock::time_point deadline) {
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The DevTools port of each browser the program started (the wrapper names
// their profiles; each browser writes its port into its profile).
std::vector<int> DevToolsPorts(const std::string& argumentsFile) {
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
std::optional<std::pair<int, std::string>> SceneViewTarget(const std::string& argumentsFile) {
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

TEST(LinkClickTest, AClickOnALinkInTheViewConvertsTheLinkedPage) {
  const std::string folder = NewTempFolder("orvessa-link-click");
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  LoopbackServer site;
  // A link box 240 x 40 at (100, 450): in the start view one page pixel is one
  // view pixel, the page's top 96 px down, below the overlay's buttons.
  site.route("/start.html", 200, "text/html",
             "<!DOCTYPE html><html><head><title>Start page</title><style>body { margin: 0; background: #fff; } "
             "a { position: absolute; left: 100px; top: 450px; width: 240px; height: 40px; display: block; "
             "background: #ccddff; }</style></head><body><a href='next.html'>Next</a></body></html>");
  site.route("/next.html", 200, "text/html", "<html><head><title>Next page</title></head><body><p>Next</p></body></html>");
  site.start();

  // The browser the program starts, with a DevTools port of its own beside the
  // program's pipe (port 0: the browser picks a free one).
  const std::string arguments = folder + "/browser-arguments";
  const std::string wrapper = folder + "/chromium-with-port";
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << arguments
                         << "'\nexec chromium \"$@\" --remote-debugging-port=0\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const std::string socket = folder + "/ipc.sock";
  ChildProcess program(folder,
                       {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder", folder + "/data", "--browser",
                        wrapper, "--ipc", socket, site.url("/start.html")},
                       {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + folder + "/registry"});
  const auto waitFor = [&](auto condition, std::chrono::seconds timeout) {
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline && program.running();) {
      if (condition()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return JsonLineClient(socket).connected(); }, 120s)) << program.err();
  JsonLineClient automation(socket);
  ASSERT_TRUE(waitFor([&] { return automation.call({{"call", "getTitle"}}).value("result", Json()) == "Start page"; }, 120s))
      << program.err();

  std::optional<std::pair<int, std::string>> target;
  ASSERT_TRUE(waitFor([&] { return (target = SceneViewTarget(arguments)).has_value(); }, 60s)) << ReadAll(arguments);
  DevToolsSocket view(target->first, target->second);
  ASSERT_TRUE(view.connected());
  // The page's scene shown and laid out, its link areas built.
  ASSERT_TRUE(waitFor(
      [&] {
        return view.evaluate("(() => { const s = orvessaSceneView.layers.scene.currentScene;"
                             " const d = s && s.getNamedNode && s.getNamedNode('ThisDocument');"
                             " return !!d && d.placed_changed > 0; })()") == true;
      },
      180s))
      << program.err();

  auto mouse = [&](const char* type, const char* button, int x, int y) {
    view.call("Input.dispatchMouseEvent", {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}});
  };
  // X_ITE picks on its next frame: move, then click until the link takes it.
  EXPECT_TRUE(waitFor(
      [&] {
        mouse("mouseMoved", "none", 220, 96 + 470);
        view.evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
        mouse("mousePressed", "left", 220, 96 + 470);
        mouse("mouseReleased", "left", 220, 96 + 470);
        return automation.call({{"call", "getTitle"}}).value("result", Json()) == "Next page";
      },
      120s))
      << program.err();
  EXPECT_EQ(automation.call({{"call", "SRC"}}).value("result", Json()), site.url("/next.html"));
  automation.call({{"call", "quit"}});
  EXPECT_EQ(program.wait(120s), 0) << program.err();
  EXPECT_NE(program.err().find("converting " + site.url("/next.html")), std::string::npos) << program.err();
}

}  // namespace
}  // namespace orvessa::testing
