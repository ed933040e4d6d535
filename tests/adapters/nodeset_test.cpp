// The default node set (share/nodeset/): every declared node type has a
// prototype file with the declared interface, the files read without error,
// and a converted page served from a loopback template server loads in X_ITE
// with every element where the page put it, looks like its picture from the
// front and answers a click on a link with gotourl.

#include <FreeImage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/page_converter.h"
#include "convert/url_utilities.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/posix/posix_file_system.h"
#include "adapters/xite/xite_scene_view.h"
#include "scene/node_declarations.h"
#include "server/node_set.h"
#include "support/saved_pages.h"
#include "support/temp_folder.h"
#include "support/vrml_reader_check.h"
#include "support/xite_view_fixture.h"

namespace orvessa {
namespace {

using orvessa::testing::TempFolder;

using namespace std::chrono_literals;
using json = nlohmann::json;
using platform::chromium::ChromiumBrowser;
using platform::chromium::LaunchResult;
using platform::xite::XiteSceneView;

const std::string kNodeSet = ORVESSA_SOURCE_DIR "/share/nodeset";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Field {
  std::string kind, type, name;
  bool operator==(const Field&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Field& f) { return out << f.kind << " " << f.type << " " << f.name; }

struct Declaration {
  std::string name;
  std::vector<Field> fields;
  std::vector<std::string> urls;
};

// The EXTERNPROTO declarations of a scene text.
std::vector<Declaration> externProtos(const std::string& text) {
  std::vector<Declaration> found;
  static const std::regex declaration(R"(EXTERNPROTO\s+(\S+)\s*\[([^\]]*)\]\s*\[([^\]]*)\])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it) {
    Declaration d{(*it)[1], {}, {}};
    std::istringstream fields((*it)[2]);
    Field f;
    while (fields >> f.kind >> f.type >> f.name) d.fields.push_back(f);
    const std::string urls = (*it)[3];
    static const std::regex quoted("\"([^\"]*)\"");
    for (auto u = std::sregex_iterator(urls.begin(), urls.end(), quoted); u != std::sregex_iterator(); ++u)
      d.urls.push_back((*u)[1]);
    found.push_back(d);
  }
  return found;
}

// The interface of PROTO `name` in a prototype file (one field a line, as
// the node set writes them); empty when the file has no such PROTO.
std::vector<Field> protoInterface(const std::string& file, const std::string& name) {
  std::istringstream lines(file);
  std::string line;
  bool inside = false, seen = false;
  std::vector<Field> fields;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.empty() || first[0] == '#') continue;
    if (!seen) {
      std::string protoName;
      if (first == "PROTO" && words >> protoName && (protoName == name || name.empty())) seen = true;
      continue;
    }
    if (!inside) {
      if (first == "[") inside = true;
      continue;
    }
    if (first == "]") break;
    Field f{first, "", ""};
    words >> f.type >> f.name;
    fields.push_back(f);
  }
  return fields;
}

constexpr const char* kTemplateHost = "http://templates.example";

TEST(NodeSetFiles, EveryTemplateDeclarationHasAPrototypeWithItsInterface) {
  platform::Settings settings;
  settings.templateHost = kTemplateHost;
  scene::SceneStream stream;
  scene::SceneWriter writer(stream);
  std::string text;
  {
    scene::SceneWriter::Capture capture(writer, text);
    scene::WriteNodeDeclarations(writer, settings, "", "");
  }
  const std::vector<Declaration> declarations = externProtos(text);
  ASSERT_GT(declarations.size(), 60u);
  int checked = 0;
  for (const Declaration& d : declarations) {
    SCOPED_TRACE(d.name);
    // The entry on the template server's common folder.
    std::string common;
    for (const std::string& url : d.urls)
      if (url.starts_with(std::string(kTemplateHost) + "/3ss/")) common = url.substr(std::string(kTemplateHost).size());
    if (common.empty()) continue;  // a declaration served elsewhere
    const std::size_t hash = common.find('#');
    const std::string path = kNodeSet + common.substr(0, hash);
    const std::string protoName = hash == std::string::npos ? "" : common.substr(hash + 1);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::string file = readFile(path);
    EXPECT_THAT(support::VrmlReaderErrors(file), ::testing::IsEmpty()) << path;
    const std::vector<Field> declared = protoInterface(file, protoName);
    ASSERT_FALSE(declared.empty()) << path << " has no PROTO " << protoName;
    for (const Field& field : d.fields) EXPECT_THAT(declared, ::testing::Contains(field)) << path;
    ++checked;
  }
  EXPECT_EQ(checked, 62);  // all but WSMover and InlineScaleToFit
}

// Scripts of the node set that load their code by url (the page layout of
// DOCUMENT.wrl among them) name a file beside them that the node set serves
// as JavaScript.
TEST(NodeSetFiles, ScriptsLoadTheirCodeFromFilesOfTheNodeSet) {
  static const std::regex scriptUrl(R"(\bScript\s*\{[^{}]*?\burl\s+"([^"]*)\")");
  std::map<std::string, std::string> loaded;  // file: the code it loads
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kNodeSet)) {
    if (entry.path().extension() != ".wrl") continue;
    const std::string file = readFile(entry.path().string());
    for (auto it = std::sregex_iterator(file.begin(), file.end(), scriptUrl); it != std::sregex_iterator(); ++it) {
      const std::string url = (*it)[1];
      if (url.starts_with("javascript:") || url.starts_with("ecmascript:")) continue;
      SCOPED_TRACE(entry.path().string() + ": " + url);
      const std::filesystem::path code = entry.path().parent_path() / url;
      EXPECT_TRUE(std::filesystem::is_regular_file(code));
      // What the built-in server hands out for it.
      const std::filesystem::path root = std::filesystem::canonical(kNodeSet);
      EXPECT_EQ(server::NodeSetFile(root, "/" + std::filesystem::relative(code, root).string()),
                std::filesystem::weakly_canonical(code));
      EXPECT_EQ(server::NodeSetContentType(code), "text/javascript");
      loaded[std::filesystem::relative(entry.path(), kNodeSet).string()] = url;
    }
  }
  EXPECT_EQ(loaded["3ss/DOCUMENT.wrl"], "page_layout.js");
}

// A template server on 127.0.0.1 serving the node set folder.
class NodeSetServer {
 public:
  NodeSetServer() {
    server_.set_mount_point("/", kNodeSet);
    server_.set_file_extension_and_mimetype_mapping("wrl", "model/vrml");
    // Author content a page places: a red box 100 units wide, and one 10 wide.
    server_.Get("/author/box.wrl", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("#VRML V2.0 utf8\nShape { appearance Appearance { material Material { diffuseColor 0 0 0 "
                           "emissiveColor 1 0 0 } } geometry Box { size 100 100 2 } }\n",
                           "model/vrml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~NodeSetServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class TestHost : public convert::ConverterHost {
 public:
  int pageWidth() const override { return 1024; }
  int pageHeight() const override { return 768; }
  void setTitle(platform::TextView) override {}
};

// An RGB picture decoded with FreeImage; empty when it cannot be read.
// The start view shows the page's top this many pixels down, below the
// overlay's row of buttons.
constexpr int kPageTop = 96;

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  static Picture decode(const std::string& bytes) {
    Picture picture;
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP* loaded = format == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(format, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!loaded) return picture;
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(loaded);
    FreeImage_Unload(loaded);
    picture.width = static_cast<int>(FreeImage_GetWidth(rgb));
    picture.height = static_cast<int>(FreeImage_GetHeight(rgb));
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
      const BYTE* row = FreeImage_GetScanLine(rgb, picture.height - 1 - y);  // bottom-up
      for (int x = 0; x < picture.width; ++x) {
        unsigned char* at = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
        at[0] = row[x * 3 + FI_RGBA_RED];
        at[1] = row[x * 3 + FI_RGBA_GREEN];
        at[2] = row[x * 3 + FI_RGBA_BLUE];
      }
    }
    FreeImage_Unload(rgb);
    return picture;
  }
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

class NodeSetViewTest : public orvessa::testing::XiteViewFixture {
 protected:
  // Pages and scenes reach no host of the network.
  static void SetUpTestSuite() {
    platform::chromium::LaunchOptions options;
    options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
    launched_ = new LaunchResult(ChromiumBrowser::launch(options));
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_FALSE(folder_.path().empty());
    cache_ = folder_.path().string() + "/cache/";
    std::filesystem::create_directories(cache_);
    platform::xite::XiteSceneViewOptions options = defaultOptions();
    options.cacheFolder = cache_;
    ASSERT_NO_FATAL_FAILURE(openView(options));
  }

  // Converts a fixture page with the node set as template server; the scene path.
  std::string convert(const std::string& page) {
    platform::Settings settings;
    settings.templateHost = server_.origin();
    settings.textureHost = server_.origin();
    platform::posix::PosixFileSystem files;
    platform::freeimage::FreeImagePictureStore pictures;
    struct NoWeb : platform::WebClient {
      Outcome get(const Request&, const Receiver&) override { return Outcome::NotMade; }
    } web;
    auto view = browser().newPageView();
    bool complete = false;
    view->onDocumentComplete = [&](const platform::DocumentCompleteEvent& event) {
      if (event.browser == view->topLevelBrowser()) complete = true;
    };
    const std::string url = "file://" + page;
    view->navigate(url);
    if (!loop().runUntil([&] { return complete; }, 60s)) return "";
    convert::ConversionServices services{settings, files, web, pictures, *windows_, view.get(), {}, cache_};
    const std::string scenePath = convert::CacheFileName(url, "wrl", cache_);
    view->resize(1024, 768);
    std::shared_ptr<platform::Document> document = view->document();
    if (!document) return "";
    TestHost host;
    { convert::PageConverter converter(*document, url, services, scenePath, host); }
    return scenePath;
  }

  // A page of the test's own, written into its folder; its path.
  std::string writePage(const std::string& name, const std::string& html) {
    const std::string page = folder_.path().string() + "/" + name;
    std::ofstream(page) << html;
    return page;
  }

  // Shows a scene and waits until it has loaded and the page layout has run.
  const XiteSceneView::SceneLoad* show(const std::string& scenePath) {
    loads_.clear();
    view_->receive(platform::RegisteredMessage::SetOVBrowserURL, scenePath);
    if (!loop().runUntil([&] { return !loads_.empty(); }, 180s)) return nullptr;
    loop().runUntil([&] { return view_->evaluate(document() + ".placed_changed > 0") == true; }, 60s);
    view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
    return &loads_.back();
  }
  static std::string document() { return "orvessaSceneView.layers.scene.currentScene.getNamedNode('ThisDocument')"; }

  // The page as the start view shows it, one page pixel a pixel: the view
  // below its top kPageTop rows (where the overlay's buttons go).
  Picture screenshot() {
    // Two frames, so that textures that arrived have been drawn.
    view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
    view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
    const std::optional<std::vector<unsigned char>> png = view_->capturePng();
    Picture view = png ? Picture::decode(std::string(png->begin(), png->end())) : Picture{};
    if (view.height <= kPageTop) return Picture{};
    view.rgb.erase(view.rgb.begin(), view.rgb.begin() + static_cast<std::ptrdiff_t>(kPageTop) * view.width * 3);
    view.height -= kPageTop;
    return view;
  }

  TempFolder folder_{"orvessa-nodeset"};
  std::string cache_;
  NodeSetServer server_;
};

const std::string kFixture = ORVESSA_FIXTURES "/pages/nodeset.html";

TEST_F(NodeSetViewTest, ConvertedPageLoadsWithEveryPrototype) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  const XiteSceneView::SceneLoad* load = show(scenePath);
  ASSERT_NE(load, nullptr) << "the scene never loaded";
  EXPECT_TRUE(load->ok) << load->error;
  EXPECT_THAT(load->failedPrototypes, ::testing::IsEmpty());
  EXPECT_EQ(view_->evaluate(document() + ".layoutError_changed"), "");
  EXPECT_GT(view_->evaluate(document() + ".placed_changed").get<int>(), 5);
}

// The fronts the layout built: per element that draws, its page rectangle
// and depth.
struct Front {
  double x, y, w, h, z;
};
std::vector<Front> fronts(XiteSceneView& view) {
  const json points = view.evaluate("(() => { const g = " + std::string("orvessaSceneView.layers.scene.currentScene.getNamedNode('ThisDocument')") +
                                    ".geometry_changed; for (const s of g.children) if (s.getNodeName() === 'PageFronts') {"
                                    " const p = s.geometry.coord.point, out = []; for (let i = 0; i < p.length; ++i)"
                                    " out.push([p[i].x, p[i].y, p[i].z]); return out; } return []; })()");
  std::vector<Front> found;
  for (std::size_t i = 0; i + 3 < points.size(); i += 4) {
    const json& a = points[i];
    const json& c = points[i + 2];
    found.push_back({a[0].get<double>(), -a[1].get<double>(), c[0].get<double>() - a[0].get<double>(),
                     a[1].get<double>() - c[1].get<double>(), a[2].get<double>()});
  }
  return found;
}

TEST_F(NodeSetViewTest, ElementsStandWhereThePagePutThemAndOutOfTheirParents) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  const std::vector<Front> built = fronts(*view_);
  auto find = [&](double x, double y, double w, double h) -> const Front* {
    for (const Front& f : built)
      if (std::abs(f.x - x) < 1 && std::abs(f.y - y) < 1 && std::abs(f.w - w) < 1 && std::abs(f.h - h) < 1) return &f;
    return nullptr;
  };
  // The fixture's absolute boxes (the blue one with its 4 px border).
  const Front* page = built.empty() ? nullptr : &built.front();
  const Front* red = find(100, 200, 200, 100);
  const Front* blue = find(500, 150, 308, 208);
  const Front* inner = find(544, 194, 100, 60);  // inside blue: its offsets add up
  const Front* link = find(100, 450, 240, 40);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(blue, nullptr);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(page->x, 0);
  EXPECT_EQ(page->y, 0);
  EXPECT_GT(red->z, page->z);
  EXPECT_GT(blue->z, page->z);
  EXPECT_GT(inner->z, blue->z);
  // Elements that draw nothing (the bare DIV, SPAN runs) build nothing.
  EXPECT_LT(view_->evaluate(document() + ".drawn_changed").get<int>(),
            view_->evaluate(document() + ".placed_changed").get<int>());
}

TEST_F(NodeSetViewTest, FrontViewLooksLikeThePagePicture) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  const Picture picture = Picture::decode(readFile(scenePath.substr(0, scenePath.size() - 3) + "jpg"));
  ASSERT_GT(picture.width, 1000);
  // The picture's texture arrives after the scene: wait until it is drawn.
  Picture shot;
  auto redAt = [](const Picture& p, int x, int y) {
    const unsigned char* c = p.at(x, y);
    return c[0] > 150 && c[1] < 90 && c[2] < 90;
  };
  loop().runUntil([&] {
    shot = screenshot();
    return shot.width == 1024 && redAt(shot, 200, 250);
  }, 40s);
  ASSERT_EQ(shot.width, 1024);
  ASSERT_EQ(shot.height, 768 - kPageTop);
  // Mean difference per channel over the view, against the page picture.
  // The picture comes from the page laid out 1039 px wide, the offsets from
  // 1024: content of this left-aligned fixture stands in the same place.
  double difference = 0;
  int compared = 0;
  for (int y = 0; y < shot.height && y < picture.height; y += 2)
    for (int x = 0; x < 1024; x += 2) {
      const unsigned char* a = shot.at(x, y);
      const unsigned char* b = picture.at(x, y);
      for (int c = 0; c < 3; ++c) difference += std::abs(a[c] - b[c]);
      compared += 3;
    }
  EXPECT_LT(difference / compared, 8.0) << "mean difference per channel (0-255)";
  // Where the page put them, with their colours.
  EXPECT_TRUE(redAt(shot, 200, 250));
  const unsigned char* yellow = shot.at(594, 224);
  EXPECT_GT(yellow[0], 180);
  EXPECT_GT(yellow[1], 180);
  EXPECT_LT(yellow[2], 120);
  const unsigned char* blue = shot.at(750, 300);
  EXPECT_GT(blue[2], 150);
  EXPECT_LT(blue[0], 90);
}

TEST_F(NodeSetViewTest, ClickOnALinkRaisesGotourl) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  auto mouse = [&](const char* type, const char* button, int x, int y) {
    browser().connection().call("Input.dispatchMouseEvent",
                                {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}},
                                view_->sessionId());
  };
  // Beside the link: nothing.
  for (int i = 0; i < 3; ++i) {
    mouse("mouseMoved", "none", 600, kPageTop + 600);
    mouse("mousePressed", "left", 600, kPageTop + 600);
    mouse("mouseReleased", "left", 600, kPageTop + 600);
    view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
  }
  EXPECT_TRUE(events_.empty());
  // X_ITE picks on its next frame: move, then click until the sensor takes it.
  ASSERT_TRUE(loop().runUntil(
      [&] {
        mouse("mouseMoved", "none", 220, kPageTop + 470);
        mouse("mousePressed", "left", 220, kPageTop + 470);
        mouse("mouseReleased", "left", 220, kPageTop + 470);
        return !events_.empty();
      },
      40s));
  EXPECT_EQ(events_[0], std::make_pair(std::string("'gotourl'"), std::string("'https://example.com/next.html'")));
}

// While inspecting, a click on the page reports the element under it (the
// deepest whose box holds the point) with what the scene carries about it;
// a click on a link then shows the link instead of following it.
TEST_F(NodeSetViewTest, InspectingAClickShowsTheElementUnderIt) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  view_->evaluate(document() + ".inspect = true");
  auto mouse = [&](const char* type, const char* button, int x, int y) {
    browser().connection().call("Input.dispatchMouseEvent",
                                {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}},
                                view_->sessionId());
  };
  const auto pickAt = [&](int x, int y) {
    json picked;
    loop().runUntil(
        [&] {
          mouse("mouseMoved", "none", x, kPageTop + y);
          view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
          mouse("mousePressed", "left", x, kPageTop + y);
          mouse("mouseReleased", "left", x, kPageTop + y);
          const json text = view_->evaluate(document() + ".picked_changed");
          picked = text.is_string() && !text.get<std::string>().empty() ? json::parse(text.get<std::string>()) : json();
          return picked.is_object() && picked.value("id", "") != "" &&
                 picked["box"]["x"].get<double>() <= x && x <= picked["box"]["x"].get<double>() + picked["box"]["width"].get<double>();
        },
        40s);
    return picked;
  };
  const json inner = pickAt(594, 224);
  ASSERT_TRUE(inner.is_object());
  EXPECT_EQ(inner.value("tag", ""), "DIV");
  EXPECT_EQ(inner.value("id", ""), "inner") << "the deepest element under the point, not its parent";
  EXPECT_EQ(inner["box"], json({{"x", 544}, {"y", 194}, {"width", 100}, {"height", 60}}));
  EXPECT_GT(inner["level"].get<int>(), 1);
  EXPECT_TRUE(inner["style"].contains("backgroundColor")) << inner.dump();
  const json link = pickAt(220, 470);
  EXPECT_EQ(link.value("id", ""), "go");
  EXPECT_EQ(link.value("tag", ""), "A");
  EXPECT_TRUE(events_.empty()) << "a link is shown, not followed, while inspecting";
  // The scene view page shows it as text.
  EXPECT_THAT(view_->evaluate("document.getElementById('picked').textContent").get<std::string>(),
              ::testing::HasSubstr("A #go"));
}

// From the front the page is flat as the page; turned, its nesting stands
// out depthSpread times as far.
TEST_F(NodeSetViewTest, TurnedTheNestingStandsOut) {
  const std::string scenePath = convert(kFixture);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  // The scale of the built shapes' depth, read inside the page's DOCUMENT.
  const std::string depth =
      "(() => { const d = " + document() + ".getValue(); const t = d.getBody().getNamedNode('PageDepth');"
      " return t.getField('scale').getValue().z; })()";
  ASSERT_TRUE(loop().runUntil([&] { return view_->evaluate(depth).is_number(); }, 20s)) << view_->evaluate(depth).dump();
  EXPECT_EQ(view_->evaluate(depth).get<double>(), 1.0);
  view_->evaluate(document() + ".depthSpread = 12");
  view_->evaluate("(() => { const v = orvessaSceneView.layers.scene.activeViewpoint;"
                  " v.orientation = new X3D.SFRotation(0, 1, 0, 0.6); return true; })()");
  EXPECT_TRUE(loop().runUntil(
      [&] {
        view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
        const json z = view_->evaluate(depth);
        return z.is_number() && std::abs(z.get<double>() - 12.0) < 1e-3;
      },
      20s))
      << view_->evaluate(depth).dump();
}

TEST_F(NodeSetViewTest, AuthorContentStandsWhereTheAuthorPutIt) {
  // An inline at (300, 500) 100 x 100; inside a transform at (600, 500) a
  // string of VRML, moved 50 right and 50 down by the author's translation.
  const std::string page = writePage(
      "author.html",
      "<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; } "
      "x3d-inline, x3d-transform, x3d-string { display: block; position: absolute; }</style></head><body>"
      "<x3d-inline url='" + server_.origin() + "/author/box.wrl' "
      "style='left: 300px; top: 500px; width: 100px; height: 100px'></x3d-inline>"
      "<x3d-transform translation='50 -50 0' style='left: 600px; top: 500px; width: 10px; height: 10px'>"
      "<x3d-string style='width: 10px; height: 10px' string='Shape { appearance Appearance { material "
      "Material { diffuseColor 0 0 0 emissiveColor 0 0 1 } } geometry Box { size 40 40 2 } }'></x3d-string>"
      "</x3d-transform></body></html>");
  const std::string scenePath = convert(page);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  Picture shot;
  auto red = [](const unsigned char* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; };
  auto blue = [](const unsigned char* c) { return c[2] > 200 && c[0] < 60 && c[1] < 60; };
  loop().runUntil([&] {
    shot = screenshot();
    return shot.width == 1024 && red(shot.at(350, 550));
  }, 40s);
  ASSERT_EQ(shot.width, 1024);
  // The inline's origin is the middle of its element: its box fills the element.
  EXPECT_TRUE(red(shot.at(310, 510)));
  EXPECT_TRUE(red(shot.at(390, 590)));
  EXPECT_FALSE(red(shot.at(290, 490)));
  EXPECT_FALSE(red(shot.at(410, 610)));
  // The string's box around the middle of its element (605, 505) moved by (50, 50).
  EXPECT_TRUE(blue(shot.at(655, 555)));
  EXPECT_FALSE(blue(shot.at(605, 505)));
}


// The shapes the layout built, by kind: the page fronts and the text (one
// shape per colour and band, cut from the font atlas).
struct BuiltShapes {
  int fronts = 0, texts = 0;
};
BuiltShapes builtShapes(XiteSceneView& view) {
  const json counts = view.evaluate(
      "(() => { const g = orvessaSceneView.layers.scene.currentScene.getNamedNode('ThisDocument').geometry_changed;"
      " let fronts = 0, texts = 0; for (const s of g.children) {"
      " if (s.getNodeName() === 'PageFronts') ++fronts;"
      " const texture = s.getNodeTypeName() === 'Shape' && s.appearance ? s.appearance.texture : null;"
      " if (texture && String(texture.url).includes('font512emb.png')) ++texts; }"
      " return [fronts, texts]; })()");
  if (!counts.is_array() || counts.size() != 2) return {};
  return {counts[0].get<int>(), counts[1].get<int>()};
}

// A page too long for its picture to show text: its text is drawn as text,
// beside (not instead of) the page's shapes, and reads dark on the page.
TEST_F(NodeSetViewTest, LongPageTextIsDrawnBesideThePageShapes) {
  // 6,400 px tall: the picture shows the page at a third of its size.
  const std::string page = writePage(
      "long.html",
      "<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; color: #000; "
      "font-size: 40px; line-height: 48px; }</style></head><body>"
      "<div>Words that must be read</div>"
      "<div style='margin-top: 100px; height: 200px; background: #cc0000'></div>"
      "<div style='height: 6000px'></div>"
      "<div>The end of the page</div></body></html>");
  const std::string scenePath = convert(page);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  EXPECT_EQ(view_->evaluate(document() + ".layoutError_changed"), "");
  const BuiltShapes built = builtShapes(*view_);
  EXPECT_EQ(built.fronts, 1);
  // One colour, and only the bands near the first screen: the end of the page
  // waits for the viewer.
  EXPECT_EQ(built.texts, 1);
  auto red = [](const unsigned char* c) { return c[0] > 150 && c[1] < 80 && c[2] < 80; };
  auto dark = [](const unsigned char* c) { return c[0] < 90 && c[1] < 90 && c[2] < 90; };
  auto darkIn = [&](const Picture& p, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += dark(p.at(x, y)) ? 1 : 0;
    return count;
  };
  Picture shot;
  loop().runUntil([&] {
    shot = screenshot();
    return shot.width == 1024 && red(shot.at(500, 250)) && darkIn(shot, 0, 0, 700, 60) > 500;
  }, 40s);
  ASSERT_EQ(shot.width, 1024);
  EXPECT_TRUE(red(shot.at(500, 250))) << "the page's box";
  EXPECT_GT(darkIn(shot, 0, 0, 700, 60), 500) << "the first line's letters";
  EXPECT_EQ(darkIn(shot, 0, 380, 1024, shot.height), 0) << "the empty page below the box";
  // Letters, not a dark bar: most of the line's box stays light.
  EXPECT_LT(darkIn(shot, 0, 0, 700, 60), 700 * 60 / 3);
}


// The shapes the layout builds draw through shaders of their own (the
// general one costs a renderer without a GPU most of a turning frame): each
// must draw the pixels the general shader drew. A page read in its picture
// (fronts textured with it, a link's hit area) and one too long for that
// (fronts and blanks in colour, letters cut from the font atlas).
struct PlainlyDrawnPage {
  const char* name;
  const char* html;
  int plainShapes;  // the least number of built shapes with a plain shader
};
const PlainlyDrawnPage kPlainlyDrawnPages[] = {
    {"picture",
     "<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; font-size: 24px; }</style></head><body>"
     "<div style='margin: 40px; padding: 20px; background: #3366cc; color: #fff'>A box of colour "
     "<a href='https://example.com/next.html' style='color: #ffcc00'>and a link</a></div>"
     "<p style='margin: 40px'>Words of the page <b>bold</b> and <i>italic</i>.</p></body></html>",
     2},
    {"long",
     "<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; color: #000; font-size: 40px; "
     "line-height: 48px; }</style></head><body><div style='color: #0645ad'>Words that must be read</div>"
     "<div style='margin: 20px; height: 200px; background: #cc0000'></div>"
     "<a href='https://example.com/next.html'>A link</a><div style='height: 6000px'></div></body></html>",
     3},
};

class NodeSetPlainShaderTest : public NodeSetViewTest, public ::testing::WithParamInterface<PlainlyDrawnPage> {};

TEST_P(NodeSetPlainShaderTest, PlainShadersDrawWhatTheGeneralShaderDrew) {
  const std::string page = writePage(std::string(GetParam().name) + ".html", GetParam().html);
  const std::string scenePath = convert(page);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  EXPECT_EQ(view_->evaluate(document() + ".layoutError_changed"), "");
  // The shapes the layout built (its page shapes and the links' hit areas),
  // and the shaders of a shape's appearance (emptied, it draws with X_ITE's).
  const std::string shapes =
      "const body = " + document() + ".getValue().getBody(), shapes = [];"
      " for (const group of ['PageGeometry', 'LinkShapes'])"
      "  for (const child of body.getNamedNode(group).getField('children').getValue())"
      "   if (child.getValue().getTypeName() === 'Shape') shapes.push(child.getValue());"
      " const shadersOf = (s) => s.getField('appearance').getValue().getField('shaders');";
  const std::string plainCount =
      "(() => { " + shapes + " return shapes.filter((s) => shadersOf(s).length > 0).length; })()";
  ASSERT_TRUE(loop().runUntil([&] { return view_->evaluate(plainCount).get<int>() >= GetParam().plainShapes; }, 20s))
      << view_->evaluate(plainCount).dump();
  Picture plain, general;
  // Two pictures in a row alike: whatever was still arriving (the page's
  // picture, the atlas) has been drawn.
  auto settled = [&] {
    Picture first = screenshot();
    Picture second = screenshot();
    return first.rgb == second.rgb ? second : Picture{};
  };
  ASSERT_TRUE(loop().runUntil([&] { return (plain = settled()).width == 1024; }, 40s));
  view_->evaluate("(() => { " + shapes + " for (const s of shapes) shadersOf(s).length = 0; return true; })()");
  ASSERT_EQ(view_->evaluate(plainCount).get<int>(), 0);
  ASSERT_TRUE(loop().runUntil([&] { return (general = settled()).width == 1024; }, 40s));
  ASSERT_EQ(plain.rgb.size(), general.rgb.size());
  long differing = 0;
  double sum = 0;
  for (std::size_t i = 0; i < plain.rgb.size(); ++i) {
    const int d = std::abs(plain.rgb[i] - general.rgb[i]);
    sum += d;
    if (d > 24) ++differing;
  }
  EXPECT_LT(sum / static_cast<double>(plain.rgb.size()), 0.2) << "mean difference per channel (0-255)";
  EXPECT_LT(differing, 50) << "channels more than 24 apart, of " << plain.rgb.size();
}

INSTANTIATE_TEST_SUITE_P(Pages, NodeSetPlainShaderTest, ::testing::ValuesIn(kPlainlyDrawnPages),
                         [](const ::testing::TestParamInfo<PlainlyDrawnPage>& info) { return std::string(info.param.name); });

// On a long page (the view draws its text): an image that does not load is
// not drawn, its alt text is drawn in its box instead; a frame whose host
// cannot be reached is blank, without the browser's error text.
TEST_F(NodeSetViewTest, WhatDidNotLoadShowsItsAltTextAndNoErrorPage) {
  const std::string page = writePage(
      "unloaded.html",
      "<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff; color: #000; font-size: 16px; } "
      "img, iframe { position: absolute; }</style></head><body>"
      "<img src='missing.png' alt='Words of the missing image' "
      "style='left: 300px; top: 100px; width: 200px; height: 100px'>"
      "<iframe src='http://unreachable.example/' style='left: 600px; top: 100px; width: 300px; height: 150px'>"
      "</iframe><div style='height: 6400px'></div></body></html>");
  const std::string scenePath = convert(page);
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(readFile(scenePath).find("chrome-error:"), std::string::npos) << "the frame holds the browser's error page";
  ASSERT_NE(show(scenePath), nullptr);
  EXPECT_EQ(view_->evaluate(document() + ".layoutError_changed"), "");
  // [the image hidden, letters in the image's box, letters in the frame's box, the frame blank]
  const std::string probe =
      "(() => { const g = " + document() + ".geometry_changed; let hidden = false, alt = false, error = false, blank = false;"
      " const inBox = (p, x0, y0, x1, y1) => p.x >= x0 && p.x <= x1 && -p.y >= y0 && -p.y <= y1;"
      " for (const s of g.children) {"
      "  if (s.getNodeTypeName() === 'Transform' && s.children.length) {"
      "   const t = s.children[0].appearance && s.children[0].appearance.texture;"
      "   if (t && String(t.url).includes('missing.png')) hidden = s.scale.x === 0; }"
      "  if (s.getNodeTypeName() !== 'Shape') continue;"
      "  const texture = s.appearance && s.appearance.texture;"
      "  if (texture && String(texture.url).includes('font512emb.png')) { const p = s.geometry.coord.point;"
      "   for (let i = 0; i < p.length; ++i) { if (inBox(p[i], 300, 100, 500, 200)) alt = true;"
      "    if (inBox(p[i], 600, 100, 900, 250)) error = true; } }"
      "  const c = s.geometry && s.geometry.color;"
      "  if (!texture && c && c.color.length && Math.abs(c.color[0].r - 0.95) < 0.01) blank = true; }"
      " return [hidden, alt, error, blank]; })()";
  json found;
  loop().runUntil([&] {
    view_->evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)");
    found = view_->evaluate(probe);
    return found.is_array() && found.size() == 4 && found[0] == true && found[1] == true;
  }, 40s);
  ASSERT_TRUE(found.is_array() && found.size() == 4) << found.dump();
  EXPECT_EQ(found[0], true) << "the image that did not load is not drawn";
  EXPECT_EQ(found[1], true) << "its alt text is";
  EXPECT_EQ(found[2], false) << "none of the browser's error page";
  EXPECT_EQ(found[3], true) << "the frame is blank";
}

// The saved real-world pages; empty when they are not on this machine.
// Mean difference per channel (0-255) of the view against the page picture,
// each view pixel against the closest colour within `reach` pixels of its place
// in the picture: elements stand out of the page in depth, so the perspective
// shows them up to 1 % larger than the picture, a few pixels off at the edges.
double MeanDifference(const Picture& shot, const Picture& picture, int reach) {
  double difference = 0;
  int compared = 0;
  for (int y = 0; y < shot.height && y < picture.height; y += 3)
    for (int x = 0; x < shot.width && x < picture.width; x += 3) {
      const unsigned char* a = shot.at(x, y);
      int best = 3 * 255;
      for (int dy = -reach; dy <= reach && best > 0; ++dy)
        for (int dx = -reach; dx <= reach && best > 0; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
          const unsigned char* b = picture.at(px, py);
          best = std::min(best, std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
        }
      difference += best;
      compared += 3;
    }
  return compared ? difference / compared : 255;
}

// Saved pages whose picture shows them at full size, so that the front view
// is the picture: the page and the most mean difference allowed, per channel
// (0-255), each view pixel against the closest of the picture's within 6 px.
// Both measure about 1.9 on this project's machine.
struct SavedFrontView {
  const char* page;
  double tolerance;
};
const SavedFrontView kSavedFrontViews[] = {
    {"oldstyle-hackernews", 4.0},
    {"frames-javadoc", 4.0},
};
constexpr int kReach = 6;

class NodeSetSavedPageTest : public NodeSetViewTest, public ::testing::WithParamInterface<SavedFrontView> {};

TEST_P(NodeSetSavedPageTest, FrontViewLooksLikeThePagePicture) {
  const std::string folder = testing::RealPagesFolder();
  if (folder.empty()) GTEST_SKIP() << "the saved real-world pages are not on this machine";
  const std::string scenePath = convert(folder + "/" + GetParam().page + "/index.html");
  ASSERT_FALSE(scenePath.empty());
  ASSERT_NE(show(scenePath), nullptr);
  EXPECT_EQ(view_->evaluate(document() + ".layoutError_changed"), "");
  const Picture picture = Picture::decode(readFile(scenePath.substr(0, scenePath.size() - 3) + "jpg"));
  ASSERT_GE(picture.width, 1024);
  // The picture's texture arrives after the scene: wait until the view is close to it.
  Picture shot;
  double difference = 255;
  loop().runUntil([&] {
    shot = screenshot();
    difference = shot.width == 1024 ? MeanDifference(shot, picture, kReach) : 255;
    return difference < GetParam().tolerance;
  }, 40s);
  ASSERT_EQ(shot.width, 1024);
  EXPECT_LT(difference, GetParam().tolerance) << "mean difference per channel (0-255)";
}

INSTANTIATE_TEST_SUITE_P(SavedPages, NodeSetSavedPageTest, ::testing::ValuesIn(kSavedFrontViews),
                         [](const ::testing::TestParamInfo<SavedFrontView>& info) {
                           std::string name = info.param.page;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvessa
