// The snapshot document of real pages in headless Chromium.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/chromium/snapshot/snapshot_document.h"
#include "adapters/chromium/snapshot/legacy_forms.h"
#include "support/poll_until.h"
#include "system/loopback_server.h"

namespace orvessa::platform::chromium {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Loads pages in headless Chromium and checks the Document that the page view makes of them: tree,
// attributes, legacy properties, styles and frames. One browser, one view and one loopback server
// are started for the whole suite and shared through static pointers, so a test begins by loading
// the page it needs. A Document is a copy taken when document() is called; script run through
// evaluate must therefore come before that call for its changes to be seen. Changes made through a
// Document go the other way, to the live page, and show only in the next copy. The test with a
// frame that never answers starts a browser of its own.
class ChromiumDocumentTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. What it makes lives in static members because each test gets
  // a new fixture object.
  static void SetUpTestSuite() {
    LaunchOptions options;
    // Chromium itself needs about a minute for a 100,000-deep tree.
    options.commandTimeout = 180s;
    // The result is kept even when the launch fails, since SetUp reads the reason from it.
    launched_ = new LaunchResult(ChromiumBrowser::launch(options));
    // Leaves view_ and server_ null. SetUp then fails each test before its body can use them.
    if (!*launched_) return;
    view_ = (**launched_)->newPageView().release();
    server_ = new testing::LoopbackServer();
    server_->serveFolder(ORVESSA_FIXTURES "/chromium");
    // The handlers capture nothing and read the static server_ when a request arrives, so the
    // other origin's address is asked for only once the server is in use.
    server_->route("/frames.html", [](const httplib::Request&, httplib::Response& response) {
      std::string other = server_->otherOriginUrl("/child.html");
      // The relative address stays on the page's own origin, while the absolute one leads to the
      // other origin; that difference decides whether frameDocument reaches the frame or is
      // denied.
      response.set_content("<!DOCTYPE html><html><body><iframe id=\"same\" src=\"child.html\"></iframe>"
                           "<iframe id=\"cross\" src=\"" + other + "\"></iframe></body></html>",
                           "text/html");
    });
    // The four frames load the same child page; only the query, n=1 to n=4, tells their documents
    // apart.
    server_->route("/many_frames.html", [](const httplib::Request&, httplib::Response& response) {
      std::string page = "<!DOCTYPE html><html><body>";
      for (int n = 1; n <= 4; ++n)
        page += "<iframe id=\"cross" + std::to_string(n) + "\" src=\"" +
                server_->otherOriginUrl("/child.html?n=" + std::to_string(n)) + "\"></iframe>";
      response.set_content(page + "</body></html>", "text/html");
    });
    // The frame asks for /loop_begins just before its script loops for ever.
    server_->route("/looping_child.html", [](const httplib::Request&, httplib::Response& response) {
      // The request is synchronous (the false argument), so the script cannot enter its loop
      // before the server has answered and noted the request. The timer starts the loop 50 ms
      // after the frame's load event, which lets the load finish first instead of blocking it.
      response.set_content("<!DOCTYPE html><html><body><p id=\"inner\">Looping</p>"
                           "<script>onload = () => setTimeout(() => { const begins = new XMLHttpRequest();"
                           " begins.open('GET', '/loop_begins', false); begins.send(); for (;;) {} }, 50)</script>"
                           "</body></html>",
                           "text/html");
    });
    // Runs on a thread of the server while the test polls the flag, hence the atomic.
    server_->route("/loop_begins", [](const httplib::Request&, httplib::Response& response) {
      loopBegun_ = true;
      response.set_content("", "text/plain");
    });
    // The first frame comes from the other origin and gets stuck; the second is on the page's own
    // origin, and its query gives it an address the test can recognise.
    server_->route("/looping_frame.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><html><body><iframe id=\"stuck\" src=\"" +
                               server_->otherOriginUrl("/looping_child.html") +
                               "\"></iframe><iframe id=\"fine\" src=\"child.html?fine\"></iframe><p id=\"after\">After</p>"
                               "</body></html>",
                           "text/html");
    });
    // The frameset stands in place of a body, with one frame from the page's origin and one from
    // the other.
    server_->route("/frameset.html", [](const httplib::Request&, httplib::Response& response) {
      std::string other = server_->otherOriginUrl("/child.html");
      response.set_content("<html><frameset cols=\"50%,50%\"><frame id=\"f1\" src=\"child.html\">"
                           "<frame id=\"f2\" src=\"" + other + "\"></frameset></html>",
                           "text/html");
    });
    server_->start();
  }
  // The view is deleted before the browser that made it. After a failed launch view_ and server_
  // are still null, and deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
    delete launched_;
    launched_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  // A failed ASSERT in SetUp makes GoogleTest skip the test's body, so the bodies may use the
  // browser, view and server without checking the launch again.
  void SetUp() override { ASSERT_TRUE(*launched_) << launched_->reason(); }

  // The first dereference reads the pointer, the second takes the owned browser out of the launch
  // result and the third reaches the browser itself. It is valid only after a successful launch,
  // which SetUp has checked.
  ChromiumBrowser& browser() { return *(**launched_); }

  // Loads the address in the view and waits for the page's DocumentComplete.
  static std::shared_ptr<Document> load(ChromiumBrowser& browser, ChromiumPageView& view, const std::string& url) {
    bool complete = false;
    // The handler refers to the locals of this call, so it must be taken off the view before the
    // function returns.
    view.onDocumentComplete = [&](const DocumentCompleteEvent& event) {
      // Frames complete too, with events of their own; only the top-level browser counts. The
      // address must equal the one asked for exactly, so a redirected or rewritten address would
      // run into the time-out.
      if (event.browser == view.topLevelBrowser() && event.url == url) complete = true;
    };
    view.navigate(url);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    // After a time-out the handler is still removed and the caller gets whatever document the view
    // gives.
    EXPECT_TRUE(browser.eventLoop().runUntil([&] { return complete; }, 30s)) << url;
    view.onDocumentComplete = nullptr;
    return view.document();
  }
  std::shared_ptr<Document> load(const std::string& url) { return load(browser(), *view_, url); }
  std::shared_ptr<Document> loadFixture(const std::string& name) {
    return load("file://" ORVESSA_FIXTURES "/chromium/" + name);
  }
  // Runs script in the live page through the view's session. With returnByValue the result comes
  // back as JSON data rather than as a reference to an object in the page, so an object of arrays
  // can be read directly.
  json evaluate(const std::string& expression) {
    return browser().connection().call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                                       view_->sessionId(), browser().options().commandTimeout)["result"]["value"];
  }
  // Searches the elements in document order and returns the first match, or kNoNode when there is
  // none. An element without the attribute yields no value, which equals no id, not even an empty
  // one.
  static NodeId byId(const Document& document, std::string_view id) {
    for (NodeId node : document.elementsByTagName("*"))
      if (document.attribute(node, "id") == id) return node;
    return kNoNode;
  }

  static inline LaunchResult* launched_ = nullptr;
  static inline ChromiumPageView* view_ = nullptr;
  static inline testing::LoopbackServer* server_ = nullptr;
  // Set by the server's handler and read by the test; the test must reset it before loading the
  // looping page.
  static inline std::atomic<bool> loopBegun_ = false;
};

// Walks from the root down by parent, child and sibling links, then checks that the search by tag
// name agrees with that order.
TEST_F(ChromiumDocumentTest, TreeInPreOrderWithTypesNamesAndTexts) {
  auto document = loadFixture("basic.html");
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->hasHtmlDocument());
  EXPECT_EQ(document->title(), "Basic page");
  NodeId root = document->documentElement();
  EXPECT_EQ(document->nodeName(root), "HTML");
  NodeId body = document->body();
  EXPECT_EQ(document->nodeName(body), "BODY");
  EXPECT_EQ(document->parentElement(body), root);
  // The root's parent is the document, which is not an element.
  EXPECT_EQ(document->parentElement(root), kNoNode);

  // The span holds the text "Hello " followed by a B element and nothing else. The space at the
  // end of the text must survive.
  NodeId span = byId(*document, "s1");
  NodeId text = document->firstChild(span);
  EXPECT_EQ(document->nodeType(text), kTextNode);
  EXPECT_EQ(document->nodeName(text), "#text");
  EXPECT_EQ(document->nodeValue(text), "Hello ");
  NodeId bold = document->nextSibling(text);
  EXPECT_EQ(document->nodeName(bold), "B");
  EXPECT_EQ(document->nextSibling(bold), kNoNode);
  // An element has no node value at all, which differs from an empty text.
  EXPECT_EQ(document->nodeValue(span), std::nullopt);

  // Document order: elementsByTagName follows the walk.
  std::vector<NodeId> divs = document->elementsByTagName("DIV");
  // ASSERT, because the next lines index the vector up to 3.
  ASSERT_EQ(divs.size(), 4u);
  EXPECT_EQ(document->attribute(divs[0], "id"), "outer");
  EXPECT_EQ(document->attribute(divs[3], "id"), "gone");
  // Tag names match in either case: "div" finds the same four elements as "DIV".
  EXPECT_EQ(document->elementsByTagName("div").size(), 4u);

  bool sawComment = false;
  // Every comment child sets the flag anew, so it is the body's last comment that must have this
  // text, spaces included.
  for (NodeId c = document->firstChild(body); c != kNoNode; c = document->nextSibling(c))
    if (document->nodeType(c) == kCommentNode) sawComment = document->nodeValue(c) == " a comment ";
  EXPECT_TRUE(sawComment);
}

// An empty title must stay apart from a missing lang in both ways of reading: attribute gives ""
// against no value, property gives an empty text against an empty Value.
TEST_F(ChromiumDocumentTest, AttributesAbsentDifferFromEmpty) {
  auto document = loadFixture("basic.html");
  ASSERT_TRUE(document);
  NodeId outer = byId(*document, "outer");
  EXPECT_EQ(document->attribute(outer, "title"), "");
  // Attribute names are matched without regard to case.
  EXPECT_EQ(document->attribute(outer, "TITLE"), "");
  EXPECT_EQ(document->attribute(outer, "lang"), std::nullopt);
  EXPECT_EQ(document->property(outer, "title").text(), "");
  EXPECT_TRUE(document->property(outer, "lang").isEmpty());
  EXPECT_EQ(document->property(outer, "className").text(), "c1 c2");
  EXPECT_EQ(document->property(outer, "id").text(), "outer");
  NodeId body = document->body();
  // Colour attributes come back as the page wrote them: "white" is not turned into a number form,
  // unlike the computed colours in the style test.
  EXPECT_EQ(document->property(body, "bgColor").text(), "white");
  EXPECT_EQ(document->property(body, "text").text(), "#ff0000");
  EXPECT_TRUE(document->property(body, "link").isEmpty());
}

// Positions are relative to the offset parent, so the numbers for the box only make sense together
// with the check that its offset parent is the body.
TEST_F(ChromiumDocumentTest, OffsetsAndOffsetParents) {
  auto document = loadFixture("basic.html");
  ASSERT_TRUE(document);
  NodeId box = byId(*document, "box");
  EXPECT_EQ(document->property(box, "offsetTop").asInteger(), 40);
  EXPECT_EQ(document->property(box, "offsetLeft").asInteger(), 30);
  EXPECT_EQ(document->property(box, "offsetWidth").asInteger(), 100);
  EXPECT_EQ(document->property(box, "offsetHeight").asInteger(), 50);
  EXPECT_EQ(document->offsetParent(box), document->body());
  NodeId cell = byId(*document, "cell");
  // A table cell's offset parent is its table even when the table is not positioned.
  EXPECT_EQ(document->offsetParent(cell), byId(*document, "tab"));
  EXPECT_EQ(document->offsetParent(document->body()), kNoNode);
  NodeId text = document->firstChild(byId(*document, "para"));
  // Text nodes have no offsets, and the answer is an empty Value rather than 0.
  EXPECT_TRUE(document->property(text, "offsetTop").isEmpty());
  EXPECT_GT(document->property(document->body(), "scrollHeight").number(), 0);
  // An exact width, so it also depends on how wide the view lays out its pages; the height above
  // is only required to be positive.
  EXPECT_EQ(document->property(document->body(), "scrollWidth").asInteger(), 1024);
}

TEST_F(ChromiumDocumentTest, ComputedStylesInLegacyForms) {
  auto document = loadFixture("basic.html");
  ASSERT_TRUE(document);
  NodeId box = byId(*document, "box");
  NodeId floater = byId(*document, "floater");
  NodeId body = document->body();
  struct Case {
    const char* name;
    NodeId node;
    StyleProperty property;
    // At most one of the two is set. With neither, the style value itself must be empty, which is
    // how absent properties are listed below.
    std::optional<std::string> text;
    std::optional<int> integer;
  };
  using P = StyleProperty;
  // Chromium computes rgb(), "start" and numeric font weights, and the legacy form turns them into
  // "#rrggbb", "left" and keywords: red 255 becomes ff, giving "#ff0000". The four clip edges are
  // read from one clip value. A z-index is an integer when it is a number but the text "auto"
  // otherwise, so the kind of the value matters as well.
  const Case cases[] = {
      {"colour from rgb()", box, P::color, "#ff0000", {}},
      {"alpha 0 is transparent", box, P::backgroundColor, "transparent", {}},
      {"body background", body, P::backgroundColor, "#ffffcc", {}},
      {"numeric z-index", box, P::zIndex, {}, 3},
      {"auto z-index", floater, P::zIndex, "auto", {}},
      {"float as styleFloat", floater, P::styleFloat, "left", {}},
      {"no float", box, P::styleFloat, "none", {}},
      {"clip top", box, P::clipTop, "1px", {}},
      {"clip right", box, P::clipRight, "20px", {}},
      {"clip bottom", box, P::clipBottom, "30px", {}},
      {"clip left", box, P::clipLeft, "2px", {}},
      {"clip auto is absent", floater, P::clipTop, {}, {}},
      {"margin shorthand", body, P::margin, "8px", {}},
      {"padding shorthand", floater, P::padding, "8px 0px", {}},
      {"position", box, P::position, "absolute", {}},
      {"border style shorthand", box, P::borderStyle, "none", {}},
      {"background image none", box, P::backgroundImage, "none", {}},
      {"background position x", box, P::backgroundPositionX, "0%", {}},
      {"text align start is left", box, P::textAlign, "left", {}},
      {"font weight keyword", box, P::fontWeight, "normal", {}},
      {"missing in Chromium", box, P::accelerator, {}, {}},
      {"missing in Chromium", box, P::layoutGridMode, {}, {}},
      {"missing in Chromium", box, P::rubyAlign, {}, {}},
  };
  // The trace names the failing row; rows sharing the name "missing in Chromium" are told apart
  // only by their order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value value = document->currentStyle(c.node, c.property);
    if (c.integer) {
      EXPECT_EQ(value.asInteger(), c.integer);
    } else if (c.text) {
      EXPECT_EQ(value.text(), *c.text);
    } else {
      EXPECT_TRUE(value.isEmpty());
    }
  }
  // Elements without layout still have a style (from the page script); text nodes have none.
  NodeId gone = byId(*document, "gone");
  // An element with display none is not laid out, yet it must report its style, "none" included.
  EXPECT_TRUE(document->hasCurrentStyle(gone));
  EXPECT_EQ(document->currentStyle(gone, P::display).text(), "none");
  // The head is the first child of the root, since the HTML parser drops white space before it.
  NodeId head = document->firstChild(document->documentElement());
  EXPECT_TRUE(document->hasCurrentStyle(head));
  EXPECT_FALSE(document->hasCurrentStyle(document->firstChild(byId(*document, "para"))));
}

// The styles of elements without layout are read in fewer calls than one
// per property: they are what one call per property gives.
TEST_F(ChromiumDocumentTest, StylesOfElementsWithoutLayoutAreTheirLonghandsStyles) {
  // The expected values are made independently: the page is asked for each property of each
  // element on its own, and the answers go through legacyStyle. The document's styles must then
  // agree, property by property.
  auto document = loadFixture("hidden_styles.html");
  ASSERT_TRUE(document);
  // The script answers in the order of these names, and legacyStyle is given the texts in that
  // same order; a different order would pair texts with the wrong properties.
  json names = json::array();
  for (std::string_view name : cssProperties()) names.push_back(name);
  const json longhands = evaluate(
      "(() => { const names = " + names.dump() +
      "; const out = {};"
      " for (const e of document.querySelectorAll('[id^=h], head, head *')) {"
      "   const cs = getComputedStyle(e); out[e.id || e.tagName] = names.map(n => cs.getPropertyValue(n)); }"
      " return out; })()");
  ASSERT_TRUE(longhands.is_object());
  // Guards against an empty comparison: if the selector found few or no elements, the loop below
  // would pass without testing anything.
  ASSERT_GE(longhands.size(), 14u);
  std::map<std::string, NodeId> nodes;
  for (NodeId node : document->elementsByTagName("*")) {
    const TextView id = document->attribute(node, "id");
    // Builds the same key as the script does, the id or else the tag name, so that the two maps
    // can be joined. Elements without an id that share a tag name would share a key, and the last
    // of them would win.
    nodes[id && !id->empty() ? std::string(*id) : std::string(document->nodeName(node).value_or(""))] = node;
  }
  for (const auto& [key, texts] : longhands.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(nodes.count(key));
    const NodeId node = nodes[key];
    ASSERT_TRUE(document->hasCurrentStyle(node));
    // Holds the strings that the views handed to legacyStyle point into, so it must outlive those
    // views.
    std::vector<std::string> owned = texts.get<std::vector<std::string>>();
    const auto expected = legacyStyle(std::vector<std::string_view>(owned.begin(), owned.end()));
    // One index serves the expected list, the property names and the StyleProperty enumeration, so
    // the three must keep the same order.
    for (std::size_t k = 0; k < kStylePropertyCount; ++k) {
      SCOPED_TRACE(model::kStylePropertyNames[k]);
      const Value value = document->currentStyle(node, static_cast<StyleProperty>(k));
      // The kind decides which accessor is compared: a number is not accepted as text, and a
      // missing value must be empty.
      switch (expected[k].kind) {
        case LegacyStyleValue::Kind::Empty: EXPECT_TRUE(value.isEmpty()); break;
        case LegacyStyleValue::Kind::Text: EXPECT_EQ(value.text(), expected[k].text); break;
        case LegacyStyleValue::Kind::Integer: EXPECT_EQ(value.asInteger(), expected[k].number); break;
      }
    }
  }
}

// Checks properties that depend on the tag, along with the interfaces each element offers. Absent
// properties must be empty rather than have a made-up default.
TEST_F(ChromiumDocumentTest, PerTagPropertiesAndInterfaces) {
  auto document = loadFixture("basic.html");
  ASSERT_TRUE(document);
  auto base = "file://" ORVESSA_FIXTURES "/chromium/";
  NodeId img = byId(*document, "pic");
  // The image's src and the link's href are resolved against the page's address, while the form's
  // action further down stays as written, "search.cgi".
  EXPECT_EQ(document->property(img, "src").text(), std::string(base) + "pic.png");
  EXPECT_EQ(document->property(img, "height").asInteger(), 40);
  EXPECT_EQ(document->property(img, "width").asInteger(), 120);
  EXPECT_EQ(document->property(img, "alt").text(), "A picture");
  EXPECT_EQ(document->property(img, "loop").asInteger(), 1);
  EXPECT_TRUE(document->offers(img, ElementInterface::ImgElement));
  EXPECT_FALSE(document->offers(img, ElementInterface::AnchorElement));
  NodeId link = byId(*document, "link");
  EXPECT_EQ(document->property(link, "href").text(), std::string(base) + "other.html");
  EXPECT_EQ(document->property(link, "innerText").text(), "Link text");
  // The text gathers that of the descendants: "Hello " from the span's own text node and "world"
  // from the B element after it.
  EXPECT_EQ(document->property(byId(*document, "s1"), "innerText").text(), "Hello world");
  EXPECT_EQ(document->property(byId(*document, "head"), "innerText").text(), "Heading");
  EXPECT_TRUE(document->property(byId(*document, "outer"), "innerText").isEmpty());  // only where needed
  EXPECT_EQ(document->property(byId(*document, "para"), "align").text(), "center");
  NodeId cell = byId(*document, "cell");
  EXPECT_TRUE(document->offers(cell, ElementInterface::TableCell));
  EXPECT_TRUE(document->property(cell, "noWrap").truthy());
  EXPECT_TRUE(document->offers(byId(*document, "tab"), ElementInterface::Table));
  // Relies on the table's first child being its section, so the fixture can have no white space
  // text between the two tags.
  EXPECT_TRUE(document->offers(document->firstChild(byId(*document, "tab")), ElementInterface::TableSection));
  EXPECT_EQ(document->property(byId(*document, "form"), "action").text(), "search.cgi");
  NodeId check = byId(*document, "check");
  EXPECT_EQ(document->property(check, "type").text(), "checkbox");
  // The kind is checked first, because truthy alone would not show that the value is a boolean.
  EXPECT_TRUE(document->property(check, "checked").isBoolean());
  EXPECT_TRUE(document->property(check, "checked").truthy());
  EXPECT_TRUE(document->property(check, "defaultChecked").truthy());
  EXPECT_FALSE(document->property(check, "disabled").truthy());
  EXPECT_TRUE(document->property(check, "vrml").isEmpty());
  NodeId select = byId(*document, "sel");
  EXPECT_EQ(document->property(select, "length").asInteger(), 3);
  // Counted from 0: index 1 is the second of three options, and the same option must report itself
  // as selected below.
  EXPECT_EQ(document->property(select, "selectedIndex").asInteger(), 1);
  std::vector<NodeId> options = document->elementsByTagName("OPTION");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(document->property(options[1], "index").asInteger(), 1);
  EXPECT_TRUE(document->property(options[1], "selected").truthy());
  EXPECT_EQ(document->property(options[2], "text").text(), "c");
  // These two interfaces hold for elements of any tag, but the text node after the loop must not
  // offer the element interface.
  for (NodeId element : document->elementsByTagName("*")) {
    EXPECT_TRUE(document->offers(element, ElementInterface::Element));
    EXPECT_TRUE(document->offers(element, ElementInterface::UniqueName));
  }
  EXPECT_FALSE(document->offers(document->firstChild(byId(*document, "para")), ElementInterface::Element));
}

// A table of one property per row, each with the interface its element must offer. The kind of the
// expected Value is part of the check.
TEST_F(ChromiumDocumentTest, MoreTagProperties) {
  auto document = loadFixture("tags.html");
  ASSERT_TRUE(document);
  struct Case {
    const char* id;
    const char* property;
    Value expected;
    ElementInterface iface;
  };
  using I = ElementInterface;
  // Two rows with the same digit differ in kind: the rule's size is the string "3", the base
  // font's size the integer 3. Likewise noHref must be a false boolean, not an empty value.
  const Case cases[] = {
      {"hr", "align", Value::string("left"), I::HRElement},
      {"hr", "color", Value::string("red"), I::HRElement},
      {"hr", "noShade", Value::boolean(true), I::HRElement},
      {"hr", "size", Value::string("3"), I::HRElement},
      {"area", "coords", Value::string("0,0,10,10"), I::AreaElement},
      {"area", "shape", Value::string("rect"), I::AreaElement},
      {"area", "noHref", Value::boolean(false), I::AreaElement},
      {"mq", "scrollAmount", Value::integer(6), I::MarqueeElement},
      {"mq", "loop", Value::integer(-1), I::MarqueeElement},
      {"bf", "size", Value::integer(3), I::BaseFontElement},
      {"bf", "face", Value::string("Arial"), I::BaseFontElement},
      {"lab", "htmlFor", Value::string("t1"), I::LabelElement},
      {"lab", "accessKey", Value::string("k"), I::LabelElement},
      {"lg", "align", Value::string("right"), I::LegendElement},
      {"fs", "align", Value::string("left"), I::FieldSetElement},
      {"btn", "type", Value::string("button"), I::ButtonElement},
      {"btn", "disabled", Value::boolean(true), I::ButtonElement},
      {"ta", "value", Value::string("Text"), I::TextAreaElement},
      {"ta", "type", Value::string("textarea"), I::TextAreaElement},
      {"txt", "defaultValue", Value::string("initial"), I::InputElement},
      {"txt", "vrml", Value::string("x.wrl"), I::InputElement},
      {"dd", "noWrap", Value::boolean(true), I::DDElement},
      {"dt", "id", Value::string("dt"), I::DTElement},
      {"ol", "id", Value::string("ol"), I::OListElement},
      {"li", "id", Value::string("li"), I::LIElement},
      {"font", "color", Value::string("green"), I::FontElement},
      {"sc", "defer", Value::boolean(true), I::ScriptElement},
      {"inline", "text", Value::string("var x = 1;"), I::ScriptElement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "." + c.property);
    NodeId node = byId(*document, c.id);
    // Stops at a wrong id, so that the checks below never run on kNoNode.
    ASSERT_NE(node, kNoNode);
    EXPECT_TRUE(document->offers(node, c.iface));
    Value value = document->property(node, c.property);
    // Kind, text and number are all compared, so a right text of the wrong kind still fails.
    EXPECT_EQ(value.kind(), c.expected.kind());
    EXPECT_EQ(value.text(), c.expected.text());
    EXPECT_EQ(value.number(), c.expected.number());
  }
  // A script with inline text and no src attribute gives an empty value, not an empty address.
  EXPECT_TRUE(document->property(byId(*document, "inline"), "src").isEmpty());
  NodeId meta = document->elementsByTagName("META")[0];
  EXPECT_EQ(document->property(meta, "content").text(), "scenes");
  EXPECT_TRUE(document->offers(meta, I::MetaElement));
  NodeId linkElement = document->elementsByTagName("LINK")[0];
  EXPECT_EQ(document->property(linkElement, "rel").text(), "stylesheet");
  EXPECT_TRUE(document->property(linkElement, "rev").isEmpty());
}

// Takes two copies of the same live page with no navigation between them. An element must have the
// same unique id in both, while another element must have a different one.
TEST_F(ChromiumDocumentTest, UniqueIdsStayForTheDocumentsLife) {
  auto first = loadFixture("basic.html");
  ASSERT_TRUE(first);
  auto second = view_->document();
  ASSERT_TRUE(second);
  NodeId box = byId(*first, "box");
  TextView id = first->property(box, "uniqueID").text();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->substr(0, 6), "ms__id");
  // The box is looked up again in the second copy instead of reusing the first copy's node id,
  // which belongs to the first document.
  EXPECT_EQ(second->property(byId(*second, "box"), "uniqueID").text(), id);
  EXPECT_EQ(second->property(byId(*second, "box"), "uniqueNumber").asInteger(),
            first->property(box, "uniqueNumber").asInteger());
  EXPECT_NE(first->property(byId(*first, "outer"), "uniqueID").text(), id);
  // Text nodes get no unique id.
  EXPECT_TRUE(first->property(first->firstChild(byId(*first, "para")), "uniqueID").isEmpty());
}

// Script strings are UTF-16 and may hold half of a surrogate pair, which UTF-8 cannot express.
// Each such half must come out as the replacement character U+FFFD, the three bytes EF BF BD, with
// the text around it intact.
TEST_F(ChromiumDocumentTest, UnpairedSurrogatesInTextAndAttributes) {
  ASSERT_TRUE(loadFixture("second.html"));
  // The doubled backslashes leave the escapes for the script to read; C++ itself would reject a
  // lone surrogate written as an escape.
  evaluate("document.body.appendChild(document.createTextNode('a\\ud800b'));"
           "document.body.setAttribute('data-x', '\\udc00');"
           "document.title = 'T\\ud800';");
  auto document = view_->document();
  ASSERT_TRUE(document);
  NodeId body = document->body();
  // The new text was appended to the body, so it is the last child, found by following the
  // siblings to their end.
  NodeId last = document->firstChild(body);
  while (document->nextSibling(last) != kNoNode) last = document->nextSibling(last);
  // The literal is split before "b" because b is a hex digit and would otherwise be taken as part
  // of the \xBD escape.
  EXPECT_EQ(document->nodeValue(last), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(document->attribute(body, "data-x"), "\xEF\xBF\xBD");
  EXPECT_EQ(document->title(), "T\xEF\xBF\xBD");
}

// A very wide tree: the appended elements are numbered d0 to d9999, so index 9999 must hold d9999.
// The exact count also requires that the loaded page has no DIV of its own.
TEST_F(ChromiumDocumentTest, TenThousandSiblings) {
  ASSERT_TRUE(loadFixture("second.html"));
  evaluate("for (let i = 0; i < 10000; ++i) { const d = document.createElement('div'); d.id = 'd' + i; "
           "document.body.appendChild(d); }");
  auto document = view_->document();
  ASSERT_TRUE(document);
  std::vector<NodeId> divs = document->elementsByTagName("DIV");
  ASSERT_EQ(divs.size(), 10000u);
  EXPECT_EQ(document->attribute(divs[9999], "id"), "d9999");
  // The sibling link must agree with the order of the search by tag name, here at the far end of
  // the list.
  EXPECT_EQ(document->nextSibling(divs[9998]), divs[9999]);
  EXPECT_TRUE(browser().lastSnapshot().joined);
}

// A very deep tree: one DIV, then 100,000 SPANs each inside the one before, with a text at the
// bottom. The script ends in 1 so that its result is a plain number and not the node that the last
// appendChild returns.
TEST_F(ChromiumDocumentTest, HundredThousandDeepNesting) {
  ASSERT_TRUE(loadFixture("second.html"));
  // Not rendered: Chromium's own layout of such a tree takes far too long.
  evaluate("let n = document.body.appendChild(document.createElement('div')); n.id = 'top'; "
           "n.style.display = 'none'; for (let i = 0; i < 100000; ++i) n = n.appendChild(document.createElement('span')); "
           "n.appendChild(document.createTextNode('deepest')); 1");
  auto document = view_->document();
  ASSERT_TRUE(document);
  EXPECT_TRUE(browser().lastSnapshot().joined);
  NodeId node = byId(*document, "top");
  int depth = 0;
  // Goes down one first child at a time with a loop, since recursion this deep could exhaust the
  // stack. It ends on the text node, which has no child, after counting only the SPANs: 100,001
  // steps but a depth of 100,000.
  for (NodeId child = document->firstChild(node); child != kNoNode; child = document->firstChild(node)) {
    node = child;
    if (document->nodeName(node) == "SPAN") ++depth;
  }
  EXPECT_EQ(depth, 100000);
  EXPECT_EQ(document->nodeValue(node), "deepest");
  // innerText stops at its budget rather than costing the square of the depth.
  std::vector<NodeId> spans = document->elementsByTagName("SPAN");
  // In document order the last SPAN is the innermost one, so its text is just the one at the
  // bottom.
  EXPECT_EQ(document->property(spans.back(), "innerText").text(), "deepest");
}

// One text node of five million ASCII characters, a byte each in UTF-8, so the size shows whether
// any of it was cut off.
TEST_F(ChromiumDocumentTest, LargeText) {
  ASSERT_TRUE(loadFixture("second.html"));
  evaluate("document.body.appendChild(document.createTextNode('x'.repeat(5000000)));");
  auto document = view_->document();
  ASSERT_TRUE(document);
  NodeId last = document->firstChild(document->body());
  while (document->nextSibling(last) != kNoNode) last = document->nextSibling(last);
  EXPECT_EQ(document->nodeValue(last)->size(), 5000000u);
}

// Removes plugins through one copy, then compares that copy with a fresh one: the old copy must
// keep everything, the new one must show the live page as changed.
TEST_F(ChromiumDocumentTest, LivePageChangesLeaveTheSnapshot) {
  auto document = loadFixture("plugins.html");
  ASSERT_TRUE(document);
  std::vector<NodeId> plugins = document->elementsByTagName("EMBED");
  ASSERT_EQ(plugins.size(), 3u);
  EXPECT_TRUE(document->offers(plugins[0], ElementInterface::EmbedElement));
  EXPECT_EQ(document->attribute(plugins[0], "type"), "video/x-ms-wmv");
  NodeId object = document->elementsByTagName("OBJECT")[0];
  EXPECT_EQ(document->property(object, "classid").text(), "clsid:1234");
  EXPECT_EQ(document->property(object, "codeType").text(), "application/x-oleobject");
  EXPECT_EQ(document->property(document->elementsByTagName("PARAM")[0], "name").text(), "autoplay");
  // The node ids come from the copy and stay valid in it while the elements leave the live page.
  for (NodeId plugin : plugins) document->removeElement(plugin);
  document->removeElement(object);
  document->setBodyScroll("no");
  // The result tells whether an element with that id was found.
  EXPECT_TRUE(document->emptyElementById("full"));
  EXPECT_FALSE(document->emptyElementById("missing"));

  // The copy is unchanged; the live page changed.
  EXPECT_EQ(document->elementsByTagName("EMBED").size(), 3u);
  // The third plugin can still be read by the id it had before its removal.
  EXPECT_EQ(document->attribute(plugins[2], "id"), "e3");
  auto after = view_->document();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->elementsByTagName("EMBED").empty());
  EXPECT_TRUE(after->elementsByTagName("OBJECT").empty());
  // An element that was not removed must still be there, which shows that the removals took no
  // more than they were given.
  EXPECT_NE(byId(*after, "keep"), kNoNode);
  EXPECT_EQ(after->firstChild(byId(*after, "full")), kNoNode);
  EXPECT_EQ(after->attribute(after->body(), "scroll"), "no");
  // Setting the body's scroll to "no" must affect the style as well as the attribute.
  EXPECT_EQ(after->currentStyle(after->body(), StyleProperty::overflow).text(), "hidden");
}

// A frame of the page's own origin is reached directly. One of another origin is denied through
// frameDocument, but its document is still found among the embedded browsers.
TEST_F(ChromiumDocumentTest, SameSiteAndCrossSiteIframes) {
  auto document = load(server_->url("/frames.html"));
  ASSERT_TRUE(document);
  NodeId same = byId(*document, "same");
  NodeId cross = byId(*document, "cross");
  ASSERT_NE(same, kNoNode);
  ASSERT_NE(cross, kNoNode);
  EXPECT_TRUE(document->offers(same, ElementInterface::IFrameElement));
  EXPECT_TRUE(document->offers(same, ElementInterface::FrameBase2));

  FrameDocument reached = document->frameDocument(same);
  // Both are ASSERTs because the lines after them read from the document.
  ASSERT_EQ(reached.access, FrameAccess::Reached);
  ASSERT_TRUE(reached.document);
  EXPECT_EQ(reached.document->url(), server_->url("/child.html"));
  NodeId inner = byId(*reached.document, "inner");
  ASSERT_NE(inner, kNoNode);
  EXPECT_EQ(reached.document->nodeName(reached.document->body()), "BODY");

  FrameDocument denied = document->frameDocument(cross);
  EXPECT_EQ(denied.access, FrameAccess::Denied);
  EXPECT_EQ(denied.document, nullptr);
  // The unique id of the frame element is the link between the page and its embedded browsers, as
  // frameDocument gives no document here.
  TextView crossId = document->property(cross, "uniqueID").text();
  const Document* crossDocument = nullptr;
  for (const EmbeddedBrowser& embedded : document->embeddedBrowsers())
    if (embedded.elementUniqueId == crossId) crossDocument = embedded.document;
  // Still null if no embedded browser carries the frame's id, or if the one that does has no
  // document.
  ASSERT_TRUE(crossDocument);
  EXPECT_EQ(crossDocument->url(), server_->otherOriginUrl("/child.html"));
  NodeId crossInner = byId(*crossDocument, "inner");
  ASSERT_NE(crossInner, kNoNode);
  EXPECT_EQ(crossDocument->nodeValue(crossDocument->firstChild(crossInner)), "Inside the frame");
  EXPECT_TRUE(crossDocument->hasCurrentStyle(crossInner));
}

// Frames of another process are snapshotted side by side: each still gets
// its own document, in order.
TEST_F(ChromiumDocumentTest, SeveralCrossSiteIframesEachGetTheirOwnDocument) {
  auto document = load(server_->url("/many_frames.html"));
  ASSERT_TRUE(document);
  // All four children contain the same text, so the address with its n is what proves that frame n
  // got document n and not a neighbour's.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    NodeId frame = byId(*document, "cross" + std::to_string(n));
    ASSERT_NE(frame, kNoNode);
    TextView id = document->property(frame, "uniqueID").text();
    const Document* inner = nullptr;
    for (const EmbeddedBrowser& embedded : document->embeddedBrowsers())
      if (embedded.elementUniqueId == id) inner = embedded.document;
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->url(), server_->otherOriginUrl("/child.html?n=" + std::to_string(n)));
    NodeId text = byId(*inner, "inner");
    ASSERT_NE(text, kNoNode);
    EXPECT_EQ(inner->nodeValue(inner->firstChild(text)), "Inside the frame");
  }
}

// A frame of another process whose renderer never answers costs one frame
// time-out and leaves that frame without a document; the page and its other
// frames are read.
TEST_F(ChromiumDocumentTest, AFrameThatNeverAnswersIsLeftOut) {
  // Commands of this browser wait longer than any test may run: the
  // snapshot returns only if it waits for the stuck frame no longer than the
  // frame time-out.
  LaunchOptions options;
  options.commandTimeout = std::chrono::hours(24);
  // The time-out is a launch option, so this test needs its own browser; the shared one also stays
  // free of the stuck frame.
  LaunchResult own = ChromiumBrowser::launch(options);
  ASSERT_TRUE(own) << own.reason();
  // Declared after the browser and so destroyed before it, the same order as in TearDownTestSuite.
  std::unique_ptr<ChromiumPageView> view = (*own)->newPageView();
  ASSERT_TRUE(view);
  // The flag is static and would still be true from an earlier run of this test. It must be
  // cleared before the page loads, or the wait below could end too early.
  loopBegun_ = false;
  ASSERT_TRUE(load(*(*own), *view, server_->url("/looping_frame.html")));
  // Waits until the frame has asked for its last address and is about to loop. A copy taken sooner
  // might still get an answer from the frame, and the test would not meet the case it is for.
  ASSERT_TRUE(testing::PollUntil([] { return loopBegun_.load(); }, 30s));
  auto document = view->document();
  ASSERT_TRUE(document);
  EXPECT_NE(byId(*document, "after"), kNoNode);
  std::map<std::string, const Document*> inner;
  // Matches embedded browsers to the two frames by the unique ids of their elements.
  for (const EmbeddedBrowser& embedded : document->embeddedBrowsers())
    for (const char* id : {"stuck", "fine"})
      if (embedded.elementUniqueId == document->property(byId(*document, id), "uniqueID").text())
        inner[id] = embedded.document;
  // Holds both when the stuck frame is listed with a null document and when it is not listed at
  // all, since looking up a missing key in the map adds a null pointer.
  EXPECT_EQ(inner["stuck"], nullptr);
  // The frame on the page's own origin must be read in full although its sibling never answered.
  FrameDocument fine = document->frameDocument(byId(*document, "fine"));
  ASSERT_TRUE(fine.document);
  EXPECT_EQ(fine.document->url(), server_->url("/child.html?fine"));
}

// In a frameset page the FRAMESET element takes the body's role: body() returns it, but it must
// not offer the body interface.
TEST_F(ChromiumDocumentTest, FramesetFrames) {
  auto document = load(server_->url("/frameset.html"));
  ASSERT_TRUE(document);
  EXPECT_EQ(document->nodeName(document->body()), "FRAMESET");
  EXPECT_FALSE(document->offers(document->body(), ElementInterface::BodyElement));
  NodeId f1 = byId(*document, "f1");
  NodeId f2 = byId(*document, "f2");
  EXPECT_TRUE(document->offers(f1, ElementInterface::FrameElement));
  EXPECT_EQ(document->frameDocument(f1).access, FrameAccess::Reached);
  // The other origin's frame is denied to the page, as with iframes.
  EXPECT_EQ(document->frameDocument(f2).access, FrameAccess::Denied);
  // Reaches the denied frame's document through its browser, given the frame element itself,
  // without a search of the embedded browsers by unique id.
  const Document* other = document->frameBrowserDocument(f2);
  ASSERT_TRUE(other);
  EXPECT_NE(byId(*other, "inner"), kNoNode);
}

}  // namespace
}  // namespace orvessa::platform::chromium
