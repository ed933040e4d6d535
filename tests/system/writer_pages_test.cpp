// End to end, per writer family: fixture pages loaded in headless Chromium
// give the nodes and fields of their element kinds, and every scene file
// reads in an independent VRML parser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/vrml_reader_check.h"
#include "system/convert_session_fixture.h"
#include "system/loopback_server.h"

namespace orvessa::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Pairs a fixture page with texts that are looked up as exact, case-sensitive substrings of the
// scene, so tabs and line breaks are part of each text. The order of the entries means nothing,
// since each one is searched for on its own.
struct FamilyCase {
  const char* page;
  std::vector<std::string> present;  // scene texts the page must give
  std::vector<std::string> absent;   // and must not
};

// A leading "\n" ties an entry to the start of a line: "\nTR\n{\n" cannot be met by the tail of a
// longer node name. An entry that spans several lines also fixes which fields stand next to each
// other, so reordering a writer's fields breaks it. Entries without the leading break may match
// anywhere in the scene.
const FamilyCase kFamilies[] = {
    {"tables.html",
     {"\nTABLE\n{\n\n\tid \"grid\"\n", "transparent 0.25\nbackgroundColor 1 0 0\n", "\nTBODY\n{\n",
      "backgroundColor 0 1 0\n",                                     // the section's bgColor attribute
      "head.gif\"\ntransparent 0\nbackgroundColor 1 1 1\n",          // TH with an image
      "\nbackgroundColor 0 0 1\nchildren\n",                         // TD with a colour
      "\ntransparent 1\nchildren\n",                                 // plain TD
      "cell.gif\"\ntransparent 0\nbackgroundColor 1 1 1\n", "\nTR\n{\n"},
     {}},
    {"lists.html",
     {"\nUL\n{\n\n\tclassName \"menu\"\n", "\nLI\n{\n", "\nDT\n{\n", "noWrap TRUE\n", "\nHR\n{\n", "noShade TRUE\n",
      "size 3\n", "align \"left\"\n", "\nBR\n{\n", "#unsupported node DL\nUNKNOWN\n{\n"},
     {"\nOL\n{\n"}},
    {"headings.html",
     {"#textCol 1 0 0\n", "\nH1\n{\n", "headingText \"One\"\nheadingColor 1 0 0\n", "\nH2\n{\n",
      "#H4\nH3\n{\n", "#H5\nH3\n{\n", "#H6\nH3\n{\n", "headingText \"Six\"\n", "innerText \"Span text\"\n",
      "\nDIV\n{\n\n\tid \"main\"\n\n\tclassName \"box\"\n", "\nFONT\n{\n", "#unsupported node CENTER\nUNKNOWN\n"},
     {"\nH4\n{\n", "innerText \"\"\n"}},
    {"forms.html",
     {"\nFORM\n{\n", "\t#action \"", "search.cgi\"\n", "\nFIELDSET\n{\n", "\nLEGEND\n{\n", "align \"right\"\n",
      "accessKey \"n\"\nhtmlFor \"n\"\n", "\n\ttype \"text\"\n", "\n\tname \"name\"\n", "\n\tvalue \"Ann 'A'\"\n",
      "\n\ttype \"checkbox\"\n", "\n\tchecked TRUE\n", "\n\ttype \"radio\"\n", "\n\ttype \"password\"\n",
      "\n\ttype \"hidden\"\n", "\n\ttype \"submit\"\n", "\n\ttype \"file\"\n", "\nTEXTAREA\n{\n",
      "\n\ttype \"textarea\"\n", "\n\tname \"t\"\n", "\nSELECT\n{\n", "length 3\n", "selectedIndex 1\n",
      "multiple TRUE\n", "\nOPTION\n{\n", "index 1\nselected TRUE\n", "text \"Three\"\n", "\nBUTTON\n{\n",
      "type \"button\"\ndisabled TRUE\nname \"b\"\nvalue \"v\"\nstatus FALSE\n"},
     {"index 0\n"}},
    {"media.html",
     {"\nIMG\n{\n", "pic.gif\"]\n#size ", "description \"A picture\"\n", "\nMAP\n{\n", "\tname \"m\"\n",
      "\nAREA\n{\n", "\tshape \"rect\"\n", "\n\tnohref FALSE\n", "\n\tnohref TRUE\n", "\ttarget \"_top\"\n",
      "#\tcoords [ 0, 0, 10, 10 ] \n", "\nA\n{\n", "page.html\"]\ndescription [\"Link text\"]\n", "\nOBJECT\n{\n",
      "\tclassid \"clsid:1234\"\n", "\nPARAM {\n", "\tname \"movie\"\n", "\nEMBED\n{\n", "\n\ttype \"video/x-ms-wmv\"",
      "\nMARQUEE\n{\n", "behavior \"alternate\"\n", "direction \"right\"\n", "scrollAmount 6\n", "trueSpeed FALSE\n"},
     {"loop -1", "#loop"}},
    {"head.html",
     {"\nHEAD\n{\n", "#unsupported node TITLE\n", "\nMETA\n{\n\tcontent \"scenes\"\n\tname \"keywords\"\n",
      "\tcharset \"utf-8\"\n", "\nLINK\n{\n", "\ttype \"text/css\"\n", "\trel \"stylesheet\"\n", "\nBASE\n{\n",
      "target \"_blank\"\n", "\nSCRIPT\n{\n", "defer FALSE\n", "text \"var x = 1;\"\n", "\nP\n{\n",
      "align \"center\"\n"},
     {}},
};

// Adds only the parameter interface to the conversion fixture. TestWithParam would not do here,
// because it brings in a second ::testing::Test base beside the one ConversionTest already has.
class WriterFamilyTest : public ConversionTest, public ::testing::WithParamInterface<FamilyCase> {};

// Converts the page once and holds every text of its row against that one scene. The text checks
// are EXPECTs, so one missing text does not hide the others.
TEST_P(WriterFamilyTest, PageGivesItsNodesAndFields) {
  const FamilyCase& family = GetParam();
  app::PageResult result;
  const std::string scene = convertPage(FixturePage(family.page), &result);
  // Stops here on an empty scene, in which each of the absent texts would pass for nothing.
  ASSERT_FALSE(scene.empty());
  for (const std::string& text : family.present) EXPECT_THAT(scene, HasSubstr(text));
  // Case matters here: "index 0\n" in the forms row is not met by a "selectedIndex 0" line, whose
  // "Index" has a capital.
  for (const std::string& text : family.absent) EXPECT_THAT(scene, Not(HasSubstr(text)));
  // The parser gets the file named in the page result and not the returned string, so what was
  // saved is checked too.
  EXPECT_THAT(support::VrmlReaderErrors(ReadWholeFile(result.scenePath)), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Families, WriterFamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           // Copied into a std::string because the parameter holds a bare char
                           // pointer. googletest refuses a dot in a parameter name, so the
                           // extension has to go.
                           std::string name = info.param.page;
                           // "tables.html" gives "tables". Two pages that differ only after the
                           // first dot would give the same name twice, which googletest rejects.
                           return name.substr(0, name.find('.'));
                         });

// Two origins on one server: 127.0.0.1 is the page's own site, localhost
// another one that the browser runs in a process of its own.
TEST_F(ConversionTest, SameSiteAndOtherSiteIframesCarryTheirPages) {
  // The two framed pages have different texts, so each innerHtml found below can come from one of
  // them only.
  LoopbackServer server;
  server.route("/inner.html", 200, "text/html",
               "<!DOCTYPE html><html><head><title>Inner</title></head><body><p>Inner text</p></body></html>");
  server.route("/other.html", 200, "text/html",
               "<!DOCTYPE html><html><head><title>Other</title></head><body><p>Other site text</p></body></html>");
  server.start();
  const std::string same = server.url("/inner.html"), other = server.otherOriginUrl("/other.html");
  // This page is routed last because its markup holds both frame addresses, which are taken from
  // the running server.
  server.route("/outer.html", 200, "text/html",
               "<!DOCTYPE html><html><head><title>Outer</title></head><body><p>Outer</p>"
               "<iframe id=\"same\" src=\"" + same + "\"></iframe><iframe id=\"other\" src=\"" + other +
                   "\"></iframe></body></html>");
  app::PageResult result;
  const std::string scene = convertPage(server.url("/outer.html"), &result);
  // Exactly two, so a frame that is dropped and a frame that is written twice both fail.
  EXPECT_EQ(CountOf(scene, "\nIFRAME\n{\n"), 2u);
  // The framed page's BODY must follow directly as the first child of the node that has its url.
  // The next check asks the same form of the other origin's frame.
  EXPECT_THAT(scene, HasSubstr("\turl \"" + same + "\"\n\tchildren\n\t[\nBODY\n{\n"));
  EXPECT_THAT(scene, HasSubstr("\turl \"" + other + "\"\n\tchildren\n\t[\nBODY\n{\n"));
  EXPECT_THAT(scene, HasSubstr("\tinnerHtml [\"Inner text\"]\n"));
  EXPECT_THAT(scene, HasSubstr("\tinnerHtml [\"Other site text\"]\n"));
  EXPECT_THAT(support::VrmlReaderErrors(ReadWholeFile(result.scenePath)), IsEmpty());
}

// The saved real-world pages: each converts and reads without an error.
class RealPageTest : public ConversionTest, public ::testing::WithParamInterface<const char*> {};

// Each name is a folder below the saved pages with an index.html in it. Most of the names are
// checked only for a PAGE node, a BODY node and a clean read.
TEST_P(RealPageTest, ConvertsAndReads) {
  const std::string folder = RealPagesFolder();
  // A machine without the pages reports a skip and not a failure, so a green run alone does not
  // show that these pages were converted.
  if (folder.empty()) GTEST_SKIP() << "the saved real-world pages are not on this machine";
  app::PageResult result;
  const std::string scene = convertPage(folder + "/" + GetParam() + "/index.html", &result);
  ASSERT_FALSE(scene.empty());
  EXPECT_THAT(scene, HasSubstr("\nPAGE\n{\n"));
  EXPECT_THAT(scene, HasSubstr("\nBODY\n{\n"));
  EXPECT_THAT(support::VrmlReaderErrors(ReadWholeFile(result.scenePath)), IsEmpty());
  // The parameter is a char pointer, and comparing it directly with the literal would compare
  // addresses; the std::string makes it compare the characters.
  if (std::string(GetParam()) == "wiki-newzealand") {
    // These are strict lower bounds and not exact counts: 1001 TEXT nodes pass and 1000 fail. They
    // catch a scene that reads well but has lost much of its content.
    EXPECT_GT(CountOf(scene, "\nTEXT\n{\n"), 1000u);
    EXPECT_GT(CountOf(scene, "\nTABLE\n{\n"), 20u);
    EXPECT_GT(CountOf(scene, "\nIMG\n{\n"), 50u);
    EXPECT_GT(CountOf(scene, "\nA\n{\n"), 500u);
    EXPECT_THAT(scene, HasSubstr("New Zealand"));
  }
}

INSTANTIATE_TEST_SUITE_P(SavedPages, RealPageTest,
                         ::testing::Values("wiki-newzealand", "news-nytimes", "tables-doctorwho", "forms-zoopla",
                                           "frames-javadoc", "huge-es5-spec", "oldstyle-hackernews", "cjk-xinhua"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // googletest takes only letters, digits and underscores in these names,
                           // so "wiki-newzealand" is listed as "wiki_newzealand". The parameter
                           // itself keeps its dash, which the folder path and the comparison in
                           // the test body need.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvessa::testing
