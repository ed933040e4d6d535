// The nesting bound that is checked before JSON from outside is parsed.

#include "platform/json_nesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace orvessa::platform {
namespace {

// Nested(3) gives "[[[]]]", so the deepest level equals the argument.
std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonNestingWithin, CountsListsAndObjectsOutsideStrings) {
  // The bound is inclusive: four open levels pass at 4 and fail at 3, and a text without brackets
  // passes at 0. In the row with an escaped backslash the string ends right after it, so the three
  // lists that are then open count and exceed 2. Closers with nothing open must not push the count
  // below zero, or the three openers after them would seem to fit in 2.
  struct Case {
    const char* name;
    std::string text;
    int deepest;
    bool within;
  } cases[] = {
      {"a scalar", "1", 0, true},
      {"an empty text", "", 0, true},
      {"one list at no depth", "[]", 0, false},
      {"exactly as deep", "{\"a\":[{\"b\":[]}]}", 4, true},
      {"one level too deep", "{\"a\":[{\"b\":[[]]}]}", 4, false},
      {"siblings do not add up", "[[1],[2],[3],{\"a\":[4]}]", 3, true},
      {"brackets inside a string", "[\"[[[[{{{{\"]", 1, true},
      {"an escaped quote keeps the string open", "[\"\\\"[[[[\"]", 1, true},
      {"an escaped backslash ends before the quote", "[\"\\\\\",[[]]]", 2, false},
      {"closers outside do not make room", "]]]]}}}}[[[", 2, false},
      {"a string never closed hides what follows", "[\"[[[[", 1, true},
      {"mixed kinds", "[{\"a\":{\"b\":[0]}}]", 4, true},
      {"mixed kinds one too deep", "[{\"a\":{\"b\":[0]}}]", 3, false},
      {"deep", Nested(100000), 64, false},
      {"deep but allowed", Nested(100000), 100000, true},
      {"the limit itself", Nested(64), 64, true},
      {"one past the limit", Nested(65), 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonNestingWithin(c.text, c.deepest), c.within);
  }
}

// What it accepts, the parser takes without nesting deeper: its count is
// the parser's own depth for every valid text here.
TEST(JsonNestingWithin, AgreesWithTheParsersDepth) {
  const char* texts[] = {
      R"({"call":"getTitle","args":[[1,[2]],{"a":{"b":"]]]}"}}]})",
      R"([["\\",["\"{"]],{}])",
      R"({"x":"\u005b\u005b","y":[[[[[]]]]]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    int depth = 0;
    const auto measure = [&](auto& self, const nlohmann::json& value, int level) -> void {
      if (!value.is_structured()) return;
      depth = std::max(depth, level);
      for (const nlohmann::json& child : value) self(self, child, level + 1);
    };
    measure(measure, parsed, 1);
    EXPECT_TRUE(JsonNestingWithin(text, depth));
    // Failing at one less shows that the count is exact, not merely large enough.
    EXPECT_FALSE(JsonNestingWithin(text, depth - 1));
  }
}

}  // namespace
}  // namespace orvessa::platform
