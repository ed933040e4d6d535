// The scene view page maps the stable address scenes name the built-in
// server's node set by ("urn:inet:DOMAIN:templates:PATH") onto its own
// server, which fetches it from the built-in server of this run: the page
// never learns that server's secret address. The node set is the program's
// own; a set stored there makes the page web content.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/xite/xite_scene_view.h"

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
    ASSERT_TRUE(*launched_) << launched_->reason();
    windows_ = std::make_unique<headless::HeadlessWindowSystem>((**launched_)->eventLoop());
  }
  void TearDown() override { windows_.reset(); }

  // A view whose page knows the built-in server at `templates` (none: empty).
  std::unique_ptr<XiteSceneView> open(const std::string& templates) {
    XiteSceneViewOptions options;
    options.files = SceneViewFiles::Under(ORVESSA_SOURCE_DIR);
    options.builtInTemplates = templates;
    const WindowHandle host = windows_->createWindow(kNoWindow, "Browser - Orvessa");
    auto opened = XiteSceneView::open(*(**launched_), host, options);
    EXPECT_TRUE(opened) << opened.reason();
    if (!opened) return nullptr;
    XiteSceneView& view = **opened;
    EXPECT_TRUE((**launched_)->eventLoop().runUntil(
        [&] { return view.ready() || !view.pageFailure().empty(); }, 30s));
    EXPECT_TRUE(view.ready()) << view.pageFailure();
    return std::move(*opened);
  }
  static std::string call(XiteSceneView& view, const std::string& function, const std::string& address) {
    return view.evaluate("window.orvessaSceneView." + function + "(" + json(address).dump() + ")").get<std::string>();
  }

  static LaunchResult* launched_;
  std::unique_ptr<headless::HeadlessWindowSystem> windows_;
};
LaunchResult* XiteBuiltInTemplatesTest::launched_ = nullptr;

// A stand-in for the built-in server: its node set and one stored set below
// a secret prefix.
class TemplateServer {
 public:
  static constexpr const char* kPrefix = "/t-0123456789abcdef0123456789abcdef";
  TemplateServer() {
    server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      const std::string path = request.path.substr(std::string_view(kPrefix).size());
      if (!request.path.starts_with(kPrefix)) response.status = 404;
      else if (path == "/3ss/DIV.wrl") response.set_content("#VRML V2.0 utf8\nPROTO DIV [] { Group {} }\n", "model/vrml");
      else if (path == "/objects/decorations/1.wrl") response.set_content("#VRML V2.0 utf8\nGroup {}\n", "model/vrml");
      else if (path == "/gifts/") response.set_content("<p>the user's gifts</p>", "text/html");
      else response.status = 404;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TemplateServer() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + kPrefix; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

TEST_F(XiteBuiltInTemplatesTest, TheStableAddressNamesThisRunsServerThroughThePagesOwn) {
  TemplateServer server;
  std::unique_ptr<XiteSceneView> view = open(server.base());
  ASSERT_TRUE(view);
  const std::string own = view->origin() + "/.orvessa/templates";
  const struct {
    const char* address;
    std::string served;
  } cases[] = {
      {"urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV", own + "/3ss/DIV.wrl#DIV"},
      {"urn:inet:orvessa:templates:/3ss/protos/column.wrl", own + "/3ss/protos/column.wrl"},
      {"urn:inet:orvessa:templates:/places/example.com/DIV.wrl#DIV", own + "/places/example.com/DIV.wrl#DIV"},
      {"URN:INET:Orvessa:Templates:/3ss/P.wrl#P", own + "/3ss/P.wrl#P"},
      // Another domain's, and a path not below the tree, are no address of it.
      {"urn:inet:other:templates:/3ss/DIV.wrl#DIV", "urn:inet:other:templates:/3ss/DIV.wrl#DIV"},
      {"urn:inet:orvessa:templates:3ss/DIV.wrl", "urn:inet:orvessa:templates:3ss/DIV.wrl"},
      {"http://templates.example/3ss/DIV.wrl#DIV", "http://templates.example/3ss/DIV.wrl#DIV"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*view, "served", c.address), c.served) << c.address;
  const auto fetched = [&](const std::string& address) {
    return view->evaluate("fetch(orvessaSceneView.served(" + json(address).dump() +
                          ")).then(async (r) => [r.status, await r.text()])");
  };
  EXPECT_EQ(fetched("urn:inet:orvessa:templates:/3ss/DIV.wrl"),
            json::array({200, "#VRML V2.0 utf8\nPROTO DIV [] { Group {} }\n"}));
  // Only the node set and stored sets: not the server's other pages.
  EXPECT_EQ(fetched("urn:inet:orvessa:templates:/gifts/")[0], 404);
  EXPECT_EQ(fetched("urn:inet:orvessa:templates:/3ss/../gifts/")[0], 404);
  EXPECT_EQ(view->eventSource(), ContentSource::Own);

  // Nothing the page can read names the server's secret.
  const json seen = view->evaluate(
      "[location.href, document.cookie, document.documentElement.outerHTML, "
      "JSON.stringify(performance.getEntries().map((e) => e.name))].join(' ')");
  EXPECT_EQ(seen.get<std::string>().find("t-0123456789abcdef"), std::string::npos) << seen;

  // A set a user stored there is another site's content.
  EXPECT_EQ(fetched("urn:inet:orvessa:templates:/objects/decorations/1.wrl")[0], 200);
  EXPECT_EQ(view->eventSource(), ContentSource::Web);
}

TEST_F(XiteBuiltInTemplatesTest, WithoutAServerTheAddressNamesNothing) {
  std::unique_ptr<XiteSceneView> view = open("");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->evaluate("fetch(orvessaSceneView.served('urn:inet:orvessa:templates:/3ss/DIV.wrl')).then((r) => "
                           "r.status)"),
            404);
}

}  // namespace
}  // namespace orvessa::platform::xite
