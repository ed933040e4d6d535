// The node set's path rules on a real folder: what a request path may name,
// and what it never reaches (a folder, a file outside, a link out, a hidden
// file), and the types the files are sent with.

#include "server/node_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;

class NodeSetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.path() / "nodeset");
    root_ = folder_.path() / "nodeset";
    write("3ss/DIV.wrl", "#VRML V2.0 utf8\n");
    write("3ss/protos/column.wrl", "#VRML V2.0 utf8\n");
    write("3ss/.hidden.wrl", "#VRML V2.0 utf8\n");
    write("../secret.txt", "not for scenes\n");
    fs::create_symlink(folder_.path() / "secret.txt", root_ / "3ss/out.wrl");
    fs::create_symlink(root_ / "3ss/DIV.wrl", root_ / "3ss/same.wrl");
    fs::create_symlink(folder_.path(), root_ / "up");
  }
  void write(const std::string& relative, const std::string& text) {
    const fs::path file = folder_.path() / "nodeset" / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  TempFolder folder_{"orvessa-nodeset"};
  fs::path root_;
};

TEST_F(NodeSetFileTest, FilesInsideTheFolderAreServed) {
  const struct {
    const char* path;
    const char* file;  // below the root
  } cases[] = {
      {"/3ss/DIV.wrl", "3ss/DIV.wrl"},
      {"/3ss/protos/column.wrl", "3ss/protos/column.wrl"},
      {"/3ss//DIV.wrl", "3ss/DIV.wrl"},
      {"/3ss/same.wrl", "3ss/DIV.wrl"},  // a link that stays inside
  };
  for (const auto& c : cases) {
    const std::optional<fs::path> file = NodeSetFile(root_, c.path);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(*file, root_ / c.file) << c.path;
  }
}

TEST_F(NodeSetFileTest, NothingElseIsReached) {
  for (const char* path : {
           "/3ss",                  // a folder: nothing is listed
           "/3ss/",                 //
           "/",                     //
           "",                      // not a path
           "3ss/DIV.wrl",           // not from the root
           "/../secret.txt",        // outside
           "/3ss/../../secret.txt",  //
           "/3ss/./DIV.wrl",        // no dot parts at all
           "/3ss/.hidden.wrl",      // hidden
           "/3ss/out.wrl",          // a link out
           "/up/secret.txt",        // a folder link out
           "/3ss/missing.wrl",      //
           "/3ss/DIV.wrl/",         // a file is no folder
       })
    EXPECT_FALSE(NodeSetFile(root_, path)) << path;
  EXPECT_FALSE(NodeSetFile(root_, std::string_view("/3ss/DIV.wrl\0.png", 17)));
}

TEST(NodeSetContentType, ScenesAreVrmlAndPagesAreNotPages) {
  const struct {
    const char* file;
    const char* type;
  } cases[] = {
      {"DIV.wrl", "model/vrml"},       {"DIV.WRL", "model/vrml"},       {"scene.wrz", "model/vrml"},
      {"a.x3d", "model/x3d+xml"},      {"tex.png", "image/png"},        {"tex.jpg", "image/jpeg"},
      {"s.js", "text/javascript"},     {"page.html", "application/octet-stream"},
      {"noending", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(NodeSetContentType(c.file), c.type) << c.file;
}

TEST(BuiltInTemplateHost, NamesTheUrnDomain) {
  EXPECT_EQ(BuiltInTemplateHost("orvessa"), "urn:inet:orvessa:templates:");
  EXPECT_EQ(BuiltInTemplateHost("example"), "urn:inet:example:templates:");
}

TEST(NodeSetFolderNear, TheNearestCheckoutOrInstallHoldingIt) {
  TempFolder folder("orvessa-nodeset-near");
  fs::create_directories(folder.path() / "root/share/nodeset/3ss");
  fs::create_directories(folder.path() / "root/build/bin");
  EXPECT_EQ(NodeSetFolderNear((folder.path() / "root/build/bin").string()),
            (folder.path() / "root/share/nodeset").string());
  EXPECT_EQ(NodeSetFolderNear(folder.path().string()), "");
}

}  // namespace
}  // namespace orvessa::server
