// The scene view page's ZEVOvozer object in real headless Chromium: calls of
// the page's own document reach the host and their answers its promises; a
// frame's calls and calls after content of another site are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/xite_view_fixture.h"
#include "system/loopback_server.h"

namespace orvessa::platform::xite {
namespace {

using json = nlohmann::json;

constexpr std::int64_t kAccessDenied = -2147024891;  // E_ACCESSDENIED

class XitePageScriptingTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openView());
    view_->onScriptCall = [this](const std::string& line) {
      const json request = json::parse(line);
      requests_.push_back(request);
      return json{{"id", request["id"]}, {"status", 0}, {"result", "seen " + request["call"].get<std::string>()}}.dump();
    };
  }
  // Calls the member from the page's own document (each scene has one of
  // its own); its answer, once in.
  json callFromPage(const std::string& call) {
    const std::size_t before =
        view_->evaluate("(window.answers = window.answers || []).length").get<std::size_t>();
    view_->evaluate("ZEVOvozer." + call + ".then((answer) => window.answers.push(answer)), true");
    if (!waitUntilTrue("window.answers.length > " + std::to_string(before))) return nullptr;
    return view_->evaluate("window.answers[" + std::to_string(before) + "]");
  }

  std::vector<json> requests_;
};

TEST_F(XitePageScriptingTest, CallsOfThePageReachTheHostAndAnswerTheirPromises) {
  EXPECT_EQ(callFromPage("GetTitle(1, 'two', null)"), (json{{"status", 0}, {"result", "seen GetTitle"}}));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0]["args"], (json{1, "two", nullptr}));
  // The object is no promise itself, and other names are calls too.
  EXPECT_EQ(view_->evaluate("typeof ZEVOvozer.then"), "undefined");
  EXPECT_EQ(callFromPage("anyName()"), (json{{"status", 0}, {"result", "seen anyName"}}));
}

TEST_F(XitePageScriptingTest, AFramesCallsAreRefused) {
  // A frame's own binding, called as the page's object would call it.
  view_->evaluate(
      "(() => { const frame = document.createElement('iframe'); document.body.appendChild(frame);"
      " frame.contentWindow.orvessaSceneViewReport(JSON.stringify({kind: 'call', id: 999, call: 'getTitle', args: []}));"
      " return true; })()");
  // Answers come in the order of the calls: the frame's was dealt with first.
  EXPECT_EQ(callFromPage("getTitle()")["status"], 0);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_NE(requests_[0]["id"], 999);
}

TEST_F(XitePageScriptingTest, AReportNestedTooDeepIsDroppedAndTheViewGoesOn) {
  view_->evaluate("(() => { let deep = []; for (let i = 0; i < 100000; ++i) deep = [deep];"
                  " orvessaSceneViewReport(JSON.stringify({kind: 'call', id: 1, call: 'getTitle', args: [deep]}));"
                  " return true; })()");
  EXPECT_EQ(callFromPage("getTitle()")["status"], 0);
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(XitePageScriptingTest, AfterASceneOfAnotherSiteCallsAreRefused) {
  testing::LoopbackServer site;
  site.route("/world.wrl", 200, "model/vrml", "#VRML V2.0 utf8\nShape { geometry Box {} }\n");
  site.start();
  EXPECT_EQ(callFromPage("getTitle()")["status"], 0);
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, site.url("/world.wrl")));
  ASSERT_TRUE(waitForLoad("scene", "world.wrl"));
  EXPECT_TRUE(view_->foreignContentShown());
  // An own scene after it does not make the page trustworthy again.
  ASSERT_TRUE(post(RegisteredMessage::SetOVBrowserURL, "urn:inet:orvessa:browser:test.wrl"));
  ASSERT_TRUE(waitForLoad("scene", "test.wrl"));
  const json refused = callFromPage("getTitle()");
  EXPECT_EQ(refused["status"], kAccessDenied);
  EXPECT_NE(refused.value("error", std::string()).find("another site"), std::string::npos) << refused;
  EXPECT_EQ(requests_.size(), 1u);
}

}  // namespace
}  // namespace orvessa::platform::xite
