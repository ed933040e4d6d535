// The form escapes, reserved escapes, URL escapes and key=value replies.

#include "space/form_text.h"

#include <gtest/gtest.h>

namespace orvessa::space {
namespace {

// Fixes byte for byte what the form and URL escapes produce and how a key=value reply is taken
// apart. FormEncode, FormDecode and ReservedEncode change the string passed to them, whereas
// UrlEscape returns its result, so the table and round-trip tests work on a copy and keep the
// original for comparison. ReplyFields leaves the escapes in its values, which makes decoding a
// separate step for the caller.
TEST(FormEncode, EscapesInTableOrder) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"a b&c=d\n", "a+b%26c%3Dd%0D%0A"},
      {"100%", "100%25"},         // the escape is not escaped again
      {"\t", "+"},                // a tab becomes a blank, and the blank "+"
      {"x\ry\x80\xff\x01", "x\ry\x80\xff\x01"},  // carriage return, high and control bytes pass
      {"!\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~\x7F", "%21%22%23%24%26%27%28%29%2A%2B%2C%2D%2E%2F%3A%3B%3C%3D%3E%3F%40"
                                                "%5B%5C%5D%5E%5F%60%7B%7C%7D%7E%7F"},
      {"AZaz09", "AZaz09"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    FormEncode(text);
    EXPECT_EQ(text, c.encoded);
  }
}

TEST(FormDecode, UndoesTheEncodingExceptTabs) {
  for (std::string text : {"a b&c=d\n", "100%", "%41 is not A", "!\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~\x7F",
                           "url [\"http://x/a.wrl\"]\ntranslation 1 0 2\n\n"}) {
    SCOPED_TRACE(text);
    std::string round = text;
    FormEncode(round);
    FormDecode(round);
    EXPECT_EQ(round, text);
  }
  // The tab cannot come back: it is encoded as a plus, and decoding reads the plus as a blank.
  std::string tab = "a\tb";
  FormEncode(tab);
  FormDecode(tab);
  EXPECT_EQ(tab, "a b");
  std::string lower = "%2f%3A";  // only upper-case escapes
  FormDecode(lower);
  EXPECT_EQ(lower, "%2f:");
}

TEST(ReservedEncode, ReservedCharactersAndBackslashAsSlash) {
  std::string text = "http://h/p?q=1&r=$+,;@\\%";
  ReservedEncode(text);
  // The last % stays bare, while the backslash before it becomes %2F just like a real slash.
  EXPECT_EQ(text, "http%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D%24%2B%2C%3B%40%2F%");
}

TEST(UrlEscape, UnsafeBytesAndPercentOnRequest) {
  EXPECT_EQ(UrlEscape("a b\n\"<>\\^`{|}\x7F\xc3\xa9#", false), "a%20b%0A%22%3C%3E%5C%5E%60%7B%7C%7D%7F%C3%A9#");
  EXPECT_EQ(UrlEscape("%2F", false), "%2F");
  // With the flag set, %2F turns into %252F, so one decoding gives the literal %2F back.
  EXPECT_EQ(UrlEscape("%2F", true), "%252F");
}

TEST(SplitPieces, EmptyStretchesCountAFinalSeparatorDoesNot) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}}, {"a", {"a"}}, {"a|b", {"a", "b"}}, {"a||b", {"a", "", "b"}}, {"a|", {"a"}}, {"|a", {"", "a"}},
      {"|", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitPieces(c.text, '|'), c.pieces);
  }
}

TEST(ReplyFields, KeysValuesAndTheirRules) {
  const ReplyFields fields("ERROR=FALSE&SETID=77&&flag&a=b=c&SETID=78&URL=a%2Fb\r\n");
  EXPECT_EQ(fields.get("ERROR"), "FALSE");
  EXPECT_EQ(fields.get("SETID"), "78");  // the later one wins
  // An absent key and a key without a value both read as empty text; only has tells them apart.
  EXPECT_TRUE(fields.has("flag"));
  EXPECT_EQ(fields.get("flag"), "");
  // The value stops at the second equals sign, so c is dropped.
  EXPECT_EQ(fields.get("a"), "b");
  EXPECT_EQ(fields.get("URL"), "a%2Fb\r\n");  // nothing decoded, line end kept
  EXPECT_EQ(fields.get("absent"), "");
  EXPECT_FALSE(ReplyFields("").has(""));
}

}  // namespace
}  // namespace orvessa::space
