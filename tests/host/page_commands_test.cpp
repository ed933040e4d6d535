// The page commands on in-memory views: where an element is cut from the
// page, what its picture is called, what the scene is told, and which
// addresses reach the user's web browser.

#include "host/page_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_document.h"
#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using fakes::FakeDocument;
using platform::kNoNode;
using platform::NodeId;
using platform::RegisteredMessage;
using model::StyleProperty;

// The page: HTML > BODY > (outer > element), offsets set by each case.
struct Page {
  Page() {
    html = document.addElement(kNoNode, "HTML");
    body = document.addElement(html, "BODY");
    outer = document.addElement(body, "DIV");
    element = document.addElement(outer, "DIV");
    document.setAttribute(element, "id", "logo").setUrl("http://example.com/a/page.html");
    // Offset parents are cleared so that a position has an offset chain only where a test sets
    // one, separately from the parent links made by addElement.
    for (NodeId node : {html, body, outer, element}) document.setOffsetParent(node, kNoNode);
  }
  FakeDocument document;
  NodeId html, body, outer, element;
};

// Expected values are {left, top}. Static in an offset parent: left 10 + 5 = 15, top 20 + 7 = 27.
// Absolute in a relative parent: its own 30 and 40 stay, even though that parent is also its
// offset parent. Absolute in a static parent: left 30 - 10 = 20, while top 40 - 50 = -10 is raised
// to 0.
TEST(ElementPosition, FollowsTheLegacyGeometry) {
  struct Case {
    const char* name;
    const char* position;        // the element's
    const char* outerPosition;   // its parent's
    // Top comes first here, as in setOffsets, which is the reverse of ElementOffsets.
    int top, left;               // the element's offsets
    int outerTop, outerLeft;     // its parent's
    bool outerIsOffsetParent;
    ElementOffsets expected;
  } cases[] = {
      // Not absolute: its offsetParent chain is added.
      {"static in an offset parent", "static", "static", 20, 10, 7, 5, true, {15, 27}},
      {"static without an offset parent", "static", "static", 20, 10, 7, 5, false, {10, 20}},
      // Absolute: the walk from the parent stops at a relative one...
      {"absolute in a relative parent", "absolute", "relative", 40, 30, 50, 10, true, {30, 40}},
      // ... and subtracts static ones, never going below 0.
      {"absolute in a static parent", "absolute", "static", 40, 30, 50, 10, false, {20, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.document.setStyle(page.element, StyleProperty::position, std::string(c.position))
        .setStyle(page.outer, StyleProperty::position, std::string(c.outerPosition))
        .setOffsets(page.element, c.top, c.left, 10, 10)
        .setOffsets(page.outer, c.outerTop, c.outerLeft, 100, 100);
    if (c.outerIsOffsetParent) page.document.setOffsetParent(page.element, page.outer);
    EXPECT_EQ(ElementPosition(page.document, page.element), c.expected);
  }
}

// HTML has no parent in the tree, so the offset parent given to it is ignored: BODY's 50 and 50
// are not added, and top 3, left 4 come back as {4, 3}.
TEST(ElementPosition, AnElementWithoutParentKeepsItsOwnOffsets) {
  Page page;
  page.document.setOffsets(page.html, 3, 4, 10, 10).setOffsetParent(page.html, page.body).setOffsets(page.body, 50, 50, 1, 1);
  EXPECT_EQ(ElementPosition(page.document, page.html), (ElementOffsets{4, 3}));
}

// The element and its outer DIV name each other as offset parent, so an unbounded walk would hang
// the test. A left above 1 shows that the chain was followed at all; the exact sum is not fixed
// here.
TEST(ElementPosition, AnOffsetParentLoopEnds) {
  Page page;
  page.document.setOffsets(page.element, 1, 1, 10, 10).setOffsets(page.outer, 1, 1, 10, 10);
  page.document.setOffsetParent(page.element, page.outer).setOffsetParent(page.outer, page.element);
  const ElementOffsets at = ElementPosition(page.document, page.element);
  EXPECT_GT(at.left, 1);
}

// The stem is the page address without its scheme, with slashes turned into dots; "_", the id and
// ".jpg" follow. Slashes, backslashes, colons, the characters * ? " < > | and control characters
// each become one "_", so the eight after "q" give eight underscores. Dots and UTF-8 text are
// kept.
TEST(ElementImagePath, SharesThePagePicturesStemAndStaysInTheCache) {
  const std::string cache = "/d/cache/VisitedSites/";
  const std::string stem = cache + "example.com.a.page.html.";
  struct Case {
    const char* id;
    std::string path;
  } cases[] = {
      {"logo", stem + "_logo.jpg"},
      {"a/b\\c:d", stem + "_a_b_c_d.jpg"},
      {"../../../etc/passwd", stem + "_.._.._.._etc_passwd.jpg"},
      {"q*?\"<>|\t\n", stem + "_q________.jpg"},
      {"日本", stem + "_日本.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = ElementImagePath(cache, "http://example.com/a/page.html", c.id);
    EXPECT_EQ(path, c.path);
    // The last slash must be the one that ends the cache folder. The ".." parts of an id may stay
    // in the name because, with no slash around them, they cannot lead to another folder.
    EXPECT_EQ(path.rfind('/'), cache.size() - 1);
  }
}

// Adds a page document and the page commands to an initialised control. The base class is built
// first, so its fakes and control already exist when this constructor fills them in.
struct PageCommandFixture : ControlFixture {
  explicit PageCommandFixture(ControlOptions options = {}) : ControlFixture(options) {
    // The deleter does nothing because the document belongs to the doc member; a normal shared_ptr
    // would try to delete part of this fixture.
    page.pageDocument = std::shared_ptr<platform::Document>(&doc.document, [](platform::Document*) {});
    page.picture = platform::EncodedPicture{{1, 2, 3}, 1, 1, {}};
    // The arguments are top, left, width, height. With the outer DIV as offset parent the element
    // lands at left 10 + 5 = 15 and top 20 + 7 = 27, the area the drawing test expects.
    doc.document.setOffsets(doc.element, 20, 10, 64, 32).setOffsets(doc.outer, 7, 5, 500, 500);
    doc.document.setOffsetParent(doc.element, doc.outer);
    control->onInitDialog();
    // Picture requests need neither a launcher nor a report function, so both are null here.
    InstallPageCommands(*control, {.launcher = nullptr, .report = nullptr});
  }
  // Gathers the texts of the picture replies and checks on the way that each was posted to the
  // display window, so callers need to compare only the texts.
  std::vector<std::string> replies() const {
    std::vector<std::string> texts;
    for (const auto& post : postsOf(RegisteredMessage::HTMLElementImageURL)) {
      EXPECT_EQ(post.window, display);
      texts.push_back(post.text);
    }
    return texts;
  }
  Page doc;
};

TEST(RequestHtmlImage, CutsTheElementAtItsPlaceAndSizeAndRepliesWithThePath) {
  PageCommandFixture f;
  // Event arguments arrive wrapped in single quotes, and the reply carries the id without them:
  // "logo|" and then the path of the saved picture.
  f.scene.onEvent("'requesthtmlimage'", "'logo'");
  const std::string path = ElementImagePath(f.control->cacheFolder(), "http://example.com/a/page.html", "logo");
  EXPECT_EQ(f.replies(), std::vector<std::string>{"logo|" + path});
  EXPECT_EQ(f.page.areasDrawn, (std::vector<std::array<int, 4>>{{15, 27, 64, 32}}));
  ASSERT_TRUE(f.pictures.saved.contains(path));
  // Asked again, the same file is written again.
  f.scene.onEvent("'requesthtmlimage'", "'logo'");
  // The second request is answered like the first, but the store is keyed by path and still holds
  // one picture, so repeated requests do not pile up files.
  EXPECT_EQ(f.replies().size(), 2u);
  EXPECT_EQ(f.pictures.saved.size(), 1u);
}

// A failed request is still answered, so the scene can tell the cases apart: "error:notfound" when
// no element has the id, and nothing after the "|" when the element exists but its picture cannot
// be drawn or stored. Without a display window or a page view there is no reply at all.
TEST(RequestHtmlImage, RepliesWhatWentWrong) {
  struct Case {
    const char* name;
    void (*arrange)(PageCommandFixture&);
    std::vector<std::string> replies;
    // These default to true so that only the last two rows spell them out: one ends in false for
    // the window, the other in true, false for the view.
    bool displayWindow = true;
    bool pageView = true;
  } cases[] = {
      {"no such element", [](PageCommandFixture&) {}, {"missing|error:notfound"}},
      {"no document", [](PageCommandFixture& f) { f.page.pageDocument = nullptr; }, {"missing|error:notfound"}},
      {"no picture store", [](PageCommandFixture& f) {
         f.doc.document.setAttribute(f.doc.element, "id", "missing");
         f.pictures.fail = true;
       }, {"missing|"}},
      {"a zero-sized element", [](PageCommandFixture& f) {
         f.doc.document.setAttribute(f.doc.element, "id", "missing").setOffsets(f.doc.element, 1, 1, 0, 5);
       }, {"missing|"}},
      {"no display window", [](PageCommandFixture&) {}, {}, false},
      {"no page view", [](PageCommandFixture&) {}, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageCommandFixture f({.pageView = c.pageView, .displayWindow = c.displayWindow});
    // The arrangement is applied after the commands were installed, so a renamed id counts only
    // because the element is looked up when the request comes in.
    c.arrange(f);
    f.scene.onEvent("'requesthtmlimage'", "'missing'");
    EXPECT_EQ(f.replies(), c.replies);
    // With no reply or no element, nothing may have reached the store. The rows that answer a bare
    // "missing|" are left out of this check.
    if (c.replies.empty() || c.replies.front().ends_with("notfound")) {
      EXPECT_TRUE(f.pictures.saved.empty());
    }
  }
}

// Web addresses need "://" and a host; their scheme is lowercased and characters such as spaces,
// quotes and non-ASCII bytes are escaped, so "日" becomes %E6%97%A5. File addresses must be local
// and end in an HTML extension, judged after query and fragment are cut: "x.desktop?.html" is
// tested as "x.desktop" and refused. Dot segments and escaped slashes, backslashes or control
// characters are refused in file paths, while valid escapes such as %25 stay as written.
TEST(CheckOpenableAddress, OpensWebAddressesAndLocalPagesOnly) {
  struct Case {
    const char* address;
    const char* opened;  // null: refused
  } cases[] = {
      {"http://example.com/a?b=1#c", "http://example.com/a?b=1#c"},
      {"HTTPS://example.com/", "https://example.com/"},
      {"https://example.com/a b\"c<d>\n", "https://example.com/a%20b%22c%3Cd%3E%0A"},
      {"https://example.com/日", "https://example.com/%E6%97%A5"},
      {"file:///home/u/page.html", "file:///home/u/page.html"},
      {"file://localhost/home/u/Page.HTM?x", "file:///home/u/Page.HTM"},
      {"file:///home/u/page.html#part", "file:///home/u/page.html"},
      {"file:///home/u/my page.html", "file:///home/u/my%20page.html"},
      {"file:///home/u/x.desktop%25.html", "file:///home/u/x.desktop%25.html"},
      {"file:///home/u/%70age.xhtml", "file:///home/u/%70age.xhtml"},
      {"file:///home/u/a\\c.html", nullptr},
      {"file:///home/u/a%5cc.html", nullptr},
      {"file:///home/u/run.sh", nullptr},
      {"file:///home/u/evil.desktop", nullptr},
      {"file:///home/u/a.html%00.sh", nullptr},
      // The opener hands the path through printf: a "%" that starts no
      // escape ends the path there.
      {"file:///home/user/x.desktop%.html", nullptr},
      {"file:///bin/sh%.htm", nullptr},
      {"file:///bin/sh%2.htm", nullptr},
      {"file:///bin/sh%zz.htm", nullptr},
      {"file:///bin/sh.htm%", nullptr},
      {"https://example.com/100%", nullptr},
      {"file:///home/u/x.desktop%00.html", nullptr},
      {"file:///home/u/x.desktop%2F..%2Fpage.html", nullptr},
      {"file:///home/u/x.desktop%2fpage.html", nullptr},
      {"file:///home/u/x.desktop%0A.html", nullptr},
      {"file:///home/u/x.desktop\n.html", nullptr},
      {"file:///home/u/x.desktop/../page.html", nullptr},
      {"file:///home/u/x.desktop/%2E%2E/page.html", nullptr},
      {"file:///home/u/./page.html", nullptr},
      {"file:///home/u/page.html?.desktop", "file:///home/u/page.html"},
      {"file:///home/u/x.desktop?.html", nullptr},
      {"file:///home/u/x.desktop#.html", nullptr},
      {"file://other.host/share/page.html", nullptr},
      {"file:///", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.com/", nullptr},
      {"--help", nullptr},
      {"-http://example.com", nullptr},
      {"http:example.com", nullptr},
      {"http://", nullptr},
      {"example.com", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const OpenableAddress checked = CheckOpenableAddress(c.address);
    // A result holds either an address or a reason for refusing it, so each refused row must also
    // give a non-empty reason.
    if (c.opened) {
      EXPECT_EQ(checked.address, std::optional<std::string>(c.opened)) << checked.refusal;
    } else {
      EXPECT_FALSE(checked.address);
      EXPECT_FALSE(checked.refusal.empty());
    }
  }
  // This address is 19 + 40000 = 40019 characters long and otherwise well formed, so only its
  // length can cause the refusal. The exact limit is not fixed here.
  EXPECT_FALSE(CheckOpenableAddress("http://example.com/" + std::string(40000, 'a')).address);
}

// Records what would have been started instead of starting it. Only the call taking a list of
// arguments can succeed; the one taking plain strings always fails, so a command that used it
// would not pass.
struct RecordingLauncher : platform::ProcessLauncher {
  platform::Status startDetached(const std::string&, const std::string&) override {
    return platform::Status::Failure("not this one");
  }
  platform::Status startDetachedWithArguments(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::string& folder) override {
    // The program and its arguments go into one flat list, so an address split at a space would
    // show up as an extra entry.
    started.push_back(program);
    for (const std::string& argument : arguments) started.push_back(argument);
    // The failure carries a real system error code, which lets the test look for the system's own
    // wording in the report.
    return starts ? platform::Status() : platform::Status::SystemError(ENOENT);
  }
  std::vector<std::string> started;
  bool starts = true;
};

TEST(LaunchWebPage2d, HandsTheAddressToTheOpenerAsOneArgumentOrSaysWhyNot) {
  ControlFixture f;
  f.control->onInitDialog();
  RecordingLauncher launcher;
  std::vector<std::string> lines;
  // The launcher is passed by pointer and the report function refers to lines, so both must stay
  // alive until the last event has been handled.
  InstallPageCommands(*f.control, {.launcher = &launcher, .report = [&](const std::string& l) { lines.push_back(l); }});
  f.scene.onEvent("'launchwebpage2d'", "'http://example.com/a b'");
  // Exactly two entries are expected: the opener, then the address with its space already escaped
  // as %20.
  EXPECT_EQ(launcher.started, (std::vector<std::string>{"xdg-open", "http://example.com/a%20b"}));
  EXPECT_TRUE(lines.empty());
  // The page view is not asked to go anywhere.
  EXPECT_TRUE(f.page.navigations.empty() || f.page.navigations.back().url != "http://example.com/a b");

  launcher.started.clear();
  f.scene.onEvent("'launchwebpage2d'", "'javascript:alert(1)\x1b[2J'");
  EXPECT_TRUE(launcher.started.empty());
  ASSERT_EQ(lines.size(), 1u);
  // The escape character 0x1B appears as "?" in the report, so text from a page cannot send
  // control sequences to a terminal that shows the line.
  EXPECT_NE(lines[0].find("javascript:alert(1)?[2J"), std::string::npos) << lines[0];

  // From here the address is accepted but the start fails. The line count rises to 2 because the
  // earlier refusal is still in the list, and the new line names both the program and the system's
  // reason.
  launcher.starts = false;
  f.scene.onEvent("'launchwebpage2d'", "'https://example.com/'");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("xdg-open could not be started"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(std::strerror(ENOENT)), std::string::npos) << lines[1] << ": the system's reason";
}

}  // namespace
}  // namespace orvessa::host
