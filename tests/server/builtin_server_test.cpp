// The built-in server over real HTTP on 127.0.0.1: the node set's files with
// their types, gzip files as they are, and everything else refused (a wrong
// prefix, a path outside, a link out, a folder, a method no route takes).

#include "server/builtin_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <set>

#include "server/node_set.h"
#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;

// A gzip stream of "#VRML V2.0 utf8\n", as a .wrz holds it.
const std::string kGzippedScene(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x0e\x0b\xf2\xf5\x51\x08\x33\xd2\x33\x50\x28\x2d\x49"
    "\xb3\xe0\x02\x00\x01\x4b\x9f\x68\x10\x00\x00\x00",
    36);

// Each test gets its own folder and its own running server, so nothing a test does to either can
// reach the next one.
class BuiltInServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("nodeset/3ss/DIV.wrl", "#VRML V2.0 utf8\nPROTO DIV [] { Group {} }\n");
    write("nodeset/3ss/protos/column.wrl", "#VRML V2.0 utf8\n");
    write("nodeset/3ss/scene.wrz", kGzippedScene);
    // This file lies beside the node set, not in it. Its words are what the refusal test looks for
    // in every answer.
    write("secret.txt", "not for scenes\n");
    // The link itself is inside the node set and has a scene's extension, so only following it to
    // its target shows that it leads out.
    fs::create_symlink(folder_.path() / "secret.txt", folder_.path() / "nodeset/3ss/out.wrl");
    // The routes are in place before the server starts to answer.
    ASSERT_TRUE(AddNodeSetRoutes(server_, (folder_.path() / "nodeset").string()));
    // Port 0 lets the system pick a free port, so tests can run side by side; port() then tells
    // which one it was.
    ASSERT_TRUE(server_.start(0).ok());
  }
  void write(const std::string& relative, const std::string& bytes) {
    // Parent folders are made as needed, so a test file can be named by its path alone.
    const fs::path file = folder_.path() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_connection_timeout(10);
    c.set_read_timeout(30);
    return c;
  }

  // Members are destroyed in reverse order, so the server goes before the folder it serves from.
  // Keep this order.
  TempFolder folder_{"orvessa-builtin-server"};
  BuiltInServer server_;
};

TEST_F(BuiltInServerTest, ServesTheNodeSetBelowItsPrefixWithTheirTypes) {
  EXPECT_TRUE(server_.prefix().starts_with("/t-"));
  // Three characters of "/t-" and 32 more that differ from server to server.
  EXPECT_EQ(server_.prefix().size(), 3u + 32u);
  EXPECT_EQ(server_.base(), "http://127.0.0.1:" + std::to_string(server_.port()) + server_.prefix());
  httplib::Client c = client();
  const httplib::Result div = c.Get(server_.prefix() + "/3ss/DIV.wrl");
  ASSERT_TRUE(div);
  EXPECT_EQ(div->status, 200);
  EXPECT_EQ(div->get_header_value("Content-Type"), "model/vrml");
  EXPECT_EQ(div->body, "#VRML V2.0 utf8\nPROTO DIV [] { Group {} }\n");

  const httplib::Result head = c.Head(server_.prefix() + "/3ss/protos/column.wrl");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // HEAD reports the size a GET would send, 16 bytes for "#VRML V2.0 utf8" with its line feed, but
  // sends no body.
  EXPECT_EQ(head->get_header_value("Content-Length"), "16");
  EXPECT_TRUE(head->body.empty());

  // Compressed files go as they are: a scene browser reads gzip itself.
  const httplib::Result zipped = c.Get(server_.prefix() + "/3ss/scene.wrz", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(zipped);
  EXPECT_EQ(zipped->status, 200);
  EXPECT_EQ(zipped->get_header_value("Content-Type"), "model/vrml");
  // With this header a client would take the gzip as a transfer detail and unpack it, and the
  // scene browser would not get the file's own bytes.
  EXPECT_FALSE(zipped->has_header("Content-Encoding"));
  EXPECT_EQ(zipped->body, kGzippedScene);
}

TEST_F(BuiltInServerTest, RefusesWhatItDoesNotServe) {
  const std::string p = server_.prefix();
  // All refusals look alike: the same 404 for a wrong prefix, a folder, a path that climbs out and
  // a file that is not there, so the status does not tell which it was. The climbing paths come
  // plain and percent-encoded, as "%2e%2e" and as "..%2f", because a check made before decoding
  // would miss the encoded ones.
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/3ss/DIV.wrl", 404},                             // no prefix
      {"/t-00000000000000000000000000000000/3ss/DIV.wrl", 404},  // a guessed one
      {p + "x/3ss/DIV.wrl", 404},                        // the prefix is a whole path part
      {p, 404},                                          //
      {p + "/", 404},                                    // no listing
      {p + "/3ss", 404},                                 //
      {p + "/3ss/", 404},                                //
      {p + "/3ss/../../secret.txt", 404},                // outside
      {p + "/3ss/%2e%2e/%2e%2e/secret.txt", 404},        //
      {p + "/..%2fsecret.txt", 404},                     //
      {p + "/3ss/out.wrl", 404},                         // a link out
      {p + "/3ss/missing.wrl", 404},                     //
      {p + "/" + std::string(6000, 'a') + ".wrl", 404},  // long
  };
  httplib::Client c = client();
  for (const auto& request : cases) {
    const httplib::Result answer = c.Get(request.target);
    // A long or odd target must still get an HTTP answer, not a dropped connection.
    ASSERT_TRUE(answer) << request.target;
    EXPECT_EQ(answer->status, request.status) << request.target;
    // The status alone would not show a body that carries the file's text.
    EXPECT_EQ(answer->body.find("not for scenes"), std::string::npos) << request.target;
  }
}

TEST_F(BuiltInServerTest, OnlyReadsAreAnswered) {
  httplib::Client c = client();
  const std::string file = server_.prefix() + "/3ss/DIV.wrl";
  const httplib::Result post = c.Post(file, "x", "text/plain");
  ASSERT_TRUE(post);
  // Below the prefix the file exists but the method is wrong, so the answer is 405 with the
  // methods that would work.
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
  const httplib::Result put = c.Put(file, "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  const httplib::Result remove = c.Delete(file);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->status, 405);
  // The file is still there and the connection still answers.
  const httplib::Result after = c.Get(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  // Outside the prefix a method gives nothing away either.
  const httplib::Result outside = c.Post("/3ss/DIV.wrl", "x", "text/plain");
  ASSERT_TRUE(outside);
  // Here the answer is 404 rather than 405, as a 405 would show that the path means something to
  // the server.
  EXPECT_EQ(outside->status, 404);
}

TEST(BuiltInServer, RoutesOfRoomsGoFirstAndEveryStartHasItsOwnPrefix) {
  TempFolder folder("orvessa-builtin-routes");
  fs::create_directories(folder.path() / "nodeset/community");
  std::ofstream(folder.path() / "nodeset/community/file.txt") << "from the node set";
  BuiltInServer server;
  // Added before the node set's routes, which cover the same folder. The handler is given the path
  // without the prefix, so a route does not need to know the prefix of this run.
  server.addRoute("POST", "/community/", [](const httplib::Request& request, httplib::Response& response,
                                                  const std::string& path) {
    response.set_content("posted " + path + ": " + request.body, "text/plain");
  });
  ASSERT_TRUE(AddNodeSetRoutes(server, (folder.path() / "nodeset").string()));
  ASSERT_TRUE(server.start(0).ok());
  httplib::Client c("127.0.0.1", server.port());
  const httplib::Result posted = c.Post(server.prefix() + "/community/room", "hello", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, "posted /community/room: hello");
  // The folder route is for POST only, so a GET below /community/ goes on to the node set and
  // finds the file there.
  const httplib::Result read = c.Get(server.prefix() + "/community/file.txt");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "from the node set");
  // A path that the POST route takes but no GET route does.
  const httplib::Result get = c.Get(server.prefix() + "/community/room");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);

  std::set<std::string> prefixes;
  // These servers are never started, so the prefix is already chosen on construction. A set keeps
  // equal strings once, so eight entries mean eight different prefixes.
  for (int i = 0; i < 8; ++i) prefixes.insert(BuiltInServer().prefix());
  EXPECT_EQ(prefixes.size(), 8u);
}

TEST(BuiltInServer, ATakenPortIsAClearError) {
  BuiltInServer first;
  ASSERT_TRUE(first.start(0));
  // The first server stays alive and keeps listening, which is what makes its port unavailable to
  // the second.
  BuiltInServer second;
  const platform::Status taken = second.start(first.port());
  EXPECT_FALSE(taken);
  // The system's own words say why.
  EXPECT_EQ(taken.reason(),
            "cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": " + std::strerror(EADDRINUSE));
}

}  // namespace
}  // namespace orvessa::server
