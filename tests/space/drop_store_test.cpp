// Which scene texts the drop store takes: whole statements for an object,
// paired fields for a replacement; and its commands by word.

#include "space/drop_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_files.h"

namespace orvessa::space {
namespace {

TEST(SceneTextProblem, TakesWholeStatementsOnly) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"", true},
      {"Group { }", true},
      {"DEF a-b_1 Transform { children [ Shape { geometry Box { size 1 2 3 } } ] }", true},
      {"USE a ROUTE a.b TO c.d", true},
      {"PROTO P [ field SFInt32 x 1 ] { Group { } } P { x 2 }", true},
      {"EXTERNPROTO E [ field SFInt32 x ] [ \"a.wrl\" \"b.wrl\" ] EXTERNPROTO F [ ] \"f.wrl\"", true},
      {"WorldInfo { info \"} { [ # \\\" \" } # } {", true},
      {"Group { }, Group { }", true},
      {"Group", false},
      {"Group { } x", false},
      {"1Group { }", false},
      {"Gr.oup { }", false},
      {"DEF { }", false},
      {"ROUTE a TO b", false},
      {"ROUTE a.b FROM c.d", false},
      {"EXTERNPROTO E [ ] [ a.wrl ]", false},
      {"Group { ] }", false},
      {"Group [ ]", false},
      {"Group { \"open }", false},
      {"Group { \"escaped end \\\" }", false},
      {"Group { } }", false},
      {"# only a comment", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SceneTextProblem(c.text, SceneTextForm::Statements).empty(), c.taken)
        << SceneTextProblem(c.text, SceneTextForm::Statements);
  }
}

TEST(SceneTextProblem, TakesPairedFieldsWithoutAnOpenCommentAtTheEnd) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"", true},
      {"\t\t\tname \"a\"\n\t\t\ttranslation 1 2 3\n", true},
      {"children [ Group { } ]", true},
      {"translation 1 2 3 # a note\n", true},
      {"translation 1 2 3 # a note", false},
      {"translation 1 2 3 }", false},
      {"children [ Group {", false},
      {"name \"a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SceneTextProblem(c.text, SceneTextForm::Fields).empty(), c.taken);
  }
}

TEST(InstallDropStore, RunsTheFourCommandsAndReportsRefusals) {
  fakes::FakeFileSystem files;
  files.addFolders("/d/homespace1");
  auto store = std::make_shared<DropStore>(files, DropStorePath("/d"), "orvessa", "http://o.example");
  DropCommandHandlers handlers;
  std::vector<std::string> lines;
  InstallDropStore(handlers, store, [&](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(handlers.size(), 4u);
  handlers.at("loaddrop")("");
  handlers.at("savedrop")("Group { }");
  EXPECT_EQ(files.files.at("/d/homespace1/saveObjects.wrl"), store->headerBytes() + "\r\nGroup { }\r\n");
  handlers.at("savedrop")("Group {");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refused \"savedrop\""), std::string::npos) << lines[0];
  handlers.at("cleardrop")("ignored");
  EXPECT_EQ(files.files.at("/d/homespace1/saveObjects.wrl"), "X");
  handlers.at("updateitempos")("a:b");
  EXPECT_EQ(lines.size(), 2u);
}

TEST(DropStore, SettingsCannotEndTheHeadersStrings) {
  fakes::FakeFileSystem files;
  const DropStore store(files, "/d/s.wrl", "orv\"essa", "http://o.example/\\\"]\nGroup {");
  EXPECT_TRUE(SceneTextProblem(store.headerBytes().substr(3), SceneTextForm::Statements).empty());
}

}  // namespace
}  // namespace orvessa::space
