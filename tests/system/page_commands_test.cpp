// The page commands end to end: a control with the real page view (headless
// Chromium) and the X_ITE scene view converts a page; a scene then asks for
// the picture of one of its elements and receives the path of a JPEG that
// shows it, and empties another element in the live page. The addresses
// "launchwebpage2d" hands on are opened by the real xdg-open.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ov_online.h"
#include "host/page_commands.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/curl/curl_web_client.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/posix/posix_file_system.h"
#include "support/temp_folder.h"
#include "support/child_process.h"
#include "support/rgb_picture.h"
#include "support/xite_view_fixture.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::RegisteredMessage;

// The target sits at (15, 27): 10, 20 inside a box that is itself 5, 7 from
// the page's corner; red left half, blue right half, a yellow band on top.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Elements</title>
<style>
  body { margin: 0; background: white; }
  #box { position: relative; left: 5px; top: 7px; padding: 20px 0 0 10px; width: 600px; height: 300px; background: #dddddd; }
  #target { width: 120px; height: 60px; background: linear-gradient(to right, #ff0000 50%, #0000ff 50%); border-top: 12px solid #ffff00; box-sizing: border-box; }
  #far { position: absolute; left: 0; top: 2000px; width: 50px; height: 40px; background: #00c800; }
</style></head>
<body>
<div id="box"><div id="target"></div><p id="gone">Text that goes</p></div>
<div id="far"></div>
<script>
  // Scrolled down, the target is above the view.
  if (location.search === "?scrolled") { document.body.style.height = "5000px"; window.scrollTo(0, 400); }
</script>
</body></html>
)";

using support::Rgb;
using Picture = support::RgbPicture;

// The mean difference per channel between the element's picture and the
// page picture's rectangle at (left, top).
double MeanDifference(const Picture& element, const Picture& page, int left, int top) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < element.height; ++y)
    for (int x = 0; x < element.width; ++x) {
      if (left + x >= page.width || top + y >= page.height) continue;
      const Rgb a = element.at(x, y), b = page.at(left + x, top + y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      count += 3;
    }
  return count ? sum / count : 1e9;
}

class PageCommandsTest : public XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_NO_FATAL_FAILURE(openView());
    page_ = browser().newPageView();
    ASSERT_TRUE(page_);
    control_ = std::make_unique<host::COVOnline>(host::ControlPlatform{
        .windows = *windows_,
        .files = files_,
        .web = web_,
        .pictures = pictures_,
        .settings = settings_,
        .loop = loop(),
        .pageView = page_.get(),
        .sceneView = view_.get(),
        .controlWindow = windows_->createWindow(platform::kNoWindow, ""),
        .pageWindow = platform::kNoWindow,
        .siteCategory = {},
        .worker = nullptr,
        .processes = nullptr,
        .dataFolder = (folder_.path() / "Orvessa").string(),
    });
    ASSERT_TRUE(host::InstallDataFolders(files_, control_->dataFolder()));
    control_->onInitDialog();
    host::InstallPageCommands(*control_, {});
    std::ofstream(folder_.path() / "elements.html") << kPage;
    control_->loadURL("file://" + (folder_.path() / "elements.html").string() + query_);
    ASSERT_TRUE(loop().runUntil([&] { return control_->conversionCount() == 1; }, 60s));
    ASSERT_TRUE(control_->lastConversion()->pictureSaved);
  }
  void TearDown() override {
    control_->onDestroy();
    control_.reset();
    page_.reset();
    XiteViewFixture::TearDown();
  }

  // Shows a scene, as the host would, whose script sends one command; only
  // a scene that asks for a picture takes replies (one that did not would
  // take the reply meant for the scene after it while that one loads).
  void sceneSends(const std::string& command, const std::string& argument) {
    const bool takesReplies = command == "requesthtmlimage";
    const fs::path scene = folder_.path() / ("asks" + std::to_string(++scenes_) + ".wrl");
    std::ofstream(scene) << "#VRML V2.0 utf8\n"
                         << (takesReplies ? "PROTO Replies [ exposedField SFString HTMLElementImageURL \"\" "
                                            "exposedField SFString SavePageURL \"\" ] { Group {} }\n"
                                            "DEF OrvessaReplies Replies {}\n"
                                          : "")
                         << "DEF Asker Script {\n"
                            "  url \"javascript:\n"
                            "    function initialize() {\n"
                            "      Browser.loadURL(new MFString(\\\"OnEvent('"
                         << command << "','" << argument
                         << "')\\\"), new MFString());\n"
                            "    }\"\n"
                            "}\n";
    ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, scene.string()));
  }
  // The scene's reply about that id, once it has one.
  std::optional<std::string> reply(const std::string& id) {
    std::optional<std::string> text;
    loop().runUntil(
        [&] {
          platform::SceneNodeRef replies = view_->getNode("OrvessaReplies");
          platform::SceneFieldRef field = replies ? replies->getField("HTMLElementImageURL") : nullptr;
          text = field ? field->getValueText() : std::nullopt;
          return text && text->starts_with(id + "|");
        },
        40s);
    return text;
  }
  // Whether the live page's element with that id has no children.
  bool emptyInThePage(const std::string& id) {
    const std::shared_ptr<platform::Document> document = page_->document();
    if (!document) return false;
    for (platform::NodeId node : document->elementsByTagName("P"))
      if (document->attribute(node, "id") == platform::TextView(id)) return document->firstChild(node) == platform::kNoNode;
    return false;
  }

  TempFolder folder_{"orvessa-page-commands"};
  platform::posix::PosixFileSystem files_;
  platform::curl::CurlWebClient web_{{.timeout = 5s, .loopbackOnly = true}};
  platform::freeimage::FreeImagePictureStore pictures_;
  platform::Settings settings_;
  std::unique_ptr<platform::chromium::ChromiumPageView> page_;
  std::unique_ptr<host::COVOnline> control_;
  int scenes_ = 0;
  std::string query_;  // of the page's address
};

// Checks the target's picture: its own size, and its edges are its own (no
// row or column of the page around it).
void ExpectTargetPicture(const Picture& element) {
  EXPECT_EQ(element.width, 120);
  EXPECT_EQ(element.height, 60);
  const auto yellow = [](Rgb c) { return c.r > 200 && c.g > 200 && c.b < 80; };
  const auto red = [](Rgb c) { return c.r > 200 && c.g < 80 && c.b < 80; };
  const auto blue = [](Rgb c) { return c.r < 80 && c.g < 80 && c.b > 200; };
  for (int x = 4; x < 116; x += 8) EXPECT_TRUE(yellow(element.at(x, 0))) << "top row at " << x;
  for (int y = 16; y < 60; y += 4) {
    EXPECT_TRUE(red(element.at(0, y))) << "left column at " << y;
    EXPECT_TRUE(blue(element.at(119, y))) << "right column at " << y;
  }
  EXPECT_TRUE(red(element.at(20, 59)) && blue(element.at(100, 59))) << "bottom row";
}

TEST_F(PageCommandsTest, ASceneReceivesThePictureOfAnElement) {
  ASSERT_NO_FATAL_FAILURE(sceneSends("requesthtmlimage", "target"));
  const std::optional<std::string> text = reply("target");
  const std::string path = host::ElementImagePath(control_->cacheFolder(), control_->SRC(), "target");
  ASSERT_EQ(text, "target|" + path);
  const std::optional<Picture> element = support::ReadPicture(path);
  ASSERT_TRUE(element) << path;
  ExpectTargetPicture(*element);
  // The page picture shows the same at the element's place, and only there.
  const std::optional<Picture> whole = support::ReadPicture(control_->lastConversion()->picturePath);
  ASSERT_TRUE(whole);
  ASSERT_GE(whole->width, 1024);  // drawn at scale 1, as wide as the page
  // JPEG blurs the colour edges of both; the best match nearby is the place itself.
  int bestLeft = 0, bestTop = 0;
  double best = 1e9;
  for (int top = 24; top <= 30; ++top)
    for (int left = 12; left <= 18; ++left)
      if (const double difference = MeanDifference(*element, *whole, left, top); difference < best) {
        best = difference;
        bestLeft = left;
        bestTop = top;
      }
  EXPECT_NEAR(bestLeft, 15, 1);
  EXPECT_NEAR(bestTop, 27, 1);
  EXPECT_LT(best, 16.0);
  EXPECT_GT(MeanDifference(*element, *whole, 15 + 30, 27), 30.0);
  EXPECT_GT(MeanDifference(*element, *whole, 15, 27 + 12), 30.0);
}

TEST_F(PageCommandsTest, AnElementBeyondTheViewIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(sceneSends("requesthtmlimage", "far"));
  const std::string path = host::ElementImagePath(control_->cacheFolder(), control_->SRC(), "far");
  ASSERT_EQ(reply("far"), "far|" + path);
  const std::optional<Picture> far = support::ReadPicture(path);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->width, 50);
  EXPECT_EQ(far->height, 40);
  const Rgb green = far->at(25, 20);
  EXPECT_TRUE(green.r < 60 && green.g > 160 && green.b < 60) << green.r << " " << green.g << " " << green.b;
}

// A page scrolled down: the element is cut from the page, not from the view.
class ScrolledPageCommandsTest : public PageCommandsTest {
 protected:
  void SetUp() override {
    query_ = "?scrolled";
    PageCommandsTest::SetUp();
  }
};

TEST_F(ScrolledPageCommandsTest, TheElementAboveTheViewIsDrawnAtItsPlace) {
  ASSERT_NO_FATAL_FAILURE(sceneSends("requesthtmlimage", "target"));
  const std::string path = host::ElementImagePath(control_->cacheFolder(), control_->SRC(), "target");
  ASSERT_EQ(reply("target"), "target|" + path);
  const std::optional<Picture> element = support::ReadPicture(path);
  ASSERT_TRUE(element) << path;
  ExpectTargetPicture(*element);
}

// One request a test: a reply can reach the scene before the one that asks.
TEST_F(PageCommandsTest, AMissingElementIsNotFoundAndNoFileIsWritten) {
  ASSERT_NO_FATAL_FAILURE(sceneSends("requesthtmlimage", "nowhere/../x"));
  EXPECT_EQ(reply("nowhere/../x"), "nowhere/../x|error:notfound");
  EXPECT_FALSE(fs::exists(host::ElementImagePath(control_->cacheFolder(), control_->SRC(), "nowhere/../x")));
}

TEST_F(PageCommandsTest, DomDeleteNodeIdEmptiesTheElementInTheLivePage) {
  ASSERT_FALSE(emptyInThePage("gone"));
  ASSERT_NO_FATAL_FAILURE(sceneSends("domdeletenodeid", "gone"));
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  bool emptied = false;
  while (!emptied && std::chrono::steady_clock::now() < deadline) {
    loop().runUntil([] { return false; }, 200ms);
    emptied = emptyInThePage("gone");
  }
  EXPECT_TRUE(emptied);
  // Its picture is asked of the page as it is now: an empty paragraph has no height.
  ASSERT_NO_FATAL_FAILURE(sceneSends("requesthtmlimage", "gone"));
  EXPECT_EQ(reply("gone"), "gone|");
}


// Every address the check hands on is opened by the real xdg-open (on no
// desktop, it gives run-mailcap the decoded path; a stand-in records it),
// and what it opens is the page the check saw; the rest are refused.
TEST(LaunchWebPage2dOpener, TheOpenerOpensOnlyThePageTheCheckSaw) {
  TempFolder folder("orvessa-opener");
  ASSERT_FALSE(folder.path().empty());
  const fs::path tools = folder.path() / "tools", output = folder.path() / "output", opened = folder.path() / "opened";
  fs::create_directory(tools);
  fs::create_directory(output);
  const fs::path mailcap = tools / "run-mailcap";
  std::ofstream(mailcap) << "#!/bin/sh\nprintf '%s' \"$2\" > \"$ORVESSA_OPENED\"\n";
  fs::permissions(mailcap, fs::perms::owner_all);
  const fs::path pages = folder.path() / "pages";
  fs::create_directory(pages);
  for (const char* name : {"page.html", "my page.html", "x.desktop", "x.desktop%.html", "x.desktop\\c.html"})
    std::ofstream(pages / name) << "[Desktop Entry]\n";
  const std::string at = "file://" + pages.string() + "/";

  struct Case {
    std::string address;
    std::string opens;  // empty: refused
  } cases[] = {
      {at + "page.html", "page.html"},
      {"file://localhost" + pages.string() + "/page.html", "page.html"},
      {at + "my%20page.html", "my page.html"},
      {at + "page.html#top", "page.html"},
      {at + "page.html?x=1", "page.html"},
      {at + "x.desktop%25.html", "x.desktop%.html"},
      // The opener's echo would end the path at "\c".
      {at + "x.desktop%5Cc.html", ""},
      {at + "x.desktop\\c.html", ""},
      {at + "x.desktop%.html", ""},
      {"file:///bin/sh%.htm", ""},
      {at + "x.desktop%00.html", ""},
      {at + "x.desktop%0A.html", ""},
      {at + "x.desktop/../page.html", ""},
      {at + "x.desktop%2F..%2Fpage.html", ""},
      {at + "x.desktop%2F%2E%2E%2Fpage.html", ""},
      {at + "x.desktop?.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const host::OpenableAddress checked = host::CheckOpenableAddress(c.address);
    if (c.opens.empty()) {
      EXPECT_FALSE(checked.address) << *checked.address;
      continue;
    }
    EXPECT_TRUE(checked.address) << checked.refusal;
    if (!checked.address) continue;
    fs::remove(opened);
    ChildProcess opener(output.string(), {"xdg-open", *checked.address},
                        {"PATH=" + tools.string() + ":/usr/bin:/bin", "DISPLAY=", "WAYLAND_DISPLAY=", "BROWSER=",
                         "XDG_CURRENT_DESKTOP=X-Generic", "ORVESSA_OPENED=" + opened.string()});
    const int status = opener.wait();
    EXPECT_EQ(status, 0) << opener.err();
    if (status != 0) continue;
    std::ifstream recorded(opened, std::ios::binary);
    const std::string path((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    EXPECT_EQ(path, (pages / c.opens).string());
  }
}

}  // namespace
}  // namespace orvessa::testing
