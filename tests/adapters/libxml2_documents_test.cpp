// The libxml2 documents on real libxml2: what text is taken as a document,
// what an XPath finds, text set and read back, and the document written out.

#include "adapters/libxml2/libxml2_documents.h"

#include <gtest/gtest.h>

#include <string>

namespace orvessa::platform::libxml2 {
namespace {

using Found = XmlDocument::Found;

// Size limit handed to loadXml throughout these tests. The "too long" case wraps 4096 letters in 7
// bytes of tags, so its text is 4103 bytes and refused although it is well formed.
constexpr std::size_t kLargest = 4096;

TEST(Libxml2DocumentsTest, TakesWellFormedDocumentsWithoutDocumentTypeOnly) {
  static const struct {
    const char* name;
    // A std::string rather than a C string, because the NUL case passes its length, 10,
    // explicitly: built from the bare literal it would end after "<r>a" and test an unclosed
    // element instead.
    std::string text;
    bool taken;
  } cases[] = {
      {"element", "<r/>", true},
      {"declaration and namespaces", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a:r xmlns:a=\"urn:x\"><q/></a:r>", true},
      {"comment and processing instruction", "<!-- c --><?pi x?><r><!-- d --></r>", true},
      {"empty", "", false},
      {"text alone", "Top/Arts", false},
      {"unclosed", "<r><q></r>", false},
      {"two roots", "<r/><s/>", false},
      {"undeclared entity", "<r>&nbsp;</r>", false},
      {"document type", "<!DOCTYPE r><r/>", false},
      {"internal subset", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false},
      {"external subset", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r/>", false},
      {"too long", "<r>" + std::string(kLargest, 'x') + "</r>", false},
      {"NUL inside", std::string("<r>a\0b</r>", 10), false},
  };
  Libxml2Documents documents;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document = documents.newDocument();
    // Every case starts from a document that already holds something, so that the checks after a
    // refusal can tell a cleared document from one left as it was.
    ASSERT_TRUE(document->loadXml("<old>x</old>", kLargest));
    const Status loaded = document->loadXml(c.text, kLargest);
    EXPECT_EQ(loaded.ok(), c.taken);
    EXPECT_EQ(loaded.reason().empty(), c.taken) << "a refusal says why";
    // A refused text leaves nothing of the document before.
    if (!c.taken) {
      EXPECT_EQ(document->xml(), "");
      EXPECT_EQ(document->text("//old"), std::nullopt);
    }
  }
}

TEST(Libxml2DocumentsTest, TextIsAllTheTextBelowTrimmedAtBothEnds) {
  static const struct {
    const char* name;
    const char* document;
    const char* xpath;
    // Holds nullopt where no text is to be had, which is not the same as an empty string.
    std::optional<std::string> text;
    // Tells apart the two ways to get nullopt: "//c" on "<r/>" is a valid search without a match
    // (None), while "//[" and "count(//c)" yield no node set at all (Failed).
    Found found;
  } cases[] = {
      {"children in order", "<r><c><a>Top/Arts</a><b>x</b></c></r>", "//c", "Top/Artsx", Found::Node},
      {"blank runs between elements dropped", "<r><c>\n  <a>Top/Regional</a>\n  <b/>\n</c></r>", "//c", "Top/Regional", Found::Node},
      {"ends trimmed", "<r><c>  Top/Arts \t\n</c></r>", "//c", "Top/Arts", Found::Node},
      {"inner blanks kept", "<r><c>a  b</c></r>", "//c", "a  b", Found::Node},
      {"CDATA", "<r><c><![CDATA[<Top>&]]></c></r>", "//c", "<Top>&", Found::Node},
      {"character references", "<r><c>&lt;&#x41;&amp;</c></r>", "//c", "<A&", Found::Node},
      {"first of several", "<r><c>1</c><c>2</c></r>", "//c", "1", Found::Node},
      {"in another namespace", "<r xmlns=\"urn:x\"><c>1</c></r>", "//c", std::nullopt, Found::None},
      {"none", "<r/>", "//c", std::nullopt, Found::None},
      {"not an expression", "<r/>", "//[", std::nullopt, Found::Failed},
      {"not nodes", "<r/>", "count(//c)", std::nullopt, Found::Failed},
  };
  Libxml2Documents documents;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document = documents.newDocument();
    ASSERT_TRUE(document->loadXml(c.document, kLargest));
    // Starts as Node so that the cases expecting None or Failed pass only if text() really writes
    // its result here.
    Found found = Found::Node;
    EXPECT_EQ(document->text(c.xpath, &found), c.text);
    EXPECT_EQ(found, c.found);
  }
  // An empty document has nothing to find.
  std::unique_ptr<XmlDocument> empty = documents.newDocument();
  Found found = Found::Node;
  EXPECT_EQ(empty->text("//c", &found), std::nullopt);
  EXPECT_EQ(found, Found::None);
  // Setting text creates no missing element: the call reports None and the document still writes
  // out as an empty string.
  EXPECT_EQ(empty->setText("//c", "x"), Found::None);
  EXPECT_EQ(empty->xml(), "");
}

TEST(Libxml2DocumentsTest, SetTextStaysTextAndTheDocumentReadsAgain) {
  static const struct {
    const char* name;
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // unsplit, the "b" after "\x01" would become part of the escape.
    std::string text;
    // Differs from the text set only where XML cannot carry it: each such character or broken
    // sequence comes back as U+FFFD, the bytes EF BF BD, so "a", FF, "b", C3 reads back with two
    // of them.
    std::string readBack;
  } cases[] = {
      {"plain", "info:www.example.com", "info:www.example.com"},
      {"markup", "a&b<c>&amp;\"'", "a&b<c>&amp;\"'"},
      {"key characters", "k3Y+secret/0123456789abcdefABCDE", "k3Y+secret/0123456789abcdefABCDE"},
      {"UTF-8", "info:b\xC3\xBC" "cher.example", "info:b\xC3\xBC" "cher.example"},
      {"control character", "a\x01" "b", "a\xEF\xBF\xBD" "b"},
      {"ill-formed UTF-8", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"non-character", "a\xEF\xBF\xBF" "b", "a\xEF\xBF\xBD" "b"},
      {"empty", "", ""},
  };
  Libxml2Documents documents;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document = documents.newDocument();
    // The target holds both text and a child element, and has a sibling with an attribute, so that
    // the checks can see too little or too much being replaced.
    ASSERT_TRUE(document->loadXml("<r><q>old<i>inner</i></q><k a=\"1\">keep</k></r>", kLargest));
    EXPECT_EQ(document->setText("//q", c.text), Found::Node);
    const std::string written = document->xml();
    // Reading the output into a second document proves the escaping: the "&amp;" in the markup
    // case must return as those five characters, not as a single "&".
    std::unique_ptr<XmlDocument> again = documents.newDocument();
    ASSERT_TRUE(again->loadXml(written, kLargest)) << written;
    EXPECT_EQ(again->text("//q"), c.readBack);
    EXPECT_EQ(again->text("//i"), std::nullopt);  // the old content is gone
    EXPECT_EQ(again->text("//k"), "keep");         // the rest as it was
    // Looks at the written text itself, since text() on the sibling would not show a lost
    // attribute.
    EXPECT_NE(written.find("<k a=\"1\">keep</k>"), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace orvessa::platform::libxml2
