// Protocol text and legacy value forms, without a browser.

#include <limits>

#include <gtest/gtest.h>

#include "adapters/chromium/snapshot/legacy_forms.h"
#include "adapters/chromium/protocol/devtools_connection.h"
#include "adapters/chromium/protocol/protocol_json.h"
#include "adapters/chromium/snapshot/page_walk_reader.h"
#include "adapters/chromium/snapshot/snapshot_capture.h"

namespace orvessa::platform::chromium {
namespace {

// Each row makes two claims: the sanitizer gives exactly the third column, and the raw text parses
// once it has gone through parseProtocolMessage. The rows with a kept pair, valid UTF-8 or plain
// text guard the other side, that well-formed input passes through unchanged.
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
  EXPECT_EQ(parseProtocolMessage(R"({"s":"x\udc00"})")["s"], "x\xEF\xBF\xBD");
  // Malformed text comes back as a discarded value instead of an exception, so a caller has to ask
  // is_discarded() before using the result.
  EXPECT_TRUE(parseProtocolMessage("{not json").is_discarded());
  // No JSON either way, but the text stays well-formed UTF-8.
  EXPECT_EQ(sanitizeProtocolJson("[\"\\\x9C\"]"), "[\"\\\xEF\xBF\xBD\"]");
}

TEST(CapturedSnapshot, ReadsTheUsedArraysAndSkipsTheRest) {
  // The numbers under nodeName, nodeValue and attributes are positions in strings: nodeName 4 is
  // "DIV", nodeValue 6 is "hi", and the attribute row [7,8] is id and x. A -1 stands for no
  // string. The nested "unknown" object and isClickable are there to be stepped over without
  // upsetting the arrays that follow them.
  const std::string message = R"({"id":7,"result":{"documents":[{
      "documentURL":0,"title":1,"frameId":2,"unknown":{"deep":[[1,{"x":[2]}]]},
      "nodes":{"parentIndex":[-1,0,1],"nodeType":[9,1,3],"nodeName":[3,4,5],"nodeValue":[-1,-1,6],
               "backendNodeId":[1,2,4294967296],"attributes":[[],[7,8],[]],
               "pseudoType":{"index":[2],"value":[9]},"contentDocumentIndex":{"index":[1],"value":[1]},
               "isClickable":{"index":[1]}},
      "layout":{"nodeIndex":[1,2,0],"styles":[[8,-1],[7.9,8],[8,-1]],"bounds":[[0.5,1,2,3],[0,0,1,1],[0,0,0,0]]}},
      {"nodes":{"parentIndex":[],"nodeType":[],"nodeName":[],"nodeValue":[],"backendNodeId":[]}}],
    "strings":["u","t","F","#document","DIV","#text","hi","id","x","before"]},"sessionId":"S"})";
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(message);
  // The counts are asserted, not just expected, because the lines below index into both lists.
  ASSERT_EQ(snapshot.documents.size(), 2u);
  ASSERT_EQ(snapshot.strings.size(), 10u);
  EXPECT_EQ(snapshot.strings[4], "DIV");
  const CapturedDocument& d = snapshot.documents[0];
  EXPECT_EQ(d.documentURL, 0);
  EXPECT_EQ(d.frameId, 2);
  EXPECT_EQ(d.parentIndex, (std::vector<std::int32_t>{-1, 0, 1}));
  EXPECT_EQ(d.nodeValue, (std::vector<std::int32_t>{-1, -1, 6}));
  // 4294967296 is 2 to the power of 32, so a backend id squeezed through 32 bits would come out as
  // 0 here.
  EXPECT_EQ(d.backendNodeId, (std::vector<std::int64_t>{1, 2, 4294967296}));
  ASSERT_EQ(d.attributes.size(), 3u);
  EXPECT_TRUE(d.attributes.row(0).empty());
  EXPECT_EQ(std::vector<std::int32_t>(d.attributes.row(1).begin(), d.attributes.row(1).end()),
            (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(d.pseudoTypeIndex, (std::vector<std::int32_t>{2}));
  // The sparse index and value lists become two parallel vectors: entry 0 says that node 1 holds
  // document 1.
  EXPECT_EQ(d.contentDocumentNode, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(d.contentDocumentIndex, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(d.layoutNodeIndex, (std::vector<std::int32_t>{1, 2, 0}));
  // Equal rows are kept once.
  ASSERT_EQ(d.layoutStyles.size(), 2u);
  // One entry for each layout row, naming the stored style row it uses. Rows one and three are
  // both [8,-1] and share number 0; [7.9,8] is number 1.
  EXPECT_EQ(d.layoutStyleRow, (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(d.layoutStyles.row(1)[0], 7);  // a fraction where an index belongs is cut to a whole number
  EXPECT_EQ(d.layoutStyles.row(1)[1], 8);
  EXPECT_EQ(d.layoutStyles.row(0)[1], -1);
  // A document with empty node arrays and no layout is a valid answer, not an error.
  EXPECT_TRUE(snapshot.documents[1].parentIndex.empty());
}

TEST(CapturedSnapshot, BadAnswersAreProtocolErrors) {
  // Besides error answers and broken JSON, arrays that should run in parallel must agree in
  // length: two parentIndex entries against one nodeType, or two layout nodes against one styles
  // row, are refused. The third entry is two adjacent literals joined by the compiler, so a comma
  // between them would split it into two cases.
  const char* const bad[] = {
      R"({"id":1,"error":{"code":-32000,"message":"Snapshot failed"}})",
      R"({"id":1})",
      R"({"id":1,"result":{"documents":[{"nodes":{"parentIndex":[-1,0],"nodeType":[9],"nodeName":[0,1],)"
      R"("nodeValue":[-1,-1],"backendNodeId":[1,2]}}],"strings":["a","b"]}})",
      R"({"id":1,"result":{"documents":[{"layout":{"nodeIndex":[0,1],"styles":[[1]]}}],"strings":[]}})",
      R"({"id":1,"result":{"documents":[)",
      R"("a message that is only a text")",
      "",
  };
  for (const char* message : bad) {
    SCOPED_TRACE(message);
    EXPECT_THROW(ReadCapturedSnapshot(message), ProtocolError);
  }
  // EXPECT_THROW does not show the message, so the first case runs again to check that the
  // browser's own error text is carried along. If nothing is thrown here, the loop above has
  // already failed.
  try {
    ReadCapturedSnapshot(bad[0]);
  } catch (const ProtocolError& error) {
    EXPECT_NE(std::string(error.what()).find("Snapshot failed"), std::string::npos);
  }
}

TEST(PageWalkAnswer, ReadsEveryListAndSkipsTheRest) {
  // The lists are flat. An "el" row takes nine numbers, a "frames" row three, and "props" runs in
  // threes of position, id and value: (1, 4, text), (1, 5, true), (2, 6, -2.5). "extra" and "also"
  // are unknown keys with nested content that must be skipped whole.
  const PageWalk walk = ReadPageWalk(
      R"({"n":3,"types":[9,1,3],"el":[1,10,20,300,40,-1,7,4294967295,2],)"
      R"("props":[1,4,"a\ud800b",1,5,true,2,6,-2.5],"frames":[1,1,0],"extra":{"x":[1,{"y":2}]},)"
      R"("also":[[1],"t"],"title":null,"url":"file:///p.html","html":true,"body":1,"root":1})");
  EXPECT_EQ(walk.nodes, 3);
  EXPECT_EQ(walk.types, (std::vector<std::int32_t>{9, 1, 3}));
  // Elements are held as doubles, which keep 4294967295 exact where a 32-bit signed integer could
  // not.
  EXPECT_EQ(walk.elements, (std::vector<double>{1, 10, 20, 300, 40, -1, 7, 4294967295.0, 2}));
  ASSERT_EQ(walk.properties.size(), 3u);
  EXPECT_EQ(walk.properties[0].position, 1u);
  EXPECT_EQ(walk.properties[0].id, 4);
  // Asserted first because text is a position in walk.texts and is looked up on the next line.
  ASSERT_EQ(walk.properties[0].kind, WalkedProperty::Kind::String);
  EXPECT_EQ(walk.texts.at(walk.properties[0].text), "a\xEF\xBF\xBD" "b") << "an unpaired surrogate is replaced";
  EXPECT_EQ(walk.properties[1].kind, WalkedProperty::Kind::Boolean);
  // A boolean travels in the number field, true as 1.
  EXPECT_EQ(walk.properties[1].number, 1);
  EXPECT_EQ(walk.properties[2].kind, WalkedProperty::Kind::Number);
  EXPECT_EQ(walk.properties[2].number, -2.5);
  EXPECT_EQ(walk.frames, (std::vector<std::int32_t>{1, 1, 0}));
  // A JSON null leaves the title unset.
  EXPECT_FALSE(walk.title);
  EXPECT_EQ(walk.url, "file:///p.html");
  EXPECT_TRUE(walk.html);
  EXPECT_EQ(walk.body, 1);
  EXPECT_EQ(walk.root, 1);
}

TEST(PageWalkAnswer, ACountBeyondAnyIntegerIsClamped) {
  // Converting a double outside the integer's range is undefined in C++, so the reader has to
  // clamp 3.3e28 before the conversion. A count far below the range is an error instead, as the
  // next test shows.
  EXPECT_EQ(ReadPageWalk(R"({"n":3.3e28})").nodes, std::numeric_limits<std::int32_t>::max());
}

TEST(PageWalkAnswer, BadAnswersAreProtocolErrors) {
  // The first three entries show that the top level must be an object. A property's position may
  // not be negative, its id may not be as large as 70000, and its value must be a text, a boolean
  // or a number, so null and lists are refused.
  const char* const bad[] = {
      "",
      "[1,2]",
      "3",
      R"({"types":[1]})",                          // no node count
      R"({"n":-1e30})",                            // a count below any integer
      R"({"n":1,"types":["1"]})",                  // a text among numbers
      R"({"n":1,"el":[0,0,0,0,0,-1,1,0]})",        // an element row cut short
      R"({"n":1,"frames":[0,1]})",                 // a frame row cut short
      R"({"n":1,"props":[0,4]})",                  // a property without its value
      R"({"n":1,"props":[0,4,null]})",
      R"({"n":1,"props":[0,"4","x"]})",            // an id that is not a number
      R"({"n":1,"props":[-1,4,"x"]})",
      R"({"n":1,"props":[0,70000,"x"]})",
      R"({"n":1,"props":[0,4,[1]]})",              // a value that is a list
      R"({"n":1,"types":[1)",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadPageWalk(text), ProtocolError);
  }
}

TEST(LegacyForms, Colours) {
  struct Case {
    const char* css;
    const char* legacy;
  };
  // An alpha of 0 gives "transparent" whatever the colour, in the comma form and the slash form
  // alike. Another alpha is dropped: rgba(10, 20, 30, 0.5) becomes 0a, 14, 1e in hex. Forms that
  // are not rgb or rgba come back as they were.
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
  // values runs parallel to cssProperties(): the same position means the same property. Whatever
  // is not set stays an empty string.
  std::vector<std::string> values(names.size());
  // The lambda returns nothing because a fatal assertion needs a void function; it leaves just the
  // lambda, not the test.
  auto set = [&](std::string_view name, std::string value) {
    auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    values[static_cast<std::size_t>(at - names.begin())] = std::move(value);
  };
  set("margin-top", "8px");
  set("margin-bottom", "8px");
  set("margin-left", "0px");
  set("margin-right", "0px");
  // Gives the four sides equal values first. The red right border has to be set after this loop,
  // which would otherwise overwrite it.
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
  // The views point into the strings of values and copy nothing, so values must outlive them.
  std::vector<std::string_view> views(values.begin(), values.end());
  auto style = legacyStyle(views);
  auto text = [&](StyleProperty p) { return style[static_cast<std::size_t>(p)].text; };
  using P = StyleProperty;
  // Top and bottom agree, and so do left and right, so two parts are enough. The border colours
  // below need four, in the order top, right, bottom, left, because right and left differ.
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
  // "end" is resolved against the direction: in right-to-left text the end is the left side.
  EXPECT_EQ(text(P::textAlign), "left");
  EXPECT_EQ(text(P::overflow), "hidden auto");
  EXPECT_EQ(text(P::backgroundImage), "url(\"http://x/bg.gif\")");
  // Absent means the kind Empty, which a caller can tell from a text of no length.
  for (P absent : {P::accelerator, P::behavior, P::imeMode, P::lineBreak, P::rubyPosition, P::textJustify})
    EXPECT_EQ(style[static_cast<std::size_t>(absent)].kind, LegacyStyleValue::Kind::Empty) << styleName(absent);
  set("clip", "auto");
  // Assigning a new clip text may move or shorten the string, so the old views can no longer be
  // used and are taken afresh.
  views.assign(values.begin(), values.end());
  EXPECT_EQ(legacyStyle(views)[static_cast<std::size_t>(P::clipTop)].kind, LegacyStyleValue::Kind::Empty);
}

}  // namespace
}  // namespace orvessa::platform::chromium
