// The drop store on real files: the header, appends, updates and clears as
// they reach the disk, a missing "homespace1", stores of earlier runs,
// updates killed or stopped by a full disk part way, and hostile texts from
// the scene. Every store a test leaves with its header is read by an
// independent VRML reader.

#include "space/drop_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/posix/posix_file_system.h"
#include "support/drop_store_header.h"
#include "support/temp_folder.h"
#include "support/vrml_reader_check.h"

namespace orvessa::space {
namespace {

namespace fs = std::filesystem;
using Outcome = DropResult::Outcome;


// Puts a CR before each LF, even one that already has a CR: "\r\n" becomes "\r\r\n". The store is
// expected to do just the same, as the "line breaks" case among the hostile texts compares its
// bytes with this result.
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Three bytes of UTF-8 mark, then the header text with CR LF. Code that hands the store to a VRML
// reader cuts these three bytes off first.
const std::string kHeader = "\xEF\xBB\xBF" + Crlf(support::DropStoreHeaderText("http://objects.example.net"));

// A stored object as the scene sends it, and as "updateitempos" finds it:
// its name from the 14th character of the line after the "Mover" line.
// 13 characters before the name.
constexpr std::string_view kNameLine = "\t\t\tname      ";

// The name and translation lines directly after the "Mover" line are the two that an update
// replaces. For chair the name line is 13 characters and then "chair" with its quotes, so an
// update has to give the name with quotes too.
std::string MoverObject(const std::string& name, const std::string& position) {
  return "Mover {\n" + std::string(kNameLine) + "\"" + name + "\"\n" +
         "\t\t\ttranslation " + position + "\n"
         "\tchildren [ Shape { geometry Box { } } ]\n"
         "}";
}

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A file that is missing or cannot be opened reads as an empty string, so a test that must tell a
// missing store from an empty one asks the file system instead.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets a fresh data folder with "homespace1" in it but no store file; the store comes
// into being with the first command that writes. store_ is declared last, so it is destroyed
// before the files_ and the folder it works on.
class DropStoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, "homespace1" would be a relative name and the test would work in the
    // current folder.
    ASSERT_FALSE(data_.path().empty());
    fs::create_directory(data_.path() / "homespace1");
    store_ = std::make_unique<DropStore>(files_, DropStorePath(data_.path().string()), "orvessa",
                                         "http://objects.example.net");
  }
  void TearDown() override {
    // Whatever a test leaves with its header must read as VRML.
    const std::string bytes = ReadBytes(path());
    // A store without this header, such as the lone "X" of a clear, is not checked. The message
    // shows just the first 4000 bytes because some tests leave megabytes.
    if (bytes.starts_with(kHeader)) {
      EXPECT_EQ(support::VrmlReaderErrors(bytes.substr(3)), std::vector<std::string>()) << bytes.substr(0, 4000);
    }
  }

  fs::path path() const { return store_->path(); }
  fs::path backup() const { return store_->path() + ".bak"; }
  std::string bytes() const { return ReadBytes(path()); }
  // The folder's entries other than the store (temporaries, the backup).
  std::vector<std::string> strayFiles() const {
    // Lists by exclusion, so a temporary of whatever name shows up. An empty list after a command
    // means that it tidied up after itself.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(data_.path() / "homespace1"))
      if (entry.path() != path()) stray.push_back(entry.path().filename().string());
    return stray;
  }

  testing::TempFolder data_{"orvessa-drop"};
  platform::posix::PosixFileSystem files_;
  std::unique_ptr<DropStore> store_;
};

TEST_F(DropStoreFilesTest, LoadDropWritesTheHeaderOnceAndKeepsWhatFollows) {
  EXPECT_EQ(store_->load().outcome, Outcome::Written);
  EXPECT_EQ(bytes(), kHeader);
  EXPECT_EQ(store_->headerBytes(), kHeader);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  const std::string withObject = bytes();
  // The second load finds the header in place and must not write again; a header added per load
  // would pile up in front of the objects.
  EXPECT_EQ(store_->load().outcome, Outcome::Unchanged);
  EXPECT_EQ(bytes(), withObject);
  // Each saved object is framed by a line end before and one after it. Between two objects these
  // meet as "\r\n\r\n", which makes the empty line that separates them.
  EXPECT_EQ(withObject, kHeader + "\r\n" + Crlf(MoverObject("chair", "1 2 3")) + "\r\n");
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(DropStoreFilesTest, SaveDropAppendsEachObjectAfterAnEmptyLine) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  // Written on one line, so it must reach the disk byte for byte, while the second object has line
  // feeds to convert.
  const std::string first = "DEF Lamp Transform { translation 0 1 0 children [ Shape { geometry Sphere { } } ] }";
  const std::string second = MoverObject("table", "4 0 -2");
  EXPECT_EQ(store_->save(first).outcome, Outcome::Written);
  EXPECT_EQ(store_->save(second).outcome, Outcome::Written);
  EXPECT_EQ(bytes(), kHeader + "\r\n" + first + "\r\n" + "\r\n" + Crlf(second) + "\r\n");
}

TEST_F(DropStoreFilesTest, ClearDropLeavesTheMarkerAndLoadDropTheHeaderAlone) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  EXPECT_EQ(store_->clear().outcome, Outcome::Written);
  // A cleared store is this single byte and not an empty file; the next load puts the header in
  // its place.
  EXPECT_EQ(bytes(), "X");
  EXPECT_EQ(store_->load().outcome, Outcome::Written);
  EXPECT_EQ(bytes(), kHeader);
}

// What it clears can be got back: the whole store before the clear.
TEST_F(DropStoreFilesTest, ClearDropKeepsWhatItClearedBesideTheStore) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  const std::string before = bytes();
  DropCommandHandlers handlers;
  std::vector<std::string> lines;
  // The pointer gets a deleter that does nothing because store_ still owns the object; an ordinary
  // one would delete it a second time.
  InstallDropStore(handlers, std::shared_ptr<DropStore>(store_.get(), [](DropStore*) {}),
                   [&](const std::string& line) { lines.push_back(line); });
  handlers.at("cleardrop")("");
  EXPECT_EQ(bytes(), "X");
  const std::string copy = path().string() + ".cleared";
  EXPECT_EQ(ReadBytes(copy), before);
  EXPECT_EQ(lines, std::vector<std::string>{"the drop store: what \"cleardrop\" cleared is kept in " + copy});
  // Clearing the empty store again keeps that copy.
  handlers.at("cleardrop")("");
  // The second clear meets the lone "X" and the third a bare header. Neither holds an object, so
  // neither may overwrite the copy or tell the user again.
  handlers.at("loaddrop")("");
  handlers.at("cleardrop")("");
  EXPECT_EQ(ReadBytes(copy), before);
  EXPECT_EQ(lines.size(), 1u);
  // Got back, it is the store it was.
  fs::rename(copy, path());
  // The rename put the copy over the store file, so it is also gone from beside it and the folder
  // has no other entries left.
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(strayFiles().empty());
}

// Two views on one store, each saving objects as fast as it can: every
// object of both is kept.
TEST_F(DropStoreFilesTest, TwoProcessesSavingAtOnceLoseNoObject) {
  constexpr int kWriters = 2, kObjectsEach = 500;
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens the store by path with its own objects, as a second program would, so
      // nothing but the file itself ties the two writers together.
      platform::posix::PosixFileSystem files;
      DropStore store(files, path().string(), "orvessa", "http://objects.example.net");
      // Failures are counted and passed on as the exit status, since a failed check in the child
      // would not reach the parent's test. _exit then ends the child without running TearDown or
      // the fixture's destructors, which are the parent's to run.
      int failures = 0;
      for (int i = 0; i < kObjectsEach; ++i)
        if (store.save("DEF O" + std::to_string(writer) + "_" + std::to_string(i) + " Group { }").outcome !=
            Outcome::Written)
          ++failures;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // Waiting starts after both children were started; waiting inside the first loop would make them
  // save one after the other.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string store = bytes();
  int kept = 0;
  for (int writer = 0; writer < kWriters; ++writer)
    for (int i = 0; i < kObjectsEach; ++i) {
      // The line ends belong to the searched text, so an object counts when it stands on lines of
      // its own, not run into one of the other writer's.
      const std::string object = "\r\nDEF O" + std::to_string(writer) + "_" + std::to_string(i) + " Group { }\r\n";
      // Exactly one copy counts, so a lost object and a doubled one both lower the sum below 2 *
      // 500 = 1000.
      kept += CountOf(store, object) == 1 ? 1 : 0;
    }
  EXPECT_EQ(kept, kWriters * kObjectsEach);
  EXPECT_TRUE(store.starts_with(kHeader));
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(DropStoreFilesTest, WithoutHomespace1NothingHappens) {
  fs::remove(data_.path() / "homespace1");
  EXPECT_EQ(store_->load().outcome, Outcome::NoStore);
  EXPECT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::NoStore);
  // The folder is what decides here: each of the four commands reports NoStore, whatever its
  // argument.
  EXPECT_EQ(store_->updateItemPosition("chair:x:\t\t\tname    \"chair\"\n").outcome, Outcome::NoStore);
  EXPECT_EQ(store_->clear().outcome, Outcome::NoStore);
  EXPECT_FALSE(fs::exists(data_.path() / "homespace1"));
  // The commands may neither make the folder themselves nor leave a temporary in the data folder
  // above it.
  EXPECT_TRUE(fs::is_empty(data_.path()));
}

TEST_F(DropStoreFilesTest, WithoutHomespace1TheUserIsToldOnce) {
  fs::remove(data_.path() / "homespace1");
  DropCommandHandlers handlers;
  std::vector<std::string> lines;
  InstallDropStore(handlers, std::shared_ptr<DropStore>(store_.get(), [](DropStore*) {}),
                   [&](const std::string& line) { lines.push_back(line); });
  // Five commands fail for the same reason and just one line may come of it; "savedrop" is there
  // twice to show that repeating a command does not repeat the line.
  for (const char* word : {"loaddrop", "savedrop", "updateitempos", "cleardrop", "savedrop"})
    handlers.at(word)(std::string(word) == "savedrop" ? MoverObject("chair", "1 2 3") : "chair:x:y");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "the drop store " + path().string() + " is not kept: the folder " +
                          (data_.path() / "homespace1").string() +
                          " does not exist; dropped objects are not kept until it is made");
  EXPECT_FALSE(fs::exists(data_.path() / "homespace1"));
}

// Stores that earlier runs (or "savedrop" before any "loaddrop") left.
TEST_F(DropStoreFilesTest, ObjectsOfAStoreWithoutHeaderAreKeptAfterIt) {
  const std::string object = MoverObject("chair", "1 2 3");
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"saved before the header", "\r\n" + Crlf(object) + "\r\n", kHeader + "\r\n" + Crlf(object) + "\r\n"},
      {"saved after a clear", "X\r\n" + Crlf(object) + "\r\n", kHeader + "\r\n" + Crlf(object) + "\r\n"},
      {"cleared", "X", kHeader},
      {"empty", "", kHeader},
      {"a mark without the header", "\xEF\xBB\xBF\r\n" + Crlf(object) + "\r\n", kHeader + "\r\n" + Crlf(object) + "\r\n"},
  };
  // In each case the load replaces what stands before the first object, be it nothing, the "X" of
  // a clear or a lone mark, with the full header. A mark left where it was would end up in the
  // middle of the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path(), c.before);
    EXPECT_EQ(store_->load().outcome, Outcome::Written);
    EXPECT_EQ(bytes(), c.after);
    // Nothing was lost from these stores, so no copy of the former text may be set aside.
    EXPECT_FALSE(fs::exists(path().string() + ".old"));
  }
  // A store with its header, even one this program did not write, stays as it is.
  const std::string earlier = "\xEF\xBB\xBF#VRML V2.0 utf8\r\n\r\nGroup { }\r\n";
  // The second text is the first without its three-byte mark: the mark is not needed for a header
  // to be recognised.
  for (const std::string& kept : {earlier, earlier.substr(3)}) {
    WriteBytes(path(), kept);
    EXPECT_EQ(store_->load().outcome, Outcome::Unchanged);
    EXPECT_EQ(bytes(), kept);
  }
  store_->save(object);
  store_->load();
}

TEST_F(DropStoreFilesTest, AStoreLargerThanOneTextIsKeptWhole) {
  // Each object is a little over 9 MiB and can be saved, but together they make a store above 18
  // MiB. A load that read the store under a limit meant for a single text would cut it or set it
  // aside.
  const std::string object = "WorldInfo { info \"" + std::string(9 * 1024 * 1024, 'w') + "\" }";
  // Saved without a load before, so the file has no header and the load below has to put one in
  // front of all 18 MiB.
  ASSERT_EQ(store_->save(object).outcome, Outcome::Written);
  ASSERT_EQ(store_->save(object).outcome, Outcome::Written);
  EXPECT_EQ(store_->load().outcome, Outcome::Written);
  EXPECT_EQ(bytes(), kHeader + "\r\n" + object + "\r\n\r\n" + object + "\r\n");
  EXPECT_FALSE(fs::exists(path().string() + ".old"));
}

TEST_F(DropStoreFilesTest, TextThatIsNoObjectIsSetAsideBeforeTheHeader) {
  // The stray closing brace would leave a store that no VRML reader accepts, so this text cannot
  // simply follow the header. It is moved whole to ".old" and the store starts anew.
  const std::string before = "some notes } of another program {\r\n";
  WriteBytes(path(), before);
  EXPECT_EQ(store_->load().outcome, Outcome::Written);
  EXPECT_EQ(bytes(), kHeader);
  EXPECT_EQ(ReadBytes(path().string() + ".old"), before);
  // One set aside before stays.
  WriteBytes(path(), "more } notes");
  // The name ".old" is taken, so this text goes to ".old-2" and the one set aside earlier is not
  // overwritten.
  EXPECT_EQ(store_->load().outcome, Outcome::Written);
  EXPECT_EQ(ReadBytes(path().string() + ".old"), before);
  EXPECT_EQ(ReadBytes(path().string() + ".old-2"), "more } notes");
}

TEST_F(DropStoreFilesTest, UpdateItemPosReplacesTheTwoLinesAfterTheMatchingMoverLine) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("table", "4 5 6")).outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("table", "7 8 9")).outcome, Outcome::Written);
  // The replacement carries both lines, the name again and the new translation, because both are
  // taken out of the block.
  const std::string replacement = std::string(kNameLine) + "\"table\"\n\t\t\ttranslation 0 0 0\n";
  // The argument is split at its first two colons: the name to look for, a part that is not used,
  // and the replacement, which may hold further colons. Two blocks are named "table" here and the
  // search ends at the first.
  EXPECT_EQ(store_->updateItemPosition("\"table\":ignored:" + replacement).outcome, Outcome::Written);
  // The first "table" block only; the second keeps its place and position.
  EXPECT_EQ(bytes(), kHeader + "\r\n" + Crlf(MoverObject("chair", "1 2 3")) + "\r\n\r\n" +
                         Crlf(MoverObject("table", "0 0 0")) + "\r\n\r\n" + Crlf(MoverObject("table", "7 8 9")) +
                         "\r\n");
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(DropStoreFilesTest, UpdateItemPosCases) {
  const std::string name = std::string(kNameLine);
  // The PROTO line declares "Movers", so that the second block is valid for the reader that
  // TearDown runs. It does not begin with "Mover" and so is no block for the update.
  const std::string store = "PROTO Movers [ field SFString name \"\" field SFVec3f translation 0 0 0 ] { Group { } }\n"
                            "Mover {\n" +
                            name + "\"a\"\n"
                            "\t\t\ttranslation 1 1 1\n"
                            "}\n"
                            "Movers {\n" +
                            name + "\"b\"\n"
                            "\t\t\ttranslation 2 2 2\n"
                            "}\n";
  // Just the PROTO line: neither it nor "Movers {" contains "Mover {", so the search ends at the
  // first block.
  const std::string start = store.substr(0, store.find("Mover {"));
  struct Case {
    const char* name;
    std::string argument;
    Outcome outcome;
    std::string after;  // LF here
  } cases[] = {
      {"a name in the first block", "\"a\":x:" + name + "\"a\"\n\t\t\ttranslation 9 9 9\n", Outcome::Written,
       start + "Mover {\n" + name + "\"a\"\n\t\t\ttranslation 9 9 9\n}\n" + store.substr(store.find("Movers {"))},
      {"a line that goes on after Mover counts", "\"b\":x:\t\t\ttranslation 3 3 3\n", Outcome::Written,
       store.substr(0, store.find("Movers {")) + "Movers {\n\t\t\ttranslation 3 3 3\n}\n"},
      {"the replacement may hold colons", "\"a\":x:\t\t\tname \"a:b\"\n", Outcome::Written,
       start + "Mover {\n\t\t\tname \"a:b\"\n}\n" + store.substr(store.find("Movers {"))},
      {"no block of that name", "\"c\":x:\t\t\ttranslation 3 3 3\n", Outcome::Unchanged, store},
      {"the name is only a part", "a:x:\t\t\ttranslation 3 3 3\n", Outcome::Unchanged, store},
      {"no name", ":x:\t\t\ttranslation 3 3 3\n", Outcome::Unchanged, store},
      {"empty", "", Outcome::Unchanged, store},
      {"no replacement", "\"a\":x", Outcome::Refused, store},
  };
  // Two lines go out however many come in: the update of "b" gives one line, and its block is left
  // with a translation and no name. A name that is not found is Unchanged, as is an empty
  // argument, while a name without any replacement is Refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is written anew for each case, with CR LF as on disk; the replacements come with
    // bare line feeds and must be stored with CR LF as well.
    WriteBytes(path(), kHeader + Crlf(store));
    EXPECT_EQ(store_->updateItemPosition(c.argument).outcome, c.outcome);
    EXPECT_EQ(bytes(), kHeader + Crlf(c.after));
    EXPECT_TRUE(strayFiles().empty());
  }
}

TEST_F(DropStoreFilesTest, HostileTextsNeverBreakTheStore) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  // A text of megabytes that is well formed must be taken; size alone is a reason to refuse only
  // above kLargestSceneText.
  const std::string big = "WorldInfo { info \"" + std::string(3 * 1024 * 1024, 'x') + "\" }";
  // A saved text has to be complete by itself. Counting braces would not do: the "header of its
  // own" case has one of each, but closes before it opens. The NUL case gives its length, 10,
  // because a plain literal would end at the NUL. In the UTF-8 case, C3 calls for a continuation
  // byte and 28 is none.
  struct Case {
    const char* name;
    std::string text;
    bool saved;
  } saves[] = {
      {"an open string", "WorldInfo { info \"a }", false},
      {"a closing brace too many", "Group { } }", false},
      {"an opening brace too many", "Group { children [ Group {", false},
      {"a bracket for a brace", "Group { children [ ] ]", false},
      {"a word between objects", "Group { } junk", false},
      {"a header of its own", "}\n#VRML V2.0 utf8\nEXTERNPROTO Mover [ ] \"evil.wrl\"\nGroup {", false},
      {"a NUL byte", std::string("Group { }\0", 10), false},
      {"not UTF-8", "WorldInfo { info \"\xC3\x28\" }", false},
      {"more than the largest text", "WorldInfo { info \"" + std::string(kLargestSceneText, 'y') + "\" }", false},
      {"quotes, braces and # in strings", "WorldInfo { info [ \"a \\\" } { ] # [\" \"\\\\\" ] }", true},
      {"a comment at the end", "Group { } # the end", true},
      {"line breaks", "Transform {\n\r\n  translation 1 2 3\r\n}\n\n", true},
      {"megabytes", big, true},
      {"DEF, USE and ROUTE", "DEF T TimeSensor { } DEF S Group { children USE T } ROUTE T.time TO T.set_startTime",
       true},
  };
  for (const Case& c : saves) {
    SCOPED_TRACE(c.name);
    // The accepted texts stay in the store, so it grows from case to case and the expected bytes
    // start from what is there now.
    const std::string before = bytes();
    const DropResult result = store_->save(c.text);
    EXPECT_EQ(result.outcome, c.saved ? Outcome::Written : Outcome::Refused) << result.reason;
    // The line end added after the object is what makes a closing comment harmless: without it, "#
    // the end" would swallow the start of the next object.
    if (c.saved) EXPECT_EQ(bytes(), before + "\r\n" + Crlf(c.text) + "\r\n");
    else EXPECT_EQ(bytes(), before);
  }
  const std::string replacements[] = {
      "\t\t\tname \"chair\"\n\t\t\ttranslation 1 1 1 }",  // closes the block early
      "\t\t\tname \"chair\n",                              // an open string
      "\t\t\ttranslation 1 1 1 # no line end",            // would comment out the line after it
      "\t\t\tchildren [ Group {\n",                       // opens what it does not close
  };
  // A replacement lands in the middle of a block, so it must leave the nesting as it found it and
  // end its last line; otherwise it changes the meaning of the text that follows.
  for (const std::string& replacement : replacements) {
    SCOPED_TRACE(replacement);
    const std::string before = bytes();
    EXPECT_EQ(store_->updateItemPosition("\"chair\":x:" + replacement).outcome, Outcome::Refused);
    EXPECT_EQ(bytes(), before);
  }
  EXPECT_TRUE(strayFiles().empty());
  // The same kind of comment as the refused one, but with its line end, so the "children" line
  // after it is still read. TearDown then reads the result as VRML.
  EXPECT_EQ(store_->updateItemPosition("\"chair\":x:\t\t\ttranslation 5 5 5 # kept\n").outcome, Outcome::Written);
}

// A process doing the update, killed at many moments: the store is always
// the old one or the new one, whole.
TEST_F(DropStoreFilesTest, AKilledUpdateLeavesTheOldOrTheNewStore) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  // Big enough that writing it takes a while.
  ASSERT_EQ(store_->save("WorldInfo { info \"" + std::string(12 * 1024 * 1024, 'z') + "\" }").outcome,
            Outcome::Written);
  const std::string old = bytes();
  const std::string update = "\"chair\":x:" + std::string(kNameLine) + "\"chair\"\n\t\t\ttranslation 7 7 7\n";
  // The expected store is made from the old one by hand: the name line is replaced by an equal
  // one, so just the translation differs, and it has the CR LF that the store writes.
  const std::string updated = [&] {
    std::string text = old;
    const std::string from = "\t\t\ttranslation 1 2 3\r\n";
    text.replace(text.find(from), from.size(), "\t\t\ttranslation 7 7 7\r\n");
    return text;
  }();
  // Which of the two a kill leaves depends on timing, so the counts are recorded for the reader
  // and not checked.
  int sawOld = 0, sawNew = 0;
  // From a kill before the child has done much to one after 400 ms, with steps that widen, to hit
  // different stages of the write.
  for (int delayMs : {0, 1, 2, 4, 7, 11, 16, 25, 40, 60, 90, 140, 220, 400}) {
    SCOPED_TRACE(delayMs);
    WriteBytes(path(), old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DropStore store(files_, path().string(), "orvessa", "http://objects.example.net");
      // Repeated so that a late kill also lands in an update. Once the first has succeeded, the
      // next ones write the same position again, so there are still just two valid contents.
      for (;;) store.updateItemPosition(update);  // until it is killed
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Read after waitpid, when the child is gone and can no longer change the file.
    const std::string now = bytes();
    EXPECT_TRUE(now == old || now == updated) << "a store of " << now.size() << " bytes";
    (now == old ? sawOld : sawNew) += 1;
    // What the killed run left beside the store goes at the next start.
    platform::posix::RemoveStalePartials((data_.path() / "homespace1").string());
    // An update cut short may leave its backup. It is removed here by name, and nothing else may
    // then remain beside the store.
    fs::remove(backup());
    EXPECT_TRUE(strayFiles().empty());
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

// A full disk, made real by a file size limit in a child process: every
// command that cannot write it all leaves the store as it was.
TEST_F(DropStoreFilesTest, AFullDiskLeavesTheStoreAsItWas) {
  ASSERT_EQ(store_->load().outcome, Outcome::Written);
  ASSERT_EQ(store_->save(MoverObject("chair", "1 2 3")).outcome, Outcome::Written);
  const std::string old = bytes();
  using Command = DropResult (*)(DropStore&);
  // Lambdas without captures turn into plain function pointers, so each command can be run in the
  // child on a store made there.
  const std::pair<const char*, Command> commands[] = {
      {"savedrop", [](DropStore& s) { return s.save("Group { children [ Shape { geometry Box { } } ] }"); }},
      {"updateitempos",
       [](DropStore& s) { return s.updateItemPosition("\"chair\":x:" + std::string(kNameLine) + "\"chair\"\n\t\t\ttranslation 0 0 0\n");
       }},
      {"cleardrop", [](DropStore& s) { return s.clear(); }},
  };
  for (const auto& [name, command] : commands) {
    // The limits go from no room at all to one byte less than the store. The update replaces "1 2
    // 3" with "0 0 0", so its new store is as long as the old one and misses the last limit by a
    // single byte.
    for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{512}, static_cast<rlim_t>(old.size() - 1)}) {
      SCOPED_TRACE(std::string(name) + " with room for " + std::to_string(limit) + " bytes");
      WriteBytes(path(), old);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for files this process writes. Writing past it raises SIGXFSZ, which
        // would kill the child, so the signal is ignored and the write fails with an error
        // instead. It is set in the child because the parent still has to write whole stores.
        const rlimit room{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &room);
        DropStore store(files_, path().string(), "orvessa", "http://objects.example.net");
        const DropResult result = command(store);
        // "X" fits in one byte: only no room at all stops a clear.
        ::_exit(result.outcome == Outcome::Failed ? 0 : result.outcome == Outcome::Written ? 1 : 2);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      // The child exits with 0 for Failed, 1 for Written and 2 for any other outcome, which no
      // command may give here.
      const bool wrote = WEXITSTATUS(status) == 1;
      EXPECT_NE(WEXITSTATUS(status), 2);
      // A command that did not write must leave the old bytes. Of those that did, just the clear
      // is accepted, as its new store is one byte long.
      if (!wrote) EXPECT_EQ(bytes(), old);
      else EXPECT_EQ(std::string(name), "cleardrop");
      EXPECT_TRUE(strayFiles().empty());
    }
  }
  // The last command run was a clear, which may have left "X"; with the old store back, TearDown
  // has a header to find and checks it.
  WriteBytes(path(), old);
}

}  // namespace
}  // namespace orvessa::space
