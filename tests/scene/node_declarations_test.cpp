/*
 * Checks the node declarations written at the head of a scene: which nodes are declared, their
 * fields, and the url lists a browser loads them from. Declarations() writes the whole section to
 * memory for one category and places base, and the other helpers cut single declarations and lists
 * out of that text by searching for fixed keywords and brackets. The tests then compare these
 * pieces exactly, because order matters in them. The last test hands the whole section to a VRML
 * reader, which catches syntax errors that the searches would miss.
 */
#include "scene/node_declarations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "convert/converter_harness.h"
#include "model/style_property.h"
#include "support/vrml_reader_check.h"

namespace orvessa::scene {
namespace {

using testing::Lf;

// Each host is different, so an expected url shows which setting it was built from.
platform::Settings TestSettings() {
  platform::Settings settings;
  settings.templateHost = "http://t.example";
  settings.objectHost = "http://o.example";
  settings.bookmarkHost = "http://b.example";
  settings.urnDomain = "ov";
  return settings;
}

// The scene stream stores line ends as CR LF; Lf brings the text back to bare line feeds, which
// the searches and expected texts here rely on.
std::string Declarations(std::string_view category, std::string_view placesBase) {
  SceneStream stream;
  SceneWriter out(stream);
  WriteNodeDeclarations(out, TestSettings(), category, placesBase);
  return Lf(stream.text());
}

// The declaration of `node` and its url list, up to the next declaration.
std::string DeclarationOf(const std::string& text, const std::string& node) {
  // The line feed after the name makes the match exact, so a node whose name merely begins with
  // this one is not taken.
  const std::size_t start = text.find("EXTERNPROTO " + node + "\n");
  if (start == std::string::npos) return {};
  // The last declaration runs to the end of the text. Anything between two EXTERNPROTOs belongs to
  // the first: the piece for X3DTRANSFORM also holds the BlaxxunZone PROTO that follows it.
  const std::size_t end = text.find("EXTERNPROTO ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string UrlListOf(const std::string& text, const std::string& node) {
  const std::string declaration = DeclarationOf(text, node);
  // A declaration has two bracketed lists, fields first and urls second, each closed by "]" at the
  // end of a line. The result starts after the first closer and includes the second, two
  // characters each with the line feed. The node must be declared, since both offsets come from
  // these searches.
  const std::size_t fieldsEnd = declaration.find("]\n");
  const std::size_t listEnd = declaration.find("]\n", fieldsEnd + 2);
  return declaration.substr(fieldsEnd + 2, listEnd + 2 - (fieldsEnd + 2));
}

// The node names of every EXTERNPROTO, in the order declared.
std::vector<std::string> ExternalNodes(const std::string& text) {
  static constexpr std::string_view kKeyword = "EXTERNPROTO ";
  std::vector<std::string> nodes;
  for (std::size_t at = text.find(kKeyword); at != std::string::npos; at = text.find(kKeyword, at + 1)) {
    const std::size_t name = at + kKeyword.size();
    // The name is the rest of the keyword's line.
    nodes.push_back(text.substr(name, text.find('\n', name) - name));
  }
  return nodes;
}

// The declarations whose url lists do not depend on the page.
constexpr const char* kFixedListNodes[] = {"COLUMN", "ColumnBeamBox", "WSMover", "InlineScaleToFit"};

bool IsFixedListNode(const std::string& node) {
  // One side is a std::string, so == compares characters, not pointers.
  return std::find(std::begin(kFixedListNodes), std::end(kFixedListNodes), node) != std::end(kFixedListNodes);
}

std::size_t Count(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  // The search moves on by one character, so overlapping matches count too.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(NodeDeclarationsTest, StandardUrlListNamesSiteCategoryAndCommonPlaces) {
  const std::string text = Declarations("Arts", "http://t.example/places/S/");
  EXPECT_EQ(UrlListOf(text, "DIV"),
            "[\n"
            "\t\"http://t.example/places/S/DIV.wrl#DIV\",\n"
            "\t\"http://t.example/categories/Arts/DIV.wrl#DIV\",\n"
            "\t\"http://t.example/3ss/DIV.wrl#DIV\",\n"
            "]\n");
}

TEST(NodeDeclarationsTest, ListsLeaveOutWhatIsEmpty) {
  struct ListCase {
    const char* name;
    const char* category;
    const char* placesBase;
    std::string list;
  };
  // The places base goes directly in front of the file name with no slash added, so "P" gives
  // "PTD.wrl#TD"; callers must end it with "/" themselves. An empty category or base drops its
  // entry rather than leaving a broken url. A double quote becomes a single one, as it would
  // otherwise close the url string early.
  const ListCase cases[] = {
      {"no category", "", "http://t.example/places/S/",
       "[\n\t\"http://t.example/places/S/TD.wrl#TD\",\n\t\"http://t.example/3ss/TD.wrl#TD\",\n]\n"},
      {"places base without '/'", "", "P", "[\n\t\"PTD.wrl#TD\",\n\t\"http://t.example/3ss/TD.wrl#TD\",\n]\n"},
      {"no places base", "Arts", "",
       "[\n\t\"http://t.example/categories/Arts/TD.wrl#TD\",\n\t\"http://t.example/3ss/TD.wrl#TD\",\n]\n"},
      {"a quote cannot end an entry", "A\"rt", "x\"y/",
       "[\n\t\"x'y/TD.wrl#TD\",\n\t\"http://t.example/categories/A'rt/TD.wrl#TD\",\n"
       "\t\"http://t.example/3ss/TD.wrl#TD\",\n]\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UrlListOf(Declarations(c.category, c.placesBase), "TD"), c.list);
  }
}

TEST(NodeDeclarationsTest, EveryStandardListHasTwoEntriesWithoutCategory) {
  const std::string text = Declarations("", "B/");
  const std::vector<std::string> nodes = ExternalNodes(text);
  EXPECT_FALSE(nodes.empty());
  std::set<std::string> declared;
  for (const std::string& node : nodes) {
    SCOPED_TRACE(node);
    // insert reports false for a name already in the set, which is how a second declaration of a
    // node shows up.
    EXPECT_TRUE(declared.insert(node).second) << "declared twice";
    if (IsFixedListNode(node)) continue;
    EXPECT_EQ(UrlListOf(text, node),
              "[\n\t\"B/" + node + ".wrl#" + node + "\",\n\t\"http://t.example/3ss/" + node + ".wrl#" + node + "\",\n]\n");
  }
  // The loop above skips these nodes, so their presence needs a check of its own.
  for (const char* fixed : kFixedListNodes) EXPECT_TRUE(declared.count(fixed)) << fixed;
  EXPECT_EQ(Count(text, "/categories/"), 0u);
}

TEST(NodeDeclarationsTest, FixedListsDoNotDependOnThePage) {
  struct FixedCase {
    const char* node;
    std::string list;
  };
  const FixedCase cases[] = {
      {"COLUMN", "[\n\t\"http://t.example/3ss/protos/column.wrl\",\n]\n"},
      {"ColumnBeamBox", "[\n\t\"http://t.example/3ss/protos/ColumnBeamBox.wrl#ColumnBeamBox\",\n]\n"},
      {"WSMover", "[\n\t\"http://b.example/Bookmarking/WSMover.wrl\",\n]\n"},
      {"InlineScaleToFit",
       "[\n\t\"urn:inet:ov:basepath_proto:scale_inline_to_fit.wrl#InlineScaleToFit\",\n"
       "\t\"urn:inet:ov:browser:../protos/scale_inline_to_fit.wrl#InlineScaleToFit\",\n"
       "\t\"http://o.example/scale_inline_to_fit.wrl#InlineScaleToFit\",\n]\n"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.node);
    // The same list is expected with a category and base and with neither.
    EXPECT_EQ(UrlListOf(Declarations("Arts", "P/"), c.node), c.list);
    EXPECT_EQ(UrlListOf(Declarations("", ""), c.node), c.list);
  }
}

TEST(NodeDeclarationsTest, FieldsAreWrittenOnePerLineInOrder) {
  const std::string text = Declarations("", "");
  const std::string offset = DeclarationOf(text, "OFFSET");
  // Cuts the piece after the first closing bracket, leaving the field list without the urls.
  EXPECT_EQ(offset.substr(0, offset.find("]\n") + 2),
            "EXTERNPROTO OFFSET\n[\n\texposedField SFString id\n\texposedField SFInt32 uin\n"
            "\texposedField SFInt32 offsetTop\n\texposedField SFInt32 offsetLeft\n"
            "\texposedField SFInt32 offsetWidth\n\texposedField SFInt32 offsetHeight\n]\n");
  // Each property is counted with the space before it and the line feed after it, so that a name
  // inside a longer one, such as color in borderColor, is not counted.
  const std::string style = DeclarationOf(text, "CURRENTSTYLE");
  // Each computed-style property the converter reads has its field, once.
  for (std::string_view property : model::kStylePropertyNames)
    EXPECT_EQ(Count(style, " " + std::string(property) + "\n"), 1u) << property;
  EXPECT_NE(style.find("\tfield SFString accelerator\n\tfield SFString backgroundAttachment\n"), std::string::npos);
  EXPECT_NE(style.find("\tfield SFString wordBreak\n\tfield SFString zIndex\n]\n"), std::string::npos);
  EXPECT_NE(DeclarationOf(text, "DOCUMENT").find("\teventIn MFNode addChildren\n"), std::string::npos);
}

TEST(NodeDeclarationsTest, TransformDeclaresTheOffsetsItsWriterWrites) {
  // The default fields of a node do not help here: a scene that sets a field its EXTERNPROTO does
  // not declare is not valid VRML.
  const std::string transform = DeclarationOf(Declarations("", ""), "X3DTRANSFORM");
  for (const char* field : {"offsetLeft", "offsetTop", "offsetWidth", "offsetHeight"})
    EXPECT_NE(transform.find(std::string("\texposedField SFInt32 ") + field + "\n"), std::string::npos) << field;
}

TEST(NodeDeclarationsTest, SharedZoneStandsBetweenTransformAndTitle) {
  const std::string text = Declarations("", "");
  const std::size_t transform = text.find("EXTERNPROTO X3DTRANSFORM\n");
  const std::size_t proto = text.find("PROTO BlaxxunZone\n[\n\teventIn MFNode addEvents\n");
  const std::size_t instance = text.find("}\nDEF SharedZone BlaxxunZone {}\nEXTERNPROTO TITLE\n");
  // find gives npos, the largest value, for a missing text. A missing transform or proto therefore
  // fails one of these two comparisons, but a missing instance would pass both, hence the separate
  // check for it.
  EXPECT_LT(transform, proto);
  EXPECT_LT(proto, instance);
  EXPECT_NE(instance, std::string::npos);
  EXPECT_NE(text.find("\texposedField SFFloat beamToDistance 3\n"), std::string::npos);
  EXPECT_NE(text.find("\t\texposedField MFString groupChat IS groupChat\n\t\turl \"vrmlscript:\n"), std::string::npos);
  // Here the C++ literal stands for two backslashes and a quote in the scene. The VRML string
  // turns the two into one, so the script sees \' and keeps the quote inside its own string.
  EXPECT_NE(text.find("var newurl = new MFString('OnEvent(\\\\'gotourl\\\\',\\\\''+ value +'\\\\')');\n"),
            std::string::npos);
}

TEST(NodeDeclarationsTest, SectionIsReadWithoutError) {
  // The section is only part of a scene, so it gets the header line that a VRML 2.0 file must
  // start with.
  const std::string text = "#VRML V2.0 utf8\n" + Declarations("Arts", "http://t.example/places/S/");
  EXPECT_EQ(support::VrmlReaderErrors(text), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvessa::scene
