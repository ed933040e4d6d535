// The join of a snapshot with its walk, on small answers in the browser's
// own formats, read by the same readers as the browser's.
#include "adapters/chromium/snapshot/snapshot_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapters/chromium/snapshot/legacy_forms.h"

namespace orvessa::platform::chromium {
namespace {

using json = nlohmann::json;

std::size_t cssIndex(std::string_view name) {
  const auto& names = cssProperties();
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// One style row of the snapshot: the string index of the colour, none for the rest.
std::string snapshotStyleRow(int colorString) {
  json row = json::array();
  for (std::size_t k = 0; k <= cssIndex("color"); ++k) row.push_back(k == cssIndex("color") ? colorString : -1);
  return row.dump();
}

// The styles script's answer: per element its position and one text per CSS property.
// The styles script's answer: one row per distinct colour, in order of first use.
json scriptStyles(const std::vector<std::pair<int, std::string>>& colors) {
  json answer = {{"rows", json::array()}, {"at", json::array()}};
  std::vector<std::string> seen;
  for (const auto& [position, color] : colors) {
    auto found = std::find(seen.begin(), seen.end(), color);
    if (found == seen.end()) {
      json row = json::array();
      for (std::size_t k = 0; k < cssProperties().size(); ++k) row.push_back(k == cssIndex("color") ? color : "");
      answer["rows"].push_back(row);
      found = seen.insert(seen.end(), color);
    }
    answer["at"].push_back(position);
    answer["at"].push_back(found - seen.begin());
  }
  return answer;
}

std::string id(std::string_view property) { return std::to_string(propertyId(property)); }

// Snapshot nodes: #document, HTML, BODY (laid out), DIV id=box (laid out,
// red), its ::before pseudo-element and that one's text, the DIV's text,
// then a TD without layout. The walk sees positions 0-5: the pseudo-element
// and its text are not there.
std::string page() {
  return R"js({"id":1,"result":{"documents":[{"documentURL":10,"frameId":11,
    "nodes":{"parentIndex":[-1,0,1,2,3,4,3,2],"nodeType":[9,1,1,1,1,3,3,1],
             "nodeName":[0,1,2,3,9,4,4,12],"nodeValue":[-1,-1,-1,-1,-1,5,5,-1],
             "backendNodeId":[1,2,3,4,5,6,7,8],"attributes":[[],[],[],[6,7],[],[],[],[]],
             "pseudoType":{"index":[4],"value":[9]}},
    "layout":{"nodeIndex":[3,4,2],"styles":[)js" + snapshotStyleRow(8) + "," + snapshotStyleRow(8) + "," +
                          snapshotStyleRow(13) + R"js(]}}],
  "strings":["#document","HTML","BODY","DIV","#text","hello","id","box","rgb(255, 0, 0)","::before",
             "file:///p.html","F1","TD","rgb(0, 0, 255)"]}})js";
}

constexpr NodeId kHtml = 1, kBody = 2, kDiv = 3, kDivText = 4, kCell = 5;

// One bit of the walk's two 32-bit halves of interface bits.
std::string interfaceHalves(ElementInterface iface) {
  const int bit = static_cast<int>(iface);
  return bit < 32 ? std::to_string(1u << bit) + ",0" : "0," + std::to_string(1u << (bit - 32));
}

// The walk of kPage.
std::string pageWalk(std::string_view elements, std::string_view properties) {
  return R"({"n":6,"types":[9,1,1,1,3,1],"el":[)" + std::string(elements) + R"(],"props":[)" + std::string(properties) +
         R"(],"frames":[],"title":"T","url":"file:///walked.html","html":true,"body":2,"root":1})";
}
// The DIV offers an interface of each half (by its class, as the walk tests).
std::string walkedElements() {
  return "1,0,0,800,600,-1,1,0,0, 2,8,8,784,584,-1,2,0,0, 3,10,20,300,40,2,7," +
         interfaceHalves(ElementInterface::TableCell) + ", 5,50,8,30,20,2,9," +
         interfaceHalves(ElementInterface::SelectElement);
}
std::string walkedProperties() {
  return "3," + id("innerText") + ",\"hello\", 3," + std::to_string(propertyNames().size()) + ",\"unknown\", 5," +
         id("colSpan") + ",2, 5," + id("noWrap") + ",true";
}
std::string fullWalk() { return pageWalk(walkedElements(), walkedProperties()); }

std::unique_ptr<SnapshotDocument> joinWith(const CapturedSnapshot& snapshot, std::optional<PageWalk> walk,
                                           const json& styles = json::array()) {
  SnapshotJoin join(snapshot, 0);
  join.joinWalk(std::move(walk));
  join.addScriptStyles(styles);
  join.attachFrames(std::vector<std::unique_ptr<SnapshotDocument>>(join.finishDocument().size()));
  return join.take();
}

TEST(SnapshotJoin, JoinsTheWalkByPosition) {
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(page());
  auto d = joinWith(snapshot, ReadPageWalk(fullWalk()));
  ASSERT_TRUE(d->joined());
  ASSERT_EQ(d->nodeCount(), 6u);
  // The pseudo-element and its text are left out of the tree.
  EXPECT_EQ(d->firstChild(kDiv), kDivText);
  EXPECT_EQ(d->nodeValue(kDivText), "hello");
  EXPECT_EQ(d->nextSibling(kDiv), kCell);
  EXPECT_EQ(d->nodeName(kCell), "TD");
  EXPECT_EQ(d->backendNodeId(kCell), 8);

  EXPECT_EQ(d->property(kDiv, "offsetTop").asInteger(), 10);
  EXPECT_EQ(d->property(kDiv, "offsetLeft").asInteger(), 20);
  EXPECT_EQ(d->property(kDiv, "offsetWidth").asInteger(), 300);
  EXPECT_EQ(d->property(kDiv, "offsetHeight").asInteger(), 40);
  EXPECT_EQ(d->offsetParent(kDiv), kBody);
  EXPECT_EQ(d->offsetParent(kHtml), kNoNode);
  EXPECT_EQ(d->property(kDiv, "uniqueNumber").asInteger(), 7);
  EXPECT_EQ(d->property(kDiv, "uniqueID").text(), "ms__id7");
  EXPECT_TRUE(d->offers(kDiv, ElementInterface::TableCell));
  EXPECT_FALSE(d->offers(kDiv, ElementInterface::SelectElement));
  EXPECT_TRUE(d->offers(kCell, ElementInterface::SelectElement));
  EXPECT_FALSE(d->offers(kCell, ElementInterface::TableCell));  // by class, and the walk gave none
  EXPECT_TRUE(d->offers(kCell, ElementInterface::Element));

  // Properties of attributes, then those the walk read; the unknown id is left out.
  EXPECT_EQ(d->property(kDiv, "id").text(), "box");
  EXPECT_EQ(d->property(kDiv, "innerText").text(), "hello");
  EXPECT_TRUE(d->property(kDiv, "colSpan").isEmpty());
  EXPECT_EQ(d->propertyCount(kDiv), 2u);
  EXPECT_EQ(d->propertyCount(kCell), 2u);
  EXPECT_EQ(d->property(kCell, "colSpan").asInteger(), 2);
  EXPECT_TRUE(d->property(kCell, "noWrap").isBoolean());
  EXPECT_TRUE(d->property(kCell, "noWrap").truthy());
  EXPECT_TRUE(d->property(kCell, "id").isEmpty());

  // Styles of the snapshot, one block per distinct row.
  EXPECT_EQ(d->currentStyle(kDiv, StyleProperty::color).text(), "#ff0000");
  EXPECT_EQ(d->currentStyle(kBody, StyleProperty::color).text(), "#0000ff");
  EXPECT_NE(d->currentStyleIdentity(kDiv), d->currentStyleIdentity(kBody));
  EXPECT_FALSE(d->hasCurrentStyle(kDivText));
  EXPECT_FALSE(d->hasCurrentStyle(kCell));

  EXPECT_TRUE(d->hasHtmlDocument());
  EXPECT_EQ(d->title(), "T");
  EXPECT_EQ(d->url(), "file:///walked.html");
  EXPECT_EQ(d->documentElement(), kHtml);
  EXPECT_EQ(d->body(), kBody);
}

TEST(SnapshotJoin, ElementsWithoutLayoutTakeTheScriptsStyles) {
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(page());
  SnapshotJoin join(snapshot, 0);
  EXPECT_EQ(join.frameId(), "F1");
  EXPECT_EQ(join.elementsWithoutLayout(), (std::vector<int>{kHtml, kCell}));
  ASSERT_TRUE(join.joinWalk(ReadPageWalk(fullWalk())));
  // A position beyond the document is passed over.
  join.addScriptStyles(scriptStyles({{kCell, "rgb(0, 255, 0)"}, {6, "rgb(1, 1, 1)"}, {kHtml, "rgb(0, 0, 255)"}}));
  join.finishDocument();
  auto d = join.take();
  EXPECT_EQ(d->currentStyle(kCell, StyleProperty::color).text(), "#00ff00");
  EXPECT_EQ(d->currentStyle(kHtml, StyleProperty::color).text(), "#0000ff");
  EXPECT_EQ(d->currentStyle(kDiv, StyleProperty::color).text(), "#ff0000");
}

TEST(SnapshotJoin, ScriptStyleRowsAreSharedAndBrokenOnesLeftOut) {
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(page());
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool htmlStyled, cellStyled;
  };
  const Case cases[] = {
      {"one row for both", [](json&) {}, true, true},
      {"a row beyond the rows", [](json& a) { a["at"][3] = 5; }, true, false},
      {"a row of too few texts", [](json& a) { a["rows"][0].erase(0); }, false, false},
      {"a negative position", [](json& a) { a["at"][0] = -1; }, false, true},
      {"no rows", [](json& a) { a.erase("rows"); }, false, false},
      {"an odd pair left over", [](json& a) { a["at"].push_back(kDiv); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnapshotJoin join(snapshot, 0);
    ASSERT_TRUE(join.joinWalk(ReadPageWalk(fullWalk())));
    json answer = scriptStyles({{kHtml, "rgb(0, 0, 255)"}, {kCell, "rgb(0, 0, 255)"}});
    ASSERT_EQ(answer["rows"].size(), 1u);
    c.change(answer);
    join.addScriptStyles(answer);
    join.finishDocument();
    auto d = join.take();
    EXPECT_EQ(d->hasCurrentStyle(kHtml), c.htmlStyled);
    EXPECT_EQ(d->hasCurrentStyle(kCell), c.cellStyled);
    if (c.cellStyled) {
      EXPECT_EQ(d->currentStyle(kCell, StyleProperty::color).text(), "#0000ff");
    }
    EXPECT_EQ(d->currentStyle(kDiv, StyleProperty::color).text(), "#ff0000");
  }
}

TEST(SnapshotJoin, ScriptStylesAreReadForAtMostTheBudgetOfElements) {
  // A document of one HTML element holding many DIVs, none laid out.
  const std::size_t divs = SnapshotJoin::kMaxScriptStyles + 10;
  json parents = {-1, 0}, types = {9, 1}, names = {0, 1}, values = {-1, -1}, ids = {1, 2};
  for (std::size_t k = 0; k < divs; ++k) {
    parents.push_back(1);
    types.push_back(1);
    names.push_back(2);
    values.push_back(-1);
    ids.push_back(3 + k);
  }
  const json message = {
      {"id", 1},
      {"result",
       {{"documents",
         {{{"nodes",
            {{"parentIndex", parents}, {"nodeType", types}, {"nodeName", names}, {"nodeValue", values},
             {"backendNodeId", ids}}},
           {"layout", {{"nodeIndex", json::array()}, {"styles", json::array()}}}}}},
        {"strings", {"#document", "HTML", "DIV"}}}}};
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(message.dump());
  SnapshotJoin join(snapshot, 0);
  const std::vector<int>& wanted = join.elementsWithoutLayout();
  ASSERT_EQ(wanted.size(), SnapshotJoin::kMaxScriptStyles);
  EXPECT_EQ(wanted.front(), 1);  // in tree order, from the first
  EXPECT_EQ(wanted.back(), static_cast<int>(SnapshotJoin::kMaxScriptStyles));
}

TEST(SnapshotJoin, AWalkThatSawOtherNodesLeavesTheSnapshotAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> walk;
  };
  const Case cases[] = {
      {"no walk", std::nullopt},
      {"an element position beyond the snapshot", pageWalk("6,0,0,1,1,-1,3,0,0", "")},
      {"a negative element position", pageWalk("-1,0,0,1,1,-1,3,0,0", "")},
      {"another node count",
       R"({"n":5,"types":[9,1,1,1,3],"el":[],"props":[],"frames":[],"title":"T","html":true,"body":2,"root":1})"},
      {"another node type",
       R"({"n":6,"types":[9,1,1,1,1,1],"el":[],"props":[],"frames":[],"title":"T","html":true,"body":2,"root":1})"},
  };
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(page());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PageWalk> walk;
    if (c.walk) walk = ReadPageWalk(*c.walk);
    auto d = joinWith(snapshot, std::move(walk), scriptStyles({{kCell, "rgb(0, 255, 0)"}}));
    EXPECT_FALSE(d->joined());
    // The snapshot's tree, attributes and styles; nothing of the walk or the script.
    EXPECT_EQ(d->nodeCount(), 6u);
    EXPECT_EQ(d->attribute(kDiv, "id"), "box");
    EXPECT_TRUE(d->property(kDiv, "uniqueID").isEmpty());
    EXPECT_EQ(d->property(kDiv, "offsetTop").asInteger(), 0);
    EXPECT_EQ(d->currentStyle(kDiv, StyleProperty::color).text(), "#ff0000");
    EXPECT_FALSE(d->hasCurrentStyle(kCell));
    // Root, body and address from the snapshot, and no title.
    EXPECT_EQ(d->url(), "file:///p.html");
    EXPECT_EQ(d->documentElement(), kHtml);
    EXPECT_EQ(d->body(), kBody);
    EXPECT_EQ(d->title(), std::nullopt);
  }
}

// A page with three IFRAMEs: the first shows document 1 of the same snapshot,
// the second another process's document, the third has no window. Document 1
// has an IFRAME that names document 0, which is not followed.
const std::string kFrames = R"({"id":1,"result":{"documents":[
  {"documentURL":4,"nodes":{"parentIndex":[-1,0,1,2,2,2],"nodeType":[9,1,1,1,1,1],"nodeName":[0,1,2,3,3,3],
     "nodeValue":[-1,-1,-1,-1,-1,-1],"backendNodeId":[1,2,3,4,5,6],
     "contentDocumentIndex":{"index":[3],"value":[1]}}},
  {"documentURL":5,"nodes":{"parentIndex":[-1,0,1,2],"nodeType":[9,1,1,1],"nodeName":[0,1,2,3],
     "nodeValue":[-1,-1,-1,-1],"backendNodeId":[11,12,13,14],
     "contentDocumentIndex":{"index":[3],"value":[0]}}}],
  "strings":["#document","HTML","BODY","IFRAME","file:///top.html","file:///inner.html"]}})";
const std::string kFramesWalk =
    R"({"n":6,"types":[9,1,1,1,1,1],"el":[],"props":[],"frames":[3,1,1, 4,0,1, 5,0,0, 9,1,1],"html":true,"body":2,"root":1})";

TEST(SnapshotJoin, FrameDocumentsAreAttachedToTheirOwners) {
  const CapturedSnapshot snapshot = ReadCapturedSnapshot(kFrames);
  SnapshotJoin join(snapshot, 0);
  ASSERT_TRUE(join.joinWalk(ReadPageWalk(kFramesWalk)));
  join.addScriptStyles(json::array());
  // The walk's frame at position 9 is not in the document.
  const std::vector<SnapshotJoin::FrameOwner> owners = join.finishDocument();
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners[0].position, 3);
  EXPECT_EQ(owners[0].contentDocument, 1u);
  EXPECT_EQ(owners[1].contentDocument, std::nullopt);
  EXPECT_EQ(owners[1].backendNodeId, 5);

  SnapshotJoin inner(snapshot, 1);
  inner.joinWalk(std::nullopt);
  const std::vector<SnapshotJoin::FrameOwner> innerOwners = inner.finishDocument();
  ASSERT_EQ(innerOwners.size(), 1u);
  EXPECT_EQ(innerOwners[0].contentDocument, std::nullopt);  // an earlier document: a cycle
  inner.attachFrames({});

  SnapshotJoin other(snapshot, 1);
  other.joinWalk(std::nullopt);
  other.finishDocument();
  std::vector<std::unique_ptr<SnapshotDocument>> documents;
  documents.push_back(inner.take());
  documents.push_back(other.take());
  documents.push_back(nullptr);
  join.attachFrames(std::move(documents));
  auto d = join.take();

  const FrameDocument same = d->frameDocument(3);
  EXPECT_EQ(same.access, FrameAccess::Reached);
  ASSERT_NE(same.document, nullptr);
  EXPECT_EQ(same.document->url(), "file:///inner.html");
  // Not reachable from the walk, but it has a window: refused, its document kept for the frame's browser.
  EXPECT_EQ(d->frameDocument(4).access, FrameAccess::Denied);
  EXPECT_EQ(d->frameDocument(4).document, nullptr);
  EXPECT_NE(d->frameBrowserDocument(4), nullptr);
  EXPECT_EQ(d->frameDocument(5).access, FrameAccess::Failed);
  // The inner frame's IFRAME without a walk: it has a window as far as anyone knows.
  EXPECT_EQ(same.document->frameDocument(3).access, FrameAccess::Denied);
  EXPECT_EQ(d->embeddedBrowsers().size(), 2u);
}

}  // namespace
}  // namespace orvessa::platform::chromium
