/*
 * Checks the text form of a control's saved properties in both directions, and the conversion
 * between HIMETRIC units (hundredths of a millimetre) and pixels. The two tables hand one text at
 * a time to ParseSavedProperties and compare the whole result or the exact error text. The round
 * trip then sends what FormatSavedProperties wrote back through the parser.
 */
#include "host/saved_properties.h"

#include <gtest/gtest.h>

namespace orvessa::host {
namespace {

// An absent name stays nullopt while "SRC =" gives an empty text, so the two must stay distinct.
// Names match without regard to case, blanks and a carriage return around a value are dropped, and
// a last line needs no line break.
TEST(SavedProperties, ReadsTheDocumentedForm) {
  static const struct {
    const char* text;
    SavedProperties properties;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n", {}},
      {"_cx = 27093\n_cy = 20320\nSRC = http://example.com/a?b=c\n", {27093, 20320, "http://example.com/a?b=c"}},
      {"  src=x.wrl  \r\n", {std::nullopt, std::nullopt, "x.wrl"}},
      {"_CX=0\n_Cy = 4294967295", {0, 4294967295u, std::nullopt}},
      {"SRC =\n", {std::nullopt, std::nullopt, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SavedPropertiesParse parse = ParseSavedProperties(c.text);
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.properties, c.properties);
  }
}

TEST(SavedProperties, NamesTheLineOfAnError) {
  static const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"_cx = 10\nwidth = 3\n", "line 2: unknown property \"width\" (the names are _cx, _cy and SRC)"},
      {"_cx = -1\n", "line 1: _cx must be a whole number from 0 to 4294967295, not \"-1\""},
      {"_cy = 4294967296\n", "line 1: _cy must be a whole number from 0 to 4294967295, not \"4294967296\""},
      {"_cy = 12px\n", "line 1: _cy must be a whole number from 0 to 4294967295, not \"12px\""},
      {"_cx =\n", "line 1: _cx must be a whole number from 0 to 4294967295, not \"\""},
      {"\n# x\nSRC\n", "line 3: no \"NAME = VALUE\""},
      {"SRC = a\nsrc = b\n", "line 2: SRC is given twice"},
      {"_cx = 1\n_cx = 2\n", "line 2: _cx is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSavedProperties(c.text).error, c.error);
  }
}

TEST(SavedProperties, WrittenTextReadsBackTheSame) {
  const SavedProperties properties{27093, 20320, "http://example.com/x = y"};
  const std::optional<std::string> text = FormatSavedProperties(properties);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "_cx = 27093\n_cy = 20320\nSRC = http://example.com/x = y\n");
  EXPECT_EQ(ParseSavedProperties(*text).properties, properties);
  // A line break inside SRC would begin a new line of the text, so formatting refuses and gives
  // nullopt.
  EXPECT_FALSE(FormatSavedProperties({std::nullopt, std::nullopt, "a\nb"}));
}

// With 2540 units and 96 pixels to the inch, 1024 pixels are 27093.33 units, kept as 27093. The
// way back gives 27093 * 96 / 2540 = 1023.99, so cutting off the fraction there would lose a
// pixel.
TEST(SavedProperties, HimetricAndPixels) {
  EXPECT_EQ(PixelsToHimetric(1024), 27093u);
  EXPECT_EQ(PixelsToHimetric(768), 20320u);
  EXPECT_EQ(HimetricToPixels(27093), 1024);
  EXPECT_EQ(HimetricToPixels(20320), 768);
  EXPECT_EQ(HimetricToPixels(2540), 96);  // an inch
  for (int pixels : {64, 100, 333, 1023, 8192}) EXPECT_EQ(HimetricToPixels(PixelsToHimetric(pixels)), pixels);
}

}  // namespace
}  // namespace orvessa::host
