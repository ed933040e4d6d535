/*
 * Checks how text values are written into a scene: white space is trimmed at both ends, double
 * quotes become single ones, backslashes become slashes and invalid UTF-8 is replaced. The tests
 * write through a SceneWriter over a stream in memory and compare what was added. Text with an
 * invalid sequence goes another way than valid text, since it keeps its outer blanks.
 */
#include "scene/text_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/converter_harness.h"
#include "scene/scene_stream.h"

namespace orvessa::scene {
namespace {

// A scene text in memory; written() gives what came since the last call.
struct Scene {
  // Members are built in the order they are declared, so the stream has to stand before the writer
  // made from it.
  SceneStream stream;
  SceneWriter out{stream};
  std::size_t mark = 0;
  std::string written() {
    std::string text = testing::Lf(std::string_view(stream.text()).substr(mark));
    // The mark is an offset into the stream's own text, not into the result of Lf, which may
    // differ in length.
    mark = stream.text().size();
    return text;
  }
};

struct TextCase {
  const char* name;
  std::string text;
  std::string written;
};

TEST(WriteTextValueTest, WritesPageText) {
  // One U+FFFD stands for the longest start that could still become a character: E6 97 gives one,
  // but ED cannot be followed by A0, so ED A0 80 gives three. A literal is split after \xA5
  // because the hex escape would swallow the digits behind it.
  const TextCase cases[] = {
      {"plain", "Hello", "Hello"},
      {"trimmed, quote and backslash", "  a\"b\\c  ", "a'b/c"},
      {"white space of the C locale", "\t\n\v\f\r x \r\n", "x"},
      {"only blanks", " \n  ", ""},
      {"empty", "", ""},
      {"inner blanks kept", "a  b", "a  b"},
      {"non-ASCII is trimmed too", "\xE6\x97\xA5\xE6\x9C\xAC ", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"no-break space is not C white space", "\xC2\xA0x", "\xC2\xA0x"},
      {"encoded lone surrogate: untrimmed, replaced", " a\xED\xA0\x80\"b ",
       " a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'b "},
      {"truncated sequence", "x\xE6\x97", "x\xEF\xBF\xBD"},
      {"stray continuation byte", "\x80\\", "\xEF\xBF\xBD/"},
      {"overlong encoding", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"long text, broken byte past its first words", "abcdefghijklmnop\x80q", "abcdefghijklmnop\xEF\xBF\xBDq"},
      {"long text, character between ASCII runs", "0123456789\xE6\x97\xA5" "0123456789",
       "0123456789\xE6\x97\xA5" "0123456789"},
      {"quotes and backslashes side by side and at the ends", "\"\\a\\\"b\"", "'/a/'b'"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    WriteTextValue(s.out, platform::TextView(c.text));
    EXPECT_EQ(s.written(), c.written);
  }
}

TEST(WriteTextValueTest, AbsentTextWritesNothing) {
  Scene h;
  WriteTextValue(h.out, platform::TextView());
  // The holder form writes its trimmed text back, but absence must stay absence and not turn into
  // an empty string.
  std::optional<std::string> absent;
  WriteTextValue(h.out, absent);
  EXPECT_EQ(h.written(), "");
  EXPECT_FALSE(absent);
}

TEST(WriteTextValueTest, HolderFormKeepsTheTrimmedText) {
  Scene h;
  std::optional<std::string> trimmed = "  a\"b  ";
  WriteTextValue(h.out, trimmed);
  EXPECT_EQ(trimmed, "a\"b");  // trimmed, not replaced

  // An invalid sequence stops the trimming in the holder as well, so both outer blanks also show
  // up in the scene text below.
  std::optional<std::string> invalid = " \xED\xA0\x80 ";
  WriteTextValue(h.out, invalid);
  EXPECT_EQ(invalid, " \xED\xA0\x80 ");
  EXPECT_EQ(h.written(), "a'b \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ");
}

TEST(ToAnsiTest, ReplacesInvalidSequencesOnly) {
  EXPECT_EQ(ToAnsi("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(ToAnsi("a\xED\xA0\x80z"), "a???z");
  EXPECT_EQ(ToAnsi("\"\\"), "\"\\");
}

TEST(WriteRawValueTest, NothingEndsAStringOrCommentEarly) {
  Scene h;
  // The carriage return and the line feed become one blank each, so the value cannot end a comment
  // line, and the three surrogate bytes give three question marks.
  WriteRawValue(h.out, "a\"b\\c\r\nd\xED\xA0\x80");
  EXPECT_EQ(h.written(), "a'b/c  d???");
}

}  // namespace
}  // namespace orvessa::scene
