// The personal space end to end: `ovonline view` shows a space scene in
// X_ITE whose script sends "newsave", "giftsave" and "save"; the built-in
// server keeps what they upload, the scene gets "SavePageURL", the answers
// meant for new windows are named; and a second run of the program, on the
// same data folder, shows the saved object from the address the reply gave.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "support/rgb_picture.h"
#include "system/convert_session_fixture.h"
#include "space/space_upload.h"
#include "system/loopback_server.h"

#include <httplib.h>

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class Program : public ChildProcess {
 public:
  Program(const std::string& folder, std::vector<std::string> argv)
      : ChildProcess(folder, std::move(argv),
                     {"DISPLAY=", "WAYLAND_DISPLAY=", "ORVESSA_REGISTRY=" + folder + "/registry"}) {}
};

// Whether the picture at `path` has red pixels in its middle.
bool RedInTheMiddle(const std::string& path) {
  const std::optional<support::RgbPicture> picture = support::ReadPicture(path);
  if (!picture) return false;
  int red = 0;
  for (int y = picture->height / 3; y < 2 * picture->height / 3; ++y)
    for (int x = picture->width / 3; x < 2 * picture->width / 3; ++x) {
      const support::Rgb c = picture->at(x, y);
      if (c.r > 200 && c.g < 60 && c.b < 60) ++red;
    }
  return red > 100;
}

class SpaceSaveTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewTempFolder("orvessa-space"); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::vector<std::string> view(std::vector<std::string> arguments) const {
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "view", "--headless", "--offline", "--data-folder",
                                     folder_ + "/data"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  std::string folder_;
};

TEST_F(SpaceSaveTest, TheSavedSpaceComesBackAfterARestart) {
  std::string saved;
  {
    const std::string run = folder_ + "/first";
    fs::create_directories(run);
    Program program(run, view({"--ipc", folder_ + "/ipc.sock", ORVESSA_FIXTURES "/scenes/space_save.wrl"}));
    const std::regex savePageUrl("Event 'savepageurl=(urn:inet:orvessa:templates:/objects/decorations/[0-9]+\\.wrl)"
                                 "&hasbut=0' NYI");
    // The window that sent the gift opens it by the key in its address.
    const std::regex giftShown("/gifts/1\\?key=[0-9a-f]{32} \\(200\\)");
    const auto done = [&] {
      const std::string err = program.err();
      return std::regex_search(err, giftShown) &&
             err.find("/objects/spaces/1.wrl (200)") != std::string::npos &&
             std::regex_search(err, savePageUrl);
    };
    for (const auto deadline = Clock::now() + 120s; Clock::now() < deadline && program.running() && !done();)
      std::this_thread::sleep_for(200ms);
    const std::string err = program.err();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, savePageUrl)) << err;
    saved = match[1];
    EXPECT_NE(err.find("the answer opens in a new window: http://127.0.0.1:"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, giftShown)) << err;
    EXPECT_NE(err.find("/objects/spaces/1.wrl (200)"), std::string::npos) << err;
    EXPECT_EQ(err.find("not handled yet"), std::string::npos) << err;
    program.signal(SIGTERM);
    program.wait();
  }
  EXPECT_TRUE(fs::exists(folder_ + "/data/server/space.sqlite"));

  // Another run, another port and prefix: the scene names the set by the
  // address that outlives the run.
  const std::string run = folder_ + "/second";
  fs::create_directories(run);
  const std::string shot = folder_ + "/saved.png";
  Program program(run, view({"--screenshot", shot, saved}));
  ASSERT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(program.err().find("failed"), std::string::npos) << program.err();
  EXPECT_EQ(program.err().find("loaded without"), std::string::npos) << program.err();
  EXPECT_TRUE(RedInTheMiddle(shot)) << "the saved box is not on the view";
}

// The view's visitor lasts: the guest the room page made in the first run
// is kept in the data folder, so the second run's save of the same scene is
// the same visitor's space (stored again under its number), not a stranger's.
TEST_F(SpaceSaveTest, TheViewsVisitorOutlivesARestart) {
  const std::regex spaceSaved("The space of (file://[^ ]*space_save\\.wrl) is saved: "
                              "http://127\\.0\\.0\\.1:[0-9]+/t-[0-9a-f]{32}/objects/spaces/([0-9]+)\\.wrl");
  const auto saveOnce = [&](const std::string& name) {
    const std::string run = folder_ + "/" + name;
    fs::create_directories(run);
    Program program(run, view({"--ipc", folder_ + "/" + name + ".sock", ORVESSA_FIXTURES "/scenes/space_save.wrl"}));
    std::smatch match;
    std::string err;
    for (const auto deadline = Clock::now() + 120s;
         Clock::now() < deadline && program.running() && !std::regex_search(err, match, spaceSaved);
         err = program.err())
      std::this_thread::sleep_for(200ms);
    program.signal(SIGTERM);
    program.wait();
    EXPECT_TRUE(std::regex_search(err, match, spaceSaved)) << err;
    return match.size() == 3 ? match[2].str() : std::string();
  };
  const std::string first = saveOnce("first");
  ASSERT_FALSE(first.empty());
  const std::string kept = folder_ + "/data/browser-cookies.json";
  struct stat status {};
  ASSERT_EQ(::stat(kept.c_str(), &status), 0) << "the view kept no cookies";
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::ifstream in(kept);
  const std::string cookies((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(cookies.find("OVGUEST"), std::string::npos) << cookies;
  EXPECT_EQ(saveOnce("second"), first);
}

// A whole space as the "save" command uploads it, stored by `serve` and
// served back, shows its objects: the served scene has the node its script
// hands them to.
TEST_F(SpaceSaveTest, AStoredWholeSpaceOpensWithItsObjects) {
  const std::string run = folder_ + "/serve";
  fs::create_directories(run);
  Program serve(run, {ORVESSA_OVONLINE, "serve", "--data-folder", folder_ + "/data"});
  std::string out;
  for (const auto deadline = Clock::now() + 60s;
       Clock::now() < deadline && serve.running() && out.find("(ScriptHost, PrintHost)") == std::string::npos;
       out = serve.out())
    std::this_thread::sleep_for(100ms);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(out, match, std::regex("serving http://127\\.0\\.0\\.1:([0-9]+)(/t-[0-9a-f]+)/ \\(TemplateHost\\)")))
      << out << serve.err();
  const std::string box =
      "data:model/vrml,%23VRML%20V2.0%20utf8%0AShape%7Bappearance%20Appearance%7Bmaterial%20Material%7BdiffuseColor"
      "%200%200%200%20emissiveColor%201%200%200%7D%7Dgeometry%20Box%7Bsize%204%204%204%7D%7D";
  const std::string objects = "WSMover {\n name \"box\"\n url \"" + box + "\"\n translation 0 0 0\n}\n";
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  const auto stored = client.Post(
      (match[2].str() + "/csbin/community/print").c_str(),
      space::SpaceUploadBody("http://a.example/", objects, "urn:inet:orvessa:templates:/objects", "orvessa"),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 303) << stored->body;
  const auto scene = client.Get(stored->get_header_value("Location").c_str());
  ASSERT_TRUE(scene && scene->status == 200);
  const std::string file = folder_ + "/space.wrl";
  std::ofstream(file) << scene->body;
  serve.signal(SIGTERM);
  serve.wait();
  const std::string shot = folder_ + "/space.png";
  fs::create_directories(folder_ + "/view");
  Program view(folder_ + "/view", {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data",
                                   "--screenshot", shot, file});
  ASSERT_EQ(view.wait(), 0) << view.err();
  EXPECT_TRUE(RedInTheMiddle(shot)) << "the stored space shows no objects\n" << view.err();
}

// A save refused by the server (the set is another visitor's) answers the
// scene that asked with the reason, which the scene here names back.
TEST_F(SpaceSaveTest, ARefusedSaveAnswersTheSceneWithTheReason) {
  {
    // Another visitor's set, stored through the server the program runs.
    const std::string run = folder_ + "/serve";
    fs::create_directories(run);
    Program serve(run, {ORVESSA_OVONLINE, "serve", "--data-folder", folder_ + "/data"});
    std::string line;
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && serve.running();
         std::this_thread::sleep_for(100ms))
      if (const std::string out = serve.out(); out.find("(ScriptHost, PrintHost)") != std::string::npos) {
        line = out;
        break;
      }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("serving http://127\\.0\\.0\\.1:([0-9]+)(/t-[0-9a-f]+)/ \\(TemplateHost\\)")))
        << line << serve.err();
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    const auto stored = client.Post((match[2].str() + "/addDecoration.php").c_str(),
                                    "SET_ID=&NAM=http%3A%2F%2Fa.example%2F&CONT=url+%5B%22x.wrl%22%5D%0D%0A%0D%0A",
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->body.starts_with("ERROR=FALSE&SETID=1&")) << stored->body;
    serve.signal(SIGTERM);
    serve.wait();
  }
  const std::string scene = folder_ + "/theirs.wrl";
  std::ifstream fixture(ORVESSA_FIXTURES "/scenes/space_save.wrl");
  std::string text((std::istreambuf_iterator<char>(fixture)), {});
  const std::string controller = "DEF theDecorationsController DecorationsController {}";
  ASSERT_NE(text.find(controller), std::string::npos);
  text.replace(text.find(controller), controller.size(), "DEF theDecorationsController DecorationsController { siteID \"1\" }");
  const std::string replies = text.substr(text.find("DEF OrvessaReplies"), text.find("DEF Later") - text.find("DEF OrvessaReplies"));
  text.replace(text.find(replies), replies.size(),
               "DEF OrvessaReplies Script {\n"
               "  eventIn SFString SavePageError\n"
               "  url \"javascript:\n"
               "    function SavePageError(value, time) {\n"
               "      Browser.loadURL(new MFString(\\\"OnEvent('savepageerror=\\\" + value + \\\"','')\\\"), new MFString());\n"
               "    }\"\n"
               "}\n");
  std::ofstream(scene) << text;
  const std::string run = folder_ + "/view";
  fs::create_directories(run);
  Program program(run, view({"--ipc", folder_ + "/ipc.sock", scene}));
  const std::string answered = "Event 'savepageerror=the server refused it: the set 1 belongs to another visitor' NYI";
  std::string err;
  for (const auto deadline = Clock::now() + 120s;
       Clock::now() < deadline && program.running() && err.find(answered) == std::string::npos; err = program.err())
    std::this_thread::sleep_for(200ms);
  EXPECT_NE(err.find(answered), std::string::npos) << err;
  EXPECT_NE(err.find("were not saved: the server refused it: the set 1 belongs to another visitor"), std::string::npos)
      << err;
  program.signal(SIGTERM);
  program.wait();
}

TEST_F(SpaceSaveTest, ASceneWithoutTheSpaceNodesSavesNothing) {
  const std::string scene = folder_ + "/bare.wrl";
  std::ofstream(scene) << "#VRML V2.0 utf8\n"
                          "DEF WSDropObjectsRoot Group {}\n"
                          "DEF Caller Script {\n"
                          "  url \"javascript:\n"
                          "    function initialize() {\n"
                          "      Browser.loadURL(new MFString(\\\"OnEvent('newsave','')\\\"), new MFString());\n"
                          "      Browser.loadURL(new MFString(\\\"OnEvent('giftsave','')\\\"), new MFString());\n"
                          "      Browser.loadURL(new MFString(\\\"OnEvent('save','')\\\"), new MFString());\n"
                          "      Browser.loadURL(new MFString(\\\"OnEvent('done','')\\\"), new MFString());\n"
                          "    }\"\n"
                          "}\n";
  const std::string run = folder_ + "/bare";
  fs::create_directories(run);
  Program program(run, view({"--ipc", folder_ + "/ipc.sock", scene}));
  for (const auto deadline = Clock::now() + 120s;
       Clock::now() < deadline && program.running() && program.err().find("Event 'done' NYI") == std::string::npos;)
    std::this_thread::sleep_for(200ms);
  // "save" still uploads the (empty) space; the other two do nothing.
  std::string err = program.err();
  for (const auto deadline = Clock::now() + 30s;
       Clock::now() < deadline && err.find("/objects/spaces/1.wrl (200)") == std::string::npos;
       err = program.err())
    std::this_thread::sleep_for(200ms);
  EXPECT_NE(err.find("Event 'done' NYI"), std::string::npos) << err;
  EXPECT_NE(err.find("/objects/spaces/1.wrl (200)"), std::string::npos) << err;
  EXPECT_EQ(err.find("/gifts/"), std::string::npos) << err;
  EXPECT_EQ(err.find("savepageurl"), std::string::npos) << err;
  program.signal(SIGTERM);
  EXPECT_NE(program.wait(), -1);
}

TEST_F(SpaceSaveTest, APagesSavedObjectsComeBackWithItsScene) {
  LoopbackServer site;
  site.route("/page.html", 200, "text/html", "<html><head><title>A page</title></head><body><p>Text</p></body></html>");
  site.start();
  const std::string page = site.url("/page.html");
  {
    // The set is stored as the control's upload stores it, through the server the program runs.
    const std::string run = folder_ + "/serve";
    fs::create_directories(run);
    Program serve(run, {ORVESSA_OVONLINE, "serve", "--data-folder", folder_ + "/data"});
    std::string line;
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && serve.running();
         std::this_thread::sleep_for(100ms))
      if (const std::string out = serve.out(); out.find("(ScriptHost, PrintHost)") != std::string::npos) {
        line = out;
        break;
      }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("serving http://127\\.0\\.0\\.1:([0-9]+)(/t-[0-9a-f]+)/ \\(TemplateHost\\)")))
        << line << serve.err();
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    const std::string box =
        "data:model/vrml,%23VRML%20V2.0%20utf8%0AShape%7Bappearance%20Appearance%7Bmaterial%20Material%7BdiffuseColor"
        "%200%200%200%20emissiveColor%201%200%200%7D%7Dgeometry%20Box%7Bsize%20400%20400%20400%7D%7D";
    const std::string content = "url [\"" + box + "\"]\ntranslation 512 -384 0\n\n";
    const auto stored = client.Post((match[2].str() + "/addDecoration.php").c_str(),
                                    "SET_ID=&NAM=" + httplib::detail::encode_query_param(page) +
                                        "&CONT=" + httplib::detail::encode_query_param(content),
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->body.starts_with("ERROR=FALSE&SETID=1&")) << stored->body;
    serve.signal(SIGTERM);
    serve.wait();
  }
  const std::string run = folder_ + "/view";
  fs::create_directories(run);
  const std::string shot = folder_ + "/page.png";
  Program view(run, {ORVESSA_OVONLINE, "view", "--offline", "--data-folder", folder_ + "/data", "--screenshot", shot, page});
  ASSERT_EQ(view.wait(), 0) << view.err();
  EXPECT_TRUE(RedInTheMiddle(shot)) << "the saved box is not on the page's view\n" << view.err();
}

}  // namespace
}  // namespace orvessa::testing
