/*
 * Runs a COVOnline control against in-memory fakes and reads the results back from what those
 * fakes recorded: window moves, posts, focus changes and navigations. The folder tests build the
 * control by hand, while layout, painting, scene and title tests go through ControlFixture. There
 * onInitDialog is the turning point: before it no window handle is set and an address is only
 * kept, and during it the start scene is posted and, if that post succeeds, the messenger is made.
 * Because the fakes accumulate, a test interested in one later call clears the list first or looks
 * at its last entry.
 */
#include <gtest/gtest.h>

#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using platform::RegisteredMessage;
using platform::WindowRect;

// The two-character inputs "/x" and "C:" are used as the data folder unchanged, while the longer
// ones gain "Orvessa". A trailing slash is not doubled: "/srv/data/" gives "/srv/data/Orvessa".
// The cache folder is the data folder plus "/cache/VisitedSites/", and its closing slash is part
// of the result.
TEST(DataFolder, FollowsTheApplicationDataFolder) {
  static const struct {
    const char* appData;
    const char* dataFolder;
    const char* cacheFolder;
  } cases[] = {
      {"/home/u/.local/share", "/home/u/.local/share/Orvessa", "/home/u/.local/share/Orvessa/cache/VisitedSites/"},
      {"/srv/data/", "/srv/data/Orvessa", "/srv/data/Orvessa/cache/VisitedSites/"},
      {"/x", "/x", "/x/cache/VisitedSites/"},
      {"C:", "C:", "C:/cache/VisitedSites/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appData);
    // The fakes are declared before the control so that they are destroyed after it.
    fakes::FakeFileSystem files(c.appData);
    fakes::FakeWindowSystem windows;
    fakes::FakeWebClient web;
    fakes::FakePictureStore pictures;
    fakes::FakeEventLoop loop;
    platform::Settings settings;
    COVOnline control({.windows = windows, .files = files, .web = web, .pictures = pictures,
                       .settings = settings, .loop = loop, .siteCategory = {}});
    EXPECT_EQ(control.dataFolder(), c.dataFolder);
    EXPECT_EQ(control.cacheFolder(), c.cacheFolder);
    // Exactly one folder call is expected, for the full cache path; the constructor asks for no
    // parent level.
    EXPECT_EQ(files.createFolderCalls, std::vector<std::string>{c.cacheFolder});
    EXPECT_EQ(control.pageWidth(), 1024);
    EXPECT_EQ(control.pageHeight(), 768);
  }
}

// With Orvessa and cache still missing, the constructor's single request leaves no cache folder
// behind. InstallDataFolders has to run before anything can be stored there.
TEST(DataFolder, ConstructionCreatesOnlyTheLastLevel) {
  fakes::FakeFileSystem files("/home/u/.local/share");
  fakes::FakeWindowSystem windows;
  fakes::FakeWebClient web;
  fakes::FakePictureStore pictures;
  fakes::FakeEventLoop loop;
  platform::Settings settings;
  COVOnline control({.windows = windows, .files = files, .web = web, .pictures = pictures,
                     .settings = settings, .loop = loop, .siteCategory = {}});
  EXPECT_FALSE(files.hasFolder(control.cacheFolder()));

  EXPECT_TRUE(InstallDataFolders(files, control.dataFolder()));
  EXPECT_TRUE(files.hasFolder("/home/u/.local/share/Orvessa/cache/VisitedSites"));
}

// The data folder is passed in and its missing parents are made too: below /home/u that means
// .local, share, Orvessa, cache and VisitedSites.
TEST(DataFolder, InstallingCreatesAMissingApplicationDataFolder) {
  fakes::FakeFileSystem files("/home/u");  // a new user: no .local/share yet
  EXPECT_TRUE(InstallDataFolders(files, "/home/u/.local/share/Orvessa"));
  EXPECT_TRUE(files.hasFolder("/home/u/.local/share/Orvessa/cache/VisitedSites"));
}

// Rectangles are x, y, width, height. Without a split the scene fills the client area and the page
// window starts at its far corner (800, 600), so none of it shows. With a split each view gets the
// width halved as an integer: 801 / 2 = 400 for both, which leaves the last column uncovered.
TEST(Layout, PlacesBothViews) {
  static const struct {
    const char* name;
    bool split;
    std::uint16_t width, height;
    WindowRect scene, page;
  } cases[] = {
      {"normal 800x600", false, 800, 600, {0, 0, 800, 600}, {800, 600, 768, 1024}},
      {"split 800x600", true, 800, 600, {0, 0, 400, 600}, {400, 0, 400, 600}},
      {"split 801x600", true, 801, 600, {0, 0, 400, 600}, {400, 0, 400, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.control->onInitDialog();
    f.control->setSplitScreen(c.split);
    f.windows.moves.clear();  // laid out for no client area yet
    f.control->onSize(c.width, c.height);
    using Move = fakes::FakeWindowSystem::Move;
    // The scene host is moved before the page window, and the comparison covers that order as well
    // as the flag that ends each move.
    EXPECT_EQ(f.windows.moves, (std::vector<Move>{{f.sceneHost, c.scene, false}, {f.pageWindow, c.page, true}}));
  }
}

// A view without a handle is skipped on its own, so a missing scene view must not stop the page
// window from being placed.
TEST(Layout, SkipsWindowsNotSet) {
  ControlFixture before;
  before.control->onSize(800, 600);  // before initialisation: no handle is set
  EXPECT_TRUE(before.windows.moves.empty());

  ControlFixture noScene({.sceneView = false});
  noScene.control->onInitDialog();
  noScene.control->onSize(800, 600);
  ASSERT_EQ(noScene.windows.moves.size(), 1u);
  EXPECT_EQ(noScene.windows.moves[0].window, noScene.pageWindow);
}

// The control remembers the size from the last onSize, so changing the split lays both windows out
// again without a new size event: 800 / 2 puts the page at x = 400.
TEST(Layout, SwitchingSplitAppliesAtOnce) {
  ControlFixture f;
  f.control->onInitDialog();
  f.control->onSize(800, 600);
  f.windows.moves.clear();
  f.control->setSplitScreen(true);
  ASSERT_EQ(f.windows.moves.size(), 2u);
  EXPECT_EQ(f.windows.moves[1].rect, (WindowRect{400, 0, 400, 600}));
}

// The first onPaint moves the focus to the scene host and returns true; later ones return false
// and leave the focus alone. The focus set by onInitDialog is cleared beforehand so that only
// painting is counted.
TEST(FirstPaint, MovesFocusOnceThenPaints) {
  ControlFixture f;
  f.control->onInitDialog();
  f.windows.focused.clear();
  EXPECT_TRUE(f.control->onPaint());
  EXPECT_EQ(f.windows.focused, std::vector<platform::WindowHandle>{f.sceneHost});
  EXPECT_FALSE(f.control->onPaint());
  EXPECT_EQ(f.windows.focused.size(), 1u);
}

TEST(InitDialog, StartsTheOverlayAndStartScenes) {
  ControlFixture f;
  // S_FALSE means the address was accepted but not yet navigated to; the navigation checked at the
  // end shows that onInitDialog picks it up.
  EXPECT_EQ(f.control->loadURL("http://example.com/"), S_FALSE);  // before the window: kept for it
  EXPECT_EQ(f.control->onInitDialog(), 0);

  EXPECT_EQ(f.windows.windowText(f.controlWindow), "Orvessa");
  ASSERT_FALSE(f.windows.focused.empty());
  EXPECT_EQ(f.windows.focused[0], f.sceneHost);
  ASSERT_EQ(f.scene.invocations.size(), 1u);
  EXPECT_EQ(f.scene.invocations[0],
            (std::pair<std::string, std::string>{"setUI_URL", "urn:inet:orvessa:browser:../protos/FOV_OCX_hud.wrl"}));
  using Post = fakes::FakeWindowSystem::Post;
  EXPECT_EQ(f.windows.posts, (std::vector<Post>{{f.display, RegisteredMessage::SetOVBrowserURL, kStartScene}}));
  ASSERT_NE(f.control->messenger(), nullptr);
  // The messenger starts in the room of the start scene, with ":" escaped as %3A and "." as %2E in
  // the NAM value.
  EXPECT_EQ(f.control->messenger()->roomAddress(),
            "http://community.orvessa.net/login.php?NAM=urn%3Ainet%3Aorvessa%3Abrowser%3AOrvessaBrowser%2Ewrl");
  EXPECT_EQ(f.control->messenger()->showState(), kShowHidden);
  EXPECT_EQ(f.page.navigations, (std::vector<fakes::FakePageView::Navigation>{{"http://example.com/", 0}}));
  EXPECT_TRUE(static_cast<bool>(f.page.onDocumentComplete));
}

// Initialisation still returns 0 with no views, but loadURL goes on answering S_FALSE because
// there is no page browser to navigate.
TEST(InitDialog, WithoutViewsLoadsNothing) {
  ControlFixture f({.sceneView = false, .pageView = false});
  f.control->loadURL("http://example.com/");
  EXPECT_EQ(f.control->onInitDialog(), 0);
  EXPECT_TRUE(f.windows.posts.empty());
  EXPECT_EQ(f.control->messenger(), nullptr);
  EXPECT_EQ(f.control->pageBrowser(), nullptr);
  EXPECT_EQ(f.control->sceneDispatch(), nullptr);
  EXPECT_EQ(f.control->loadURL("http://example.com/b"), S_FALSE);
}

// ASCII punctuation and 0x7F become "%" and two uppercase hex digits, so "." gives %2E. Letters,
// digits, spaces, tabs and bytes above 0x7F pass through, and so does "%" itself, so the result
// cannot always be turned back into the address.
TEST(RoomName, EscapesPunctuationButNotPercent) {
  static const struct {
    const char* address;
    const char* room;
  } cases[] = {
      {"a.b/c d?e=1", "a%2Eb%2Fc d%3Fe%3D1"},
      {"100%", "100%"},
      {"[x]{y}~`@!", "%5Bx%5D%7By%7D%7E%60%40%21"},
      {"\x7f\t", "%7F\t"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(RoomName(c.address), c.room);
  }
}

// The first argument is what the display window is told to show; the second only names the room.
// The last post is examined because onInitDialog has already posted the start scene.
TEST(LoadScene, PostsTheSceneAndMovesTheMessenger) {
  ControlFixture f;
  f.control->onInitDialog();
  EXPECT_EQ(f.control->loadScene("/cache/a.wrl", "a.b/c d?e=1"), S_OK);
  EXPECT_EQ(f.windows.posts.back().text, "/cache/a.wrl");
  EXPECT_EQ(f.control->messenger()->roomAddress(), "http://community.orvessa.net/login.php?NAM=a%2Eb%2Fc d%3Fe%3D1");
}

// A local page's room is named after its file alone: the folders of this
// machine do not reach a shared community server, nor the others in the room.
TEST(LoadScene, ALocalPagesRoomNamesTheFileButNotItsFolders) {
  static const struct {
    const char* page;
    const char* room;
  } cases[] = {
      {"file:///home/ann/private/page.html", "file%3Apage%2Ehtml"},
      {"FILE:///home/ann/b.html?x=1#top", "file%3Ab%2Ehtml"},
      {"file:///home/ann/world.wrl", "file%3Aworld%2Ewrl"},
      {"http://a.example/home/ann/page.html", "http%3A%2F%2Fa%2Eexample%2Fhome%2Fann%2Fpage%2Ehtml"},
      {"profile:x", "profile%3Ax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ControlFixture f;
    f.control->onInitDialog();
    EXPECT_EQ(f.control->loadScene("/cache/a.wrl", c.page), S_OK);
    EXPECT_EQ(f.control->messenger()->roomAddress(), std::string("http://community.orvessa.net/login.php?NAM=") + c.room);
  }
}

// loadScene looks for the display window again when it has none, so one that appears after
// onInitDialog is picked up without initialising again.
TEST(LoadScene, FailsWithoutADisplayWindowAndMakesNoMessenger) {
  ControlFixture f({.displayWindow = false});
  f.control->onInitDialog();  // the start scene cannot be delivered yet
  EXPECT_TRUE(f.windows.posts.empty());
  EXPECT_EQ(f.control->messenger(), nullptr);
  EXPECT_EQ(f.control->loadScene("/cache/a.wrl", "a"), E_FAIL);
  EXPECT_EQ(f.control->messenger(), nullptr);

  f.addDisplayWindow();
  EXPECT_EQ(f.control->loadScene("/cache/a.wrl", "a"), S_OK);
  EXPECT_NE(f.control->messenger(), nullptr);
  EXPECT_EQ(f.control->displayWindow(), f.display);
}

TEST(LoadScene, FailedPostMakesNoMessenger) {
  ControlFixture f;
  // Posting must fail before onInitDialog runs, or the start scene would already have made a
  // messenger and the last check would mean nothing.
  f.windows.failPosts = true;
  f.control->onInitDialog();
  EXPECT_EQ(f.control->loadScene("/cache/a.wrl", "a"), E_FAIL);
  EXPECT_EQ(f.control->messenger(), nullptr);
}

// A failed search leaves the old handle in place instead of clearing it. Once another window under
// the scene host carries the exact text, the search switches to that one.
TEST(FindDisplayWindow, KeepsThePreviousWindowWhenNoneMatches) {
  ControlFixture f;
  f.control->onInitDialog();
  ASSERT_EQ(f.control->displayWindow(), f.display);
  f.windows.setWindowText(f.display, "orvessabrowserdisplay");  // the match is case-sensitive
  f.control->findDisplayWindow();
  EXPECT_EQ(f.control->displayWindow(), f.display);

  const auto other = f.windows.createWindow(f.sceneHost, "OrvessaBrowserDisplay");
  f.control->findDisplayWindow();
  EXPECT_EQ(f.control->displayWindow(), other);
}

// A missing title replaces the old one with empty text; it does not mean "leave the title as it
// is".
TEST(SetTitle, MissingTextGivesEmptyTitle) {
  ControlFixture f;
  f.control->setTitle(std::string_view("Welcome"));
  EXPECT_EQ(f.control->title(), "Welcome");
  f.control->setTitle(std::nullopt);
  EXPECT_EQ(f.control->title(), "");
}

}  // namespace
}  // namespace orvessa::host
