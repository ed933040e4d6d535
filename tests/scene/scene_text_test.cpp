/*
 * Checks how values from outside are put into scene text: quotes and backslashes are escaped and
 * line breaks dropped, so that a value cannot end its own string.
 */
#include <gtest/gtest.h>

#include "scene/scene_text.h"
#include "scene/vrml_text_check.h"

namespace orvessa::scene {
namespace {

TEST(SceneText, ValuesStayInsideTheirString) {
  const struct {
    const char* value;
    const char* inString;
  } cases[] = {
      {"http://objects.example", "http://objects.example"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\r\nlines\n", "twolines"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InSceneString(c.value), c.inString) << c.value;
    EXPECT_EQ(QuotedSceneString(c.value), std::string("\"") + c.inString + "\"");
    // Besides the exact text, the quoted value is placed in a small scene, which must still read
    // as valid VRML.
    EXPECT_EQ(VrmlTextProblem("Group { children [ WorldInfo { title " + QuotedSceneString(c.value) + " } ] }"),
              std::nullopt)
        << c.value;
  }
}

TEST(SceneText, LineEndsAreStoredAsCrLf) {
  // The text starts non-empty to show that the function appends rather than replaces.
  std::string out = "#";
  AppendWithStoredLineEnds(out, "a\nb\n\nc");
  EXPECT_EQ(out, "#a\r\nb\r\n\r\nc");
}

}  // namespace
}  // namespace orvessa::scene
