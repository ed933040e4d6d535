// A user decorates a converted page end to end: `ovonline view` shows a page
// of a loopback site, a click on the view's Add button puts a box in front
// of it, a click on the overlay's Save stores it on the built-in server and
// the view says where; the next run of the program shows the page with the
// box.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/rgb_picture.h"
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

// Pixels of the box (a warm red) in the middle third of the picture.
int BoxPixelsInTheMiddle(const std::string& path) {
  // A picture that cannot be read counts as no box pixels, so a caller that polls takes it like a
  // view without the box and looks again.
  const std::optional<support::RgbPicture> picture = support::ReadPicture(path);
  if (!picture) return 0;
  int box = 0;
  // Integer bounds of the middle third: a picture 700 high is scanned from row 233 up to and
  // including row 465, since 1400 / 3 is 466 and the end is left out.
  for (int y = picture->height / 3; y < 2 * picture->height / 3; ++y)
    for (int x = picture->width / 3; x < 2 * picture->width / 3; ++x) {
      const support::Rgb c = picture->at(x, y);
      // Red must be bright and more than twice each other channel: (200, 60, 50) counts, while
      // white fails because 255 is not above 510. Greys fail the same way, so neither the page's
      // background nor its black text adds to the count.
      if (c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b) ++box;
    }
  return box;
}

// Gathers six bits per character and gives out a byte whenever eight are held. For "TWFu", T is 19
// and W is 22, so value is 19 * 64 + 22 = 1238 with 12 bits held; 1238 >> 4 is 77, the letter M,
// and four bits wait for the next character.
std::string Base64Decoded(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    // strchr also finds the string's closing NUL, so a NUL in the text needs its own test or it
    // would be taken for digit 64.
    if (!at || c == '\0') continue;  // padding
    // Bits already given out are not cleared from value: the shift drops them off the top in time,
    // and the mask below hides them until then.
    value = (value << 6) | static_cast<unsigned>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return bytes;
}

class DecoratePageTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewTempFolder("orvessa-decorate"); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Both runs get the same data folder, which is how the second can find what the first one saved.
  // What differs between runs is passed in and comes after the common arguments.
  std::vector<std::string> view(std::vector<std::string> arguments) const {
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder",
                                     folder_ + "/data"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  std::string folder_;
};

TEST_F(DecoratePageTest, AnObjectAddedInTheViewIsSavedAndComesBackWithThePage) {
  // Declared outside the first run's block, so the site keeps serving the same address to both
  // runs.
  LoopbackServer site;
  site.route("/page.html", 200, "text/html",
             "<!DOCTYPE html><html><head><title>A page to decorate</title><style>body { margin: 0; background: #fff; }"
             "</style></head><body><p>Text</p></body></html>");
  site.start();
  const std::string page = site.url("/page.html");
  std::string saved;
  {
    // The socket, registry and browser arguments lie in a folder per run; with a shared one, the
    // second run could read the "browser-arguments" that the first left and look for a browser
    // that has gone.
    const std::string run = folder_ + "/first";
    fs::create_directories(run);
    const std::string socket = run + "/ipc.sock";
    ChildProcess program(run, view({"--browser", ChromiumWithPort(run), "--ipc", socket, page}),
                         {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + run + "/registry"});
    // Tries the condition about every 200 ms and also gives up when the program ends, so a crash
    // fails the test at once instead of after the full timeout. The time is checked between tries,
    // so a slow condition can outlast it.
    const auto waitFor = [&](auto condition, std::chrono::seconds timeout) {
      for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline && program.running();) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
      }
      return false;
    };
    ASSERT_TRUE(waitFor([&] { return JsonLineClient(socket).connected(); }, 120s)) << program.err();
    JsonLineClient automation(socket);
    std::optional<std::pair<int, std::string>> target;
    // Assigned inside the condition, so the target that ended the wait is the one connected to
    // below.
    ASSERT_TRUE(waitFor([&] { return (target = SceneViewTarget(run + "/browser-arguments")).has_value(); }, 60s));
    DevToolsSocket scene(target->first, target->second);
    ASSERT_TRUE(scene.connected());
    // The page shown and laid out, the overlay's buttons drawn.
    ASSERT_TRUE(waitFor(
        [&] {
          return scene.evaluate("(() => { const s = orvessaSceneView.layers.scene.currentScene;"
                                " const d = s && s.getNamedNode && s.getNamedNode('ThisDocument');"
                                " return !!d && d.placed_changed > 0 &&"
                                " document.getElementById('overlay').classList.contains('loaded'); })()") == true;
        },
        180s))
        << program.err();

    const auto mouse = [&](const char* type, const char* button, double x, double y) {
      scene.call("Input.dispatchMouseEvent", {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}});
    };
    // The pointer is moved first and the overlay asked for a frame before the press, so that the
    // scene can notice what lies under the pointer before the button goes down.
    const auto click = [&](std::pair<double, double> at) {
      mouse("mouseMoved", "none", at.first, at.second);
      scene.evaluate("orvessaSceneView.layers.overlay.nextFrame().then(() => true)");
      mouse("mousePressed", "left", at.first, at.second);
      mouse("mouseReleased", "left", at.first, at.second);
    };
    // The tools show while the pointer moves over the view.
    int moves = 0;
    ASSERT_TRUE(waitFor(
        [&] {
          // The x position alternates between 50 and 40, so each try is a real movement and not a
          // repeat of the same point.
          mouse("mouseMoved", "none", 40 + 10 * (++moves % 2), 700);
          return scene.evaluate("document.getElementById('tools').classList.contains('shown')") == true;
        },
        30s));
    const Json add = scene.evaluate("(() => { const r = document.getElementById('addObject').getBoundingClientRect();"
                                    " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    ASSERT_TRUE(add.is_array()) << add.dump();
    // Sent once and not from within the wait: a second click could add a second box, and the wait
    // below asks for exactly one child.
    click({add[0], add[1]});
    ASSERT_TRUE(waitFor(
        [&] {
          return scene.evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('WSDropObjectsRoot')"
                                ".children.length") == 1;
        },
        30s));

    // The overlay's Save, where its row of buttons draws it.
    const Json save = scene.evaluate(
        "(() => { const s = orvessaSceneView.layers.overlay.currentScene; const p = s.getNamedNode('Save').position;"
        " const t = s.getNamedNode('Toolbar').translation; const h = innerHeight / 2;"
        " const perUnit = h / (10 * Math.tan(0.785398 / 2));"
        " return [innerWidth / 2 + (p.x + t.x) * perUnit, h - (p.y + t.y) * perUnit]; })()");
    // The script projected the button from scene units to pixels. With a window 800 high, h is 400
    // and perUnit is 400 / (10 * 0.4142), about 96.6, so a point 3 units below the centre lies
    // near y = 690. The y term is subtracted because pixels count downwards.
    ASSERT_TRUE(save.is_array()) << save.dump();
    const std::string savedLine =
        "(() => { const l = document.getElementById('saved'); return l.hidden ? '' : l.textContent; })()";
    Json told;
    EXPECT_TRUE(waitFor(
        [&] {
          // The line is read before each click, so a click that came too early is repeated, and no
          // more are sent once the view has told where the object went.
          if ((told = scene.evaluate(savedLine)).is_string() && !told.get<std::string>().empty()) return true;
          click({save[0], save[1]});
          return false;
        },
        60s))
        << program.err();
    std::smatch match;
    const std::string line = told.is_string() ? told.get<std::string>() : "";
    // The match keeps iterators into the line, so the line has to be a named string that outlives
    // it.
    ASSERT_TRUE(std::regex_match(line, match,
                                 std::regex("Saved: (urn:inet:orvessa:templates:/objects/decorations/[0-9]+\\.wrl)")))
        << line << "\n" << program.err();
    saved = match[1];
    // The stored object keeps the identifier the server gave it.
    const Json id = scene.evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('WSDropObjectsRoot')"
                                   ".children[0].WSMoverId");
    EXPECT_TRUE(id.is_string() && std::regex_match(id.get<std::string>(), std::regex("[0-9]+"))) << id.dump();
    // The first run must be over before the next one opens the same data folder; the end of this
    // block also closes its connections.
    automation.call({{"call", "quit"}});
    EXPECT_EQ(program.wait(120s), 0) << program.err();
    EXPECT_EQ(program.err().find("were not saved"), std::string::npos) << program.err();
  }

  // Another run: the page comes with the box (its objects arrive after the
  // page is laid out, so the view is looked at until they are drawn).
  const std::string run = folder_ + "/again";
  fs::create_directories(run);
  const std::string socket = run + "/ipc.sock";
  ChildProcess program(run, view({"--browser", ChromiumWithPort(run), "--ipc", socket, page}),
                       {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + run + "/registry"});
  std::optional<std::pair<int, std::string>> target;
  // The target is looked up last in the condition, so the sleep runs just when none was found yet.
  for (const auto deadline = Clock::now() + 120s;
       Clock::now() < deadline && program.running() && !(target = SceneViewTarget(run + "/browser-arguments"));)
    std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(target) << program.err();
  DevToolsSocket scene(target->first, target->second);
  const std::string shot = folder_ + "/page.png";
  int box = 0;
  // Stops at the first shot with more than 1000 box pixels; otherwise the last count stays for the
  // check below.
  for (const auto deadline = Clock::now() + 120s; Clock::now() < deadline && program.running() && box <= 1000;) {
    const Json picture = scene.call("Page.captureScreenshot", {{"format", "png"}});
    if (picture.is_object() && picture.contains("result")) {
      // The unnamed stream is closed at the end of this statement, so the picture is complete on
      // disk before it is read back.
      std::ofstream(shot, std::ios::binary) << Base64Decoded(picture["result"].value("data", ""));
      box = BoxPixelsInTheMiddle(shot);
    }
    if (box <= 1000) std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(box, 1000) << "the saved box is not on the page's view\n" << program.err();
  JsonLineClient(socket).call({{"call", "quit"}});
  EXPECT_EQ(program.wait(120s), 0) << program.err();
  EXPECT_EQ(program.err().find("loaded without"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace orvessa::testing
