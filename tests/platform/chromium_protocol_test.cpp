// Protocol text and legacy value forms, without a browser.

#include <gtest/gtest.h>

#include "platform/chromium/legacy_forms.h"
#include "platform/chromium/protocol_json.h"

namespace orvessa::platform::chromium {
namespace {

// Each raw text is checked twice: sanitizeProtocolJson must give the exact text listed, and
// parseProtocolMessage must accept the same unsanitized text, so callers of the parser need no
// cleaning step of their own.
TEST(ProtocolJson, SanitizesWhatAStrictParserRejects) {
  struct Case {
    const char* name;
    std::string raw;
    std::string sanitized;
  };
  const Case cases[] = {
      {"plain text unchanged", R"({"a":"b"})", R"({"a":"b"})"},
      {"pair kept", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {"lone high", R"(["a\ud800b"])", R"(["a\ufffdb"])"},
      {"lone high at end", R"(["\uD800"])", R"(["\ufffd"])"},
      {"lone low", R"(["\udc00"])", R"(["\ufffd"])"},
      {"high then high", R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {"escaped backslash is no escape", R"(["\\ud800"])", R"(["\\ud800"])"},
      {"valid UTF-8 kept", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]"},
      {"invalid byte", "[\"a\xFF" "b\"]", "[\"a\xEF\xBF\xBD" "b\"]"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
      {"truncated sequence", "[\"\xE2\x82\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitizeProtocolJson(c.raw), c.sanitized);
    EXPECT_FALSE(parseProtocolMessage(c.raw).is_discarded());
  }
  // In the parsed value the replacement is no longer an escape but the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(parseProtocolMessage(R"({"s":"x\udc00"})")["s"], "x\xEF\xBF\xBD");
  // Broken syntax is not repaired: the caller gets a discarded value to test for.
  EXPECT_TRUE(parseProtocolMessage("{not json").is_discarded());
}

TEST(LegacyForms, Colours) {
  struct Case {
    const char* css;
    const char* legacy;
  };
  // Alpha counts only when it is zero, in the comma form and in the slash form alike. Otherwise it
  // is dropped: 10, 20, 30 at 0.5 becomes 0a, 14, 1e. A form without a legacy spelling, such as
  // color(srgb ...), comes back as it was.
  const Case cases[] = {
      {"rgb(255, 0, 0)", "#ff0000"},        {"rgb(0, 128, 255)", "#0080ff"},
      {"rgba(0, 0, 0, 0)", "transparent"},  {"rgba(10, 20, 30, 0.5)", "#0a141e"},
      {"rgba(1, 2, 3, 1)", "#010203"},      {"rgb(1 2 3 / 0)", "transparent"},
      {"transparent", "transparent"},       {"color(srgb 1 0 0)", "color(srgb 1 0 0)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(legacyColor(c.css), c.legacy);
  }
}

TEST(LegacyForms, StylesFromCssValues) {
  const auto& names = cssProperties();
  // One value per entry of cssProperties(), in the same order; properties not set below stay empty
  // strings.
  std::vector<std::string> values(names.size());
  auto set = [&](std::string_view name, std::string value) {
    auto at = std::find(names.begin(), names.end(), name);
    // ASSERT_NE leaves only this lambda, not the test, but that is enough to keep an unknown name
    // from writing past the end of values.
    ASSERT_NE(at, names.end()) << name;
    values[static_cast<std::size_t>(at - names.begin())] = std::move(value);
  };
  set("margin-top", "8px");
  set("margin-bottom", "8px");
  set("margin-left", "0px");
  set("margin-right", "0px");
  for (const char* side : {"top", "right", "bottom", "left"}) {
    set(std::string("padding-") + side, "0px");
    set(std::string("border-") + side + "-color", "rgb(0, 0, 0)");
  }
  set("border-right-color", "rgb(255, 0, 0)");
  set("clip", "rect(1px, auto, 3px, 4px)");
  set("z-index", "-2");
  set("font-weight", "700");
  set("float", "right");
  set("text-align", "end");
  set("direction", "rtl");
  set("overflow-x", "hidden");
  set("overflow-y", "auto");
  set("background-image", "url(\"http://x/bg.gif\")");
  // The views point into the strings of values, so they hold only until one of those strings is
  // changed.
  std::vector<std::string_view> views(values.begin(), values.end());
  auto style = legacyStyle(views);
  auto text = [&](StyleProperty p) { return style[static_cast<std::size_t>(p)].text; };
  using P = StyleProperty;
  // Sides are joined in the order top, right, bottom, left and shortened where they repeat: 8px,
  // 0px, 8px, 0px becomes "8px 0px", and four equal paddings become one. The border colours need
  // all four, since right differs from left.
  EXPECT_EQ(text(P::margin), "8px 0px");
  EXPECT_EQ(text(P::padding), "0px");
  EXPECT_EQ(text(P::borderColor), "#000000 #ff0000 #000000 #000000");
  EXPECT_EQ(text(P::clipTop), "1px");
  EXPECT_EQ(text(P::clipRight), "auto");
  EXPECT_EQ(text(P::clipLeft), "4px");
  EXPECT_EQ(style[static_cast<std::size_t>(P::zIndex)].kind, LegacyStyleValue::Kind::Integer);
  EXPECT_EQ(style[static_cast<std::size_t>(P::zIndex)].number, -2);
  EXPECT_EQ(text(P::fontWeight), "bold");
  EXPECT_EQ(text(P::styleFloat), "right");
  // "end" is resolved with the direction: in right-to-left text the end is the left side.
  EXPECT_EQ(text(P::textAlign), "left");
  EXPECT_EQ(text(P::overflow), "hidden auto");
  EXPECT_EQ(text(P::backgroundImage), "url(\"http://x/bg.gif\")");
  for (P absent : {P::accelerator, P::behavior, P::imeMode, P::lineBreak, P::rubyPosition, P::textJustify})
    EXPECT_EQ(style[static_cast<std::size_t>(absent)].kind, LegacyStyleValue::Kind::Empty) << styleName(absent);
  set("clip", "auto");
  // Setting clip replaced a string that a view pointed into, so the views are built again before
  // the second call. "auto" has no sides to split, hence no clipTop.
  views.assign(values.begin(), values.end());
  EXPECT_EQ(legacyStyle(views)[static_cast<std::size_t>(P::clipTop)].kind, LegacyStyleValue::Kind::Empty);
}

}  // namespace
}  // namespace orvessa::platform::chromium
