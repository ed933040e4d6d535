/*
 * Checks the test for whether a piece of VRML text is complete in itself, with its brackets paired
 * and its strings closed. A text that passes gives no value, and a broken one gives a sentence
 * that says what is wrong. Brackets and quotes inside comments do not count, nor do brackets
 * inside strings.
 */
#include "scene/vrml_text_check.h"

#include <gtest/gtest.h>

namespace orvessa::scene {
namespace {

TEST(VrmlTextCheck, CompleteNodesPassAndBrokenOnesSayWhy) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> problem;
  };
  // In "children [ } ]" the innermost open bracket is "[", so the "}" is reported as standing
  // where "]" was due. The NUL case passes its length, 9, because a string made from the bare
  // literal would end before the NUL.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"nodes", "DEF A Transform { children [ Shape {} ] }\nGroup {}\n", std::nullopt},
      {"brace in a string", "WorldInfo { info [ \"}{ ] [\" ] }", std::nullopt},
      {"escaped quote in a string", "WorldInfo { title \"a \\\" } b\" }", std::nullopt},
      {"escaped backslash ends before the quote", "WorldInfo { title \"a\\\\\" }", std::nullopt},
      {"brace in a comment", "Group { # } closes nothing here\n}", std::nullopt},
      {"quote in a comment", "Group {} # \"\nGroup {}", std::nullopt},
      {"comment ends at CR", "Group { # x\r}", std::nullopt},
      {"unbalanced close", "Group {}\n}\nDEF Evil Group {", "\"}\" closes nothing"},
      {"unclosed brace", "Group {", "1 \"{\" or \"[\" not closed"},
      {"unclosed bracket", "Group { children [ Group {} }", "\"}\" where \"]\" was due"},
      {"crossed", "Group { children [ } ]", "\"}\" where \"]\" was due"},
      {"unclosed string", "WorldInfo { title \"abc }", "a string is not closed"},
      {"escape at the end", "WorldInfo { title \"abc\\", "a string is not closed"},
      {"string opened in a comment line's end", "Group {} # ok\n\"", "a string is not closed"},
      {"NUL byte", std::string("Group {\0}", 9), "it holds a NUL byte"},
      {"close bracket alone", "]", "\"]\" closes nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VrmlTextProblem(c.text), c.problem);
  }
}

}  // namespace
}  // namespace orvessa::scene
