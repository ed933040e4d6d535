// `ovonline serve` as the community room: two visitors' browsers in one room
// see each other's messages as text, each under its own name or guest label,
// the room's history outlives a restart, and --listen is checked and warns
// beyond loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "adapters/chromium/browser/chromium_browser.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using platform::chromium::ChromiumBrowser;
namespace fs = std::filesystem;

// Runs the program as a child whose XDG config and data folders lie under the given folder, so
// runs given different folders share neither; what they should share, such as a database, is
// passed in the arguments.
class Serve : public ChildProcess {
 public:
  Serve(const std::string& folder, std::vector<std::string> arguments)
      : ChildProcess(folder, withProgram(std::move(arguments)),
                     {"ORVESSA_*=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=" + folder + "/config",
                      "XDG_DATA_HOME=" + folder + "/data"}) {}
  // The community room's address from the "serving ... (CommunityHost)" line.
  std::string communityHost(std::chrono::milliseconds timeout = 30s) {
    // The captured address ends before any slash, so callers append "/login.php?..." to it
    // directly.
    static const std::regex form(R"(serving (http://127\.0\.0\.1:\d+/t-[0-9a-f]{32}) \(CommunityHost\))");
    // Polling ends early once the child has exited, so a failed start does not cost the whole
    // timeout.
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline && running();
         std::this_thread::sleep_for(20ms)) {
      std::smatch match;
      // The match holds iterators into this string, so it has to be a named copy that lives until
      // the group is returned.
      const std::string text = out();
      if (std::regex_search(text, match, form)) return match[1];
    }
    // Empty stands for both a timeout and an early exit; callers assert on it and print the
    // child's output.
    return {};
  }

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ORVESSA_OVONLINE);
    return arguments;
  }
};

// One visitor: a page of the browser on the room, with cookies of its own
// (a browser context of its own), as another person's browser would be.
class RoomPage {
 public:
  RoomPage(ChromiumBrowser& browser, const std::string& address) : RoomPage(browser, address, NewContext(browser)) {}
  // Another page of a visitor's browser (its context), as after a restart.
  RoomPage(ChromiumBrowser& browser, const std::string& address, const std::string& context)
      : browser_(browser), context_(context) {
    target_ = browser.connection()
                  .call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context}})
                  .at("targetId");
    session_ = browser.connection().call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}).at("sessionId");
    browser.connection().call("Page.navigate", {{"url", address}}, session_);
  }
  // The visitor closes its page.
  ~RoomPage() {
    try {
      if (browser_.alive()) browser_.connection().call("Target.closeTarget", {{"targetId", target_}});
    } catch (const std::exception&) {
    }
  }
  json evaluate(const std::string& expression) {
    return browser_.connection()
        .call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_)
        .at("result")
        .value("value", json());
  }
  bool waitUntil(const std::string& expression) {
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(50ms))
      if (evaluate(expression) == json(true)) return true;
    return false;
  }
  bool connected() {
    return waitUntil("document.readyState === 'complete' && document.getElementById('state').textContent === ''");
  }
  const std::string& context() const { return context_; }
  // Types into the page's fields and sends, as the user does.
  void say(const std::string& name, const std::string& text) {
    evaluate("document.getElementById('name').value = " + json(name).dump() + "; document.getElementById('text').focus()");
    browser_.connection().call("Input.insertText", {{"text", text}}, session_);
    evaluate("document.querySelector('#send button').click()");
  }
  // The messages of the room's log as shown: "name|text" (without the time).
  std::vector<std::string> lines() {
    const json shown = evaluate(
        "[...document.querySelectorAll('#log li.message')].map(li => [...li.children].filter(c => c.tagName !== 'TIME')"
        ".map(c => c.textContent).join('|'))");
    return shown.is_array() ? shown.get<std::vector<std::string>>() : std::vector<std::string>();
  }
  // Elements inside the log that are not the page's own.
  int foreignElements() { return evaluate("document.querySelectorAll('#log li span *').length").get<int>(); }
  // The notices the page showed (refusals), newest last.
  std::string notices() {
    const json shown = evaluate("[...document.querySelectorAll('#log .notice')].map(n => n.textContent).join('\\n')");
    return shown.is_string() ? shown.get<std::string>() : std::string();
  }

 private:
  static std::string NewContext(ChromiumBrowser& browser) {
    return browser.connection().call("Target.createBrowserContext", json::object()).at("browserContextId");
  }

  ChromiumBrowser& browser_;
  std::string context_;
  std::string target_, session_;
};

class CommunityServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path().string();
  }
  std::string run(const std::string& name) {
    const std::string folder = folder_ + "/" + name;
    fs::create_directories(folder);
    return folder;
  }
  TempFolder temp_{"orvessa-community-serve"};
  std::string folder_;
};

TEST_F(CommunityServeTest, TwoVisitorsSeeEachOtherAsTextAndTheHistoryOutlivesARestart) {
  const std::string database = folder_ + "/rooms.sqlite";
  const std::string markup = "<img src=x onerror=\"document.title='owned'\"><b>bold</b>";
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  ChromiumBrowser& browser = *(*launched);
  {
    Serve serve(run("first"), {"serve", "--room-database", database});
    const std::string host = serve.communityHost();
    ASSERT_FALSE(host.empty()) << serve.out() << serve.err();
    const std::string room = host + "/login.php?NAM=http%3A%2F%2Fa.example%2F";
    RoomPage ann(browser, room), bob(browser, room);
    RoomPage elsewhere(browser, host + "/login.php?NAM=http%3A%2F%2Fb.example%2F");
    ASSERT_TRUE(ann.connected() && bob.connected() && elsewhere.connected());

    ann.say("Ann", markup);
    ASSERT_TRUE(bob.waitUntil("document.querySelectorAll('#log li.message').length === 1")) << serve.err();
    // The name picked is also the visitor's user for the space uploads of this
    // server: its cookies come with the page's, where the control reads them.
    EXPECT_TRUE(ann.waitUntil("/(^|; )OVUSER=Ann(;|$)/.test(document.cookie) && /OVTOKEN=[0-9a-f]+/.test(document.cookie)"))
        << ann.evaluate("document.cookie");
    bob.say("Bob", "hi Ann");
    ASSERT_TRUE(ann.waitUntil("document.querySelectorAll('#log li.message').length === 2"));
    const std::vector<std::string> both = {"Ann|" + markup, "Bob|hi Ann"};
    EXPECT_EQ(ann.lines(), both);
    EXPECT_TRUE(bob.waitUntil("document.querySelectorAll('#log li.message').length === 2"));
    EXPECT_EQ(bob.lines(), both);
    EXPECT_EQ(bob.foreignElements(), 0);
    EXPECT_EQ(bob.evaluate("document.title"), "Community room");
    EXPECT_TRUE(elsewhere.lines().empty());

    // A message over the limit (bytes: the field counts characters) is
    // refused, and the page says why.
    std::string long_;
    for (int i = 0; i < 300; ++i) long_ += "\xC3\xA9";
    ann.say("Ann", long_);
    EXPECT_TRUE(ann.waitUntil("document.querySelector('#log .notice')?.textContent.includes('longer than 500')"));
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
  }
  Serve again(run("second"), {"serve", "--room-database", database});
  const std::string host = again.communityHost();
  ASSERT_FALSE(host.empty()) << again.err();
  RoomPage later(browser, host + "/login.php?NAM=http%3A%2F%2Fa.example%2F");
  ASSERT_TRUE(later.connected());
  EXPECT_TRUE(later.waitUntil("document.querySelectorAll('#log li.message').length === 2"));
  EXPECT_EQ(later.lines(), (std::vector<std::string>{"Ann|" + markup, "Bob|hi Ann"}));
}

TEST_F(CommunityServeTest, EachVisitorPostsUnderItsOwnNameOrGuestLabelOnly) {
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  ChromiumBrowser& browser = *(*launched);
  Serve serve(run("names"), {"serve", "--room-database", folder_ + "/names.sqlite", "--data-folder", folder_ + "/data"});
  const std::string host = serve.communityHost();
  ASSERT_FALSE(host.empty()) << serve.out() << serve.err();
  const std::string room = host + "/login.php?NAM=r";
  RoomPage ann(browser, room), other(browser, room), guest(browser, room);
  ASSERT_TRUE(ann.connected() && other.connected() && guest.connected());
  // Each page was given a guest cookie of its own.
  const std::string guestCookie = "document.cookie.match(/(^|; )OVGUEST=([0-9a-f]{32})/)?.[2]";
  ASSERT_TRUE(ann.evaluate(guestCookie).is_string()) << ann.evaluate("document.cookie");
  EXPECT_NE(ann.evaluate(guestCookie), guest.evaluate(guestCookie));

  ann.say("ann", "I am ann");
  ASSERT_TRUE(guest.waitUntil("document.querySelectorAll('#log li.message').length === 1")) << serve.err();
  // Another visitor who types the name, in any case, is told and posts nothing.
  other.say("ANN", "I am ann too");
  EXPECT_TRUE(other.waitUntil("document.querySelector('#log .notice')?.textContent.includes('taken')"))
      << other.notices();
  // A name that is not a name is refused with its reason.
  other.say("guest", "I am the guest");
  EXPECT_TRUE(other.waitUntil("document.querySelectorAll('#log .notice').length === 2")) << other.notices();
  EXPECT_NE(other.notices().find("reserved"), std::string::npos) << other.notices();
  // Without a name, a visitor is its guest.
  guest.say("", "no name");
  ASSERT_TRUE(ann.waitUntil("document.querySelectorAll('#log li.message').length === 2")) << serve.err();
  const std::vector<std::string> lines = ann.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ann|I am ann");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("guest-[0-9a-f]{6}\\|no name"))) << lines[1];
  EXPECT_EQ(ann.evaluate("document.getElementById('name').readOnly"), true);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
}

TEST_F(CommunityServeTest, AUserKeepsItsNameAcrossRestartsOnOneDataFolder) {
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  ChromiumBrowser& browser = *(*launched);
  const std::string data = folder_ + "/data";
  std::string firstHost, context;
  {
    Serve serve(run("before"), {"serve", "--data-folder", data});
    firstHost = serve.communityHost();
    ASSERT_FALSE(firstHost.empty()) << serve.out() << serve.err();
    RoomPage ann(browser, firstHost + "/login.php?NAM=r");
    ASSERT_TRUE(ann.connected());
    context = ann.context();
    ann.say("ann", "before");
    ASSERT_TRUE(ann.waitUntil("/(^|; )OVUSER=ann(;|$)/.test(document.cookie)")) << ann.notices();
    // The message is kept once the room has sent it back.
    ASSERT_TRUE(ann.waitUntil("document.querySelectorAll('#log li.message').length === 1")) << ann.notices();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
  }
  // The prefix is the folder's, kept where only the user reads it.
  struct stat status {};
  ASSERT_EQ(::stat((data + "/server/prefix").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  Serve again(run("after"), {"serve", "--data-folder", data});
  const std::string host = again.communityHost();
  ASSERT_FALSE(host.empty()) << again.err();
  const auto prefixOf = [](const std::string& address) { return address.substr(address.find("/t-")); };
  EXPECT_EQ(prefixOf(host), prefixOf(firstHost));
  // The same browser is still ann: its name shows, and it posts under it.
  RoomPage back(browser, host + "/login.php?NAM=r", context);
  ASSERT_TRUE(back.connected());
  EXPECT_TRUE(back.waitUntil("document.getElementById('name').value === 'ann' && document.getElementById('name').readOnly"))
      << back.evaluate("document.cookie");
  back.say("ann", "after");
  EXPECT_TRUE(back.waitUntil("document.querySelectorAll('#log li.message').length === 2")) << back.notices();
  EXPECT_EQ(back.lines(), (std::vector<std::string>{"ann|before", "ann|after"}));
  EXPECT_EQ(back.notices(), "");
}

// The room says who is here and who comes and goes, under the names messages
// show (a guest's label until it picks a name), and when each message was sent.
TEST_F(CommunityServeTest, TheRoomShowsWhoIsHereWhoComesAndGoesAndWhenMessagesWereSent) {
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  ChromiumBrowser& browser = *(*launched);
  Serve serve(run("presence"), {"serve", "--room-database", folder_ + "/presence.sqlite", "--data-folder", folder_ + "/data"});
  const std::string host = serve.communityHost();
  ASSERT_FALSE(host.empty()) << serve.out() << serve.err();
  const std::string room = host + "/login.php?NAM=r";
  RoomPage ann(browser, room);
  ASSERT_TRUE(ann.connected());
  const std::string annGuest = ann.evaluate("document.getElementById('present').textContent").get<std::string>();
  EXPECT_TRUE(std::regex_match(annGuest, std::regex("Here: guest-[0-9a-f]{6}"))) << annGuest;
  {
    RoomPage bob(browser, room);
    ASSERT_TRUE(bob.connected());
    EXPECT_TRUE(ann.waitUntil("/^guest-[0-9a-f]{6} joined the room$/.test("
                              "document.querySelector('#log li.presence')?.textContent.replace(/^.*?(guest)/, '$1'))"))
        << ann.evaluate("document.getElementById('log').textContent");
    EXPECT_TRUE(bob.waitUntil("document.getElementById('present').textContent.split(', ').length === 2"));
    // Ann picks her name: Bob sees her come under it.
    ann.say("Ann", "hello");
    ASSERT_TRUE(bob.waitUntil("document.querySelectorAll('#log li.message').length === 1")) << serve.err();
    EXPECT_TRUE(bob.waitUntil("[...document.querySelectorAll('#log li.presence')].some(li => li.textContent.endsWith('Ann joined the room'))"))
        << bob.evaluate("document.getElementById('log').textContent");
    EXPECT_TRUE(bob.waitUntil("document.getElementById('present').textContent.includes('Ann')"));
    // The message's time is the server's postedAt, shown in the reader's time.
    const json sent = bob.evaluate(
        "(() => { const t = document.querySelector('#log li.message time'); "
        "return t ? [Date.now() - Date.parse(t.dateTime), t.textContent] : null; })()");
    ASSERT_TRUE(sent.is_array()) << bob.evaluate("document.getElementById('log').innerHTML");
    EXPECT_LT(std::abs(sent[0].get<double>()), 120000) << "the time is not when it was sent";
    EXPECT_TRUE(std::regex_search(sent[1].get<std::string>(), std::regex("\\d{1,2}:\\d{2}"))) << sent[1];
    EXPECT_EQ(ann.lines(), std::vector<std::string>{"Ann|hello"});
  }
  // Bob's page goes: Ann sees him leave.
  EXPECT_TRUE(ann.waitUntil("[...document.querySelectorAll('#log li.presence')].some(li => /guest-[0-9a-f]{6} left the room$/.test(li.textContent))"))
      << ann.evaluate("document.getElementById('log').textContent");
  EXPECT_TRUE(ann.waitUntil("document.getElementById('present').textContent === 'Here: Ann'"))
      << ann.evaluate("document.getElementById('present').textContent");
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
}

TEST_F(CommunityServeTest, ListenTakesAnAddressAndWarnsBeyondLoopback) {
  const struct {
    const char* name;
    std::string listen;
    int status;  // -1: it serves
    // Text expected on stderr; empty means that no warning may appear there.
    const char* err;
  } cases[] = {
      {"loopback", "127.0.0.1:0", -1, ""},
      {"every interface", "0.0.0.0:0", -1, "warning: listening on 0.0.0.0"},
      {"no port", "127.0.0.1", 2, "ADDRESS:PORT"},
      {"a bad port", "127.0.0.1:99999", 2, "from 0 to 65535"},
      {"a host name", "example.org:80", 2, "not a numeric"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, and both branches below wait for the child to end before the
    // next one starts.
    Serve serve(run(c.name), {"serve", "--listen", c.listen, "--room-database", folder_ + "/listen.sqlite"});
    if (c.status >= 0) {
      EXPECT_EQ(serve.wait(30s), c.status);
    } else {
      static const std::regex line(R"(serving http://[0-9.]+:\d+/t-[0-9a-f]{32}/ \(TemplateHost\))");
      // Waits for a line end, so the pattern is not tried on a half-written line.
      for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && serve.out().find('\n') == std::string::npos;)
        std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(std::regex_search(serve.out(), line)) << serve.out() << serve.err();
      serve.signal(SIGTERM);
      EXPECT_EQ(serve.wait(30s), 128 + SIGTERM);
    }
    if (*c.err) EXPECT_THAT(serve.err(), HasSubstr(c.err));
    else EXPECT_EQ(serve.err().find("warning"), std::string::npos) << serve.err();
  }
}

}  // namespace
}  // namespace orvessa::testing
