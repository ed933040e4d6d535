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
#include "system/view_devtools.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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
