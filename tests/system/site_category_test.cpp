// Site categories end to end, through the program: `ovonline convert` asks
// the built-in search (SearchEndpoint not set) or the endpoint set, and the
// scene names the category's implementations only for a category that can
// name a folder; `ovonline view` loads them from its built-in server. The
// search key reaches no scene file and no output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "system/convert_session_fixture.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kKey = "Zq8+fixtureKey/0123456789abcdefgh";
const std::string kCategoryNodeSet = std::string(ORVESSA_FIXTURES) + "/nodeset_category";

// `ovonline ARGS` with no settings of the user but those given, no display.
class Program : public ChildProcess {
 public:
  Program(const std::string& folder, std::vector<std::string> arguments, std::vector<std::string> environment)
      : ChildProcess(folder, withProgram(std::move(arguments)), changes(std::move(environment))) {}

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ORVESSA_OVONLINE);
    return arguments;
  }
  static std::vector<std::string> changes(std::vector<std::string> environment) {
    environment.insert(environment.begin(), {"ORVESSA_*=", "DISPLAY=", "WAYLAND_DISPLAY="});
    return environment;
  }
};

std::string SearchAnswer(const std::string& category) {
  return "<?xml version=\"1.0\"?><r><item><directoryCategory><fullViewableName>" + category +
         "</fullViewableName><specialEncoding/></directoryCategory></item></r>";
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The prototypes the view said a scene loaded without.
std::set<std::string> PrototypesMissing(const std::string& err) {
  std::set<std::string> names;
  const std::size_t at = err.find("of its prototypes:");
  if (at == std::string::npos) return names;
  std::istringstream words(err.substr(at + 18, err.find('\n', at) - at - 18));
  for (std::string name; words >> name;) names.insert(name);
  return names;
}

class SiteCategoryProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder("orvessa-site-category");
    ASSERT_FALSE(folder_.empty());
    pages_.set_mount_point("/", std::string(ORVESSA_FIXTURES) + "/pages");
    pages_.Post("/good", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(SearchAnswer("Top/Arts/Movies"), "text/xml");
    });
    pages_.Post("/hostile", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(SearchAnswer("Top/..\"/x"), "text/xml");
    });
    port_ = pages_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { pages_.listen_after_bind(); });
    while (!pages_.is_running()) std::this_thread::yield();
    // The user's table: this machine's pages are in the fixture category.
    WriteFile(folder_ + "/config/orvessa/site-categories", "127.0.0.1   Top/Fixture/Pages\n");
    WriteFile(folder_ + "/other-config/orvessa/site-categories", "other.example   Top/Fixture/Pages\n");
  }
  void TearDown() override {
    pages_.stop();
    thread_.join();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string runFolder() {
    const std::string run = folder_ + "/run" + std::to_string(++runs_);
    fs::create_directories(run);
    return run;
  }

  httplib::Server pages_;
  std::thread thread_;
  int port_ = 0;
  std::string folder_;
  int runs_ = 0;
};

TEST_F(SiteCategoryProgramTest, ConvertNamesTheCategoryOnlyWhenTheSearchGivesAGoodOne) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::optional<std::string> category;  // the folder the url lists name
    const char* err = "";                 // what standard error says
  } cases[] = {
      {"built-in search, site in the table", {"XDG_CONFIG_HOME=" + folder_ + "/config"}, "fixture"},
      {"built-in search, site not in it", {"XDG_CONFIG_HOME=" + folder_ + "/other-config"}, std::nullopt},
      {"endpoint set", {"ORVESSA_SEARCH_ENDPOINT=" + url("/good")}, "arts"},
      {"endpoint with a hostile answer", {"ORVESSA_SEARCH_ENDPOINT=" + url("/hostile")}, std::nullopt},
      {"endpoint that does not answer", {"ORVESSA_SEARCH_ENDPOINT=" + url("/missing")}, std::nullopt},
      {"key in the clear", {"ORVESSA_SEARCH_ENDPOINT=http://search.invalid/api"}, std::nullopt, "never sent there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    environment.push_back(std::string("ORVESSA_SEARCH_KEY=") + kKey);
    if (environment.front().rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back("XDG_CONFIG_HOME=" + folder_ + "/none");
    const std::string run = runFolder();
    Program convert(run, {"convert", "--offline", "-q", "--data-folder", run + "/data", url("/headings.html")},
                    environment);
    ASSERT_EQ(convert.wait(), 0) << convert.err();
    const std::string out = convert.out();
    const std::size_t at = out.find("scene ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string scene = ReadWholeFile(out.substr(at + 6, out.find('\n', at) - at - 6));
    ASSERT_THAT(scene, HasSubstr("EXTERNPROTO DIV"));
    const std::string templates = "urn:inet:orvessa:templates:";
    if (c.category) {
      EXPECT_THAT(scene, HasSubstr("\t\"" + templates + "/categories/" + *c.category + "/DIV.wrl#DIV\",\r\n"));
      EXPECT_THAT(scene, HasSubstr("\t\"" + templates + "/categories/" + *c.category + "/TD.wrl#TD\",\r\n"));
    } else {
      EXPECT_THAT(scene, Not(HasSubstr("/categories/")));
    }
    EXPECT_THAT(scene, HasSubstr("\t\"" + templates + "/3ss/DIV.wrl#DIV\",\r\n"));
    if (*c.err) EXPECT_THAT(convert.err(), HasSubstr(c.err));
    else EXPECT_EQ(convert.err(), "");
    for (const std::string& text : {scene, out, convert.err()}) EXPECT_THAT(text, Not(HasSubstr("fixtureKey")));
  }
}

TEST_F(SiteCategoryProgramTest, ViewLoadsTheCategorysImplementationsFromItsBuiltInServer) {
  const std::string run = runFolder();
  Program view(run, {"view", "--offline", "--data-folder", run + "/data", "--node-set", kCategoryNodeSet,
                     "--screenshot", folder_ + "/view.png", url("/headings.html")},
               {"XDG_CONFIG_HOME=" + folder_ + "/config", std::string("ORVESSA_SEARCH_KEY=") + kKey});
  ASSERT_EQ(view.wait(), 0) << view.err();
  const std::set<std::string> missing = PrototypesMissing(view.err());
  // The fixture node set has the category's DIV and nothing else.
  EXPECT_EQ(missing.count("DIV"), 0u) << view.err();
  for (const char* name : {"H1", "SPAN", "BODY"}) EXPECT_EQ(missing.count(name), 1u) << name << "\n" << view.err();
  EXPECT_THAT(view.out() + view.err(), Not(HasSubstr("fixtureKey")));
}

}  // namespace
}  // namespace orvessa::testing
