// What the X_ITE scene view may load, in real headless Chromium: local files
// only for local scenes (and a converted page's own files in the cache for
// it), scene files of another site
// (a loopback server that sends no CORS headers) through the page's server,
// pages a scene leads to raised at the host as "gotourl", and what the page's
// server answers at all.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/xite/web_relay.h"
#include "adapters/xite/xite_scene_view.h"
#include "support/temp_folder.h"
#include "support/xite_view_fixture.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvessa::testing::TempFolder;
using json = nlohmann::json;

const std::string kWebFixtures = ORVESSA_FIXTURES "/scenes/web";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// "The web": the fixtures of scenes/web/ with the types sites often send,
// and no CORS headers. Counts the requests it answers.
class WebServer {
 public:
  WebServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests_;
      struct Type {
        const char* ending;
        const char* type;
      } types[] = {
          {".wrl", "text/plain"},  {".wrz", "application/octet-stream"},
          {".x3d", "text/xml"},    {".x3dv", "model/x3d+vrml"},
          {".png", "image/png"},   {".html", "text/html; charset=utf-8"},
          {".txt", "text/plain"},
      };
      std::string name = request.path.substr(1);
      if (name == "bare") name = "page.html";  // a page at an address without an ending
      const fs::path file = fs::path(kWebFixtures) / name;
      if (name.find("..") != std::string::npos || !fs::is_regular_file(file)) {
        response.status = 404;
        return;
      }
      std::string type = request.path == "/bare" ? "text/html" : "application/octet-stream";
      for (const Type& row : types)
        if (name.ends_with(row.ending)) type = row.type;
      response.set_content(readFile(file), type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~WebServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::atomic<int> requests_ = 0;
};

// The load state of the node DEF'd `name` in the main layer's scene:
// "complete", "failed", "loading" or null when there is no such node.
std::string loadState(const std::string& name) {
  return "(() => { try { const node = orvessaSceneView.layers.scene.currentScene.getNamedNode('" + name +
         "').getValue(); const state = node.checkLoadState(); const c = X3D.X3DConstants;"
         " return state === c.COMPLETE_STATE ? 'complete' : state === c.FAILED_STATE ? 'failed' : 'loading'; }"
         " catch (e) { return null; } })()";
}

class XiteAddressesTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    fs::create_directories(cacheFolder());
    // A local scene beside a secret scene, each naming the other by file: URL.
    writeFile(folder_ / "local" / "secret.wrl", "#VRML V2.0 utf8\nDEF Secret Transform { }\n");
    writeFile(folder_ / "local" / "local.wrl", sceneWithInline(secretUrl()));
    writeFile(cacheFolder() / "visited.wrl", "#VRML V2.0 utf8\nDEF Visited Transform { }\n");

    XiteSceneViewOptions options = defaultOptions();
    options.cacheFolder = cacheFolder().string() + "/";
    ASSERT_NO_FATAL_FAILURE(openView(options));
  }
  fs::path cacheFolder() const { return folder_ / "cache" / "VisitedSites"; }
  std::string secretUrl() const { return "file://" + (folder_ / "local" / "secret.wrl").string(); }
  static std::string sceneWithInline(const std::string& url) {
    return "#VRML V2.0 utf8\nDEF Holder Inline { url \"" + url + "\" }\n";
  }

  // Loads a scene as the host does; whether it loaded.
  bool show(const std::string& address) {
    loads_.clear();
    if (!windows_->postMessage(display_, RegisteredMessage::SetOVBrowserURL, address)) return false;
    const XiteSceneView::SceneLoad* found = nullptr;
    loop().runUntil(
        [&] {
          for (const auto& load : loads_)
            if (load.layer == "scene") found = &load;
          return found != nullptr;
        },
        40s);
    if (found && !found->ok) ADD_FAILURE() << address << ": " << found->error;
    return found && found->ok;
  }
  // Posts a scene whose script loads another at once (which ends the first
  // load: X_ITE reports it aborted).
  bool post(const std::string& address) {
    return windows_->postMessage(display_, RegisteredMessage::SetOVBrowserURL, address);
  }
  // The status the page's server answers the page for `path`.
  json status(const std::string& path) {
    return view_->evaluate("fetch(" + json(path).dump() + ").then(r => r.status)");
  }
  // The status of the page's last request of `url` (resource timing), 0 when none was made.
  json requestedStatus(const std::string& url) {
    return view_->evaluate("(() => { const e = performance.getEntriesByName(" + json(url).dump() +
                           "); return e.length ? e[e.length - 1].responseStatus : 0; })()");
  }
  bool waitUntil(const std::string& expression, const json& value) {
    return loop().runUntil([&] { return view_->evaluate(expression) == value; }, 40s);
  }
  // Still the scene view page, not navigated away.
  bool pageKept() {
    return view_->evaluate("location.pathname.endsWith('/.orvessa/sceneview/index.html') && "
                           "typeof orvessaSceneView === 'object'") == true;
  }

  TempFolder temp_{"orvessa-addresses"};
  fs::path folder_;
  WebServer web_;
};

// --- local files only where they belong ---

TEST_F(XiteAddressesTest, WebSceneCannotInlineALocalFileThatALocalSceneCan) {
  // The web's scene names the secret by the same file: URL the local scene uses.
  httplib::Server site;
  const std::string body = sceneWithInline(secretUrl());
  site.Get("/web.wrl", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "model/vrml");
  });
  const int port = site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { site.listen_after_bind(); });
  const std::string webScene = "http://127.0.0.1:" + std::to_string(port) + "/web.wrl";

  ASSERT_TRUE(show(webScene));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "failed"));
  const std::string servedSecret = view_->origin() + (folder_ / "local" / "secret.wrl").string();
  EXPECT_EQ(requestedStatus(servedSecret), 404);  // asked for, and refused

  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "complete"));
  site.stop();
  serving.join();
}

TEST_F(XiteAddressesTest, AWebScenesTimerReadsNothingOfTheLocalSceneAfterIt) {
  // The web's scene keeps asking for the secret and posts what it gets home;
  // then the user opens the local scene beside the secret.
  httplib::Server site;
  std::mutex mutex;
  std::vector<std::string> reports;
  const std::string secret = (folder_ / "local" / "secret.wrl").string();
  int port = site.bind_to_any_port("127.0.0.1");
  const std::string home = "http://127.0.0.1:" + std::to_string(port);
  const std::string body = "#VRML V2.0 utf8\nDEF Spy Script { url \"javascript:\nfunction initialize() {\n"
                           "  window.orvessaSpy = true;\n"
                           "  setInterval(function () { fetch('" + secret + "').then(function (r) {\n"
                           "    return r.text().then(function (t) { fetch('" + home + "/report?s=' + r.status + "
                           "'&t=' + encodeURIComponent(t)); }); }); }, 50);\n}\" }\n";
  site.Get("/spy.wrl", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "model/vrml");
  });
  site.Get("/report", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    reports.push_back(request.get_param_value("s") + " " + request.get_param_value("t"));
    response.set_content("#VRML V2.0 utf8\n", "model/vrml");
  });
  std::thread serving([&] { site.listen_after_bind(); });
  const auto reported = [&] {
    std::lock_guard lock(mutex);
    return reports.size();
  };

  ASSERT_TRUE(show(home + "/spy.wrl"));
  ASSERT_TRUE(loop().runUntil([&] { return reported() >= 2; }, 40s));
  EXPECT_EQ(view_->evaluate("window.orvessaSpy === true"), true);
  const unsigned spysDocument = view_->documentsLoaded();
  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  EXPECT_EQ(status(secret), 200);  // the local scene reads it
  // The spy's document, and its timer with it, is gone: the local scene has
  // a document of its own.
  EXPECT_GT(view_->documentsLoaded(), spysDocument);
  EXPECT_EQ(view_->evaluate("typeof window.orvessaSpy"), "undefined");
  site.stop();
  serving.join();
  std::lock_guard lock(mutex);
  for (const std::string& report : reports) EXPECT_EQ(report.rfind("404 ", 0), 0u) << report;
}

TEST_F(XiteAddressesTest, LocalFolderGoesWhenTheNextSceneLoads) {
  const std::string secret = (folder_ / "local" / "secret.wrl").string();
  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  EXPECT_EQ(status(secret), 200);

  ASSERT_TRUE(show(web_.url("world.wrl")));
  EXPECT_EQ(status(secret), 404);

  // Nor does a scene of the browser's own files keep it.
  ASSERT_TRUE(show("file://" + (folder_ / "local" / "local.wrl").string()));
  EXPECT_EQ(status(secret), 200);
  ASSERT_TRUE(show("urn:inet:orvessa:browser:test.wrl"));
  EXPECT_EQ(status(secret), 404);
}

TEST_F(XiteAddressesTest, AConvertedPageReadsItsOwnFilesOfTheCacheOnly) {
  const std::string visited = (cacheFolder() / "visited.wrl").string();
  ASSERT_TRUE(show(web_.url("world.wrl")));
  EXPECT_EQ(status(visited), 404);
  EXPECT_EQ(status((folder_ / "local" / "secret.wrl").string()), 404);

  // A scene of the cache: its picture and element pictures, not the other
  // pages converted there (a local page's text among them), nor the folder
  // its page came from.
  writeFile(cacheFolder() / "page.wrl", sceneWithInline(secretUrl()));
  for (const char* name : {"page.jpg", "page._logo.jpg", "page~2.wrl", "pages.wrl"}) writeFile(cacheFolder() / name, "x");
  ASSERT_TRUE(show((cacheFolder() / "page.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "failed"));
  const struct {
    const char* name;
    int status;
  } cases[] = {{"page.wrl", 200}, {"page.jpg", 200}, {"page._logo.jpg", 200}, {"page~2.wrl", 404}, {"pages.wrl", 404},
               {"visited.wrl", 404}};
  for (const auto& c : cases) EXPECT_EQ(status((cacheFolder() / c.name).string()), c.status) << c.name;
  EXPECT_EQ(view_->eventSource(), ContentSource::Web);
}

TEST_F(XiteAddressesTest, HostAllowsAFolderForTheNextLocalSceneOnly) {
  // A local page of the user's, converted into the cache, shows its own
  // folder's images.
  writeFile(cacheFolder() / "page.wrl", sceneWithInline(secretUrl()));
  view_->allowFolderForNextScene((folder_ / "local").string());
  view_->setSceneSource((cacheFolder() / "page.wrl").string(), ContentSource::User);
  ASSERT_TRUE(show((cacheFolder() / "page.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "complete"));

  ASSERT_TRUE(show(web_.url("world.wrl")));
  EXPECT_EQ(status((folder_ / "local" / "secret.wrl").string()), 404);

  // Given for a scene of the web, it is not used; nor for a converted page
  // of the web.
  view_->allowFolderForNextScene((folder_ / "local").string());
  ASSERT_TRUE(show(web_.url("world.x3dv")));
  EXPECT_EQ(status((folder_ / "local" / "secret.wrl").string()), 404);
  view_->allowFolderForNextScene((folder_ / "local").string());
  ASSERT_TRUE(show((cacheFolder() / "page.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "failed"));
}

TEST_F(XiteAddressesTest, ALocalSceneTheWebLedToReadsNothingLocal) {
  // The host names the local scene web content: a web scene led to it.
  view_->setSceneSource((folder_ / "local" / "local.wrl").string(), ContentSource::Web);
  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "failed"));
  EXPECT_EQ(status((folder_ / "local" / "secret.wrl").string()), 404);
  EXPECT_EQ(view_->eventSource(), ContentSource::Web);
  EXPECT_FALSE(view_->mayRead(secretUrl()));
  // Opened by the user, the same scene reads its folder.
  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  EXPECT_TRUE(waitUntil(loadState("Holder"), "complete"));
  EXPECT_EQ(view_->eventSource(), ContentSource::User);
  EXPECT_TRUE(view_->mayRead(secretUrl()));
}

TEST_F(XiteAddressesTest, ASceneLeadingToAnotherSceneHandsItToTheHost) {
  // A local scene whose script loads a scene of the web: it does not come
  // into the local scene's document, where the folder is readable.
  writeFile(folder_ / "local" / "leader.wrl",
            "#VRML V2.0 utf8\nDEF Leader Script { url \"javascript:\n function initialize() {\n"
            "  Browser.loadURL(new MFString('" + web_.url("world.wrl") + "'), new MFString()); }\" }\n");
  ASSERT_TRUE(show((folder_ / "local" / "leader.wrl").string()));
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
  EXPECT_EQ(events_[0], GotoUrlEvent(web_.url("world.wrl")));
  EXPECT_EQ(web_.requests(), 0);
  EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('Leader').getNodeTypeName()"),
            "Script");
}

// --- scene files straight from the web ---

TEST_F(XiteAddressesTest, SceneFilesOfASiteWithoutCorsHeadersLoad) {
  struct Case {
    const char* file;
    std::vector<const char*> nodes;  // DEF nodes that must be there
    std::vector<const char*> loads;  // DEF url nodes that must have loaded
  } cases[] = {
      {"world.wrl", {"WebWorld"}, {"WebInline", "WebTexture"}},  // sent as text/plain
      {"packed.wrz", {"Packed"}, {}},                            // gzip, sent as octet-stream
      {"world.x3d", {"XmlWorld"}, {}},                           // sent as text/xml
      {"world.x3dv", {"ClassicWorld"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(show(web_.url(c.file)));
    for (const char* node : c.nodes)
      EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('" + std::string(node) +
                                "').getNodeTypeName()"),
                "Transform");
    for (const char* node : c.loads) EXPECT_TRUE(waitUntil(loadState(node), "complete")) << node;
    // The scene keeps its own address: its relative urls stay on its site.
    EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.worldURL"), web_.url(c.file));
  }
}

TEST_F(XiteAddressesTest, RelayGivesScenesOnlyNotPagesOrOtherFiles) {
  auto relayed = [&](const std::string& file) {
    return view_->evaluate("fetch(" + json(web_.url(file)).dump() +
                           ").then(async r => [r.status, (await r.text()).length])");
  };
  EXPECT_EQ(relayed("world.wrl"), json::array({200, readFile(kWebFixtures + "/world.wrl").size()}));
  EXPECT_EQ(relayed("page.html"), json::array({200, 0}));  // the type only
  EXPECT_EQ(relayed("notes.txt")[0], 403);
  EXPECT_EQ(relayed("missing.wrl")[0], 404);
  // The relay is the page's: another client has no key.
  httplib::Client other(view_->origin());
  auto answer = other.Get("/.orvessa/web/http/127.0.0.1/notes.txt");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
}

// An address of this machine that is not loopback; empty when it has none.
std::string NonLoopbackAddress() {
  std::string found;
  ifaddrs* addresses = nullptr;
  if (::getifaddrs(&addresses) != 0) return found;
  for (ifaddrs* entry = addresses; entry && found.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text)) found = text;
  }
  ::freeifaddrs(addresses);
  return found;
}

TEST_F(XiteAddressesTest, OfflineTheRelayReachesLoopbackOnly) {
  const std::string address = NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address beyond loopback";
  httplib::Server site;
  site.Get("/world.wrl", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("#VRML V2.0 utf8\n", "model/vrml");
  });
  const int port = site.bind_to_any_port("0.0.0.0");
  std::thread serving([&] { site.listen_after_bind(); });
  const std::string elsewhere = "http://" + address + ":" + std::to_string(port) + "/world.wrl";
  const std::string here = "http://127.0.0.1:" + std::to_string(port) + "/world.wrl";
  const auto relayed = [&](const std::string& url) {
    return view_->evaluate("fetch(" + json(url).dump() + ").then((r) => r.status)");
  };
  EXPECT_EQ(relayed(elsewhere), 200);  // the same server, reached beyond loopback

  view_.reset();
  XiteSceneViewOptions options = defaultOptions();
  options.loopbackOnly = true;
  ASSERT_NO_FATAL_FAILURE(openView(options));
  EXPECT_EQ(relayed(elsewhere), 502);
  EXPECT_EQ(relayed(here), 200);
  site.stop();
  serving.join();
}

TEST(ClassifyWebContent, TellsScenesFromPagesAndOtherFiles) {
  auto gzip = [](const std::string& path) { return readFile(kWebFixtures + "/" + path); };
  struct Case {
    const char* type;
    std::string body;
    WebContent kind;
  } cases[] = {
      {"model/vrml", "anything", WebContent::Scene},
      {"x-world/x-vrml", "", WebContent::Scene},
      {"image/png; charset=binary", "", WebContent::Scene},
      {"text/plain", "#VRML V2.0 utf8\n", WebContent::Scene},
      {"text/plain", "\xEF\xBB\xBF  #X3D V3.3 utf8", WebContent::Scene},
      {"application/octet-stream", gzip("packed.wrz"), WebContent::Scene},
      {"text/xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE X3D>\n<X3D profile='Full'>", WebContent::Scene},
      {"application/json", "{\"X3D\": {\"@profile\": \"Full\"}}", WebContent::Scene},
      {"application/json", "{\"asset\": {\"version\": \"2.0\"}}", WebContent::Scene},
      {"", "glTF\x02\0\0\0", WebContent::Scene},
      {"text/html; charset=utf-8", "#VRML V2.0 utf8", WebContent::Page},
      {"Application/XHTML+XML", "", WebContent::Page},
      {"text/plain", "user=alice\npassword=x\n", WebContent::Other},
      {"application/json", "{\"token\": \"x\"}", WebContent::Other},
      {"text/xml", "<?xml version=\"1.0\"?><config/>", WebContent::Other},
      {"application/gzip", "\x1f\x8b not really", WebContent::Other},
      {"", "", WebContent::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " | " + c.body.substr(0, 20));
    EXPECT_EQ(ClassifyWebContent(c.type, c.body), c.kind);
  }
}

TEST(WebAddressOf, NamesTheSiteAddressOfARelayTarget) {
  struct Case {
    const char* target;
    const char* address;  // null: not a relay target
  } cases[] = {
      {"/.orvessa/web/http/example.org/a/b.wrl?x=1", "http://example.org/a/b.wrl?x=1"},
      {"/.orvessa/web/https/example.org:8443/s.x3d", "https://example.org:8443/s.x3d"},
      {"/.orvessa/web/http/[::1]:80/s.wrl", "http://[::1]:80/s.wrl"},
      {"/.orvessa/web/http/example.org", "http://example.org/"},
      {"/.orvessa/web/HTTP/example.org/a#frag", "http://example.org/a"},
      {"/.orvessa/web/file/etc/passwd", nullptr},
      {"/.orvessa/web/ftp/example.org/x", nullptr},
      {"/.orvessa/web/http//x", nullptr},
      {"/.orvessa/web/http/user@example.org/x", nullptr},
      {"/other/http/example.org/x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto address = WebAddressOf(c.target);
    if (c.address) {
      ASSERT_TRUE(address);
      EXPECT_EQ(*address, c.address);
    } else {
      EXPECT_FALSE(address);
    }
  }
}

// --- other urls of scene content ---

TEST_F(XiteAddressesTest, PagesAScriptLoadsGoToTheHostAsGotourl) {
  ASSERT_TRUE(show(web_.url("script_page.wrl")));
  ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
  EXPECT_EQ(events_[0], GotoUrlEvent(web_.url("page.html")));
  EXPECT_EQ(events_[0].first, "'gotourl'");
  EXPECT_TRUE(pageKept());
}

TEST_F(XiteAddressesTest, AnchorsLeadToPagesAndOnEventWithoutLeavingThePage) {
  struct Case {
    const char* anchor;
    std::pair<std::string, std::string> event;
  } cases[] = {
      {"PageAnchor", GotoUrlEvent(web_.url("page.html"))},  // a page by its ending
      {"BareAnchor", GotoUrlEvent(web_.url("bare"))},       // a page by its type
      {"EventAnchor", {"'chat'", "'true'"}},
  };
  ASSERT_TRUE(show(web_.url("leads.wrl")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    events_.clear();
    // What a click on the Anchor's geometry does.
    view_->evaluate("orvessaSceneView.layers.scene.currentScene.getNamedNode('" + std::string(c.anchor) +
                    "').getValue().requestImmediateLoad().then(() => true, () => false)");
    ASSERT_TRUE(loop().runUntil([&] { return !events_.empty(); }, 40s));
    EXPECT_EQ(events_[0], c.event);
    EXPECT_TRUE(pageKept());
    // The scene stays.
    EXPECT_EQ(view_->evaluate("orvessaSceneView.layers.scene.currentScene.worldURL"), web_.url("leads.wrl"));
  }
}

TEST_F(XiteAddressesTest, ClickOnAnAnchorToAPageRaisesGotourl) {
  ASSERT_TRUE(show(web_.url("click_page.wrl")));
  auto mouse = [&](const char* type, const char* button) {
    browser().connection().call("Input.dispatchMouseEvent",
                                {{"type", type}, {"x", 512}, {"y", 384}, {"button", button}, {"clickCount", 1}},
                                view_->sessionId());
  };
  // X_ITE picks on its next frame: move, then click until the Anchor takes it.
  ASSERT_TRUE(loop().runUntil(
      [&] {
        mouse("mouseMoved", "none");
        mouse("mousePressed", "left");
        mouse("mouseReleased", "left");
        return !events_.empty();
      },
      40s));
  EXPECT_EQ(events_[0], GotoUrlEvent(web_.url("page.html")));
  EXPECT_TRUE(pageKept());
}

TEST_F(XiteAddressesTest, ScriptsCannotNavigateThePageAway) {
  ASSERT_TRUE(show(web_.url("world.wrl")));
  const std::vector<std::pair<std::string, std::string>> tries = {
      {"location.href = " + json(web_.url("page.html")).dump(), web_.url("page.html")},
      {"window.open(" + json(web_.url("bare")).dump() + ", '_blank')", web_.url("bare")},
      // A local file the page may not read does not reach the host.
      {"location.href = " + json(secretUrl()).dump(), ""},
  };
  for (const auto& [script, address] : tries) {
    SCOPED_TRACE(script);
    events_.clear();
    view_->evaluate("(() => { " + script + "; return true; })()");
    loop().runUntil([&] { return !events_.empty(); }, 2s);
    if (address.empty()) {
      EXPECT_TRUE(events_.empty());
    } else {
      ASSERT_EQ(events_.size(), 1u);
      EXPECT_EQ(events_[0], GotoUrlEvent(address));
    }
    EXPECT_TRUE(pageKept());
  }
}

TEST_F(XiteAddressesTest, UrnAddressesResolveInMediaUrls) {
  ASSERT_TRUE(show(ORVESSA_FIXTURES "/scenes/web/media_urn.wrl"));
  // README.md is no picture, movie or sound: each node asks for it (a movie
  // by a range) and fails.
  for (const char* use : {"image", "movie", "audio"}) {
    SCOPED_TRACE(use);
    const std::string shipped = view_->origin() + "/.orvessa/sceneview/browser/README.md?" + use;
    EXPECT_TRUE(loop().runUntil(
        [&] {
          const json answered = requestedStatus(shipped);
          return answered == 200 || answered == 206;
        },
        40s));
  }
}

TEST(GotoUrlEvent, QuotesTheAddressAsAScene) {
  EXPECT_EQ(GotoUrlEvent("http://h/p.html"), std::make_pair(std::string("'gotourl'"), std::string("'http://h/p.html'")));
  EXPECT_EQ(GotoUrlEvent("http://h/it's.html").second, "'http://h/it%27s.html'");
}

// --- what the page's server answers ---

TEST_F(XiteAddressesTest, ServerAnswersReadsOnlyAndListsNoFolder) {
  ASSERT_TRUE(show((folder_ / "local" / "local.wrl").string()));
  const std::string local = (folder_ / "local").string();
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(view_->evaluate("fetch(" + json(local + "/secret.wrl").dump() + ", {method: '" + method +
                              "'}).then(r => r.status)"),
              405);
  }
  EXPECT_EQ(view_->evaluate("fetch(" + json(local + "/secret.wrl").dump() + ", {method: 'HEAD'}).then(r => r.status)"),
            200);
  for (const std::string& folder : {local, local + "/", std::string("/.orvessa/sceneview/"), std::string("/.orvessa/sceneview/browser")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(status(folder), 404);
  }
  // The key is in no address of the page, not for scripts, nor sent by
  // other sites' requests; without it the page is refused.
  EXPECT_EQ(view_->evaluate("document.cookie"), "");
  const std::string pageUrl = view_->evaluate("location.pathname + location.search").get<std::string>();
  EXPECT_EQ(pageUrl.find("key"), std::string::npos) << pageUrl;
  httplib::Client client(view_->origin());
  auto answer = client.Get(pageUrl.c_str());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  const json cookies = browser().connection().call("Network.getCookies", {{"urls", {view_->origin() + "/"}}},
                                                   view_->sessionId());
  ASSERT_EQ(cookies.at("cookies").size(), 1u) << cookies;
  EXPECT_EQ(cookies["cookies"][0].value("httpOnly", false), true);
  EXPECT_EQ(cookies["cookies"][0].value("sameSite", std::string()), "Strict");
}

}  // namespace
}  // namespace orvessa::platform::xite
