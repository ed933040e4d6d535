/*
 * Drives the host control through loading, page completion, history, page commands and tear-down
 * on fakes, and checks what the fakes recorded. An address goes one of two ways: a scene file is
 * posted to the display while the page view goes to about:blank, and a page is navigated to and
 * converted when its top-level completion arrives. sceneDirect marks the first way, and while it
 * is set completions convert nothing. onInitDialog comes first in each test, and events then enter
 * through the page view's handlers or the scene's. The records add up, so many tests clear them
 * after set-up, before the step they check.
 */
#include <gtest/gtest.h>

#include "convert/converter_harness.h"
#include "convert/url_utilities.h"
#include "fakes/fake_document.h"
#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using fakes::FakePageView;
using Navigation = FakePageView::Navigation;
using platform::RegisteredMessage;

TEST(LoadUrl, SceneFileMarkersGoStraightToTheSceneView) {
  // A marker is a scene file ending found anywhere in the address, host and query included, in
  // either case. It counts unless a letter, digit or underscore follows and makes it part of a
  // longer word: .wrl-old and .wrl.gz count, while .wrl_backup, .kmz2 and .WRLD do not.
  static const struct {
    const char* address;
    bool sceneFile;
  } cases[] = {
      {"scenes/World.WRL", true},
      {"http://h/index.wrl.html", true},
      {"http://models.dae.example.com/", true},
      {"http://h/a.WRZ", true},
      {"http://h/earth.kmz?x=1", true},
      {"http://h/world.wrl#top", true},
      {"http://h/world.wrl/", true},
      {"http://h/world.wrl.gz", true},
      {"http://h/world.wrl-old", true},
      {"http://h/get?file=a.dae&v=1", true},
      {"file:///tmp/models/house.dae", true},
      {"http://example.com/page.html", false},
      {"", false},
      // A marker that only begins a longer word.
      {"http://h/release-notes.daemon.html", false},
      {"http://h/a.WRLD-news", false},
      {"http://h/file.wrl_backup", false},
      {"http://h/x.kmz2", false},
      {"http://h/x.wrzap.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ControlFixture f;
    f.control->onInitDialog();
    // The other kind of address first: loadURL must set sceneDirect or clear it.
    if (!c.sceneFile) f.control->loadURL("http://h/shown.wrl");
    // A fresh control has the flag clear and the scene load above sets it, so the row starts from
    // the opposite of what it expects.
    ASSERT_EQ(f.control->sceneDirect(), !c.sceneFile);
    f.page.navigations.clear();
    f.windows.posts.clear();

    EXPECT_EQ(f.control->loadURL(c.address), S_OK);
    EXPECT_EQ(f.control->SRC(), c.address);
    EXPECT_EQ(f.control->sceneDirect(), c.sceneFile);
    if (c.sceneFile) {
      // A scene file takes two steps: the page view is emptied and the address goes to the scene
      // display by a post.
      EXPECT_EQ(f.page.navigations, (std::vector<Navigation>{{"about:blank", 0}}));
      ASSERT_EQ(f.windows.posts.size(), 1u);
      EXPECT_EQ(f.windows.posts[0].text, c.address);  // not lower-cased
    } else {
      EXPECT_EQ(f.page.navigations, (std::vector<Navigation>{{c.address, 0}}));
      EXPECT_TRUE(f.windows.posts.empty());
    }
  }
}

TEST(LoadUrl, WithoutPageViewKeepsSrcAndDropsTheHeldDocument) {
  ControlFixture f;
  f.control->onInitDialog();
  std::weak_ptr<platform::Document> watch;
  {
    auto document = std::make_shared<fakes::FakeDocument>();
    watch = document;
    f.page.pageDocument = std::move(document);
  }
  f.page.complete("http://h/a.html");
  // Now the control holds the last reference, which lets watch tell when it lets go.
  f.page.pageDocument.reset();
  ASSERT_NE(f.control->heldDocument(), nullptr);
  f.control->onDestroy();  // the page view is released

  // With no page view the address is still kept for SRC, S_FALSE says that nothing was loaded, and
  // the document held since the last page is released, which watch shows.
  EXPECT_EQ(f.control->loadURL("http://example.com/"), S_FALSE);
  EXPECT_EQ(f.control->SRC(), "http://example.com/");
  EXPECT_EQ(f.control->heldDocument(), nullptr);
  EXPECT_TRUE(watch.expired());
}

// Completions that must not convert anything.
TEST(DocumentComplete, IgnoredCompletions) {
  // The first three rows are dropped before anything happens, so stops stays 0 and SRC is
  // unchanged. A top-level completion without a document still stops the page view and takes over
  // its address, if it has one, but there is nothing to convert.
  static const struct {
    const char* name;
    std::optional<std::string> url;
    platform::BrowserId browser;
    bool sceneDirect;
    bool withDocument;
    int stops;
    const char* src;
  } cases[] = {
      {"frame inside the page", "http://h/frame.html", FakePageView::kFrame, false, true, 0, "http://h/"},
      {"about:blank", "about:blank", FakePageView::kTopLevel, false, true, 0, "http://h/"},
      {"scene loaded directly", "http://h/other.html", FakePageView::kTopLevel, true, true, 0, "http://h/"},
      {"no document", "http://h/b.html", FakePageView::kTopLevel, false, false, 1, "http://h/b.html"},
      {"no address, no document", std::nullopt, FakePageView::kTopLevel, false, false, 1, "http://h/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.control->onInitDialog();
    if (c.sceneDirect) {
      f.control->loadURL("http://h/shown.wrl");
      f.control->transmogrify("http://h/");  // keeps sceneDirect
    } else {
      f.control->loadURL("http://h/");
    }
    ASSERT_EQ(f.control->sceneDirect(), c.sceneDirect);
    f.control->onPaint();  // the focus is given
    // A conversion sets this count back to 0, so the 1 checked at the end shows that none ran.
    ASSERT_EQ(f.control->focusGiven(), 1);
    if (c.withDocument) f.page.pageDocument = std::make_shared<fakes::FakeDocument>();
    f.windows.posts.clear();

    f.page.complete(c.url, c.browser);

    EXPECT_EQ(f.page.stops, c.stops);
    EXPECT_EQ(f.control->SRC(), c.src);
    EXPECT_FALSE(f.control->lastConversion().has_value());
    EXPECT_EQ(f.control->heldDocument(), nullptr);
    EXPECT_TRUE(f.windows.posts.empty());
    EXPECT_EQ(f.control->focusGiven(), 1);
  }
}

TEST(DocumentComplete, ConvertsTheTopLevelPage) {
  ControlFixture f;
  f.control->onInitDialog();
  auto document = std::make_shared<fakes::FakeDocument>();
  const auto html = document->addElement(platform::kNoNode, "HTML");
  document->setBody(document->addElement(html, "BODY")).setTitle("A page").setUrl("http://h/a.html");
  f.page.pageDocument = document;
  f.control->onPaint();
  ASSERT_EQ(f.control->focusGiven(), 1);
  f.windows.posts.clear();

  f.page.complete("http://h/a.html");

  // The scene's file name is worked out from the page address, so the test can compute the same
  // path that the control writes to.
  const std::string scenePath = convert::CacheFileName("http://h/a.html", "wrl", f.control->cacheFolder());
  EXPECT_EQ(f.control->SRC(), "http://h/a.html");
  EXPECT_EQ(f.control->lastScenePath(), scenePath);
  ASSERT_TRUE(f.control->lastConversion().has_value());
  EXPECT_TRUE(f.control->lastConversion()->sceneComplete);
  EXPECT_TRUE(f.files.files.contains(scenePath));
  EXPECT_EQ(f.control->title(), "A page");
  ASSERT_NE(f.control->heldDocument(), nullptr);
  EXPECT_EQ(&f.control->heldDocument()->document(), document.get());
  using Post = fakes::FakeWindowSystem::Post;
  // The display is sent the path of the written scene file, not the page's address, and nothing
  // else is posted.
  EXPECT_EQ(f.windows.posts, (std::vector<Post>{{f.display, RegisteredMessage::SetOVBrowserURL, scenePath}}));
  EXPECT_EQ(f.control->messenger()->roomAddress(), "http://community.orvessa.net/login.php?NAM=http%3A%2F%2Fh%2Fa%2Ehtml");
  // Conversion clears the count that onPaint had raised to 1.
  EXPECT_EQ(f.control->focusGiven(), 0);
  EXPECT_EQ(f.windows.invalidated, std::vector<platform::WindowHandle>{f.controlWindow});
  EXPECT_EQ(f.page.stops, 1);
}

// The page's injected text is fetched on the worker: the host goes on
// serving other pages and converts this one once the text is in, or without
// it when the page's time is half gone.
TEST(DocumentComplete, PageWithInjectedTextConvertsOnceTheFetchHasEnded) {
  // Both rows end in one conversion and one stop; they differ in when it happens and in what
  // stands in the scene where the injected text belongs.
  struct Case {
    const char* name;
    bool fetchEnds;
    std::chrono::milliseconds timeLeft;  // to the page's deadline
    const char* injected;
  };
  const Case cases[] = {
      {"text in", true, std::chrono::seconds(60), "DEF Injected Group {}\n"},
      {"no time left", false, std::chrono::milliseconds(-1), "#inject left out: not complete within 0 ms\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.control->onInitDialog();
    std::vector<std::string> notices;
    f.control->setOnNotice([&](const std::string& line) { notices.push_back(line); });
    auto document = std::make_shared<fakes::FakeDocument>();
    const auto html = document->addElement(platform::kNoNode, "HTML");
    document->setAttribute(document->addElement(html, "X3D-STYLESHEET"), "inject", "http://i/x.wrl");
    document->setBody(document->addElement(html, "BODY")).setUrl("http://h/a.html");
    f.page.pageDocument = document;
    f.web.responses["http://i/x.wrl"] = {"200", "DEF Injected Group {}"};
    // Keeps the fetch from running until runHeld, so the test chooses when the text arrives.
    f.worker.hold = true;
    // Has to be set before the completion, as the wait is worked out there.
    f.control->setPageDeadline(f.time + c.timeLeft);

    f.page.complete("http://h/a.html");
    if (c.fetchEnds) {
      EXPECT_EQ(f.control->conversionCount(), 0u) << "not converted while the text is on its way";
      EXPECT_EQ(f.page.stops, 0);
      EXPECT_FALSE(f.control->conversionDue());
      f.worker.runHeld();
      // The ended fetch makes the conversion due but does not run it; finishDueConversion does.
      ASSERT_TRUE(f.control->conversionDue());
      f.control->finishDueConversion();
    }  // else converted at once: there is no time to wait
    EXPECT_EQ(f.control->conversionCount(), 1u);
    EXPECT_EQ(f.page.stops, 1);
    const std::string scene = testing::Lf(f.files.files[f.control->lastScenePath()]);
    // The injected text has a fixed place, between a closing bracket line and DEF FONTT, and the
    // same place holds the comment that says it was left out. The response has no line end of its
    // own, so the newline after it is added.
    EXPECT_NE(scene.find(std::string("]\n") + c.injected + "DEF FONTT"), std::string::npos) << scene;
    EXPECT_EQ(notices.size(), c.fetchEnds ? 0u : 1u);
    f.worker.runHeld();  // a fetch that ends after its page was converted changes nothing
    EXPECT_EQ(f.control->conversionCount(), 1u);
    EXPECT_FALSE(f.control->conversionDue());
  }
}

// How long a page's injected text is waited for, on the control's clock:
// half the time its page has left, never longer than NetworkTimeout.
TEST(DocumentComplete, InjectedTextIsWaitedForHalfThePagesTimeLeftAtMost) {
  using std::chrono::milliseconds;
  // wait is the smaller of half the time left and networkTimeout, and not below 0. With 4000 ms
  // left it is 2000, or 1500 where the timeout is that short; with no deadline the timeout of 700
  // stands alone; a deadline 10 ms past gives 0.
  const struct {
    const char* name;
    std::optional<milliseconds> timeLeft;  // to the page's deadline; none: no deadline
    milliseconds networkTimeout;
    milliseconds wait;
  } cases[] = {
      {"half the time left", milliseconds(4000), milliseconds(60000), milliseconds(2000)},
      {"NetworkTimeout is shorter", milliseconds(4000), milliseconds(1500), milliseconds(1500)},
      {"no deadline", std::nullopt, milliseconds(700), milliseconds(700)},
      {"the deadline has passed", milliseconds(-10), milliseconds(60000), milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.settings.networkTimeout = c.networkTimeout;
    f.control->onInitDialog();
    auto document = std::make_shared<fakes::FakeDocument>();
    const auto html = document->addElement(platform::kNoNode, "HTML");
    document->setAttribute(document->addElement(html, "X3D-STYLESHEET"), "inject", "http://i/x.wrl");
    document->setBody(document->addElement(html, "BODY")).setUrl("http://h/a.html");
    f.page.pageDocument = document;
    f.worker.hold = true;  // the text never comes
    // Moves the clock off its start, so a wait counted from there and not from the completion
    // would be found out.
    f.time += std::chrono::seconds(5);
    if (c.timeLeft) f.control->setPageDeadline(f.time + *c.timeLeft);

    f.page.complete("http://h/a.html");
    if (c.wait > milliseconds(0)) {
      EXPECT_EQ(f.control->conversionDueBy(), f.time + c.wait);
      // Checks the edge: with a wait of 2000 ms the conversion is not due at 1999 and is due at
      // exactly 2000.
      f.time += c.wait - milliseconds(1);
      EXPECT_FALSE(f.control->conversionDue());
      f.time += milliseconds(1);
      ASSERT_TRUE(f.control->conversionDue());
      f.control->finishDueConversion();
    }  // else converted at once
    ASSERT_EQ(f.control->conversionCount(), 1u);
    EXPECT_EQ(f.control->conversionDueBy(), std::nullopt);
    const std::string scene = testing::Lf(f.files.files[f.control->lastScenePath()]);
    // The scene's comment gives the wait that was worked out, 2000 ms in the first row, and not
    // the timeout of 60000.
    EXPECT_NE(scene.find("#inject left out: not complete within " + std::to_string(c.wait.count()) + " ms\n"),
              std::string::npos);
  }
}

TEST(DocumentComplete, NavigatingAwayForgetsThePageWaitingForItsText) {
  ControlFixture f;
  f.control->onInitDialog();
  auto document = std::make_shared<fakes::FakeDocument>();
  const auto html = document->addElement(platform::kNoNode, "HTML");
  document->setAttribute(document->addElement(html, "X3D-STYLESHEET"), "inject", "http://i/x.wrl");
  f.page.pageDocument = document;
  f.worker.hold = true;
  f.page.complete("http://h/a.html");
  // The new address drops the page that was waiting, so when its fetch ends below there is nothing
  // to make due. Otherwise the old page's scene could still appear after the user had gone
  // elsewhere.
  f.control->loadURL("http://h/b.html");
  f.worker.runHeld();
  EXPECT_FALSE(f.control->conversionDue());
  f.control->finishDueConversion();
  EXPECT_EQ(f.control->conversionCount(), 0u);
}

TEST(Stop, ClearsSceneDirectSoTheNextCompletionCounts) {
  ControlFixture f;
  f.control->onInitDialog();
  f.control->loadURL("scenes/World.wrl");
  // Ignored, since a scene file is shown directly; the same completion counts after stop below.
  f.page.complete("http://h/b.html");
  EXPECT_EQ(f.page.stops, 0);

  f.control->stop();
  EXPECT_FALSE(f.control->sceneDirect());
  EXPECT_EQ(f.page.stops, 0);  // "stop" does not stop the page view
  // The page has no document, so the stop and the new SRC are the signs that the completion was
  // taken.
  f.page.complete("http://h/b.html");
  EXPECT_EQ(f.page.stops, 1);
  EXPECT_EQ(f.control->SRC(), "http://h/b.html");
}

// A scene shown directly leaves about:blank in the page view's history, so the control has to
// remember which scene that blank page stood for. It shows the scene again when the blank
// completion follows its own back or forward, and not after an ordinary load.
TEST(History, BackAndForwardToTheBlankPageOfASceneShownDirectlyShowItAgain) {
  ControlFixture f;
  f.control->onInitDialog();
  auto document = std::make_shared<fakes::FakeDocument>();
  const auto html = document->addElement(platform::kNoNode, "HTML");
  document->setBody(document->addElement(html, "BODY")).setTitle("A page").setUrl("http://h/a.html");
  f.page.pageDocument = document;
  f.control->loadURL("http://h/a.html");
  f.page.complete("http://h/a.html");
  f.control->loadURL("scenes/World.wrl");  // as Home's start scene
  f.page.complete("about:blank");
  f.page.onCommandStateChange({2, true});
  // Counts a converted page's scene and a directly shown one alike, as both are posted with this
  // message.
  const auto scenesShown = [&] { return f.postsOf(RegisteredMessage::SetOVBrowserURL).size(); };
  const std::size_t afterHome = scenesShown();

  // The overlay's Back: stop, then back; the page before is converted.
  f.control->stop();
  f.control->back();
  f.page.complete("http://h/a.html");
  EXPECT_EQ(scenesShown(), afterHome + 1);
  EXPECT_FALSE(f.control->sceneDirect());

  // Forward again: the blank page stands for the scene, which is shown.
  f.page.onCommandStateChange({1, true});
  f.control->stop();
  f.control->forward();
  f.page.complete("about:blank");
  ASSERT_EQ(scenesShown(), afterHome + 2);
  EXPECT_EQ(f.postsOf(RegisteredMessage::SetOVBrowserURL).back().text, "scenes/World.wrl");
  EXPECT_TRUE(f.control->sceneDirect());
  EXPECT_EQ(f.control->SRC(), "scenes/World.wrl");

  // A blank page the history did not lead to shows nothing.
  f.control->loadURL("http://h/b.html");
  // This blank completion comes after loadURL and not after back or forward, so the remembered
  // scene is not shown.
  f.page.complete("about:blank");
  EXPECT_EQ(scenesShown(), afterHome + 2);
}

// The address must contain SRC, compared with case. Empty text is contained in every string, so an
// empty SRC lets a top-level address through whatever it is, but a navigation with no address is
// still not reported.
TEST(BeforeNavigate2, NotifiesTopLevelNavigationsThatContainSrc) {
  static const struct {
    const char* name;
    const char* src;
    std::optional<std::string> url;
    platform::BrowserId browser;
    bool posted;
  } cases[] = {
      {"empty SRC", "", "http://any/", FakePageView::kTopLevel, true},
      {"contains SRC", "http://h/", "http://h/a", FakePageView::kTopLevel, true},
      {"case differs", "http://H/", "http://h/a", FakePageView::kTopLevel, false},
      {"frame", "", "http://h/frame", FakePageView::kFrame, false},
      {"no address", "", std::nullopt, FakePageView::kTopLevel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.control->onInitDialog();
    f.control->loadURL(c.src);
    f.windows.posts.clear();
    f.page.onBeforeNavigate({c.browser, c.url});
    const auto posts = f.postsOf(RegisteredMessage::NotifyTransmogStart);
    ASSERT_EQ(posts.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(posts[0].text, *c.url);
    }
  }
}

TEST(History, FollowsCommandStateChange) {
  ControlFixture f;
  f.control->onInitDialog();
  // Before the page view has reported a state both commands are off.
  f.control->back();
  f.control->forward();
  EXPECT_EQ(f.page.backs + f.page.forwards, 0);

  // 2 switches back and 1 switches forward; 7 is neither and must change nothing, so forward stays
  // off until the 1 below.
  f.page.onCommandStateChange({2, true});
  f.page.onCommandStateChange({7, true});
  f.control->back();
  f.control->forward();
  EXPECT_EQ(f.page.backs, 1);
  EXPECT_EQ(f.page.forwards, 0);
  f.page.onCommandStateChange({1, true});
  f.control->forward();
  EXPECT_EQ(f.page.forwards, 1);
}

TEST(PageCommands, RefreshTransmogrifyAndGotourl) {
  ControlFixture f;
  f.control->onInitDialog();
  f.control->loadURL("http://h/world.wrl");
  // Leaves SRC at a page address while the scene stays shown directly, which is the state that
  // refresh has to keep.
  f.control->transmogrify("http://h/");
  f.page.navigations.clear();
  f.control->refresh();
  ASSERT_TRUE(f.control->sceneDirect());
  f.control->transmogrify("http://h/t");
  EXPECT_TRUE(f.control->sceneDirect());
  f.control->gotourl("http://h/\xff");  // not valid text: an absent address
  EXPECT_EQ(f.page.refreshes, 1);
  // refresh leaves two records: the call itself in refreshes and a navigation to SRC that does not
  // read from the cache. The invalid text still leads to a navigation, with an empty address, and
  // SRC becomes empty with it.
  EXPECT_EQ(f.page.navigations, (std::vector<Navigation>{{"http://h/", platform::kNavNoReadFromCache},
                                                         {"http://h/t", 0},
                                                         {"", 0}}));
  EXPECT_EQ(f.control->SRC(), "");
}

// The page commands as scenes send them, against what each one needs: the
// page view, the history state, and the home page setting.
TEST(PageCommands, WhatEachCommandDoesAndNeeds) {
  struct Case {
    const char* name;
    // Sent as scenes may write it: letter case and surrounding quotes make no difference, so
    // 'Forward' acts as forward. Quotes around the argument are dropped too.
    const char* command;
    const char* argument = "";
    bool pageView = true;
    bool historyEnabled = true;
    bool sceneDirect = true;
    // Decides what home does: empty gives the start scene, a scene file address is shown directly,
    // and a page address goes to the page view's own home call, which leaves SRC and sceneDirect
    // alone.
    const char* homePage = "";
    // What follows.
    std::vector<Navigation> navigations = {};
    int backs = 0, forwards = 0, homes = 0, refreshes = 0;
    std::vector<std::string> scenes = {};  // SetOVBrowserURL posted
    bool sceneDirectAfter = true;
    const char* src = "http://h/shown.html";
  };
  const Case cases[] = {
      {.name = "back", .command = "back", .backs = 1},
      {.name = "back before the page view can go back", .command = "back", .historyEnabled = false},
      {.name = "forward", .command = "'Forward'", .forwards = 1},
      {.name = "forward before the page view can go forward", .command = "forward", .historyEnabled = false},
      {.name = "home page set", .command = "home", .homePage = "http://h/home.html", .homes = 1},
      {.name = "home page not set: the start scene",
       .command = "home",
       .sceneDirect = false,
       .navigations = {{"about:blank", 0}},
       .scenes = {kStartScene},
       .src = kStartScene},
      {.name = "home page a scene file",
       .command = "home",
       .sceneDirect = false,
       .homePage = "http://h/world.wrl",
       .navigations = {{"about:blank", 0}},
       .scenes = {"http://h/world.wrl"},
       .src = "http://h/world.wrl"},
      {.name = "refresh keeps sceneDirect",
       .command = "refresh",
       .navigations = {{"http://h/shown.html", platform::kNavNoReadFromCache}},
       .refreshes = 1},
      {.name = "stop clears sceneDirect only", .command = "stop", .sceneDirectAfter = false},
      {.name = "transmogrify keeps sceneDirect",
       .command = "transmogrify",
       .argument = "'http://h/t.html'",
       .navigations = {{"http://h/t.html", 0}},
       .src = "http://h/t.html"},
      {.name = "gotourl of a page clears sceneDirect",
       .command = "gotourl",
       .argument = "\"http://h/g.html\"",
       .navigations = {{"http://h/g.html", 0}},
       .sceneDirectAfter = false,
       .src = "http://h/g.html"},
      {.name = "gotourl of a scene file",
       .command = "GotoURL",
       .argument = "http://h/w.WRL",
       .sceneDirect = false,
       .navigations = {{"about:blank", 0}},
       .scenes = {"http://h/w.WRL"},
       .src = "http://h/w.WRL"},
      // Without a page view every command does nothing; gotourl still keeps
      // the address. No scene file is shown directly without one.
      {.name = "back without page view", .command = "back", .pageView = false, .sceneDirect = false,
       .sceneDirectAfter = false},
      {.name = "forward without page view", .command = "forward", .pageView = false, .sceneDirect = false,
       .sceneDirectAfter = false},
      {.name = "home without page view", .command = "home", .pageView = false, .sceneDirect = false,
       .sceneDirectAfter = false},
      {.name = "refresh without page view", .command = "refresh", .pageView = false, .sceneDirect = false,
       .sceneDirectAfter = false},
      {.name = "transmogrify without page view", .command = "transmogrify", .argument = "http://h/t",
       .pageView = false, .sceneDirect = false, .sceneDirectAfter = false},
      {.name = "stop without page view", .command = "stop", .pageView = false, .sceneDirect = false,
       .sceneDirectAfter = false},
      {.name = "gotourl without page view",
       .command = "gotourl",
       .argument = "http://h/g.html",
       .pageView = false,
       .sceneDirect = false,
       .sceneDirectAfter = false,
       .src = "http://h/g.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f({.pageView = c.pageView});
    f.settings.homePage = c.homePage;
    f.control->onInitDialog();
    // Detaches the page view's own reports, so the two states set next are the ones in force when
    // the command runs.
    f.page.onCommandStateChange = nullptr;
    f.control->CommandStateChange({1, c.historyEnabled});
    f.control->CommandStateChange({2, c.historyEnabled});
    if (c.sceneDirect) {
      f.control->loadURL("http://h/shown.wrl");
      f.control->transmogrify("http://h/shown.html");  // keeps sceneDirect
    } else {
      f.control->loadURL("http://h/shown.html");
    }
    ASSERT_EQ(f.control->sceneDirect(), c.sceneDirect);
    f.page.navigations.clear();
    f.windows.posts.clear();

    // Goes in as an event from the scene, so the command's parsing and dispatch are covered as
    // well as its effect.
    f.scene.onEvent(c.command, c.argument);

    EXPECT_EQ(f.page.navigations, c.navigations);
    EXPECT_EQ(f.page.backs, c.backs);
    EXPECT_EQ(f.page.forwards, c.forwards);
    EXPECT_EQ(f.page.homes, c.homes);
    EXPECT_EQ(f.page.refreshes, c.refreshes);
    std::vector<std::string> scenes;
    for (const auto& post : f.postsOf(RegisteredMessage::SetOVBrowserURL)) scenes.push_back(post.text);
    EXPECT_EQ(scenes, c.scenes);
    EXPECT_EQ(f.control->sceneDirect(), c.sceneDirectAfter);
    EXPECT_EQ(f.control->SRC(), c.src);
  }
}

// A completion of a frame or of the page: only the page's counts, and only
// while no scene file is shown directly.
TEST(DocumentComplete, FramesAndTheTopPageAcrossTheCommands) {
  ControlFixture f;
  f.control->onInitDialog();
  auto page = [] {
    auto document = std::make_shared<fakes::FakeDocument>();
    const auto html = document->addElement(platform::kNoNode, "HTML");
    document->setBody(document->addElement(html, "BODY"));
    return document;
  };
  f.page.pageDocument = page();
  f.control->gotourl("http://h/a.html");
  f.page.complete("http://h/frame.html", FakePageView::kFrame);
  EXPECT_EQ(f.control->conversionCount(), 0u);
  f.page.complete("http://h/a.html");
  EXPECT_EQ(f.control->conversionCount(), 1u);

  // The scene file sets sceneDirect and transmogrify keeps it, so SRC moves to b.html but its
  // completion is not converted.
  f.control->gotourl("http://h/world.wrl");
  f.control->transmogrify("http://h/b.html");
  f.page.complete("http://h/b.html");
  EXPECT_EQ(f.control->conversionCount(), 1u) << "a scene file is shown directly";
  EXPECT_EQ(f.control->SRC(), "http://h/b.html");
  f.page.onCommandStateChange({2, true});
  // back does not clear sceneDirect, so without a stop first the page it leads to is not
  // converted.
  f.control->back();
  f.page.complete("http://h/a.html");
  EXPECT_EQ(f.control->conversionCount(), 1u);

  f.control->stop();
  f.page.complete("http://h/frame.html", FakePageView::kFrame);
  EXPECT_EQ(f.control->conversionCount(), 1u);
  EXPECT_EQ(f.control->SRC(), "http://h/b.html") << "a frame does not change SRC";
  // stop above cleared the flag, so the same completion that was ignored before now converts.
  f.page.complete("http://h/a.html");
  EXPECT_EQ(f.control->conversionCount(), 2u);
  EXPECT_EQ(f.control->SRC(), "http://h/a.html");
}

// Counts the requests and gives the status that the test stored; a default Status is success.
struct FakeDesktop : platform::Desktop {
  platform::Status showDesktop() override {
    ++requests;
    return answer;
  }
  platform::Status answer;
  int requests = 0;
};

TEST(ShowDesktop, AsksTheDesktopAndSaysWhyWhenItCannot) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "cannot");
    ControlFixture f;
    f.control->onInitDialog();
    FakeDesktop desktop;
    desktop.answer = shown ? platform::Status() : platform::Status::Failure("there is no X display (DISPLAY is unset)");
    std::vector<std::string> lines;
    InstallShowDesktop(*f.control, desktop, [&](const std::string& line) { lines.push_back(line); });
    // Turns true if no handler takes the command, which would mean that the quoted mixed-case name
    // was not matched to the installed one.
    bool unhandled = false;
    f.control->setUnhandledCommand([&](const std::string&, const std::string&) { unhandled = true; });

    f.scene.onEvent("'ShowDesktop'", "'ignored'");

    EXPECT_EQ(desktop.requests, 1);
    EXPECT_FALSE(unhandled);
    if (shown) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{
                           "showdesktop: the desktop cannot be shown: there is no X display (DISPLAY is unset)"});
    }
  }
}

TEST(TearDown, DestroyThenFinalRelease) {
  auto f = std::make_unique<ControlFixture>();
  f->control->onInitDialog();
  std::weak_ptr<platform::Document> watch;
  {
    auto document = std::make_shared<fakes::FakeDocument>();
    watch = document;
    f->page.pageDocument = std::move(document);
  }
  f->page.complete("http://h/a.html");
  // From here the control alone keeps the document alive.
  f->page.pageDocument.reset();
  ASSERT_NE(f->control->heldDocument(), nullptr);
  ASSERT_NE(f->control->messenger(), nullptr);

  // Tear-down has two stages. onDestroy gives up the messenger, the page view and the event
  // handlers, so a late event cannot reach the control. The held document stays until the control
  // itself goes, or until a loadURL drops it.
  f->control->onDestroy();
  EXPECT_EQ(f->control->messenger(), nullptr);
  EXPECT_EQ(f->control->pageBrowser(), nullptr);
  EXPECT_FALSE(static_cast<bool>(f->page.onDocumentComplete));
  EXPECT_FALSE(static_cast<bool>(f->page.onBeforeNavigate));
  EXPECT_FALSE(static_cast<bool>(f->scene.onEvent));
  EXPECT_FALSE(watch.expired());  // the document outlives the window

  f->control.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace orvessa::host
