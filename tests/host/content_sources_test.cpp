// Whose content a scene is, and what scene commands may do by it: the drop
// store and the user's programs only for the program's own and the user's
// local scenes, local addresses from web content only where it may read
// them, program starts within their limit; and the source the control names
// for every scene it loads.

#include <gtest/gtest.h>

#include "fakes/fake_document.h"
#include "host/content_sources.h"
#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using platform::ContentSource;
using Clock = ProgramStartLimit::Clock;
using namespace std::chrono_literals;

// Each row is one address, who asks for it, and whose content it then is. The answer is the lower
// of what the address earns and what the requester has: the program's own urn gives Own when Own
// asks, but only User when the user asks. The urn is matched without regard to case, a "/../" in a
// templates path loses Own although the path begins with /3ss/, and an empty address counts as
// Web.
TEST(SourceOfAddress, OwnFilesUserFilesAndTheWeb) {
  const struct {
    const char* address;
    ContentSource requester;
    ContentSource source;
  } cases[] = {
      {"urn:inet:orvessa:browser:OrvessaBrowser.wrl", ContentSource::Own, ContentSource::Own},
      {"URN:INET:Orvessa:basepath_proto:hud.wrl", ContentSource::Own, ContentSource::Own},
      {"urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV", ContentSource::Own, ContentSource::Own},
      {"urn:inet:orvessa:templates:/places/a.org/P.wrl", ContentSource::Own, ContentSource::Own},
      // What users stored on the server, and tricks around the node set.
      {"urn:inet:orvessa:templates:/objects/decorations/1.wrl", ContentSource::Own, ContentSource::Web},
      {"urn:inet:orvessa:templates:/3ss/../objects/decorations/1.wrl", ContentSource::Own, ContentSource::Web},
      {"urn:inet:other:browser:x.wrl", ContentSource::Own, ContentSource::Web},
      {"/home/u/world.wrl", ContentSource::User, ContentSource::User},
      {"file:///home/u/world.wrl", ContentSource::User, ContentSource::User},
      {"scenes/world.wrl", ContentSource::User, ContentSource::User},
      {"http://h/world.wrl", ContentSource::User, ContentSource::Web},
      {"", ContentSource::User, ContentSource::Web},
      // Never more trusted than whoever asked.
      {"file:///home/u/world.wrl", ContentSource::Web, ContentSource::Web},
      {"urn:inet:orvessa:browser:OrvessaBrowser.wrl", ContentSource::User, ContentSource::User},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceOfAddress(c.address, "orvessa", c.requester), c.source) << c.address;
}

// The time is passed in, so nothing waits. The first loop takes every place, one a second from
// second 0. The two refused calls at 10 s and 59 s must not count as starts: if they did, the
// window would still be full at 60 s and the take there would fail.
TEST(ProgramStartLimit, AFewAMinuteForAllScenesTogether) {
  ProgramStartLimit limit;
  const Clock::time_point start{};
  for (std::size_t i = 0; i < ProgramStartLimit::kMost; ++i) EXPECT_TRUE(limit.take(start + i * 1s)) << i;
  EXPECT_FALSE(limit.take(start + 10s));
  EXPECT_FALSE(limit.take(start + 59s));
  // The window slides: the first start is a minute old.
  EXPECT_TRUE(limit.take(start + 60s));
  // The place that came free has just been taken again, and the next oldest start, made at second
  // 1, is only 59 s old.
  EXPECT_FALSE(limit.take(start + 60s));
}

// The slashes stay, while a space becomes %20, # becomes %23, ? becomes %3F and % becomes %25.
// Left as they are, # and ? would begin a fragment or a query, and % would be read as the start of
// an escape.
TEST(FileAddressOfPath, EscapesWhatAnAddressCannotHold) {
  EXPECT_EQ(FileAddressOfPath("/home/u/page.html"), "file:///home/u/page.html");
  EXPECT_EQ(FileAddressOfPath("/home/u/my page#1?%.html"), "file:///home/u/my%20page%231%3F%25.html");
}

TEST(LoadUrl, APathOfThisMachineLoadsAsItsFileAddress) {
  ControlFixture f;
  f.control->onInitDialog();
  // What the set-up navigated to is dropped, so that the count below is of loadURL alone.
  f.page.navigations.clear();
  EXPECT_EQ(f.control->loadURL("/home/u/a page.html"), S_OK);
  ASSERT_EQ(f.page.navigations.size(), 1u);
  EXPECT_EQ(f.page.navigations[0].url, "file:///home/u/a%20page.html");
  EXPECT_EQ(f.control->SRC(), "file:///home/u/a%20page.html");
}

// A line feed and the delete character each become one question mark, so a message stays on one
// line. The long text has 1048576 characters, of which 200 are kept, with three dots after them.
TEST(ShownInMessage, CutsLongTextsAndHidesControlCharacters) {
  EXPECT_EQ(ShownInMessage("http://h/a\nb\x7f"), "http://h/a?b?");
  const std::string shown = ShownInMessage(std::string(1 << 20, 'a'));
  EXPECT_EQ(shown, std::string(200, 'a') + "...");
}

struct CommandFixture : ControlFixture {
  CommandFixture() {
    // The base has already built a control with no process launcher. This one takes its place on
    // the same fakes, so that program starts reach the launcher below and can be counted.
    control = std::make_unique<COVOnline>(ControlPlatform{
        .windows = windows, .files = files, .web = web, .pictures = pictures, .settings = settings, .loop = loop,
        .pageView = &page, .sceneView = &scene, .controlWindow = controlWindow, .pageWindow = pageWindow,
        .siteCategory = {}, .worker = &worker, .processes = &launcher});
    control->setOnNotice([this](const std::string& line) { notices.push_back(line); });
    for (const char* word : {"cleardrop", "loaddrop", "savedrop", "updateitempos", "launchwebpage2d"})
      control->commandHandlers()[word] = [this, word](const std::string& argument) {
        // What is kept is the word and its argument as the handler gets them, so the event
        // 'cleardrop' with 'x' is recorded as cleardrop:x, without the quotes.
        handled.push_back(std::string(word) + ":" + argument);
      };
    control->onInitDialog();
    // The set-up loads a start scene of its own. Its traces are cleared here, so that tests can
    // compare whole lists; notices are not cleared, so a test that counts them also relies on a
    // quiet set-up.
    page.navigations.clear();
    scene.sources.clear();
  }
  // Starts nothing and only counts, so a test can tell a command that was let through from one
  // that was refused.
  struct Launcher : platform::ProcessLauncher {
    platform::Status startDetached(const std::string&, const std::string&) override {
      ++started;
      return {};
    }
    int started = 0;
  } launcher;
  std::vector<std::string> handled;
  std::vector<std::string> notices;
};

TEST(SceneCommandRules, TheDropStoreAndTheUsersProgramsTakeNoCommandOfWebContent) {
  for (const ContentSource source : {ContentSource::Own, ContentSource::User, ContentSource::Web}) {
    SCOPED_TRACE(static_cast<int>(source));
    // A new fixture for each source, so that the records and the limit on starts begin afresh.
    CommandFixture f;
    f.scene.source = source;
    for (const char* word : {"'cleardrop'", "'loaddrop'", "'savedrop'", "'updateitempos'"}) f.scene.onEvent(word, "'x'");
    f.scene.onEvent("'exit:mydocuments'", "");
    if (source == ContentSource::Web) {
      EXPECT_TRUE(f.handled.empty());
      EXPECT_EQ(f.launcher.started, 0);
      // One notice for each refused event: the four drop words and exit:mydocuments.
      ASSERT_EQ(f.notices.size(), 5u);
      // rfind with position 0 matches only at the start of the text, so this checks the beginning
      // of the notice and leaves the rest free.
      EXPECT_EQ(f.notices[0].rfind("cleardrop: refused: the scene is web content", 0), 0u) << f.notices[0];
    } else {
      EXPECT_EQ(f.handled, (std::vector<std::string>{"cleardrop:x", "loaddrop:x", "savedrop:x", "updateitempos:x"}));
      EXPECT_EQ(f.launcher.started, 1);
      EXPECT_TRUE(f.notices.empty());
    }
  }
}

TEST(SceneCommandRules, WebContentLeadsOnlyToLocalFilesItMayReadItself) {
  CommandFixture f;
  f.scene.source = ContentSource::Web;
  // The only local file that the fake scene lets web content read; the other local addresses below
  // are refused.
  f.scene.readable = {"file:///cache/page.jpg"};
  f.scene.onEvent("'gotourl'", "'file:///nothing.wrl'");
  f.scene.onEvent("'GotoURL'", "'/etc/passwd'");
  f.scene.onEvent("'transmogrify'", "'file:///home/u/notes.html'");
  f.scene.onEvent("'launchwebpage2d'", "'file:///home/u/x.desktop%.html'");
  EXPECT_TRUE(f.page.navigations.empty());
  // launchwebpage2d has a handler here, so an empty list shows that the address is checked before
  // the handler is called.
  EXPECT_TRUE(f.handled.empty());
  ASSERT_EQ(f.notices.size(), 4u);
  EXPECT_EQ(f.notices[0], "gotourl: refused: web content may not lead to the local file file:///nothing.wrl");

  f.scene.onEvent("'gotourl'", "'http://h/page.html'");
  f.scene.onEvent("'gotourl'", "'file:///cache/page.jpg'");
  // Both the web address and the one readable file went through, and the refused commands before
  // them left no navigation behind.
  ASSERT_EQ(f.page.navigations.size(), 2u);
  EXPECT_EQ(f.page.navigations[1].url, "file:///cache/page.jpg");
  // The user's own scenes lead anywhere.
  f.scene.source = ContentSource::User;
  f.scene.onEvent("'gotourl'", "'file:///home/u/notes.html'");
  EXPECT_EQ(f.page.navigations.back().url, "file:///home/u/notes.html");
  // Still the four from before: commands that are let through give no notice.
  EXPECT_EQ(f.notices.size(), 4u);
}

// The 20 launchwebpage2d commands and the one exit:mydocuments make 21 requests on one shared
// limit. With five let through, 16 are refused, each with a notice. The launches use up the limit,
// so exit:mydocuments, though of another kind, starts nothing.
TEST(SceneCommandRules, ScenesStartAFewProgramsAMinuteAtMost) {
  CommandFixture f;
  f.scene.source = ContentSource::User;
  for (int i = 0; i < 20; ++i) f.scene.onEvent("'launchwebpage2d'", "'http://h/" + std::to_string(i) + ".html'");
  f.scene.onEvent("'exit:mydocuments'", "");
  EXPECT_EQ(f.handled.size(), ProgramStartLimit::kMost);
  EXPECT_EQ(f.launcher.started, 0);
  ASSERT_EQ(f.notices.size(), 21u - ProgramStartLimit::kMost);
  EXPECT_EQ(f.notices.back(), "exit:mydocuments: refused: scenes may start at most 5 programs a minute");
}

TEST(SceneSources, TheControlNamesWhoseContentEachSceneIs) {
  CommandFixture f;
  const std::string cache = f.control->cacheFolder();
  // The start scene, then scene files the user opened, then ones a web scene led to.
  {
    // A plain ControlFixture, because CommandFixture clears the sources recorded during its
    // set-up, the start scene's among them.
    ControlFixture start;
    start.control->onInitDialog();
    ASSERT_FALSE(start.scene.sources.empty());
    EXPECT_EQ(start.scene.sources[0], std::make_pair(std::string(kStartScene), ContentSource::Own));
  }
  f.control->loadURL("/home/u/world.wrl");
  f.control->loadURL("http://h/world.wrl");
  // The scene's source at the moment of the event decides who is asking, so the program's own urn
  // is only Web when a web scene leads to it.
  f.scene.source = ContentSource::Web;
  f.scene.onEvent("'gotourl'", "'urn:inet:orvessa:browser:OrvessaBrowser.wrl'");
  f.scene.source = ContentSource::User;
  f.scene.onEvent("'gotourl'", "'/home/u/other.wrl'");
  EXPECT_EQ(f.scene.sources, (std::vector<std::pair<std::string, ContentSource>>{
                                 {"file:///home/u/world.wrl", ContentSource::User},
                                 {"http://h/world.wrl", ContentSource::Web},
                                 {"urn:inet:orvessa:browser:OrvessaBrowser.wrl", ContentSource::Web},
                                 {"file:///home/u/other.wrl", ContentSource::User}}));

  // Converted pages: a local page the user opened is the user's; one a web
  // scene led to, a page of the web, and a local page whose text comes from
  // the web are web content.
  const auto convert = [&](const std::string& url, const char* inject) {
    // Builds a page with an HTML root and, when inject is given, an X3D-STYLESHEET element whose
    // inject attribute names the text to fetch.
    auto document = std::make_shared<fakes::FakeDocument>();
    const auto html = document->addElement(platform::kNoNode, "HTML");
    if (inject) document->setAttribute(document->addElement(html, "X3D-STYLESHEET"), "inject", inject);
    f.page.pageDocument = document;
    f.page.complete(url);
    // With an inject the conversion has to wait for its text: the fake worker holds the job until
    // runHeld, and finishDueConversion then completes the conversion. Without one the scene is
    // already loaded when complete returns.
    if (inject) {
      f.worker.runHeld();
      f.control->finishDueConversion();
    }
    return f.scene.sources.back().second;
  };
  // The shown scene is no longer web content, so a Web answer below comes from the page or its
  // text and not from a scene left over from above.
  f.scene.source = ContentSource::Own;
  f.control->loadURL("file:///home/u/page.html");
  EXPECT_EQ(convert("file:///home/u/page.html", nullptr), ContentSource::User);
  EXPECT_EQ(convert("file:///home/u/page.html", "http://i/x.wrl"), ContentSource::Web);
  // The same page with a local text is the user's again, so the Web of the conversion before it
  // does not stick to the page.
  EXPECT_EQ(convert("file:///home/u/page.html", "file:///home/u/x.wrl"), ContentSource::User);
  f.control->loadURL("http://h/page.html");
  EXPECT_EQ(convert("http://h/page.html", nullptr), ContentSource::Web);
  f.scene.source = ContentSource::Web;
  f.scene.onEvent("'gotourl'", "'http://h/next.html'");
  // The scene changes after the web scene asked but before the page is complete. The result is
  // still Web, although the page that arrives is a local file: the control goes by who asked for
  // the navigation, not by the scene shown at the end.
  f.scene.source = ContentSource::Own;
  EXPECT_EQ(convert("file:///home/u/page.html", nullptr), ContentSource::Web);
  // A converted scene is loaded from the cache folder, so its own path says nothing of where the
  // content came from; the source has to be carried over from the page.
  EXPECT_EQ(f.scene.sources.back().first.rfind(cache, 0), 0u);
}

}  // namespace
}  // namespace orvessa::host
