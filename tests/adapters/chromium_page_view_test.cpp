// The page view on real headless Chromium: navigation, the three events,
// sizes and pictures, and a browser that is missing or dies.

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "support/temp_folder.h"
#include "system/loopback_server.h"

namespace orvessa::platform::chromium {
namespace {

using namespace std::chrono_literals;

std::string fixture(const std::string& name) { return "file://" ORVESSA_FIXTURES "/chromium/" + name; }

class ChromiumPageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    launched_ = new LaunchResult(ChromiumBrowser::launch({}));
    server_ = new testing::LoopbackServer();
    server_->serveFolder(ORVESSA_FIXTURES "/chromium");
    server_->route("/frames.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><html><body><iframe src=\"child.html\"></iframe><iframe src=\"" +
                               server_->otherOriginUrl("/child.html") + "\"></iframe></body></html>",
                           "text/html");
    });
    server_->route("/slow-frame.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><html><body><p id=\"p\">parent</p><iframe src=\"" +
                               server_->otherOriginUrl("/stall") + "\"></iframe></body></html>",
                           "text/html");
    });
    // Answers once the test lets it (each test does as it ends), or after a minute.
    server_->route("/stall", [](const httplib::Request&, httplib::Response& response) {
      for (int i = 0; i < 1200 && !stallReleased_; ++i) std::this_thread::sleep_for(50ms);
      response.set_content("<p>late</p>", "text/html");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete launched_;
    launched_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    stallReleased_ = false;
    ASSERT_TRUE(*launched_) << launched_->reason();
    view_ = browser().newPageView();
    ASSERT_TRUE(view_);
    view_->onDocumentComplete = [this](const DocumentCompleteEvent& event) {
      events_.push_back("complete " + std::string(event.browser == view_->topLevelBrowser() ? "top " : "frame ") +
                        event.url.value_or("-"));
      browsers_.push_back(event.browser);
    };
    view_->onBeforeNavigate = [this](const BeforeNavigateEvent& event) {
      events_.push_back("before " + std::string(event.browser == view_->topLevelBrowser() ? "top " : "frame ") +
                        event.url.value_or("-"));
    };
    view_->onCommandStateChange = [this](const CommandStateChangeEvent& event) {
      (event.command == 1 ? forward_ : back_) = event.enabled;
    };
  }
  void TearDown() override {
    stallReleased_ = true;
    view_.reset();
  }

  ChromiumBrowser& browser() { return *(**launched_); }
  bool completed(const std::string& url) {
    for (const std::string& event : events_)
      if (event == "complete top " + url) return true;
    return false;
  }
  bool waitFor(const std::string& url) {
    return browser().eventLoop().runUntil([&] { return completed(url); }, 30s);
  }
  std::size_t indexOf(const std::string& event) {
    return static_cast<std::size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
  }

  static inline LaunchResult* launched_ = nullptr;
  // What the page itself says of its load: "ADDRESS READYSTATE". Its load
  // event went out before the answer; the events read meanwhile stay queued
  // for the loop.
  std::string pageLoadState() {
    const nlohmann::json state = browser().connection().call(
        "Runtime.evaluate", {{"expression", "location.href + ' ' + document.readyState"}, {"returnByValue", true}},
        view_->sessionId())["result"]["value"];
    return state.is_string() ? state.get<std::string>() : std::string();
  }
  // Whether the page has loaded `url` within 30 s, while nobody dispatches
  // events (the protocol is read, and its events queued).
  bool loadedWithoutDispatch(const std::string& url) {
    for (int i = 0; i < 300; ++i) {
      if (pageLoadState() == url + " complete") return true;
      browser().connection().pump(100ms);
    }
    return false;
  }

  static inline testing::LoopbackServer* server_ = nullptr;
  static inline std::atomic<bool> stallReleased_ = false;
  std::unique_ptr<ChromiumPageView> view_;
  std::vector<std::string> events_;
  std::vector<BrowserId> browsers_;
  bool back_ = false, forward_ = false;
};

TEST_F(ChromiumPageViewTest, NavigationRaisesBeforeNavigateThenDocumentComplete) {
  std::string url = fixture("basic.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  std::size_t before = indexOf("before top " + url);
  ASSERT_LT(before, events_.size());
  EXPECT_LT(before, indexOf("complete top " + url));
  EXPECT_EQ(view_->locationUrl(), url);
  auto document = view_->document();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->url(), url);
}

TEST_F(ChromiumPageViewTest, FramesCompleteBeforeThePageWithBrowsersOfTheirOwn) {
  std::string url = server_->url("/frames.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  std::size_t top = indexOf("complete top " + url);
  std::size_t same = indexOf("complete frame " + server_->url("/child.html"));
  std::size_t cross = indexOf("complete frame " + server_->otherOriginUrl("/child.html"));
  EXPECT_LT(same, top);
  EXPECT_LT(cross, top);
  EXPECT_LT(indexOf("before frame " + server_->url("/child.html")), same);
  std::vector<BrowserId> frames;
  for (BrowserId id : browsers_)
    if (id != view_->topLevelBrowser() && std::find(frames.begin(), frames.end(), id) == frames.end())
      frames.push_back(id);
  EXPECT_EQ(frames.size(), 2u);
}

TEST_F(ChromiumPageViewTest, FramesOfPagesLeftBehindAreForgotten) {
  std::vector<std::size_t> known;
  for (const char* query : {"?1", "?2", "?3"}) {
    const std::string url = server_->url("/frames.html") + query;
    view_->navigate(url);
    ASSERT_TRUE(waitFor(url));
    known.push_back(view_->framesKnown());
  }
  EXPECT_EQ(known[1], known[0]);
  EXPECT_EQ(known[2], known[0]);
}

TEST_F(ChromiumPageViewTest, AFailedNavigationIsReported) {
  view_->navigate("http://127.0.0.1:1/");
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->navigationError().has_value(); }, 30s));
  EXPECT_NE(view_->navigationError()->find("ERR_"), std::string::npos) << *view_->navigationError();
  EXPECT_EQ(view_->failedAddress(), "http://127.0.0.1:1/");
  // The browser's error page stands at the address that failed, and is no
  // document of it: it never completes.
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->locationUrl() == "http://127.0.0.1:1/"; }, 30s));
  view_->clearNavigationError();
  std::string url = fixture("second.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));  // what the error page raised came before
  EXPECT_FALSE(completed("http://127.0.0.1:1/")) << "the error page completed";
  EXPECT_FALSE(view_->navigationError()) << "the failure was told again";
}

TEST_F(ChromiumPageViewTest, BackToAnAddressThatFailsIsReportedWithoutAnErrorPage) {
  const std::string first = fixture("basic.html");
  view_->navigate(first);
  ASSERT_TRUE(waitFor(first));
  view_->navigate("http://127.0.0.1:1/");
  ASSERT_TRUE(browser().eventLoop().runUntil(
      [&] { return view_->navigationError().has_value() && view_->locationUrl() == "http://127.0.0.1:1/" && back_; },
      30s));
  view_->clearNavigationError();
  // Back to the local page: it reads its own folder again.
  events_.clear();
  view_->goBack();
  ASSERT_TRUE(waitFor(first)) << (view_->navigationError() ? *view_->navigationError() : "");
  // The failed address may still tell its failure late, on a loaded machine;
  // the page gone back to is no failure.
  EXPECT_TRUE(!view_->navigationError() || view_->failedAddress() != first) << *view_->navigationError();
  // Forward to the address that fails: told by the error page itself.
  view_->goForward();
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->navigationError().has_value(); }, 30s));
  EXPECT_NE(view_->navigationError()->find("ERR_"), std::string::npos) << *view_->navigationError();
  EXPECT_EQ(view_->failedAddress(), "http://127.0.0.1:1/");
  EXPECT_FALSE(completed("http://127.0.0.1:1/"));
}

TEST_F(ChromiumPageViewTest, RefreshFollowedByAnUncachedNavigationToThePageLoadsItOnce) {
  const std::string page = fixture("basic.html");
  view_->navigate(page);
  ASSERT_TRUE(waitFor(page));
  events_.clear();
  // As the control's refresh: reload, then navigate to the address uncached.
  view_->refresh();
  view_->navigate(page, platform::kNavNoReadFromCache);
  ASSERT_TRUE(waitFor(page));
  // Any second load would have started before a navigation made after it.
  const std::string second = fixture("second.html");
  view_->navigate(second);
  ASSERT_TRUE(waitFor(second));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "before top " + page), 1) << ::testing::PrintToString(events_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "complete top " + page), 1) << ::testing::PrintToString(events_);
}

TEST_F(ChromiumPageViewTest, HistoryCommandsAndTheirStates) {
  std::string first = fixture("basic.html"), second = fixture("second.html");
  view_->navigate(first);
  ASSERT_TRUE(waitFor(first));
  EXPECT_FALSE(back_);
  EXPECT_FALSE(forward_);
  view_->navigate(second);
  ASSERT_TRUE(waitFor(second));
  EXPECT_TRUE(back_);
  EXPECT_FALSE(forward_);

  events_.clear();
  view_->goBack();
  ASSERT_TRUE(waitFor(first));
  EXPECT_EQ(view_->locationUrl(), first);
  EXPECT_FALSE(back_);
  EXPECT_TRUE(forward_);

  events_.clear();
  view_->goForward();
  ASSERT_TRUE(waitFor(second));
  EXPECT_TRUE(back_);
  EXPECT_FALSE(forward_);

  events_.clear();
  view_->refresh();
  ASSERT_TRUE(waitFor(second));
  events_.clear();
  view_->navigate(first, kNavNoReadFromCache);
  ASSERT_TRUE(waitFor(first));
  events_.clear();
  view_->goHome();
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->locationUrl() == "about:blank"; }, 30s));
}

// As the control drives it: pages of a web server, each stopped once it has
// completed; going back and forward completes the page again.
TEST_F(ChromiumPageViewTest, HistoryOfStoppedWebPagesCompletesAgain) {
  view_->onDocumentComplete = [this](const DocumentCompleteEvent& event) {
    if (event.browser != view_->topLevelBrowser()) return;
    events_.push_back("complete top " + event.url.value_or("-"));
    view_->stop();
  };
  const std::string first = server_->url("/basic.html"), second = server_->url("/second.html");
  view_->navigate(first);
  ASSERT_TRUE(waitFor(first));
  view_->navigate(second);
  ASSERT_TRUE(waitFor(second));
  ASSERT_TRUE(back_);
  events_.clear();
  view_->goBack();
  ASSERT_TRUE(waitFor(first));
  ASSERT_TRUE(forward_);
  events_.clear();
  view_->goForward();
  EXPECT_TRUE(waitFor(second));
}

TEST_F(ChromiumPageViewTest, PostedTasksRunAfterTheCurrentHandler) {
  std::vector<std::string> order;
  std::string url = fixture("second.html");
  view_->onDocumentComplete = [&](const DocumentCompleteEvent& event) {
    if (event.url != url) return;
    browser().eventLoop().post([&] { order.push_back("task"); });
    order.push_back("handler");
  };
  view_->navigate(url);
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return order.size() == 2; }, 30s));
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "task"}));
}

TEST_F(ChromiumPageViewTest, AFrameThatDoesNotLoadDoesNotHoldUpTheSnapshot) {
  view_->navigate(server_->url("/slow-frame.html"));
  std::shared_ptr<Document> document;
  ASSERT_TRUE(browser().eventLoop().runUntil(
      [&] {
        document = view_->document();
        return document && document->elementsByTagName("IFRAME").size() == 1;
      },
      30s));
  NodeId frame = document->elementsByTagName("IFRAME")[0];
  // Until the other site answers, the frame shows its first, empty document.
  FrameDocument inside = document->frameDocument(frame);
  if (inside.access == FrameAccess::Reached) {
    ASSERT_TRUE(inside.document);
    EXPECT_EQ(inside.document->url(), "about:blank");
  }
}

TEST_F(ChromiumPageViewTest, AParsedDocumentWhoseLoadLingersCompletesOnRequest) {
  const std::string url = server_->url("/slow-frame.html");
  view_->navigate(url);
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->documentParsed(); }, 30s));
  EXPECT_FALSE(completed(url)) << "the frame holds up the load";
  ASSERT_TRUE(view_->completeParsedDocument());
  EXPECT_TRUE(completed(url));
  EXPECT_FALSE(view_->completeParsedDocument()) << "once per document";
  // The real load, when it comes, raises no second DocumentComplete.
  stallReleased_ = true;
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return pageLoadState() == url + " complete"; }, 30s));
  browser().eventLoop().runUntil([] { return false; }, 0ms);  // what was queued meanwhile
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "complete top " + url), 1);
}

TEST_F(ChromiumPageViewTest, ALoadQueuedBeforeANewNavigationIsNotRaised) {
  view_->navigate(fixture("basic.html"));
  // The first page's load arrives while nobody dispatches events...
  ASSERT_TRUE(loadedWithoutDispatch(fixture("basic.html")));
  view_->navigate(fixture("second.html"));
  ASSERT_TRUE(waitFor(fixture("second.html")));
  EXPECT_FALSE(completed(fixture("basic.html"))) << "...and belongs to a page no longer asked for";
}

TEST_F(ChromiumPageViewTest, ALoopingScriptIsStoppedOnRequest) {
  const std::string url = "data:text/html,<p>loop</p><script>onload=()=>setTimeout(()=>{while(true){}},50)</script>";
  view_->navigate(url);
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return !events_.empty() && events_.back().rfind("complete top", 0) == 0; }, 30s));
  // Until the script's loop begins.
  EXPECT_TRUE(browser().eventLoop().runUntil([&] { return !view_->responsive(500ms); }, 30s));
  view_->terminateScripts();
  EXPECT_TRUE(view_->responsive(5s));
  EXPECT_TRUE(view_->document()) << "the snapshot works again";
}

TEST_F(ChromiumPageViewTest, ARendererCrashIsReported) {
  view_->navigate(fixture("basic.html"));
  ASSERT_TRUE(waitFor(fixture("basic.html")));
  EXPECT_FALSE(view_->crashed());
  browser().connection().post("Page.crash", nlohmann::json::object(), view_->sessionId());
  ASSERT_TRUE(browser().eventLoop().runUntil([&] { return view_->crashed(); }, 30s));
  EXPECT_FALSE(view_->document());
  EXPECT_FALSE(view_->responsive(1s));
  EXPECT_TRUE(browser().alive()) << "only the page's renderer went";
  EXPECT_TRUE(browser().newPageView()) << "and the browser still opens pages";
}

TEST_F(ChromiumPageViewTest, CallsEndByTheDeadline) {
  view_->navigate(fixture("basic.html"));
  ASSERT_TRUE(waitFor(fixture("basic.html")));
  view_->setDeadline(ChromiumPageView::Clock::now() - 1s);
  EXPECT_FALSE(view_->document()) << "no time is left";
  view_->setDeadline(std::nullopt);
  EXPECT_TRUE(view_->document());
}

// PNG width and height from the header.
std::pair<int, int> pngSize(const EncodedPicture& picture) {
  const auto& b = picture.bytes;
  if (b.size() < 24) return {0, 0};
  auto word = [&](int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {word(16), word(20)};
}

// Whether the picture's row `fromTop` is more blue than red, in its middle.
bool BlueAt(const EncodedPicture& picture, int fromTop) {
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(picture.bytes.data()), picture.bytes.size());
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
  RGBQUAD colour{};
  if (bitmap) FreeImage_GetPixelColor(bitmap, FreeImage_GetWidth(bitmap) / 2, FreeImage_GetHeight(bitmap) - 1 - fromTop, &colour);
  FreeImage_Unload(bitmap);
  FreeImage_CloseMemory(memory);
  return colour.rgbBlue > colour.rgbRed;
}

TEST_F(ChromiumPageViewTest, DrawPageGivesPicturesOfTheAskedSize) {
  std::string url = fixture("tall.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  struct Case {
    const char* name;
    int viewWidth, viewHeight, pictureWidth, pictureHeight, boundsWidth, boundsHeight;
  };
  // First the picture beyond a small view, before any bigger view has
  // drawn the page.
  const Case cases[] = {
      {"clipped at full size", 1100, 900, 1100, 2048, 1100, 900},
      {"unscaled", 1024, 768, 1024, 768, 1024, 768},
      {"whole page", 1500, 3000, 1500, 3000, 1500, 3000},
      {"scaled down", 1500, 3000, 1024, 2048, 1024, 2048},
      {"odd scale", 1517, 3000, 838, 2048, 838, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->resize(c.viewWidth, c.viewHeight);
    auto picture = view_->drawPage(c.pictureWidth, c.pictureHeight, c.boundsWidth, c.boundsHeight);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.pictureWidth);
    EXPECT_EQ(picture->height, c.pictureHeight);
    EXPECT_EQ(pngSize(*picture), std::make_pair(c.pictureWidth, c.pictureHeight));
    EXPECT_TRUE(picture->pieces.empty()) << "drawn in one";
    // The page is red down to 1500 pixels and blue down to 3000: the
    // picture's last row holds what is that far down the page, whether it
    // lies within the view or beyond it.
    const double scale = static_cast<double>(c.boundsWidth) / c.viewWidth;
    const int lastRow = std::min(c.pictureHeight - 1, static_cast<int>(2900 * scale));
    EXPECT_FALSE(BlueAt(*picture, 0));
    EXPECT_EQ(BlueAt(*picture, lastRow), lastRow / scale > 1500);
  }
  view_->resize(800, 600);
  auto document = view_->document();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->property(document->body(), "offsetWidth").asInteger(), 800);
}

// The levels of a JPEG's red channel, and their darkest and mean.
struct Levels {
  int width = 0, height = 0, darkest = 255;
  double mean = 255;
};
Levels ReadLevels(const std::string& path) {
  Levels levels;
  FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT);
  if (!bitmap) return levels;
  levels.width = static_cast<int>(FreeImage_GetWidth(bitmap));
  levels.height = static_cast<int>(FreeImage_GetHeight(bitmap));
  double sum = 0;
  for (int y = 0; y < levels.height; ++y) {
    for (int x = 0; x < levels.width; ++x) {
      RGBQUAD colour;
      FreeImage_GetPixelColor(bitmap, x, y, &colour);
      levels.darkest = std::min<int>(levels.darkest, colour.rgbRed);
      sum += colour.rgbRed;
    }
  }
  levels.mean = sum / (static_cast<double>(levels.width) * levels.height);
  FreeImage_Unload(bitmap);
  return levels;
}

TEST_F(ChromiumPageViewTest, AVeryTallPageKeepsItsTextInItsPicture) {
  // 800 x 60000 of black lines on white, pictured 27 x 2048: drawn at that
  // scale the browser leaves the text out and the picture is white.
  const std::string url = fixture("tall-text.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  view_->resize(800, 60000);
  auto picture = view_->drawPage(27, 2048, 27, 2048);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 27);
  EXPECT_EQ(picture->height, 2048);

  const testing::TempFolder folder("orvessa-tall");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = (folder.path() / "tall.jpg").string();
  freeimage::FreeImagePictureStore store;
  ASSERT_TRUE(store.saveJpeg(*picture, path));
  const Levels levels = ReadLevels(path);
  EXPECT_EQ(levels.width, 27);
  EXPECT_EQ(levels.height, 2048);
  // Each line is about a sixth ink across its width: grey, not white, all the way down.
  EXPECT_LT(levels.darkest, 230);
  EXPECT_LT(levels.mean, 245);
  EXPECT_GT(levels.mean, 150) << "the page is mostly white";
}

TEST_F(ChromiumPageViewTest, EachPieceOfATallPagesPictureShowsItsOwnPart) {
  // 800 x 200000 in four bands, pictured 8 x 2048 from pieces of a few
  // hundred rows each: every band where it is, none a copy of another piece.
  const std::string url = fixture("tall-bands.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  view_->resize(800, 200000);  // as the converter enlarges the view before it draws
  auto picture = view_->drawPage(8, 2048, 8, 2048);
  ASSERT_TRUE(picture);
  ASSERT_GT(picture->pieces.size(), 2u);
  const testing::TempFolder folder("orvessa-bands");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = (folder.path() / "bands.jpg").string();
  freeimage::FreeImagePictureStore store;
  ASSERT_TRUE(store.saveJpeg(*picture, path));
  FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT);
  ASSERT_TRUE(bitmap);
  struct Band {
    int row;
    int red, green, blue;
  };
  const Band bands[] = {{256, 255, 0, 0}, {768, 0, 255, 0}, {1280, 0, 0, 255}, {1792, 0, 0, 0}};
  for (const Band& band : bands) {
    SCOPED_TRACE(band.row);
    RGBQUAD colour{};
    FreeImage_GetPixelColor(bitmap, 4, FreeImage_GetHeight(bitmap) - 1 - band.row, &colour);
    EXPECT_NEAR(colour.rgbRed, band.red, 40);
    EXPECT_NEAR(colour.rgbGreen, band.green, 40);
    EXPECT_NEAR(colour.rgbBlue, band.blue, 40);
  }
  FreeImage_Unload(bitmap);
}

TEST_F(ChromiumPageViewTest, APictureDrawnInTheBackgroundWaitsForOtherCalls) {
  std::string url = fixture("tall.html");
  view_->navigate(url);
  ASSERT_TRUE(waitFor(url));
  view_->resize(1500, 3000);
  view_->beginDrawPage(1024, 2048, 1024, 2048);
  // The snapshot and its walk go out behind the screenshot and are answered first.
  auto document = view_->document();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->property(document->body(), "offsetWidth").asInteger(), 1500);
  auto picture = view_->takeDrawnPage();
  ASSERT_TRUE(picture);
  EXPECT_EQ(pngSize(*picture), std::make_pair(1024, 2048));
  EXPECT_FALSE(view_->takeDrawnPage()) << "one picture per begin";

  // A picture begun and never taken is dropped by the next.
  view_->beginDrawPage(100, 100, 100, 100);
  view_->beginDrawPage(200, 300, 200, 300);
  picture = view_->takeDrawnPage();
  ASSERT_TRUE(picture);
  EXPECT_EQ(pngSize(*picture), std::make_pair(200, 300));
}

TEST(ChromiumBrowserLaunch, MissingBrowserNamesTheSetupStep) {
  for (const char* path : {"/nonexistent/chromium", "no-such-browser-anywhere"}) {
    SCOPED_TRACE(path);
    LaunchOptions options;
    options.browserPath = path;
    LaunchResult launched = ChromiumBrowser::launch(options);
    EXPECT_FALSE(launched);
    EXPECT_NE(launched.reason().find("./setup.sh"), std::string::npos) << launched.reason();
    EXPECT_NE(launched.reason().find("browser path"), std::string::npos) << launched.reason();
  }
  EXPECT_EQ(findBrowser("", "/nonexistent-folder"), "");
}

TEST(ChromiumBrowserLaunch, ADeadBrowserIsReported) {
  LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  auto view = (*launched)->newPageView();
  ASSERT_TRUE(view);
  ASSERT_TRUE((*launched)->alive());
  kill((*launched)->pid(), SIGKILL);
  // Longer than any test may run: a loop that missed the death would hold the
  // test until the test runner ends it as failed.
  EXPECT_FALSE((*launched)->eventLoop().runUntil([] { return false; }, std::chrono::hours(24)));
  EXPECT_FALSE((*launched)->alive());
  EXPECT_FALSE((*launched)->failure().empty());
  EXPECT_EQ(view->document(), nullptr);
  EXPECT_FALSE(view->drawPage(10, 10, 10, 10));
  view->navigate("about:blank");  // no throw, no effect
}

}  // namespace
}  // namespace orvessa::platform::chromium
