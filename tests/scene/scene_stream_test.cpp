/*
 * Checks the stream that scenes are written through, both in memory and onto an output file. Text
 * has its line feeds turned into CR LF and is gathered in a buffer before it reaches the file, so
 * the cases place pieces around the buffer's edges. Write errors do not show at each call; they
 * are kept and reported by good() and close(). RecordingFile stands in for the disk and can be
 * told when to fail.
 */
#include "scene/scene_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvessa::scene {
namespace {

// A plain character-by-character translation to compare the buffered one with.
std::string Translated(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces)
    for (char c : piece) {
      if (c == '\n') text += '\r';
      text += c;
    }
  return text;
}

// A file that keeps what reaches it, and fails from a given write on.
class RecordingFile : public platform::OutputFile {
 public:
  RecordingFile(std::string& into, int failFrom, bool& closed) : into_(into), failFrom_(failFrom), closed_(closed) {}
  platform::Status write(const char* data, std::size_t size) override {
    // A negative failFrom_ means no write fails; 1 lets the first write through and fails the ones
    // after it.
    if (failFrom_ >= 0 && writes_++ >= failFrom_) return platform::Status::SystemError(ENOSPC);
    into_.append(data, size);
    return {};
  }
  platform::Status close() override {
    closed_ = true;
    return {};
  }

 private:
  // References, because the stream owns this file and the tests look at the results after the
  // stream is gone.
  std::string& into_;
  int failFrom_;
  int writes_ = 0;
  bool& closed_;
};

struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases = {
      {"short pieces", {"\t", "id \"", "a\nb", "\"\n", "", "\n\n"}},
      {"a piece just past the short ones", {std::string(64, 'x') + "\n", std::string(65, '\n')}},
      {"a long text with line feeds", {std::string(10000, 'a') + "\n" + std::string(3, '\n') + "tail"}},
  };
  // Short pieces that fill the buffer many times over, so that one ends at
  // or across each of its edges.
  StreamCase many{"pieces across the buffer's edges", {}};
  // Lengths run from 0 to 12, and 7 and 13 share no factor, so line feeds and lengths meet the
  // edges in changing combinations.
  for (int i = 0; i < 20000; ++i) many.pieces.push_back(i % 7 == 0 ? "line\n" : std::string(i % 13, 'k'));
  cases.push_back(many);
  // One long piece bigger than the buffer.
  cases.push_back({"a piece bigger than the buffer", {"x", std::string(200000, 'y') + "\n" + std::string(70000, '\n')}});
  return cases;
}

TEST(SceneStreamTest, LineFeedsBecomeCarriageReturnLineFeedInMemoryAndFile) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    const std::string expected = Translated(c.pieces);

    SceneStream memory;
    for (const std::string& piece : c.pieces) memory.write(piece);
    // The count is of bytes after translation, so each line feed adds two.
    EXPECT_EQ(memory.bytesWritten(), expected.size());
    EXPECT_EQ(memory.text(), expected);

    std::string reached;
    bool closed = false;
    {
      SceneStream file(std::make_unique<RecordingFile>(reached, -1, closed));
      for (const std::string& piece : c.pieces) file.write(piece);
      EXPECT_EQ(file.bytesWritten(), expected.size());
      EXPECT_TRUE(file.close());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(reached, expected);
  }
}

TEST(SceneStreamTest, BytesAndIntegersAreNotTranslated) {
  SceneStream stream;
  stream.writeBytes("\xEF\xBB\xBF\n");
  // Only the line feed sent through << gains a carriage return; the one in writeBytes stays bare.
  stream << -42 << " " << 7L << "\n";
  EXPECT_EQ(stream.text(), "\xEF\xBB\xBF\n-42 7\r\n");
}

TEST(SceneStreamTest, AFailedWriteIsRememberedAndLaterTextDropped) {
  std::string reached;
  bool closed = false;
  SceneStream stream(std::make_unique<RecordingFile>(reached, 1, closed));
  const std::string block(40000, 'b');
  // 400000 bytes are offered, but the second write to the file fails, so just the first 65536
  // arrive.
  for (int i = 0; i < 10; ++i) stream.write(block);
  EXPECT_FALSE(stream.good());
  EXPECT_FALSE(stream.close());
  // Only the first buffer reached the file.
  EXPECT_EQ(reached.size(), std::size_t{1} << 16);
}

TEST(SceneStreamTest, AStreamWithoutFileIsNotGoodAndKeepsWhy) {
  // Opening failed before any text was written; writing is still allowed, and close() hands back
  // the original reason.
  SceneStream stream(platform::Status::SystemError(EACCES));
  stream << "text\n" << std::string(100000, 'z');
  EXPECT_FALSE(stream.good());
  const platform::Status closed = stream.close();
  EXPECT_FALSE(closed);
  EXPECT_EQ(closed.reason(), "Permission denied");
}

}  // namespace
}  // namespace orvessa::scene
