// Addresses of one batch whose cache names are the same, end to end on a
// loopback server: each page keeps its own scene file and picture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"
#include "support/opened.h"

namespace orvessa::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// Converts four addresses in one run with two jobs and checks that colliding cache names are told
// apart. The local server gives each distinct page its own text, so a scene that was overwritten
// or swapped shows up as the wrong text. The results are then checked by position against the
// address list, and the collected notices must name the two addresses that clashed with the first
// one.
TEST(BatchNames, AddressesOfOneCacheNameKeepTheirOwnScenes) {
  LoopbackServer server;
  // Each address answers with a text of its own.
  server.route("/page/a", [](const httplib::Request& request, httplib::Response& response) {
    // The target keeps the query but a browser never sends a fragment, so "/page/a?b" answers
    // "query" while "/page/a#b" arrives as "/page/a" and answers "plain".
    const std::string which = request.target == "/page/a" ? "plain" : "query";
    response.set_content("<!DOCTYPE html><html><body><p>Page a " + which + "</p></body></html>", "text/html");
  });
  server.route("/page/a/b", 200, "text/html", "<!DOCTYPE html><html><body><p>Page a slash b</p></body></html>");
  server.start();
  const std::string data = NewTempFolder("orvessa-names");
  ASSERT_FALSE(data.empty());
  app::ConvertOptions options;
  options.dataFolder = data;
  options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  options.jobs = 2;
  // The last address repeats the first, to tell a true duplicate from a mere clash of names.
  const std::vector<std::string> addresses = {server.url("/page/a?b"), server.url("/page/a/b"),
                                              server.url("/page/a#b"), server.url("/page/a?b")};
  options.addresses = addresses;
  platform::Settings settings;
  settings.pageTimeout = std::chrono::seconds(120);
  std::string error;
  auto session = testing::Opened(app::ConvertSession::start(options, settings), error);
  ASSERT_TRUE(session) << error;
  std::vector<std::string> notices;
  session->onNotice = [&](const std::string& line) { notices.push_back(line); };

  const std::vector<app::PageResult> results = session->convertAll(addresses);
  ASSERT_THAT(results, SizeIs(4));
  // In the order of the first three addresses; the repeated fourth is compared with results[0]
  // further down.
  const char* texts[] = {"Page a query", "Page a slash b", "Page a plain"};
  std::set<std::string> scenes, pictures;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(addresses[i]);
    ASSERT_FALSE(results[i].error) << *results[i].error;
    const std::string scene = ReadWholeFile(results[i].scenePath);
    EXPECT_THAT(scene, HasSubstr(texts[i]));
    EXPECT_THAT(scene, HasSubstr("url \"" + results[i].picturePath + "\""));
    EXPECT_TRUE(results[i].pictureSaved);
    EXPECT_TRUE(std::filesystem::is_regular_file(results[i].picturePath));
    // A set drops equal paths, so a size of three below proves that no two pages share a file.
    scenes.insert(results[i].scenePath);
    pictures.insert(results[i].picturePath);
  }
  EXPECT_THAT(scenes, SizeIs(3));
  EXPECT_THAT(pictures, SizeIs(3));
  // The suffix follows the place in the batch, not which browser finishes first: the second
  // address gets ~2 and the third ~3.
  EXPECT_THAT(results[1].scenePath, ::testing::EndsWith("~2.wrl"));
  EXPECT_THAT(results[2].scenePath, ::testing::EndsWith("~3.wrl"));
  EXPECT_EQ(results[3].scenePath, results[0].scenePath) << "the same address is the same page";
  // Only the two clashes give a notice; the repeated address adds none.
  ASSERT_THAT(notices, SizeIs(2));
  // Two browsers convert side by side: the notices come as the pages finish.
  EXPECT_THAT(notices, ::testing::UnorderedElementsAre(
                           HasSubstr(addresses[1] + " and " + addresses[0] + " give one scene file name"),
                           HasSubstr(addresses[2] + " and " + addresses[0] + " give one scene file name")));

  // The session ends before its data folder is removed.
  session.reset();
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}

}  // namespace
}  // namespace orvessa::testing
