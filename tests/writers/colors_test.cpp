/*
 * Checks how ColorTriple turns a colour text into three channels between 0 and 1, each a byte
 * divided by 255 and printed with six significant digits. Texts it does not accept, and an absent
 * text, give one fixed grey, so a caller gets a usable triple either way.
 */
#include "writers/colors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvessa::writers {
namespace {

// This is 128 / 255 in each channel.
constexpr const char* kGrey = "0.501961 0.501961 0.501961";

struct ColourCase {
  std::optional<std::string> text;
  const char* triple;
};

TEST(ColorTripleTest, ConvertsColourTexts) {
  // Short hex doubles each digit: "#abc" is aa, bb, cc, so its first channel is 170 / 255 =
  // 0.666667. Hex digits may have either case, but names must be lower case. A row that expects
  // kGrey cannot tell a known grey from the fallback.
  const ColourCase cases[] = {
      {"white", "1 1 1"},
      {"black", "0 0 0"},
      {"red", "1 0 0"},
      {"#ff0000", "1 0 0"},
      {"#FF0000", "1 0 0"},
      {"#Ff0000", "1 0 0"},
      {"aliceblue", "0.941176 0.972549 1"},
      {"beige", "1 0.960784 0.862745"},
      {"hotpink", "1 0.411765 0.709804"},
      {"darkseagreen", "0.560784 0.737255 0.545098"},
      {"#abc", "0.666667 0.733333 0.8"},
      {"#123", "0.0666667 0.133333 0.2"},
      {"#010203", "0.00392157 0.00784314 0.0117647"},
      {"#010101", "0.00392157 0.00392157 0.00392157"},
      {"lightgrey", "0.827451 0.827451 0.827451"},
      {"darkgray", "0.662745 0.662745 0.662745"},
      {"purple", "0.501961 0 0.501961"},
      {"yellowgreen", "0.603922 0.803922 0.196078"},
      {"lightgoldenrodyellow", "0.980392 0.980392 0.823529"},
      // Neutral grey for everything else.
      {"grey", kGrey},
      {"lightgray", kGrey},
      {"darkgrey", kGrey},
      {"darkslategrey", kGrey},
      {"dimgrey", kGrey},
      {"lightslategrey", kGrey},
      {"slategrey", kGrey},
      {"Red", kGrey},
      {"WHITE", kGrey},
      {"transparent", kGrey},
      {"inherit", kGrey},
      {"buttonface", kGrey},
      {"windowtext", kGrey},
      {"rgb(255,0,0)", kGrey},
      {"#12345", kGrey},
      {"#1234567", kGrey},
      {"#12345g", kGrey},
      {"#12g", kGrey},
      {"#", kGrey},
      {"", kGrey},
      {std::nullopt, kGrey},
      {" red", kGrey},
      {"whitesmoke whitesmoke whitesmoke", kGrey},
      {"lightgoldenrodyellowlightgoldenr", kGrey},
  };
  for (const ColourCase& c : cases) {
    // The quotes make a blank visible, as in " red", and keep "" apart from an absent text.
    SCOPED_TRACE(c.text ? "\"" + *c.text + "\"" : "absent");
    const platform::TextView text = c.text ? platform::TextView(*c.text) : std::nullopt;
    EXPECT_EQ(ColorTriple(text), c.triple);
  }
}

TEST(ColorTripleTest, LongestTripleFitsInThirtyTwoCharacters) {
  // Leading zeros are not significant digits, so 1 / 255 prints as 0.00392157, ten characters;
  // three of these and two blanks make 32.
  EXPECT_EQ(ColorTriple("#010101").size(), 32u);
}

}  // namespace
}  // namespace orvessa::writers
