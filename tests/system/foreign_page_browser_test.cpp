// Headless Chromium and `ovonline serve`: a page of another site (another
// port of 127.0.0.1, which the browser calls the same site) that knows the
// server's address posts to the room and uploads a decoration set no-cors,
// with the visitor's cookies; nothing of it is taken. The server's own room
// page still posts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "adapters/chromium/browser/chromium_browser.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "system/loopback_server.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::chromium::ChromiumBrowser;
namespace fs = std::filesystem;

// A page target of the browser.
class Page {
 public:
  // Attaching with flatten gives a session id that later calls carry on the browser's one
  // connection. The navigation is asked for after that, and nothing here waits for the load, so
  // callers follow with waitUntil. The browser is held by reference and must outlive the page.
  Page(ChromiumBrowser& browser, const std::string& address) : browser_(browser) {
    const std::string target = browser.connection().call("Target.createTarget", {{"url", "about:blank"}}).at("targetId");
    session_ = browser.connection().call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).at("sessionId");
    browser.connection().call("Page.navigate", {{"url", address}}, session_);
  }
  // An expression that gives undefined has no value member in the answer and comes back as null,
  // so a caller that needs a value has to check for it.
  json evaluate(const std::string& expression) {
    return browser_.connection()
        .call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_)
        .at("result")
        .value("value", json());
  }
  // Polls up to 600 times with 50 ms between, about 30 s plus the time of the calls. The
  // comparison is with a JSON true, so a truthy string or number does not end the wait.
  bool waitUntil(const std::string& expression) {
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(50ms))
      if (evaluate(expression) == json(true)) return true;
    return false;
  }
  // Sends `text` from the room page, as the user does.
  void say(const std::string& text) {
    // Inserted text goes to the focused element, so the focus has to come first.
    evaluate("document.getElementById('text').focus()");
    browser_.connection().call("Input.insertText", {{"text", text}}, session_);
    evaluate("document.querySelector('#send button').click()");
  }
  bool logShows(const std::string& text) {
    // Dumping the text as JSON makes it a quoted script literal, so quotes in it cannot break the
    // expression.
    return waitUntil("[...document.querySelectorAll('#log li')].some(li => li.textContent.includes(" + json(text).dump() +
                     "))");
  }

 private:
  ChromiumBrowser& browser_;
  std::string session_;
};

TEST(ForeignPageBrowser, AnotherSitesNoCorsPostsAreRefusedAndTheRoomPageStillPosts) {
  const TempFolder temp("orvessa-foreign-page");
  ASSERT_FALSE(temp.path().empty());
  const std::string folder = temp.path().string();
  platform::chromium::LaunchResult launched = ChromiumBrowser::launch({});
  ASSERT_TRUE(launched) << launched.reason();
  {
    ChildProcess serve(folder, {ORVESSA_OVONLINE, "serve", "--data-folder", folder + "/data", "--node-set",
                                ORVESSA_SOURCE_DIR "/share/nodeset"},
                       {"ORVESSA_*=", "DISPLAY=", "XDG_CONFIG_HOME=" + folder + "/config"});
    static const std::regex form(R"(serving (http://127\.0\.0\.1:\d+/t-[0-9a-f]{32}) \(CommunityHost\))");
    std::smatch match;
    // The match holds iterators into this string, so it has to stay alive and unchanged once the
    // loop has found the line.
    std::string out;
    for (int i = 0; i < 1500 && serve.running(); ++i, std::this_thread::sleep_for(20ms)) {
      out = serve.out();
      if (std::regex_search(out, match, form)) break;
    }
    ASSERT_FALSE(match.empty()) << out << serve.err();
    const std::string host = match[1];

    Page room(*(*launched), host + "/login.php?NAM=r");
    ASSERT_TRUE(room.waitUntil("document.getElementById('state').textContent === ''"));
    room.say("from the room page");
    ASSERT_TRUE(room.logShows("from the room page")) << serve.err();
    // The foreign page is given the room's real connection value, so a refusal cannot come from
    // its not knowing one.
    const json connection = room.evaluate("connection");
    ASSERT_TRUE(connection.is_string());

    LoopbackServer site;
    const std::string attack = R"(<!DOCTYPE html><script>
const host = )" + json(host).dump() + ", connection = " + json(connection).dump() + R"(;
const send = (path, fields) => fetch(host + path, {method: "POST", mode: "no-cors", credentials: "include",
                                                   body: new URLSearchParams(fields)});
Promise.allSettled([
  send("/community/messages", {connection, room: "r", text: "from another site"}),
  send("/addDecoration.php", {SET_ID: "", NAM: "http://site/page",
                              CONT: 'url ["chair.wrl"]\ntranslation 1 0 2\nname "chair"\n\n'}),
]).then(() => { document.title = "sent"; });
</script>)";
    site.route("/attack.html", 200, "text/html", attack);
    site.start();
    Page foreign(*(*launched), site.url("/attack.html"));
    // allSettled waits for both posts whether they succeed or fail, and no-cors hides the answers
    // from the page. The title therefore tells no more than that they are over; what the server
    // took is checked from its own side below.
    ASSERT_TRUE(foreign.waitUntil("document.title === 'sent'"));

    // The stream carries messages in order: once this one shows, one taken
    // from the other site would have shown before it.
    room.say("after the other site");
    ASSERT_TRUE(room.logShows("after the other site"));
    EXPECT_EQ(room.evaluate("document.getElementById('log').textContent.includes('from another site')"), json(false));
    // With a base that ends in ":8080/t-" and its digits, the text after the last colon starts
    // with the port, and stoi stops at the slash and gives 8080.
    httplib::Client client("127.0.0.1", std::stoi(host.substr(host.rfind(':') + 1)));
    const httplib::Result set = client.Get(host.substr(host.find("/t-")) + "/objects/decorations/1.wrl");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 404) << set->body;
    serve.signal(SIGTERM);
    // SIGTERM is 15, so the expected status is 143.
    EXPECT_EQ(serve.wait(30s), 128 + SIGTERM) << serve.err();
  }
}

}  // namespace
}  // namespace orvessa::testing
