/*
 * Checks the text written for images, links, maps, embedded objects, marquees and frames. Elements
 * that stand alone go through a table of cases, while frame elements need a second fake document
 * that the outer page points to. That inner page can be reached directly, through the frame's own
 * browser, or through a list of embedded browsers matched by unique id, and the tests cover what
 * is written when a route is refused or leads nowhere. The outer page keeps the address of the
 * inner one, so the inner one has to live until the write is done.
 */
#include <gtest/gtest.h>

#include "writers/element_writers.h"
#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {
namespace {

using fakes::FakeDocument;
using platform::FrameAccess;

// Several values change on their way out. An IMG loop of 1 becomes #loop 2, and a loop that is not
// an integer is dropped; MARQUEE writes its loop of 2 unchanged and omits -1. The IMG size line
// puts height before width, so 40 and 120 give 40 120, with 0 for unset values. The colour #0000ff
// becomes 0 0 1, one number from 0 to 1 per channel, and transparent gives no line. In AREA coords
// a space follows each comma and a line break becomes another space, hence the two spaces before
// the 3.
TEST(MediaWriters, OwnFieldsAndSkeletonItems) {
  RunCases({
      {"IMG source and size", WriterForTag("IMG"),
       Properties("IMG", {{"src", std::string("pic.gif")}, {"height", std::int32_t{40}}, {"width", std::int32_t{120}},
                          {"alt", std::string("A pic")}}),
       {"IMG\n{\n", "url [\"pic.gif\"]\n#size 40 120\ndescription \"A pic\"\n#backgroundColor 1 1 1\n}\n"},
       {"#loop", "children"}},
      {"IMG loop", WriterForTag("IMG"), Properties("IMG", {{"loop", std::int32_t{1}}}), {"#size 0 0\n", "#loop 2\n}\n"}},
      {"IMG loop not an integer", WriterForTag("IMG"), Properties("IMG", {{"loop", std::string("1")}}), {"#size 0 0\n"},
       {"#loop"}},
      {"IMG never walks children", WriterForTag("IMG"), Element("IMG", [](FakeDocument& d, NodeId n) { d.addText(n, "x"); }),
       {"IMG\n{\n"}, {"children", "TEXT"}},
      {"A with an empty inner text", WriterForTag("A"),
       Properties("A", {{"href", std::string("page.html")}, {"innerText", std::string("")}}),
       {"A\n{\n", "href [\"page.html\"]\n}\n"}, {"description"}},
      {"A with inner text", WriterForTag("A"), Properties("A", {{"href", std::string("p.html")}, {"innerText", std::string("Go")}}),
       {"href [\"p.html\"]\ndescription [\"Go\"]\n}\n"}},
      {"AREA fields in order", WriterForTag("AREA"),
       Properties("AREA", {{"coords", std::string("0,0,10,10")},
                           {"href", std::string("a.html")},
                           {"shape", std::string("rect")},
                           {"alt", std::string("Alt")},
                           {"target", std::string("_self")},
                           {"title", std::string("T")}}),
       {"AREA\n{\n\ttitle \"T\"\n\tdescription \"Alt\"\n\tshape \"rect\"\n\thref \"a.html\"\n"
        "\n\tnohref FALSE\n\ttarget \"_self\"\n#\tcoords [ 0, 0, 10, 10 ] \n}\n"},
       {"offsetNode", "currentStyle", "children"}},
      {"AREA nohref set", WriterForTag("AREA"), Properties("AREA", {{"noHref", true}}), {"\n\tnohref TRUE\n}\n"}},
      // A line break would end the comment line early.
      {"AREA coords with a line break", WriterForTag("AREA"), Properties("AREA", {{"coords", std::string("1,2,\n3,4")}}),
       {"#\tcoords [ 1, 2,  3, 4 ] \n}\n"}},
      {"EMBED type stays on its line", WriterForTag("EMBED"),
       Element("EMBED",
               [](FakeDocument& d, NodeId n) {
                 // The source is a property but the type below is an attribute, so this case needs
                 // both setters and cannot be built with Properties alone.
                 d.setProperty(n, "src", std::string("clip.wmv"));
                 // The expected text has the closing brace directly after the quoted type. A line
                 // break added there would fail this case.
                 d.setAttribute(n, "type", "video/x-ms-wmv");
               }),
       {"EMBED\n{\n", "\toffsetWidth 0\noffsetNode", "\tsrc \"clip.wmv\"\n\n\ttype \"video/x-ms-wmv\"}\n"}},
      {"EMBED type before children", WriterForTag("EMBED"),
       Element("EMBED",
               [](FakeDocument& d, NodeId n) {
                 // With a child present, the word children takes the place of the brace and joins
                 // the type line in the same way.
                 d.setAttribute(n, "type", "a/b");
                 d.addText(n, "x");
               }),
       {"\n\ttype \"a/b\"children\n\t[\n"}},
      {"EMBED type cannot end its string", WriterForTag("EMBED"),
       Element("EMBED", [](FakeDocument& d, NodeId n) { d.setAttribute(n, "type", "a\"b\\\nc"); }),
       {"\n\ttype \"a'b/ c\"}\n"}},
      {"MARQUEE endless loop and scroll amount", WriterForTag("MARQUEE"),
       Properties("MARQUEE", {{"loop", std::int32_t{-1}}, {"scrollAmount", std::int32_t{6}}}),
       {"MARQUEE\n{\n", "scrollAmount 6\ntrueSpeed FALSE\n}\n"}, {"loop ", "hspace", "vspace", "scrollDelay"}},
      {"MARQUEE all fields", WriterForTag("MARQUEE"),
       Properties("MARQUEE", {{"behavior", std::string("slide")},
                              {"bgColor", std::string("#0000ff")},
                              {"direction", std::string("up")},
                              {"hspace", std::int32_t{1}},
                              {"loop", std::int32_t{2}},
                              {"scrollAmount", std::int32_t{3}},
                              {"scrollDelay", std::int32_t{4}},
                              {"trueSpeed", true},
                              {"vspace", std::int32_t{5}}}),
       {"behavior \"slide\"\nbgColor 0 0 1\ndirection \"up\"\nhspace 1\nloop 2\nscrollAmount 3\nscrollDelay 4\n"
        "trueSpeed TRUE\nvspace 5\n}\n"}},
      {"MARQUEE transparent background", WriterForTag("MARQUEE"), Properties("MARQUEE", {{"bgColor", std::string("transparent")}}),
       {"MARQUEE\n{\n"}, {"bgColor"}},
      {"MAP fields", WriterForTag("MAP"),
       Properties("MAP", {{"name", std::string("m")}, {"dir", std::string("rtl")}, {"title", std::string("T")},
                          {"lang", std::string("en")}}),
       {"MAP\n{\n\ttitle \"T\"\n\tname \"m\"\n\tlang \"en\"\n\tdir \"rtl\"\n}\n"}, {"offsetNode", "currentStyle"}},
      {"OBJECT fields, comments on one line", WriterForTag("OBJECT"),
       Properties("OBJECT", {{"classid", std::string("clsid:1")},
                             {"codeBase", std::string("http://a/\nb")},
                             {"code", std::string("c")},
                             {"codeType", std::string("t")},
                             {"BaseHref", std::string("http://h/")}}),
       {"OBJECT\n{\n", "\toffsetWidth 0\noffsetNode",
        "\tclassid \"clsid:1\"\n\t#codeBase \"http://a/ b\"\n\t#code \"c\"\n\t#codeType \"t\"\n\tBaseHref \"http://h/\"\n}\n"}},
      {"FRAMESET background and frames", WriterForTag("FRAMESET"),
       Element("FRAMESET", [](FakeDocument& d, NodeId n) { d.addElement(n, "FRAME"); }),
       {"FRAMESET\n{\n", "\tbackgroundColor 1 1 1\nchildren\n\t[\nFRAME\n{\n", "\t]\n}\n"}},
  });
}

// Compares the entire text, so one additional line fails the test. PARAM opens its brace on the
// line of its name and has no offset node.
TEST(MediaWriters, ParamNodeText) {
  WriterFixture f;
  NodeId param = f.bare(kNoNode, "PARAM");
  // The class is set to show that it is left out; of these two attributes the id alone reaches the
  // text.
  f.page.setAttribute(param, "id", "p").setAttribute(param, "class", "c");
  f.page.setProperty(param, "name", std::string("movie")).setProperty(param, "value", std::string("a.swf"));
  EXPECT_EQ(f.write(WriterForTag("PARAM"), param), "PARAM {\n\n\tid \"p\"\n\tname \"movie\"\n\tvalue \"a.swf\"\n}\n");
}

// A page shown in a frame: HEAD and a BODY holding one text.
struct FramePage {
  // Held by value, so the page lives as long as this struct. Tests hand out its address, which
  // means the struct has to be declared before the fixture that uses it.
  FakeDocument document;
  FramePage() {
    NodeId root = document.addElement(kNoNode, "HTML");
    document.addElement(root, "HEAD");
    // The new BODY is the parent of the text, whose word "inside" is what the tests look for to
    // prove that the inner page was written.
    document.addText(document.addElement(root, "BODY"), "inside");
    // This address shows up in the url line that IFRAME writes ahead of the inner body.
    document.setUrl("http://frame.example/in.html");
  }
};

// FRAME writes the whole inner page, HEAD included and without a url line; IFRAME writes the url
// and just the BODY. When access is Denied, FRAME turns to its browser's document and IFRAME to
// the embedded browser with its unique id. Failed is different from Denied: the fallback is in
// place in that case too, yet nothing of the inner page is written. In the cases where no page is
// found, the element still gets its background line and its closing brace.
TEST(MediaWriters, FrameDocuments) {
  // How the inner page is attached to the frame. It is kept apart from the access result so that
  // one route can be tried with different results.
  enum class Way { Direct, Browser, EmbeddedMatch, EmbeddedOther, NoBody, NoFrameBase };
  // The access value goes to setFrame for each way but NoFrameBase, which passes Reached whatever
  // the case says.
  struct Case {
    const char* name;
    std::string tag;
    FrameAccess access;
    Way way;
    std::vector<std::string> inOrder;
    std::vector<std::string> absent;
  };
  // The children list follows the background line at once, so a url line in between would break
  // the first fragment.
  const std::vector<std::string> wholePage = {"\tbackgroundColor 1 1 1\nchildren\n\t[\nHEAD\n{\n", "BODY\n{\n",
                                              "innerHtml [\"inside\"]", "\t]\n}\n"};
  // Here the first fragment runs from the background through the url to the opening of BODY, which
  // leaves no room for a HEAD.
  const std::vector<std::string> bodyOnly = {
      "\tbackgroundColor 1 1 1\n\turl \"http://frame.example/in.html\"\n\tchildren\n\t[\nBODY\n{\n",
      "innerHtml [\"inside\"]", "\t]\n}\n"};
  const std::vector<Case> cases = {
      {"FRAME reached", "FRAME", FrameAccess::Reached, Way::Direct, wholePage, {"own"}},
      {"FRAME refused, through its browser", "FRAME", FrameAccess::Denied, Way::Browser, wholePage, {"own"}},
      {"FRAME refused without a browser", "FRAME", FrameAccess::Denied, Way::NoBody, {"\tbackgroundColor 1 1 1\n}\n"},
       {"children"}},
      {"FRAME failed", "FRAME", FrameAccess::Failed, Way::Browser, {"\tbackgroundColor 1 1 1\n}\n"}, {"children"}},
      {"FRAME without content window interface", "FRAME", FrameAccess::Reached, Way::NoFrameBase,
       {"FRAME\n{\n", "\tbackgroundColor 1 1 1\n}\n"}, {"children"}},
      {"IFRAME reached", "IFRAME", FrameAccess::Reached, Way::Direct, bodyOnly, {"HEAD", "own"}},
      {"IFRAME reached without body", "IFRAME", FrameAccess::Reached, Way::NoBody,
       {"\tbackgroundColor 1 1 1\n}\n"}, {"url", "children"}},
      {"IFRAME refused, found among embedded browsers", "IFRAME", FrameAccess::Denied, Way::EmbeddedMatch, bodyOnly,
       {"HEAD", "own"}},
      {"IFRAME refused, another element's browser", "IFRAME", FrameAccess::Denied, Way::EmbeddedOther,
       {"\tbackgroundColor 1 1 1\n}\n"}, {"url", "children"}},
      {"IFRAME without content window interface", "IFRAME", FrameAccess::Denied, Way::NoFrameBase,
       {"\tbackgroundColor 1 1 1\n}\n"}, {"children"}},
  };
  // Documents and fixture are new for each case. The two inner pages are declared before the
  // fixture and so are destroyed after it, which keeps the addresses in its page valid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePage inside;
    // A page with no BODY that also says it is not an HTML document: it can be reached but gives
    // the writer nothing to show.
    FakeDocument noBody;
    noBody.addElement(kNoNode, "HTML");
    noBody.setHtmlDocument(false);
    WriterFixture f;
    NodeId frame = f.bare(kNoNode, c.tag);
    // Text that belongs to the frame element itself. The cases that show an inner page list it as
    // absent, since the page is written in place of the frame's own children.
    f.page.addText(frame, "own");
    // The id that the fake page gave this frame. EmbeddedMatch registers browsers under it, and
    // EmbeddedOther uses a different one.
    std::string uniqueId(*f.page.property(frame, "uniqueID").text());
    switch (c.way) {
      case Way::Direct: f.page.setFrame(frame, c.access, &inside.document); break;
      case Way::Browser:
        // The direct document is null, so the inner page can come just from the frame's browser.
        f.page.setFrame(frame, c.access, nullptr).setFrameBrowserDocument(frame, &inside.document);
        break;
      case Way::EmbeddedMatch:
        // The search has to cope with an entry without an id, then go past a matching entry whose
        // page has no body, and find the usable page in the last one. Stopping at the first
        // matching id would write no children.
        f.page.setFrame(frame, c.access, nullptr)
            .addEmbeddedBrowser(std::nullopt, &inside.document)
            .addEmbeddedBrowser(uniqueId, &noBody)
            .addEmbeddedBrowser(uniqueId, &inside.document);
        break;
      case Way::EmbeddedOther:
        // The page itself is usable, but its id is not the frame's, so it must not be written.
        f.page.setFrame(frame, c.access, nullptr).addEmbeddedBrowser("other", &inside.document);
        break;
      // With Reached the frame gives a document without a body; with Denied it gives none, and no
      // browser is set to fall back on.
      case Way::NoBody: f.page.setFrame(frame, c.access, c.access == FrameAccess::Reached ? &noBody : nullptr); break;
      case Way::NoFrameBase:
        // The inner page is fully reachable here, so its absence from the text can be put down to
        // the withdrawn interface.
        f.page.setFrame(frame, FrameAccess::Reached, &inside.document).offer(frame, ElementInterface::FrameBase2, false);
        break;
    }
    // Set before the write because the expected backgroundColor 1 1 1 lines come from this value.
    f.context().bgColor = "1 1 1";
    std::string text = f.write(WriterForTag(c.tag), frame);
    EXPECT_TRUE(InOrder(text, c.inOrder));
    EXPECT_TRUE(NoneOf(text, c.absent));
    // The first and last match are equal when BODY appears once, and also when it is missing, as
    // both searches then return npos. The check therefore holds for the cases without an inner
    // page too.
    EXPECT_EQ(text.find("\nBODY\n{"), text.rfind("\nBODY\n{")) << "the frame page's body once";
  }
}

// Two embedded browsers share the frame's id and both show a usable page, so the search has to
// stop after the first one that works.
TEST(MediaWriters, IFrameWritesItsEmbeddedPageOnce) {
  FramePage inside;
  WriterFixture f;
  NodeId frame = f.bare(kNoNode, "IFRAME");
  std::string uniqueId(*f.page.property(frame, "uniqueID").text());
  f.page.setFrame(frame, FrameAccess::Denied, nullptr)
      .addEmbeddedBrowser(uniqueId, &inside.document)
      .addEmbeddedBrowser(uniqueId, &inside.document);
  std::string text = f.write(WriterForTag("IFRAME"), frame);
  // Proves that the url is present at least once, which the comparison below needs: on its own it
  // would also pass for a text without a url.
  EXPECT_TRUE(InOrder(text, {"\turl \"http://frame.example/in.html\"\n\tchildren\n\t[\nBODY\n{\n", "\t]\n}\n"}));
  EXPECT_EQ(text.find("\turl "), text.rfind("\turl ")) << text;
}

}  // namespace
}  // namespace orvessa::writers::testing
