// A page's injected scene text end to end, from a loopback server: bounded in
// size and time, never holding the other pages of a batch, reached under the
// run's host rules, and copied only as complete nodes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/vrml_reader_check.h"
#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"
#include "support/opened.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Short enough that "/slow.wrl" outlasts it, and half of it, 3 s, is what an injected text may
// take.
constexpr auto kPageTimeout = 6s;

class InjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/nodes.wrl", 200, "model/vrml", "DEF Injected Group {}\n");
    // Two braces open and two close, so a plain count would pass this text. Read in order, the
    // second "}" comes before anything is open for it; copied, it would close a node of the scene
    // around it.
    server_.route("/unbalanced.wrl", 200, "model/vrml", "Group {}\n}\nDEF Evil Group {\n");
    server_.route("/endless.wrl", [](const httplib::Request&, httplib::Response& response) {
      // The provider never marks the body as done, so blocks follow one another until a write
      // fails. The sixteenth block brings the body to 65536 bytes, exactly the limit set in
      // startSession; the seventeenth passes it.
      response.set_chunked_content_provider("model/vrml", [](std::size_t, httplib::DataSink& sink) {
        const std::string block(4096, ' ');
        return sink.write(block.data(), block.size());
      });
    });
    // Answers after every page's time-out, unless the test ends first.
    server_.route("/slow.wrl", [this](const httplib::Request&, httplib::Response& response) {
      // At most 400 waits of 50 ms, about 20 s. The flag is read at each turn, so the handler ends
      // soon after TearDown sets it.
      for (int i = 0; i < 400 && !released_; ++i) std::this_thread::sleep_for(50ms);
      response.set_content("DEF Late Group {}\n", "model/vrml");
    });
    server_.start();
    data_ = NewTempFolder("orvessa-inject");
    ASSERT_FALSE(data_.empty());
  }
  void TearDown() override {
    // Set before the server stops, so a handler still waiting in "/slow.wrl" returns instead of
    // holding up the stop. The session goes before the folder it writes to is removed.
    released_ = true;
    session_.reset();
    server_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // A session of `jobs` pages side by side, offline as the command line's --offline.
  void startSession(int jobs) {
    app::ConvertOptions options;
    options.dataFolder = data_;
    // No host name resolves except the loopback ones, so the test server is reached and
    // inject.example.com is not.
    options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
    options.jobs = jobs;
    // Only placeholders, one for each job; the real addresses are given to convert or convertAll.
    options.addresses.assign(static_cast<std::size_t>(jobs), "page");
    platform::Settings settings;
    settings.pageTimeout = kPageTimeout;
    // Longer than the page's 6 s, so a slow text is ended by the page's time and not by this one.
    settings.networkTimeout = 30s;
    settings.injectLimit = 64 * 1024;
    std::string error;
    session_ = testing::Opened(app::ConvertSession::start(options, settings), error);
    ASSERT_NE(session_, nullptr) << error;
    session_->onNotice = [this](const std::string& line) { notices_.push_back(line); };
  }

  // A page whose first X3D-STYLESHEET names `inject`.
  std::string pageInjecting(const std::string& name, const std::string& inject) {
    // The name makes the route, so two pages of one test need different names. The inject text
    // goes into the attribute unescaped and must hold no double quote.
    const std::string path = "/" + name + ".html";
    server_.route(path, 200, "text/html",
                  "<!DOCTYPE html><html><head><title>" + name + "</title><x3d-stylesheet inject=\"" + inject +
                      "\"></x3d-stylesheet></head><body><p>Body of " + name + "</p></body></html>");
    return server_.url(path);
  }

  static std::string readableScene(const app::PageResult& result) {
    EXPECT_FALSE(result.error) << *result.error;
    // A fatal assertion cannot be used in a function that returns a value, so a failed page gives
    // an empty scene here and its missing file is not read.
    if (result.error) return {};
    const std::string raw = ReadWholeFile(result.scenePath);
    EXPECT_THAT(support::VrmlReaderErrors(raw), IsEmpty());
    return WithLineFeeds(raw);
  }

  LoopbackServer server_;
  // Written by the test's thread and read by the server's handler, hence atomic.
  std::atomic<bool> released_{false};
  std::string data_;
  std::unique_ptr<app::ConvertSession> session_;
  std::vector<std::string> notices_;
};

struct LeftOutCase {
  const char* name;
  std::string inject;  // "SERVER" stands for the loopback server
  const char* comment;
};

// The parameter is added here and not in InjectTest, so the plain TEST_F cases below can share
// that fixture.
class InjectLeftOutTest : public InjectTest, public ::testing::WithParamInterface<LeftOutCase> {};

TEST_P(InjectLeftOutTest, SceneStaysSmallAndReadableWithACommentAndANotice) {
  startSession(1);
  std::string inject = GetParam().inject;
  // Drops the six letters of "SERVER": "SERVER/slow.wrl" becomes the server's address for
  // "/slow.wrl".
  if (inject.starts_with("SERVER")) inject = server_.url(inject.substr(6));
  const app::PageResult result = session_->convert(pageInjecting("leftout", inject));
  const std::string scene = readableScene(result);
  EXPECT_THAT(scene, HasSubstr(std::string("]\n#inject left out: ") + GetParam().comment));
  EXPECT_THAT(scene, HasSubstr("Body of leftout"));
  // A refused text is left out whole, even where its first node was complete.
  EXPECT_THAT(scene, Not(HasSubstr("Evil")));
  EXPECT_LT(std::filesystem::file_size(result.scenePath), 200u * 1024) << "the text's bound holds";
  EXPECT_TRUE(result.pictureSaved);
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_THAT(notices_.front(), HasSubstr("inject left out: "));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InjectLeftOutTest,
    ::testing::Values(LeftOutCase{"EndlessBody", "SERVER/endless.wrl", "longer than InjectLimit (65536 bytes)"},
                      LeftOutCase{"UnbalancedBrace", "SERVER/unbalanced.wrl", "\"}\" closes nothing"},
                      LeftOutCase{"OfflineRemoteHost", "http://inject.example.com/nodes.wrl",
                                  "its address is not reached in this run"},
                      // Half the page's time is all the text may take.
                      LeftOutCase{"SlowerThanThePage", "SERVER/slow.wrl", "not complete within"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InjectTest, CompleteNodesAreCopied) {
  startSession(1);
  const std::string scene = readableScene(session_->convert(pageInjecting("nodes", server_.url("/nodes.wrl"))));
  // The nodes stand where the left-out comment would, right after the "]", with their own line end
  // kept.
  EXPECT_THAT(scene, HasSubstr("]\nDEF Injected Group {}\n\nDEF FONTT"));
  EXPECT_THAT(notices_, IsEmpty());
}

// The slow text is fetched off the loop that serves every page of the batch.
TEST_F(InjectTest, SlowInjectDoesNotHoldAnotherPageOfTheBatch) {
  // Two jobs, so the second page is converted while the first still waits for its text.
  startSession(2);
  const std::string slow = pageInjecting("slow", server_.url("/slow.wrl"));
  const std::string other = pageInjecting("other", server_.url("/nodes.wrl"));
  const std::vector<app::PageResult> results = session_->convertAll({slow, other});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_THAT(readableScene(results[0]), HasSubstr("#inject left out: not complete within"));
  EXPECT_THAT(readableScene(results[1]), HasSubstr("DEF Injected Group {}"));
  EXPECT_TRUE(results[1].pictureSaved);
}

}  // namespace
}  // namespace orvessa::testing
