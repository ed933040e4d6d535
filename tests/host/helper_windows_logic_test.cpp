// The helper windows' logic on an in-memory window system: what OK and
// Cancel make of the Go dialog's text, the address history, and the
// messenger's show states through "chat", the close box and Escape.

#include <gtest/gtest.h>

#include "control_fixture.h"
#include "host/go_dialog.h"
#include "host/messenger.h"

namespace orvessa::host {
namespace {

// Windows that remember what they were asked and end dialogs as told.
struct FakeHelperWindows : platform::HelperWindows {
  // The window writes its calls into the fake that made it, so the record is still there after the
  // control destroys the window. It holds that fake by reference, so the fake has to outlive it;
  // the tests declare the fake before the fixture, which is then destroyed first.
  struct Messenger : platform::MessengerWindow {
    explicit Messenger(FakeHelperWindows& owner) : owner(owner) {}
    bool navigate(const std::string& address) override {
      owner.navigations.push_back(address);
      return true;
    }
    void refresh() override { ++owner.refreshes; }
    void show(int command) override { owner.shows.push_back(command); }
    std::shared_ptr<platform::Document> document() override { return nullptr; }
    FakeHelperWindows& owner;
  };
  // Returns at once with whatever the test put in end, so end has to be set before the call that
  // opens the dialog.
  platform::GoDialogEnd runGoDialog(const platform::GoDialogContents& contents) override {
    asked.push_back(contents);
    return end;
  }
  void messageBox(const std::string& text, const std::string& caption) override { boxes.push_back(caption + "|" + text); }
  std::unique_ptr<platform::MessengerWindow> createMessenger(const std::string& caption,
                                                             const std::string& address) override {
    created.push_back(caption + "|" + address);
    auto window = std::make_unique<Messenger>(*this);
    // Taken before ownership passes to the caller, so the pointer is valid just as long as the
    // control keeps the window.
    messenger = window.get();
    return window;
  }

  platform::GoDialogEnd end;
  std::vector<platform::GoDialogContents> asked;
  std::vector<std::string> boxes, created, navigations;
  std::vector<int> shows;
  int refreshes = 0;
  Messenger* messenger = nullptr;
};

TEST(GoDialog, OkMakesTheTypedAddressWholeAndCancelGivesNothing) {
  using Action = platform::GoDialogEnd::Action;
  const struct {
    const char* start;
    const char* edit;
    Action action;
    const char* shown;  // the edit's starting text
    std::optional<std::string> result;
  } cases[] = {
      {"", "page.htm", Action::Ok, "http://", "http://page.htm"},
      {"", "\\\\server\\share\\a.htm", Action::Ok, "http://", "file:///\\\\server\\share\\a.htm"},
      {"", "ftp://x", Action::Ok, "http://", "ftp://x"},
      {"", "/home/user/page.html", Action::Ok, "http://", "file:///home/user/page.html"},
      {"", "/home/user/my page#1?.html", Action::Ok, "http://", "file:///home/user/my%20page%231%3F.html"},
      {"", "", Action::Ok, "http://", "http://"},
      {"", "http://", Action::Ok, "http://", "http://"},
      {"http://h/now.html", "x.org/a?b=c://d", Action::Ok, "http://h/now.html", "x.org/a?b=c://d"},
      {"http://h/now.html", "\\one", Action::Ok, "http://h/now.html", "http://\\one"},
      {"http://h/now.html", "edited", Action::Cancel, "http://h/now.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " -> " + c.edit);
    FakeHelperWindows windows;
    windows.end = {c.action, c.edit};
    EXPECT_EQ(ShowGoDialog(windows, nullptr, c.start), c.result);
    ASSERT_EQ(windows.asked.size(), 1u);
    EXPECT_EQ(windows.asked[0].caption, "Go - Orvessa");
    EXPECT_EQ(windows.asked[0].editText, c.shown);
  }
  // Cancel keeps the edited text in the dialog's own field.
  CGoToUrl dialog("http://h/");
  dialog.onCancel("edited");
  EXPECT_FALSE(dialog.confirmed);
  EXPECT_EQ(dialog.text, "edited");
}

TEST(AddressHistory, OffersTypedThenVisitedAddressesMostRecentFirstEachOnce) {
  fakes::FakeFileSystem files;
  files.addFolders("/data");
  AddressHistory history(files, "/data");
  history.addVisited("http://a/");
  history.addVisited("http://b/");
  history.addVisited("http://a/");  // again: to the front
  history.addTyped("http://t/");
  history.addTyped("http://b/");
  // The history file holds one address to a line, so an address with a line break has no place in
  // it. This one and the empty typed one below leave no trace.
  history.addVisited("bad\naddress");
  history.addTyped("");
  // Typed addresses come first, newest first: b, then t. Of the visited a and b, b was already
  // offered as typed, which leaves a.
  EXPECT_EQ(history.completions(), (std::vector<std::string>{"http://b/", "http://t/", "http://a/"}));
  EXPECT_EQ(files.readFile("/data/history/visited.txt"), "http://a/\nhttp://b/\n");
  // Ten more distinct visits than are kept, which pushes out the oldest, a and b among them. The
  // two typed addresses have their own place, so the total is 2 + kKept, and index 2 is the newest
  // visit, number kKept + 9.
  for (std::size_t i = 0; i < AddressHistory::kKept + 10; ++i) history.addVisited("http://" + std::to_string(i) + "/");
  const std::vector<std::string> kept = history.completions();
  EXPECT_EQ(kept.size(), 2 + AddressHistory::kKept);
  EXPECT_EQ(kept[2], "http://" + std::to_string(AddressHistory::kKept + 9) + "/");
}

TEST(GoDialog, WindowOpenStartsAtThePageShownAndLoadsWhatWasConfirmed) {
  FakeHelperWindows windows;
  ControlFixture f({.helperWindows = &windows});
  f.control->onInitDialog();
  f.page.location = "http://h/now.html";
  f.page.navigations.clear();
  // The command hands the callback the page's present address and loads what comes back, or
  // nothing when it gets nullopt.
  InstallGoCommand(*f.control, [&](const std::string& start) { return ShowGoDialog(windows, nullptr, start); });
  windows.end = {platform::GoDialogEnd::Action::Ok, "next.html"};
  f.control->commandHandlers().at("window.open")("ignored");
  ASSERT_EQ(windows.asked.size(), 1u);
  EXPECT_EQ(windows.asked[0].editText, "http://h/now.html");
  ASSERT_EQ(f.page.navigations.size(), 1u);
  EXPECT_EQ(f.page.navigations[0].url, "http://next.html");
  windows.end = {platform::GoDialogEnd::Action::Cancel, "other.html"};
  f.control->commandHandlers().at("window.open")("");
  EXPECT_EQ(f.page.navigations.size(), 1u);
}

TEST(Messenger, MadeHiddenOnTheFirstRoomAndMovedToTheNext) {
  FakeHelperWindows windows;
  ControlFixture f({.helperWindows = &windows});
  f.control->onInitDialog();
  ASSERT_TRUE(f.control->messenger());
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_TRUE(windows.created[0].starts_with("Messenger - Orvessa |http://community.orvessa.net/login.php?NAM="));
  // The loop below would pass on an empty list, so this makes sure that a show command was given
  // at all.
  EXPECT_FALSE(windows.shows.empty());
  for (int command : windows.shows) EXPECT_EQ(command, kShowHidden);
  // A new scene moves the same window to a new room by navigate, so created stays at one. The page
  // address goes into NAM with colon, slash and full stop escaped as %3A, %2F and %2E.
  EXPECT_EQ(f.control->loadScene("a.wrl", "http://h/a.html"), S_OK);
  EXPECT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.navigations,
            (std::vector<std::string>{"http://community.orvessa.net/login.php?NAM=http%3A%2F%2Fh%2Fa%2Ehtml"}));
}

TEST(Messenger, ChatEscapeAndTheCloseBoxSetTheShowState) {
  FakeHelperWindows windows;
  ControlFixture f({.helperWindows = &windows});
  f.control->onInitDialog();
  InstallMessengerCommands(*f.control);
  ASSERT_TRUE(windows.messenger);
  const auto chat = [&](const std::string& argument) { f.control->commandHandlers().at("chat")(argument); };
  // The steps run in order on one messenger, so a row's outcome rests on the rows before it. State
  // and visible are separate: Escape and the close box change the state but leave visible true. A
  // bare chat after them shows the window, while after chat TRUE it hides it.
  const struct {
    const char* step;
    int state;
    bool visible;
  } steps[] = {
      {"chat TRUE", kShowNormal, true},   {"chat", kShowHidden, false},       {"chat", kShowNormal, true},
      {"escape", kShowMinimised, true},   {"chat yes", kShowMinimised, true}, {"chat true", kShowNormal, true},
      {"close", kShowHidden, true},       {"chat True", kShowNormal, true},
      // The toggle after Escape or the close box shows the window again.
      {"escape", kShowMinimised, true},   {"chat", kShowNormal, true},        {"close", kShowHidden, true},
      {"chat", kShowNormal, true},        {"chat", kShowHidden, false},       {"chat FALSE", kShowHidden, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    // A chat step carries its argument from index 5, so "chat TRUE" sends "TRUE", and plain "chat"
    // sends an empty string, which is the toggle.
    const std::string step = s.step;
    windows.shows.clear();
    if (step == "escape") windows.messenger->onCancel();
    else if (step == "close") windows.messenger->onClose();
    else chat(step.size() > 5 ? step.substr(5) : "");
    EXPECT_EQ(f.control->messenger()->showState(), s.state);
    EXPECT_EQ(f.control->messengerVisible(), s.visible);
    // "yes" is neither true nor false, so it is ignored and no show command may reach the window.
    if (step != "chat yes") EXPECT_EQ(windows.shows, std::vector<int>{s.state});
    else EXPECT_TRUE(windows.shows.empty());
  }
  // Enter is taken and does nothing.
  windows.messenger->onOk();
  EXPECT_EQ(f.control->messenger()->showState(), kShowHidden);
  f.control->commandHandlers().at("chat_refresh")("");
  EXPECT_EQ(windows.refreshes, 1);
  // Without a messenger (the window destroyed), both commands do nothing.
  f.control->onDestroy();
  chat("true");
  f.control->commandHandlers().at("chat_refresh")("");
  EXPECT_FALSE(f.control->messengerVisible());
  EXPECT_EQ(windows.refreshes, 1);
}

}  // namespace
}  // namespace orvessa::host
