// The scene view page maps the stable address scenes name the built-in
// server's node set by ("urn:inet:DOMAIN:templates:PATH") onto the server of
// this run, and leaves every other address, and every address when no server
// runs, as it is.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/chromium/chromium_browser.h"
#include "platform/headless/headless_window_system.h"
#include "platform/xite/xite_scene_view.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
using chromium::ChromiumBrowser;
using chromium::LaunchResult;
using nlohmann::json;

class XiteBuiltInTemplatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { launched_ = new LaunchResult(ChromiumBrowser::launch({})); }
  static void TearDownTestSuite() {
    delete launched_;
    launched_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(launched_->browser) << launched_->error;
    windows_ = std::make_unique<headless::HeadlessWindowSystem>(launched_->browser->eventLoop());
  }
  void TearDown() override { windows_.reset(); }

  // A view whose page knows the built-in server at `templates` (none: empty).
  std::unique_ptr<XiteSceneView> open(const std::string& templates) {
    XiteSceneViewOptions options;
    options.files = SceneViewFiles::Under(ORVESSA_SOURCE_DIR);
    options.builtInTemplates = templates;
    const WindowHandle host = windows_->createWindow(kNoWindow, "Browser - Orvessa");
    XiteSceneView::Opening opened = XiteSceneView::open(*launched_->browser, host, options);
    EXPECT_TRUE(opened.view) << opened.error;
    if (!opened.view) return nullptr;
    XiteSceneView& view = *opened.view;
    EXPECT_TRUE(launched_->browser->eventLoop().runUntil(
        [&] { return view.ready() || !view.pageFailure().empty(); }, 30s));
    EXPECT_TRUE(view.ready()) << view.pageFailure();
    return std::move(opened.view);
  }
  static std::string call(XiteSceneView& view, const std::string& function, const std::string& address) {
    return view.evaluate("window.orvessaSceneView." + function + "(" + json(address).dump() + ")").get<std::string>();
  }

  static LaunchResult* launched_;
  std::unique_ptr<headless::HeadlessWindowSystem> windows_;
};
LaunchResult* XiteBuiltInTemplatesTest::launched_ = nullptr;

TEST_F(XiteBuiltInTemplatesTest, TheStableAddressNamesThisRunsServer) {
  const std::string server = "http://127.0.0.1:4711/t-0123456789abcdef0123456789abcdef";
  std::unique_ptr<XiteSceneView> view = open(server);
  ASSERT_TRUE(view);
  const struct {
    const char* address;
    std::string served;
  } cases[] = {
      {"urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV", server + "/3ss/DIV.wrl#DIV"},
      {"urn:inet:orvessa:templates:/3ss/protos/column.wrl", server + "/3ss/protos/column.wrl"},
      {"urn:inet:orvessa:templates:/places/example.com/DIV.wrl#DIV", server + "/places/example.com/DIV.wrl#DIV"},
      {"URN:INET:Orvessa:Templates:/3ss/P.wrl#P", server + "/3ss/P.wrl#P"},
      // Another domain's, and a path not below the tree, are no address of it.
      {"urn:inet:other:templates:/3ss/DIV.wrl#DIV", "urn:inet:other:templates:/3ss/DIV.wrl#DIV"},
      {"urn:inet:orvessa:templates:3ss/DIV.wrl", "urn:inet:orvessa:templates:3ss/DIV.wrl"},
      {"http://templates.example/3ss/DIV.wrl#DIV", "http://templates.example/3ss/DIV.wrl#DIV"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*view, "served", c.address), c.served) << c.address;
  // The server is another origin: the page fetches it through its relay.
  EXPECT_EQ(call(*view, "fetched", "urn:inet:orvessa:templates:/3ss/DIV.wrl"),
            view->origin() + "/.orvessa/web/http/127.0.0.1:4711/t-0123456789abcdef0123456789abcdef/3ss/DIV.wrl");
}

TEST_F(XiteBuiltInTemplatesTest, WithoutAServerTheAddressNamesNothing) {
  std::unique_ptr<XiteSceneView> view = open("");
  ASSERT_TRUE(view);
  EXPECT_EQ(call(*view, "served", "urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV"),
            "urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV");
}

}  // namespace
}  // namespace orvessa::platform::xite
