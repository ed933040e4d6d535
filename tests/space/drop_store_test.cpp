// Which scene texts the drop store takes: whole statements for an object,
// paired fields for a replacement; and its commands by word.

#include "space/drop_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_files.h"

namespace orvessa::space {
namespace {

// Checks which texts SceneTextProblem accepts, then runs the drop store's commands on a fake file
// system and compares the files they leave. An accepted text gives an empty problem, so the tables
// compare empty() with the expected verdict. The store tests create the folder homespace1, put a
// store file in place where one is needed, run a command, and then read files.files, the journal
// of file calls, and the result or reported lines. WatchedFiles adds a look at the backup at the
// moment the store is opened for writing, a state that is gone once the command returns.
TEST(SceneTextProblem, TakesWholeStatementsOnly) {
  // Brackets inside a string or after # do not count. In the WorldInfo row the string runs from
  // the first quote past the escaped one to the last, the next brace closes the node, and the rest
  // is a comment.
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

// A VRML comment runs to the end of its line, so fields ending inside one would swallow whatever
// is written behind them. The same note is therefore taken with a line end and refused without,
// whereas the statements form accepts a text that is only a comment.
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

// The commands work on one file in turn, so their order matters: the refused save must add
// nothing, or the .cleared copy checked later would hold more than the header and one Group.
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
  // The load and the good save before it reported nothing, so the refusal is the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refused \"savedrop\""), std::string::npos) << lines[0];
  // A bare word would be refused as scene text, yet the store is cleared: the argument plays no
  // part.
  handlers.at("cleardrop")("ignored");
  EXPECT_EQ(files.files.at("/d/homespace1/saveObjects.wrl"), "X");
  // What it cleared can be got back, and the user is told where.
  EXPECT_EQ(files.files.at("/d/homespace1/saveObjects.wrl.cleared"), store->headerBytes() + "\r\nGroup { }\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "the drop store: what \"cleardrop\" cleared is kept in /d/homespace1/saveObjects.wrl.cleared");
  handlers.at("updateitempos")("a:b");
  EXPECT_EQ(lines.size(), 3u);
}

TEST(DropStore, SettingsCannotEndTheHeadersStrings) {
  fakes::FakeFileSystem files;
  // Copied as it is, the address would close its string and leave "Group {" open. Escaping quotes
  // alone would not do either: the backslash already before the quote would pair with the added
  // one, and the quote would still end the string.
  const DropStore store(files, "/d/s.wrl", "orv\"essa", "http://o.example/\\\"]\nGroup {");
  EXPECT_TRUE(SceneTextProblem(store.headerBytes().substr(3), SceneTextForm::Statements).empty());
}

// Remembers what the backup held when the new store was opened.
struct WatchedFiles : fakes::FakeFileSystem {
  platform::Result<std::unique_ptr<platform::OutputFile>> openForWrite(const std::string& path) override {
    // Opening another path, the backup's own included, leaves the record alone. The look comes
    // before the base class opens the store.
    if (path == DropStorePath("/d")) {
      const auto backup = files.find(path + std::string(kDropBackupExtension));
      backupWhileWriting = backup == files.end() ? std::nullopt : std::optional<std::string>(backup->second);
    }
    return FakeFileSystem::openForWrite(path);
  }
  // Empty both when the store was not opened and when it was opened without a backup beside it.
  std::optional<std::string> backupWhileWriting;
};

TEST(DropStore, TheBackupHoldsTheStoreWithoutTheTwoLinesWhileTheUpdateRuns) {
  WatchedFiles files;
  files.addFolders("/d/homespace1");
  DropStore store(files, DropStorePath("/d"), "orvessa", "http://o.example");
  const std::string path = DropStorePath("/d");
  files.addFile(path, "Mover {\r\n\t\t\tname      a\r\n\t\t\ttranslation 1 1 1\r\n}");
  ASSERT_EQ(store.updateItemPosition("a:x:\t\t\ttranslation 2 2 2\n").outcome, DropResult::Outcome::Written);
  // Both the name and the translation line are gone from the backup, and the closing brace, put in
  // without a line end, has gained one.
  EXPECT_EQ(files.backupWhileWriting, "Mover {\r\n}\r\n");
  // The replacement stands where the two lines were, its \n written as \r\n. The name does not
  // come back, because the text after "a:x:" holds only a translation.
  EXPECT_EQ(files.files.at(path), "Mover {\r\n\t\t\ttranslation 2 2 2\r\n}\r\n");
  EXPECT_FALSE(files.files.contains(path + ".bak"));
}


// Every command reads and writes the store only while it holds the store's
// lock, and lets it go after.
TEST(DropStore, EachCommandReadsAndWritesUnderTheStoresLock) {
  using Command = DropResult (*)(DropStore&);
  // Lambdas without captures convert to plain function pointers, so a row can be run twice: once
  // with the lock free and once with it held.
  const std::pair<const char*, Command> commands[] = {
      {"cleardrop", [](DropStore& s) { return s.clear(); }},
      {"loaddrop", [](DropStore& s) { return s.load(); }},
      {"savedrop", [](DropStore& s) { return s.save("Group { }"); }},
      {"updateitempos", [](DropStore& s) { return s.updateItemPosition("a:x:\t\t\ttranslation 2 2 2\n"); }},
  };
  const std::string path = DropStorePath("/d");
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    fakes::FakeFileSystem files;
    files.addFolders("/d/homespace1");
    files.addFile(path, "Mover {\r\n\t\t\tname      a\r\n\t\t\ttranslation 1 1 1\r\n}");
    DropStore store(files, path, "orvessa", "http://o.example");
    EXPECT_EQ(command(store).outcome, DropResult::Outcome::Written);
    // Stops the test here on a short journal, since front() and back() on an empty vector are
    // undefined.
    ASSERT_GE(files.journal.size(), 3u);
    EXPECT_EQ(files.journal.front(), "lock " + path);
    EXPECT_EQ(files.journal.back(), "unlock " + path);
    EXPECT_NE(std::find(files.journal.begin(), files.journal.end(), "read " + path), files.journal.end());
    EXPECT_NE(std::find(files.journal.begin(), files.journal.end(), "write " + path), files.journal.end());
    EXPECT_TRUE(files.heldLocks.empty());

    // A lock that cannot be had leaves the store as it was.
    const std::string before = files.files.at(path);
    // Getting this lock also shows that the command released its own. It is held to the end of the
    // loop body, so the second run meets a locked store.
    const auto other = files.lockExclusive(path);
    ASSERT_TRUE(other);
    const DropResult locked = command(store);
    EXPECT_EQ(locked.outcome, DropResult::Outcome::Failed);
    EXPECT_NE(locked.reason.find("cannot lock"), std::string::npos) << locked.reason;
    EXPECT_EQ(files.files.at(path), before);
  }
}

TEST(DropStore, ClearDropKeepsACopyOfTheObjectsItClears) {
  const std::string path = DropStorePath("/d"), copy = path + std::string(kDropClearedExtension);
  // Needed only to build a store whose headerBytes() can be read; the settings must equal those
  // used below, or the rows would not hold the real header.
  fakes::FakeFileSystem probe;
  const std::string header = DropStore(probe, path, "orvessa", "http://o.example").headerBytes();
  const std::string object = "\r\nGroup { }\r\n";
  struct Case {
    const char* name;
    std::optional<std::string> store;  // none: no file
    bool copied;
  } cases[] = {
      {"objects after the header", header + object, true},
      {"objects saved after a clear", "X" + object, true},
      {"objects without the header", object, true},
      {"text of another program", "some notes", true},
      {"the header alone", header, false},
      {"the header and blank lines", header + "\r\n\r\n", false},
      {"the marker", std::string("X"), false},
      {"an empty store", std::string(), false},
      {"no store", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeFileSystem files;
    files.addFolders("/d/homespace1");
    // An earlier copy is in place so that the rows with nothing to keep show it survives: a second
    // clear must not replace the saved objects with an empty store.
    files.addFile(copy, "the copy of an earlier clear");
    if (c.store) files.addFile(path, *c.store);
    DropStore store(files, path, "orvessa", "http://o.example");
    const DropResult result = store.clear();
    EXPECT_EQ(result.outcome, DropResult::Outcome::Written);
    EXPECT_EQ(files.files.at(path), "X");
    // The store's text is read only in the copied rows, so the row without a file is not
    // dereferenced.
    EXPECT_EQ(files.files.at(copy), c.copied ? *c.store : "the copy of an earlier clear");
    EXPECT_EQ(result.note, c.copied ? "what \"cleardrop\" cleared is kept in " + copy : "");
  }
  // No room for the copy: nothing is cleared.
  fakes::FakeFileSystem files;
  files.addFolders("/d/homespace1");
  files.addFile(path, header + object);
  // The object text alone is 13 bytes (2 + 9 + 2), more than the 10 set here, while the marker is
  // one. A clear that went on without its copy would leave "X", which the last check would show.
  files.diskSpace = 10;
  DropStore store(files, path, "orvessa", "http://o.example");
  const DropResult full = store.clear();
  EXPECT_EQ(full.outcome, DropResult::Outcome::Failed);
  EXPECT_NE(full.reason.find(copy), std::string::npos) << full.reason;
  EXPECT_EQ(files.files.at(path), header + object);
}

}  // namespace
}  // namespace orvessa::space
