// Scene events: how the two texts of OnEvent become a command word and an
// argument, and what each row of the command table does with them.

#include "host/scene_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_fixture.h"

namespace orvessa::host {
namespace {

// The command is the text between two apostrophes, or else between two double quotes, or else the
// whole text, and is then put in lower case. The argument loses its quote marks wherever they
// stand: the apostrophes if it has one, otherwise the double quotes. So it's "so" keeps its double
// quotes, while "a" and "b" becomes a and b.
TEST(DecodeSceneEvent, CommandWordsAndArgumentsAsScenesWriteThem) {
  struct Case {
    // The first two fields are what the scene sends, the last two what DecodeSceneEvent must make
    // of them.
    const char* command;
    const char* argument;
    const char* word;
    const char* cleaned;
  } cases[] = {
      {"'GotoURL'", "'page.htm'", "gotourl", "page.htm"},
      {"\"chat\"", "\"true\"", "chat", "true"},
      {"x'stop", "", "x'stop", ""},                          // one apostrophe: the whole text
      {"say \"Refresh\" now", "", "refresh", ""},            // between the double quotes
      {"'a\"b'", "", "a\"b", ""},                            // apostrophes before double quotes
      {"\"x", "", "\"x", ""},                                // one double quote: the whole text
      {"'Stop", "", "'stop", ""},                            // an opening apostrophe alone: the whole text
      {"'say \"Refresh\"", "", "'say \"refresh\"", ""},       // ... even with double quotes after it
      {"exit:MyDocuments", "", "exit:mydocuments", ""},
      {"", "", "", ""},
      {"back", "it's \"so\"", "back", "its \"so\""},          // only apostrophes go
      {"back", "\"a\" and \"b\"", "back", "a and b"},
      {"back", " spaced  ", "back", " spaced  "},             // nothing trimmed
      {"back", "%27quoted%27", "back", "%27quoted%27"},       // nothing decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " / " + c.argument);
    const SceneEvent event = DecodeSceneEvent(c.command, c.argument);
    EXPECT_EQ(event.command, c.word);
    EXPECT_EQ(event.argument, c.cleaned);
  }
}

// Comparing whole lists catches a missing, added, doubled or moved row alike, so a new command has
// to be entered here at its place too. The names are in lower case, the form in which
// DecodeSceneEvent gives its word.
TEST(SceneCommandTable, HoldsEveryCommandOnceInItsOrder) {
  const std::vector<std::string> expected = {
      "window.open", "gotourl", "transmogrify", "chatspace", "cleardrop", "loaddrop", "savedrop",
      "updateitempos", "launchwebpage2d", "chat", "chat_refresh", "togglewshs", "save", "newsave",
      "giftsave", "forward", "back", "home", "stop", "refresh", "showdesktop", "exit:mydocuments",
      "togglesplitscreen", "domdeletenodeid", "requesthtmlimage"};
  std::vector<std::string> names;
  for (const SceneCommand& row : SceneCommands()) names.push_back(row.name);
  EXPECT_EQ(names, expected);
}

// Remembers what it was asked to start.
struct FakeLauncher : platform::ProcessLauncher {
  // Reports failure after noting the call, so each test that starts a program also shows what the
  // control does when the start fails.
  platform::Status startDetached(const std::string& program, const std::string& workingFolder) override {
    started.emplace_back(program, workingFolder);
    return platform::Status::Failure("only remembered");
  }
  std::vector<std::pair<std::string, std::string>> started;
};

// Adds to ControlFixture what scene commands need: a process launcher and two lists that tell
// apart where an event ended. A word the table does not know lands in messages; a known one
// without a handler lands in handedOn.
struct DispatchFixture : ControlFixture {
  DispatchFixture() {
    // Replaces the control made by the base fixture, since the launcher has to be given at
    // construction. The new control therefore needs its own onInitDialog and onSize.
    control = std::make_unique<COVOnline>(ControlPlatform{
        .windows = windows, .files = files, .web = web, .pictures = pictures, .settings = settings, .loop = loop,
        .pageView = &page, .sceneView = &scene, .controlWindow = controlWindow, .pageWindow = pageWindow,
        .siteCategory = {}, .worker = &worker, .processes = &launcher});
    control->setUnhandledCommand([this](const std::string& command, const std::string& argument) {
      handedOn.push_back(command + ":" + argument);
    });
    control->setShowMessage([this](const std::string& text) { messages.push_back(text); });
    control->onInitDialog();
    control->onSize(800, 600);
    // Whatever the start-up navigated to is dropped, so the tests count only what their events
    // caused.
    page.navigations.clear();
  }
  FakeLauncher launcher;
  std::vector<std::string> handedOn;
  std::vector<std::string> messages;
};

TEST(SceneEvents, PageCommandsDriveThePageView) {
  DispatchFixture f;
  // Both texts arrive quoted, and the page view must get the bare address.
  f.scene.onEvent("'GotoURL'", "'http://h/page.htm'");
  ASSERT_EQ(f.page.navigations.size(), 1u);
  EXPECT_EQ(f.page.navigations[0].url, "http://h/page.htm");
  f.scene.onEvent("'transmogrify'", "'http://h/other.htm'");
  EXPECT_EQ(f.control->SRC(), "http://h/other.htm");
  // Both states are switched on before the scene asks for back and forward, each of which must
  // then reach the page view once.
  f.control->CommandStateChange({1, true});
  f.control->CommandStateChange({2, true});
  f.settings.homePage = "http://h/home.htm";  // a page, which the page view goes home to
  // From here on the words come bare, in apostrophes and in double quotes, and with capitals; all
  // of them must find their row.
  f.scene.onEvent("Back", "");
  f.scene.onEvent("'forward'", "");
  f.scene.onEvent("\"home\"", "");
  f.scene.onEvent("Refresh", "");
  EXPECT_EQ(f.page.backs, 1);
  EXPECT_EQ(f.page.forwards, 1);
  EXPECT_EQ(f.page.homes, 1);
  EXPECT_EQ(f.page.refreshes, 1);
  // A .wrl address puts the control into direct scene display. That gives stop something visible
  // to end, and the assertion makes sure the later check is not met by a control that never was in
  // that state.
  f.control->loadURL("http://h/world.wrl");
  ASSERT_TRUE(f.control->sceneDirect());
  f.scene.onEvent("stop", "");
  EXPECT_FALSE(f.control->sceneDirect());
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.handedOn.empty());
}

TEST(SceneEvents, UnknownWordsShowTheMessageOncePerEvent) {
  DispatchFixture f;
  f.scene.onEvent("x'stop", "");
  f.scene.onEvent("", "");
  f.scene.onEvent("'Jump'", "'x'");
  // The message shows the decoded word and not the raw text: 'Jump' appears as jump, the lone
  // apostrophe of x'stop is kept, and an empty command still gets its message. The argument is
  // left out.
  EXPECT_EQ(f.messages, (std::vector<std::string>{"Event 'x'stop' NYI", "Event '' NYI", "Event 'jump' NYI"}));
}

// These words are all in the table, so silence is right: no message, since they are known, and
// nothing handed on, since their rows deal with them.
TEST(SceneEvents, RowsThatDoNothingOrWhoseConditionFailsStaySilent) {
  DispatchFixture f;
  f.scene.onEvent("chatspace", "x");
  f.scene.onEvent("togglewshs", "x");
  f.scene.onEvent("domdeletenodeid", "'main'");  // no page held yet
  f.scene.onEvent("requesthtmlimage", "");       // no element named
  f.control->onDestroy();
  // Sent straight to the control and not through the scene view, because the control has been
  // destroyed as a window by now.
  f.control->OnEvent("chat_refresh", "");        // no messenger window
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.handedOn.empty());
  EXPECT_TRUE(f.page.navigations.empty());
}

TEST(SceneEvents, CommandsOfOtherRoomsRunTheirHandlersDecoded) {
  DispatchFixture f;
  std::vector<std::string> saved;
  // Handlers are kept under the lower-case word, so the scene's 'SaveDrop' finds this one.
  f.control->commandHandlers()["savedrop"] = [&](const std::string& argument) { saved.push_back(argument); };
  f.scene.onEvent("'SaveDrop'", "'it''s'");
  f.scene.onEvent("\"chat\"", "\"true\"");
  f.scene.onEvent("'requesthtmlimage'", "'main'");
  // All four apostrophes of 'it''s' go, the doubled pair included, so the handler gets its and not
  // it's.
  EXPECT_EQ(saved, (std::vector<std::string>{"its"}));
  // Rows with no handler installed are handed on as word and argument.
  EXPECT_EQ(f.handedOn, (std::vector<std::string>{"chat:true", "requesthtmlimage:main"}));
  EXPECT_TRUE(f.messages.empty());
}

TEST(SceneEvents, ExitMyDocumentsStartsTheCompanionInTheDataFolder) {
  DispatchFixture f;
  // The program path and working folder expected below are spelled out from this folder, so a
  // different one ends the test here with a clearer message.
  ASSERT_EQ(f.control->dataFolder(), "/home/u/.local/share/Orvessa");
  // The argument takes no part: the program is HomeSpace/OVApplication below the data folder,
  // which is also its working folder.
  f.scene.onEvent("exit:MyDocuments", "'ignored'");
  // A start that fails is not reported.
  EXPECT_EQ(f.launcher.started, (std::vector<std::pair<std::string, std::string>>{
                                    {"/home/u/.local/share/Orvessa/HomeSpace/OVApplication",
                                     "/home/u/.local/share/Orvessa"}}));
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.handedOn.empty());
}

// Each event flips the state, and it is read straight after with no wait or resize in between, so
// the switch must happen inside the event itself.
TEST(SceneEvents, ToggleSplitScreenSwitchesTheLayoutAtOnce) {
  DispatchFixture f;
  EXPECT_FALSE(f.control->splitScreen());
  f.scene.onEvent("togglesplitscreen", "");
  EXPECT_TRUE(f.control->splitScreen());
  f.scene.onEvent("togglesplitscreen", "");
  EXPECT_FALSE(f.control->splitScreen());
}

}  // namespace
}  // namespace orvessa::host
