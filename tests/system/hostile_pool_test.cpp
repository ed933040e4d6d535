// Hostile pages side by side: the faults of the hostile fixtures converted
// in one batch on a pool of browsers of this program's own, and through a
// browser elsewhere (pages served over HTTP), each page ending with a
// complete scene or a clear error, and the page after them converting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "separate_chromium.h"
#include "support/vrml_reader_check.h"
#include "support/opened.h"

namespace orvessa::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

enum class Outcome { Converts, Fails, Either };

struct HostileCase {
  const char* page;
  Outcome outcome;
  const char* text;  // in the scene when converted, or in the error when failed
};

// Pages whose fault a short time-out ends, and pages that convert given time.
const HostileCase kFailing[] = {
    {"deep_visible.html", Outcome::Fails, "deep_visible.html"},
    {"loop_while_parsing.html", Outcome::Fails, "did not complete within"},
    {"loop_after_load.html", Outcome::Either, "Looping"},
    // Its load never ends: converted as it is at three quarters of the time-out.
    {"loop_in_onload.html", Outcome::Converts, "Looping in onload"},
    // Its renderer crashes: a clear error, and its browser takes the next page.
    {"chrome://crash", Outcome::Fails, "chrome://crash"},
    // An image that never comes (served over HTTP in both ways): converted
    // without it when the time is up.
    {"/stalled_image.html", Outcome::Converts, "Text after the image"},
    {"next.html", Outcome::Converts, "The next page converts"},
};
const HostileCase kConverting[] = {
    {"huge_text.html", Outcome::Converts, "after the big one"},
    {"odd_characters.html", Outcome::Converts, "MARK lone"},
    {"rewrites_itself.html", Outcome::Converts, "\nPAGE\n{\n"},
    {"navigates_away.html", Outcome::Converts, "\nPAGE\n{\n"},
    {"next.html", Outcome::Converts, "The next page converts"},
};

std::size_t Braces(const std::string& text, char brace) { return CountOf(text, std::string(1, brace)); }

class HostilePoolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_ = NewTempFolder("orvessa-hostile-pool");
    ASSERT_FALSE(data_.empty());
    server_.set_mount_point("/", std::string(ORVESSA_FIXTURES) + "/hostile");
    server_.Get("/never", [this](const httplib::Request&, httplib::Response& response) {
      while (!released_) std::this_thread::sleep_for(50ms);
      response.set_content("late", "text/plain");
    });
    server_.Get("/stalled_image.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><html><head><title>Stalled image</title></head><body>"
                           "<p>Text before the image</p><img src=\"/never\"><p>Text after the image</p></body></html>",
                           "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    if (remote()) {
      chromium_ = std::make_unique<SeparateChromium>();
      ASSERT_FALSE(chromium_->endpoint().empty()) << "the separate browser gave no debugging port";
    }
  }
  void TearDown() override {
    released_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
    chromium_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }
  bool remote() const { return GetParam(); }

  // Converts the cases side by side and checks each one's outcome.
  void convertSideBySide(const HostileCase* begin, const HostileCase* end, std::chrono::milliseconds timeout) {
    app::ConvertOptions options;
    options.dataFolder = data_;
    options.hostResolverRules = kOfflineRules;
    options.jobs = 3;
    if (remote()) options.browserEndpoints = {chromium_->endpoint()};
    std::vector<std::string> addresses;
    for (const HostileCase* c = begin; c != end; ++c)
      addresses.push_back(std::string(c->page).starts_with("chrome://") ? c->page
                          : c->page[0] == '/' ? "http://127.0.0.1:" + std::to_string(port_) + c->page
                          : remote() ? "http://127.0.0.1:" + std::to_string(port_) + "/" + c->page
                                     : std::string(ORVESSA_FIXTURES) + "/hostile/" + c->page);
    options.addresses = addresses;
    platform::Settings settings;
    settings.pageTimeout = timeout;
    settings.networkTimeout = 3s;
    std::string error;
    auto session = testing::Opened(app::ConvertSession::start(options, settings), error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(session->browserCount(), 3u) << "a browser (or a connection) per job";
    const std::vector<app::PageResult> results = session->convertAll(addresses);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const HostileCase& c = begin[i];
      SCOPED_TRACE(c.page);
      const app::PageResult& result = results[i];
      if (result.error) {
        EXPECT_NE(c.outcome, Outcome::Converts) << *result.error;
        EXPECT_THAT(*result.error, AnyOf(HasSubstr(c.page), HasSubstr(c.text)));
        EXPECT_THAT(*result.error, HasSubstr(c.page));
        continue;
      }
      EXPECT_NE(c.outcome, Outcome::Fails);
      const std::string raw = ReadWholeFile(result.scenePath);
      EXPECT_EQ(Braces(raw, '{'), Braces(raw, '}'));
      EXPECT_THAT(support::VrmlReaderErrors(raw), IsEmpty());
      EXPECT_THAT(WithLineFeeds(raw), HasSubstr(c.text));
    }
  }

  std::string data_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> released_ = false;
  int port_ = 0;
  std::unique_ptr<SeparateChromium> chromium_;
};

TEST_P(HostilePoolTest, StuckPagesFailAndThePageBesideThemConverts) {
  convertSideBySide(std::begin(kFailing), std::end(kFailing), 8s);
}

TEST_P(HostilePoolTest, HugeOddAndChangingPagesConvertSideBySide) {
  convertSideBySide(std::begin(kConverting), std::end(kConverting), 120s);
}

INSTANTIATE_TEST_SUITE_P(Browsers, HostilePoolTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Elsewhere" : "OwnPool"); });

}  // namespace
}  // namespace orvessa::testing
