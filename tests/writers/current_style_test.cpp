/*
 * Checks the CURRENTSTYLE node that WriteCurrentStyle writes for an element's computed style.
 * Tests set properties on a fake page, take the text through StyleOf and compare it: one property
 * at a time from a table, then several together for spacing, order and reuse. The last test reads
 * the field names and types out of the node declarations and holds the written fields against
 * them, so that a property added on one side alone is noticed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

#include "scene/node_declarations.h"
#include "writers/current_style.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using fakes::FakeValue;
using SP = StyleProperty;

// Writes for a node of the fixture's own page; a node of another document needs f.write with that
// document. Calls on one fixture are not independent: a style identity already written gives its
// earlier text again.
std::string StyleOf(WriterFixture& f, NodeId node) { return f.write(WriteCurrentStyle, node); }

struct StyleCase {
  const char* name;
  StyleProperty property;
  // The type held matters as much as the value: an integer 0 for zIndex is written, while an
  // integer 700 for fontWeight writes nothing.
  FakeValue value;
  const char* expected;  // the fields between "{" and "\n}\n"; "" when nothing is written
};

// Colours become three channels from 0 to 1: "#ff0000" gives 1 0 0, and a system name gives the
// grey 128/255 = 0.501961. Expected texts differ in their last line break: zIndex "5" from a
// string ends with one, zIndex "0" from an integer does not. A closing bracket goes only together
// with its "url(", so "x") keeps it. In quoted text a double quote turns into a single one and a
// backslash into a slash.
const StyleCase kStyleCases[] = {
    {"transparent background is left out", SP::backgroundColor, std::string("transparent"), ""},
    {"hex background", SP::backgroundColor, std::string("#ff0000"), "\n\tbackgroundColor 1 0 0\n"},
    // An SFColor field cannot hold "255": the number is kept as a comment.
    {"integer background", SP::backgroundColor, std::int32_t{255}, "\n\t#backgroundColor \"255\""},
    {"integer text colour", SP::color, std::int32_t{0}, "\n\t#color \"0\""},
    {"system colour name is grey", SP::color, std::string("windowtext"),
     "\n\tcolor 0.501961 0.501961 0.501961\n"},
    {"borderColor has no line break", SP::borderColor, std::string("red"), "\n\tborderColor 1 0 0"},
    {"borderLeftColor has no line break", SP::borderLeftColor, std::string("#000"), "\n\tborderLeftColor 0 0 0"},
    {"image none", SP::backgroundImage, std::string("none"), ""},
    {"image url", SP::backgroundImage, std::string("url(\"images/bg.gif\")"),
     "\n\tbackgroundImage \"images/bg.gif\"\n"},
    {"every url is unwrapped", SP::backgroundImage, std::string("url(\"a.gif\"), url(\"b.gif\")"),
     "\n\tbackgroundImage \"a.gif, b.gif\"\n"},
    {"image without url( unchanged", SP::backgroundImage, std::string("\"x\")"),
     "\n\tbackgroundImage \"'x')\"\n"},
    {"zIndex integer 0", SP::zIndex, std::int32_t{0}, "\n\tzIndex \"0\""},
    {"zIndex auto", SP::zIndex, std::string("auto"), ""},
    {"zIndex string", SP::zIndex, std::string("5"), "\n\tzIndex \"5\"\n"},
    {"fontWeight as a number", SP::fontWeight, std::int32_t{700}, ""},
    {"fontWeight bold", SP::fontWeight, std::string("bold"), "\n\tfontWeight \"bold\"\n"},
    {"comparison is case-sensitive", SP::backgroundAttachment, std::string("Scroll"),
     "\n\tbackgroundAttachment \"Scroll\"\n"},
    {"initial value skipped", SP::backgroundAttachment, std::string("scroll"), ""},
    {"empty behavior written", SP::behavior, std::string(""), "\n\tbehavior \"\"\n"},
    {"borderStyle auto", SP::borderStyle, std::string("auto"), ""},
    {"borderStyle none", SP::borderStyle, std::string("none"), ""},
    {"borderStyle solid", SP::borderStyle, std::string("solid"), "\n\tborderStyle \"solid\"\n"},
    {"text property read as a number", SP::position, std::int32_t{3}, ""},
    {"boolean variant", SP::width, true, ""},
    {"quotes and backslashes", SP::fontFamily, std::string("\"Times\\New\", serif"),
     "\n\tfontFamily \"'Times/New', serif\"\n"},
};

// Adds nothing to the base; it gives TEST_P a suite name and the type of its parameter.
class CurrentStyleCase : public ::testing::TestWithParam<StyleCase> {};

TEST_P(CurrentStyleCase, WritesTheFieldInItsForm) {
  const StyleCase& c = GetParam();
  WriterFixture f;
  NodeId node = f.page.addElement(kNoNode, "DIV");
  f.page.setStyle(node, c.property, c.value);
  // The frame is written even when no field is, so a skipped value gives an empty node and not an
  // empty text.
  EXPECT_EQ(StyleOf(f, node), std::string("currentStyle CURRENTSTYLE\n{") + c.expected + "\n}\n");
}

INSTANTIATE_TEST_SUITE_P(Fields, CurrentStyleCase, ::testing::ValuesIn(kStyleCases),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "image url" becomes "image_url". Case names must stay distinct
                           // after the replacement, as a name may not occur twice in the suite.
                           std::string name;
                           // isalnum is undefined for negative values other than EOF, which a
                           // plain char can hold, hence the cast.
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(CurrentStyle, NothingWithoutComputedStyle) {
  WriterFixture f;
  NodeId noStyle = f.bare(kNoNode, "DIV");
  NodeId noElement2 = f.page.addElement(noStyle, "DIV");
  // A second way to have no style to read: the element does not offer Element2.
  f.page.offer(noElement2, ElementInterface::Element2, false);
  // Not even the frame is written, unlike for a style whose values are all skipped.
  EXPECT_EQ(StyleOf(f, noStyle), "");
  EXPECT_EQ(StyleOf(f, noElement2), "");
}

TEST(CurrentStyle, QuotedFieldsStandOnLinesOfTheirOwn) {
  WriterFixture f;
  NodeId node = f.page.addElement(kNoNode, "DIV");
  f.page.setStyle(node, SP::display, std::string("block")).setStyle(node, SP::position, std::string("absolute"));
  f.page.setStyle(node, SP::zIndex, std::int32_t{0});
  // A quoted field brings a line break before and after it, so two in a row have a blank line
  // between them. The integer zIndex has none after it and ends at the break of the closing brace.
  EXPECT_EQ(StyleOf(f, node),
            "currentStyle CURRENTSTYLE\n{\n\tdisplay \"block\"\n\n\tposition \"absolute\"\n\n\tzIndex \"0\"\n}\n");
}

TEST(CurrentStyle, OneStyleIsWrittenOnceAndReusedPerDocument) {
  WriterFixture f;
  // The fake lets elements of one identity differ, to show whose text is written.
  NodeId first = f.page.addElement(kNoNode, "DIV");
  NodeId same = f.page.addElement(kNoNode, "DIV");
  NodeId other = f.page.addElement(kNoNode, "DIV");
  // Identity 3 is shared with the next element and identity 4 stands apart, so reuse and its
  // absence show in one page.
  f.page.setStyle(first, SP::display, std::string("block")).setStyleIdentity(first, 3);
  f.page.setStyle(same, SP::display, std::string("inline")).setStyleIdentity(same, 3);
  f.page.setStyle(other, SP::display, std::string("table")).setStyleIdentity(other, 4);
  // The second document uses identity 3 again for another style: identities count within their
  // document only.
  fakes::FakeDocument frame;
  NodeId inFrame = frame.addElement(kNoNode, "DIV");
  frame.setStyle(inFrame, SP::display, std::string("flex")).setStyleIdentity(inFrame, 3);

  const std::string block = "currentStyle CURRENTSTYLE\n{\n\tdisplay \"block\"\n\n}\n";
  EXPECT_EQ(StyleOf(f, first), block);
  // The text is that of the first element, "block", although this one was given "inline": the
  // identity decides, not the values.
  EXPECT_EQ(StyleOf(f, same), block);
  EXPECT_EQ(StyleOf(f, other), "currentStyle CURRENTSTYLE\n{\n\tdisplay \"table\"\n\n}\n");
  // Written anew, though the same fixture has already written identity 3 for its own page.
  EXPECT_EQ(f.write(WriteCurrentStyle, inFrame, &frame), "currentStyle CURRENTSTYLE\n{\n\tdisplay \"flex\"\n\n}\n");
}

TEST(CurrentStyle, FieldsFollowTheTableOrder) {
  WriterFixture f;
  NodeId node = f.page.addElement(kNoNode, "DIV");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < model::kStylePropertyCount; ++i) {
    // "x1" is no property's initial value, so no row skips it; a colour row reads it as an unknown
    // name and writes grey.
    f.page.setStyle(node, static_cast<StyleProperty>(i), std::string("x1"));
    // The line start and the blank after it bind the whole name, so a short name is not found
    // inside a longer one.
    names.push_back("\n\t" + std::string(model::kStylePropertyNames[i]) + " ");
  }
  std::string text = StyleOf(f, node);
  EXPECT_TRUE(InOrder(text, names));
  EXPECT_TRUE(InOrder(text, {"\n\tbackgroundColor 0.501961 0.501961 0.501961\n", "\n\tbackgroundImage \"x1\"\n"}));
}

// The fields of the CURRENTSTYLE declaration by name, as the declaration
// section writes them; a name declared twice fails.
std::map<std::string, std::string> DeclaredStyleFields() {
  scene::SceneStream stream;
  scene::SceneWriter out(stream);
  scene::WriteNodeDeclarations(out, platform::Settings{}, "", "");
  const std::string text = PlainLines(stream.text());
  const std::size_t start = text.find("EXTERNPROTO CURRENTSTYLE\n[\n");
  // ASSERT cannot be used here, as the function returns a value.
  EXPECT_NE(start, std::string::npos);
  // Cut before the closing bracket, so the lines left after the opening ones are field
  // declarations.
  std::istringstream lines(text.substr(start, text.find("]\n", start) - start));
  std::map<std::string, std::string> fields;
  std::string line;
  // Two reads drop the EXTERNPROTO line and the opening bracket.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, type, name;
    // A line such as "field SFString display" gives the kind, the type and the name, in that
    // order.
    words >> kind >> type >> name;
    EXPECT_EQ(kind, "field") << line;
    // emplace keeps the first entry and returns false in second when the name is already there.
    EXPECT_TRUE(fields.emplace(name, type).second) << name << " is declared twice";
  }
  return fields;
}

// The VRML type a written field value has: a quoted text or a colour triple.
std::string WrittenType(const std::string& value) {
  // The size is checked because a lone quote would be its own front and back.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return "SFString";
  std::istringstream numbers(value);
  double channel[3];
  std::string rest;
  // The further read must fail: "1 0 0" is a colour, "1 0 0 1" is not.
  if (numbers >> channel[0] >> channel[1] >> channel[2] && !(numbers >> rest)) return "SFColor";
  // Holds a blank, which no declared type read by >> can, so the comparison fails and its message
  // shows the value.
  return "unknown: " + value;
}

TEST(CurrentStyle, EveryWrittenFieldIsDeclaredWithItsType) {
  const std::map<std::string, std::string> declared = DeclaredStyleFields();
  // A text no row skips, then an integer, which the Variant rows write.
  for (const FakeValue& value : {FakeValue(std::string("x1")), FakeValue(std::int32_t{7})}) {
    WriterFixture f;
    NodeId node = f.page.addElement(kNoNode, "DIV");
    for (std::size_t i = 0; i < model::kStylePropertyCount; ++i)
      f.page.setStyle(node, static_cast<StyleProperty>(i), value);
    std::istringstream lines(StyleOf(f, node));
    std::size_t written = 0;
    for (std::string line; std::getline(lines, line);) {
      // Passes over the frame, the blank lines and the fields kept as comments, such as an integer
      // background colour; these need no declaration.
      if (line.size() < 2 || line[0] != '\t' || line[1] == '#') continue;
      const std::size_t blank = line.find(' ');
      // In a line that starts with a tab and "display", the blank stands at 8, so 7 characters
      // from position 1 are the name.
      const std::string name = line.substr(1, blank - 1);
      SCOPED_TRACE(line);
      // Fatal, so that at() below is not called with a name that is missing, which would throw.
      ASSERT_EQ(declared.count(name), 1u) << name << " is written but not declared";
      EXPECT_EQ(declared.at(name), WrittenType(line.substr(blank + 1)));
      ++written;
    }
    // Only the text is written by every row; an integer is left out by some, such as fontWeight,
    // so its count is not checked.
    if (std::holds_alternative<std::string>(value)) {
      EXPECT_EQ(written, model::kStylePropertyCount);
    }
  }
}

}  // namespace
}  // namespace orvessa::writers::testing
