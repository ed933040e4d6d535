// The category text's first level, and which names may become a folder of
// the template server.

#include "convert/site_category.h"

#include <gtest/gtest.h>

namespace orvessa::convert {
namespace {

// Two tables fix how a category path is cut and which names are accepted. The level runs from the
// first slash to the second, or to the end of the text, and comes back in lower case: Top/ARTS and
// More/x gives arts and more. Text without a slash gives no value, while Top/ gives an empty
// level.
TEST(SiteCategoryTest, FirstLevelLiesBetweenTheFirstAndSecondSlash) {
  static const struct {
    const char* text;
    std::optional<std::string> level;
  } cases[] = {
      {"Top/Arts/Movies", "arts"},
      {"Top/Computers/Internet/Web_Design", "computers"},
      {"Top/Regional", "regional"},
      {"Top", std::nullopt},
      {"Top/", ""},
      {"/", std::nullopt},  // one character
      {"T", std::nullopt},
      {"", std::nullopt},
      {"//", ""},
      {"/Arts/x", "arts"},
      {"Top/ARTS and More/x", "arts and more"},
      {"Top/Arts/Movies  specialEncoding", "arts"},
      {"Top/Regional specialEncoding", "regional specialencoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared as optionals, so a missing level and an empty one are different answers.
    EXPECT_EQ(FirstLevelCategory(c.text), c.level);
  }
}

// Letters, digits, hyphen and underscore pass; a dot, slash, space, percent sign or non-ASCII byte
// refuses the whole name, so .. and %2e%2e both fail.
TEST(SiteCategoryTest, OnlyPlainNamesMayNameAFolder) {
  static const struct {
    const char* name;
    bool allowed;
  } cases[] = {
      {"arts", true},         {"kids_and_teens", true}, {"non-profit", true}, {"web2", true},
      {"", true},             {"..", false},            {".", false},         {".hidden", false},
      {"a.b", false},         {"a/b", false},           {"a\\b", false},      {"a\"b", false},
      {"a'b", false},         {"a b", false},           {"a\nb", false},      {"%2e%2e", false},
      {"a?b", false},         {"a#b", false},           {"http:", false},     {"k\xC3\xBCnste", false},
      {"a\tb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsCategoryName(c.name), c.allowed);
  }
  // The limit lies between these two lengths.
  EXPECT_TRUE(IsCategoryName(std::string(64, 'a')));
  EXPECT_FALSE(IsCategoryName(std::string(65, 'a')));
}

}  // namespace
}  // namespace orvessa::convert
