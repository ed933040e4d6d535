/*
 * Checks how a page's element tree becomes a 3D model: a flat plane that shows the page's picture,
 * a raised box for an element that draws something, and named nodes for texts and links. A test
 * fills a Page fixture with elements, offsets and styles, builds the model from it, and looks at
 * the result as meshes found by name or as nodes flattened to absolute places. Page offsets run
 * downwards, while the model's y runs upwards, so expected y values are negated tops. Further
 * tests cover the model's path, writing it to a file, and the close-up, a second picture that
 * takes over the quads within its area.
 */
#include "convert/page_model_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_document.h"
#include "fakes/fake_files.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_picture_store.h"

namespace orvessa::convert {
namespace {

using fakes::FakeDocument;
using model::StyleProperty;
using platform::kNoNode;
using platform::ModelMesh;
using platform::ModelNode;
using platform::NodeId;
using platform::PageModel;

// A page of 1000 x 2000 with an HTML root and a body at the origin.
struct Page {
  FakeDocument document;
  NodeId html, body;
  Page() {
    html = document.addElement(kNoNode, "HTML");
    body = document.addElement(html, "BODY");
    // The body has no offset parent, so a chain of offset parents that reaches it ends there.
    document.setOffsetParent(body, kNoNode).setOffsets(body, 0, 0, 1000, 2000);
  }
  // Takes top before left, so box(body, "DIV", 100, 50, 400, 300) lies at x 50, y 100. It sets no
  // offset parent; a test whose expected place depends on a particular one sets it afterwards.
  NodeId box(NodeId parent, const std::string& tag, int top, int left, int width, int height) {
    const NodeId node = document.addElement(parent, tag);
    document.setOffsets(node, top, left, width, height);
    return node;
  }
  PageModel model(std::string title = "A page") {
    // The size has to agree with the body's offsets, or expected texture coordinates such as 50 /
    // 1000 no longer hold. The picture may stay empty because the plane is made without its bytes.
    return BuildPageModel(document, {.pageWidth = 1000, .pageHeight = 2000, .title = std::move(title), .pictureJpeg = {}});
  }
  // With the page's top 500 rows close up.
  PageModel modelWithCloseUp() {
    // The close-up spans the full width but only a quarter of the page's height, so a box can lie
    // inside it, outside it or across its lower edge. The single bytes 'p' and 'c' tell the two
    // pictures apart.
    return BuildPageModel(document, {.pageWidth = 1000, .pageHeight = 2000, .title = "A page", .pictureJpeg = {'p'},
                                     .closeUp = {.jpeg = {'c'}, .left = 0, .top = 0, .width = 1000, .height = 500}});
  }
};

// Every node of the model under `from`, with its place in the model's space.
struct Placed {
  std::string name;
  // x, y and z with the translations of all the parents added in.
  std::array<float, 3> place;
};
// A node's translation is relative to its parent, so the walk carries the sum along with each
// index it still has to visit. Children are popped from the back, which gives depth first order
// with the last child first; tests therefore search by name or count. The loop ends only if the
// children form a tree.
std::vector<Placed> PlacedNodes(const PageModel& model) {
  std::vector<Placed> out;
  std::vector<std::pair<std::size_t, std::array<float, 3>>> pending{{model.root, {0, 0, 0}}};
  while (!pending.empty()) {
    // Copied by value, because pop_back destroys the element on the next line.
    const auto [index, base] = pending.back();
    pending.pop_back();
    const ModelNode& node = model.nodes[index];
    const std::array<float, 3> place{base[0] + node.translation[0], base[1] + node.translation[1],
                                     base[2] + node.translation[2]};
    out.push_back({node.name, place});
    for (const std::size_t child : node.children) pending.push_back({child, place});
  }
  return out;
}

// Gives the first match in walk order, or null when no node has the name, so tests can check
// presence and absence alike.
const Placed* Find(const std::vector<Placed>& nodes, const std::string& name) {
  for (const Placed& node : nodes)
    if (node.name == name) return &node;
  return nullptr;
}

// A missing mesh comes back as an empty static one, so a test can count 0 quads or compare the
// name with "" without a null check. Otherwise the reference leads into the model, which must stay
// alive while it is used.
const ModelMesh& Mesh(const PageModel& model, const std::string& name) {
  for (const ModelMesh& mesh : model.meshes)
    if (mesh.name == name) return mesh;
  static const ModelMesh none;
  return none;
}

// A quad is two triangles of three indices each: 24 indices are 4 quads.
std::size_t Quads(const ModelMesh& mesh) { return mesh.indices.size() / 6; }

TEST(PageModelBuilder, PicturePlaneAloneForAPageThatDrawsNothing) {
  Page page;
  // Has a size but no style, text or link, so it must leave no trace in the meshes.
  page.box(page.body, "SPAN", 10, 10, 50, 20);
  const PageModel model = page.model();
  ASSERT_EQ(Quads(Mesh(model, "fronts")), 1u) << "the page picture";
  EXPECT_EQ(Mesh(model, "fronts").look, ModelMesh::Look::Picture);
  // The plane covers the page from (0, 0) to (1000, -2000) at z = 0, the picture's whole area.
  const std::vector<float>& p = Mesh(model, "fronts").positions;
  // Positions hold x, y and z in one flat list, so its largest number is the right edge and its
  // smallest the bottom.
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 1000);
  EXPECT_EQ(*std::min_element(p.begin(), p.end()), -2000);
  const std::vector<float>& uv = Mesh(model, "fronts").texCoords;
  EXPECT_EQ(*std::min_element(uv.begin(), uv.end()), 0);
  EXPECT_EQ(*std::max_element(uv.begin(), uv.end()), 1);
  EXPECT_EQ(Mesh(model, "sides").name, "") << "no sides mesh without a box: glTF has no empty mesh";
  EXPECT_EQ(model.nodes[model.root].name, "A page");
}

// Tells two chains apart. Depth counts the ancestors that draw something; the place on the page
// adds up offset parents and their borders. The plain DIV is a parent in the tree but belongs to
// neither chain.
TEST(PageModelBuilder, BoxesStandOutOfTheirDrawingAncestorAtTheirPagePlace) {
  Page page;
  const NodeId outer = page.box(page.body, "DIV", 100, 50, 400, 300);
  // The spaces around and between the classes must drop out, which gives the node name
  // DIV#main.wide.dark.
  page.document.setAttribute(outer, "id", "main").setAttribute(outer, "class", " wide  dark ");
  page.document.setStyle(outer, StyleProperty::backgroundColor, std::string("#ff0000"));
  // Widths without a border style still move the content, here by 4 to the right and 2 down.
  page.document.setStyle(outer, StyleProperty::borderLeftWidth, std::string("4px"));
  page.document.setStyle(outer, StyleProperty::borderTopWidth, std::string("2px"));
  // A plain DIV between them draws nothing and adds no depth.
  const NodeId plain = page.box(outer, "DIV", 0, 0, 400, 300);
  const NodeId inner = page.box(plain, "P", 10, 20, 100, 30);
  // Measures the P from outer, past the plain DIV that is its parent in the tree.
  page.document.setOffsetParent(inner, outer);
  page.document.setStyle(inner, StyleProperty::backgroundColor, std::string("#00ff00"));
  const NodeId field = page.box(inner, "INPUT", 5, 5, 40, 10);
  // The field lies in the P but is measured from outer too. Its place is 50 + 4 + 5 = 59 across
  // and 100 + 2 + 5 = 107 down, without the P's own 20 and 10.
  page.document.setOffsetParent(field, outer);

  const PageModel model = page.model();
  const std::vector<Placed> nodes = PlacedNodes(model);
  const Placed* main = Find(nodes, "DIV#main.wide.dark");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->place, (std::array<float, 3>{50, -100, kModelDepthStep}));
  // Offsets from an offset parent other than the body start inside its border.
  const Placed* p = Find(nodes, "P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->place, (std::array<float, 3>{50 + 4 + 20, -(100 + 2 + 10), 2 * kModelDepthStep}));
  const Placed* input = Find(nodes, "INPUT");
  ASSERT_NE(input, nullptr);
  // The field is the third drawing element in its line, hence three steps. Unlike the DIV and the
  // P, it stands out by a further kModelSlabDepth.
  EXPECT_EQ(input->place, (std::array<float, 3>{50 + 4 + 5, -(100 + 2 + 5), 3 * kModelDepthStep + kModelSlabDepth}));
  EXPECT_EQ(Find(nodes, "DIV"), nullptr) << "what draws nothing is no node";

  EXPECT_EQ(Quads(Mesh(model, "fronts")), 4u) << "the picture and three boxes";
  // The page plane is flat and adds no sides, so three boxes give 3 x 4 = 12.
  EXPECT_EQ(Quads(Mesh(model, "sides")), 12u) << "four sides a box";
  // The outer box's sides take its background (no border style is visible).
  const std::vector<float>& colours = Mesh(model, "sides").colors;
  EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 3), (std::vector<float>{1, 0, 0}));
  // The fronts sample the picture at their page rectangle.
  const std::vector<float>& uv = Mesh(model, "fronts").texCoords;
  // Two coordinates for each of four vertices put the page plane in uv[0] to uv[7]. uv[8] and
  // uv[9] are thus the outer box's first corner.
  EXPECT_FLOAT_EQ(uv[8], 50.0f / 1000);
  EXPECT_FLOAT_EQ(uv[9], 100.0f / 2000);
}

// The background and the text would each show up if the element were not hidden. The quad count
// then catches a box that is drawn, and the search by name catches content that got through.
TEST(PageModelBuilder, HiddenElementsAndTheirContentAreLeftOut) {
  struct Case {
    std::string tag;
    StyleProperty property;
    std::string value;  // empty: no style set
    std::string type;   // the INPUT's type
  };
  const Case cases[] = {
      {"DIV", StyleProperty::display, "none", ""},
      {"DIV", StyleProperty::visibility, "hidden", ""},
      {"HEAD", StyleProperty::display, "", ""},
      {"SCRIPT", StyleProperty::display, "", ""},
      {"NOSCRIPT", StyleProperty::display, "", ""},
      {"INPUT", StyleProperty::display, "", "Hidden"},
  };
  for (const Case& c : cases) {
    Page page;
    const NodeId hidden = page.box(page.body, c.tag, 10, 10, 100, 100);
    // An empty value marks a row hidden by its tag or type alone; the property in that row goes
    // unused.
    if (!c.value.empty()) page.document.setStyle(hidden, c.property, c.value);
    // The capital in "Hidden" pins that the type is matched without regard to case.
    if (!c.type.empty()) page.document.setAttribute(hidden, "type", c.type);
    page.document.setStyle(hidden, StyleProperty::backgroundColor, std::string("#0000ff"));
    page.document.addText(hidden, std::string("secret words"));
    const PageModel model = page.model();
    const std::vector<Placed> nodes = PlacedNodes(model);
    EXPECT_EQ(Quads(Mesh(model, "fronts")), 1u) << c.tag << " " << c.value << c.type;
    EXPECT_EQ(Find(nodes, "secret words"), nullptr) << c.tag << " " << c.value << c.type;
  }
}

TEST(PageModelBuilder, TextAndLinksAreNamedNodes) {
  Page page;
  const NodeId p = page.box(page.body, "P", 40, 8, 300, 20);
  // Runs of spaces, tabs and line breaks shrink to one space and the ends are trimmed.
  page.document.addText(p, std::string("  Two\n\t words  "));
  // White space alone must give no node; the count of empty names at the end of the test would
  // catch one.
  page.document.addText(p, std::string(" \n "));
  const NodeId link = page.box(p, "A", 0, 60, 30, 20);
  // The link is inside the P but measured from the body, so it is expected at x 60, y 0 and not
  // moved by the P's 8 and 40.
  page.document.setOffsetParent(link, page.body);
  page.document.setAttribute(link, "href", "https://example.org/next");
  page.document.addText(link, std::string("next"));
  page.document.addText(page.body, std::string(300, 'x'));

  const std::vector<Placed> nodes = PlacedNodes(page.model());
  EXPECT_NE(Find(nodes, "Two words"), nullptr) << "white space collapsed";
  const Placed* a = Find(nodes, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->place[0], 60);
  // Negating a top of 0 gives -0, which compares equal to 0, so either sign passes.
  EXPECT_EQ(a->place[1], -0.0f);
  EXPECT_NE(Find(nodes, "href https://example.org/next"), nullptr);
  EXPECT_NE(Find(nodes, "next"), nullptr);
  // 300 letters are cut to the first 200, and the dots come on top of that limit.
  EXPECT_NE(Find(nodes, std::string(200, 'x') + "..."), nullptr) << "long texts are cut";
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Placed& n) { return n.name.empty(); }), 0);
}

// A viewer of the model follows a link as the scene does: by the address
// the document resolved, within the link's box.
TEST(PageModelBuilder, LinksCarryTheirResolvedAddressAndTheirBox) {
  Page page;
  const NodeId link = page.box(page.body, "A", 100, 60, 30, 20);
  page.document.setOffsetParent(link, page.body);
  page.document.setAttribute(link, "href", "next.html");
  // Attribute and property differ on purpose: if the relative text of the attribute were used, the
  // node would be named "href next.html".
  page.document.setProperty(link, "href", std::string("https://example.org/dir/next.html"));
  const NodeId empty = page.box(page.body, "A", 300, 10, 0, 0);
  page.document.setOffsetParent(empty, page.body);
  page.document.setAttribute(empty, "href", "#top");

  const PageModel model = page.model();
  // Searches the model's own nodes, since Placed does not keep the box. Gives null when the name
  // is not there.
  const auto node = [&](const std::string& name) -> const ModelNode* {
    for (const ModelNode& n : model.nodes)
      if (n.name == name) return &n;
    return nullptr;
  };
  const ModelNode* href = node("href https://example.org/dir/next.html");
  ASSERT_NE(href, nullptr) << "named by the resolved address";
  // Width comes first, then height.
  EXPECT_EQ(href->box, (std::array<float, 2>{30, 20}));
  const Placed* place = Find(PlacedNodes(model), "href https://example.org/dir/next.html");
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->place[0], 60);
  EXPECT_EQ(place->place[1], -100);
  const ModelNode* unresolved = node("href #top");
  ASSERT_NE(unresolved, nullptr) << "the attribute where the document resolves none";
  EXPECT_EQ(unresolved->box, (std::array<float, 2>{0, 0})) << "a link of no size has no box";
}

TEST(PageModelBuilder, AFramesPageStandsInsideTheFrameOnce) {
  Page page;
  const NodeId frame = page.box(page.body, "IFRAME", 100, 200, 300, 150);
  page.document.setStyle(frame, StyleProperty::borderLeftWidth, std::string("2px"));
  page.document.setStyle(frame, StyleProperty::borderTopWidth, std::string("3px"));
  Page inner;
  const NodeId box = inner.box(inner.body, "DIV", 10, 20, 50, 40);
  inner.document.setOffsetParent(box, inner.body);
  inner.document.setStyle(box, StyleProperty::backgroundColor, std::string("#00ff00"));
  inner.document.addText(box, std::string("framed"));
  page.document.setFrame(frame, platform::FrameAccess::Reached, &inner.document);
  // The same document framed twice is shown once.
  const NodeId again = page.box(page.body, "IFRAME", 400, 200, 300, 150);
  // The place expected below is that of the first frame, so the first one met in document order
  // keeps the content.
  page.document.setFrame(again, platform::FrameAccess::Reached, &inner.document);

  const std::vector<Placed> nodes = PlacedNodes(page.model());
  const Placed* div = Find(nodes, "DIV");
  ASSERT_NE(div, nullptr);
  // The framed page starts inside the frame's border: 200 + 2 + 20 = 222 across and 100 + 3 + 10 =
  // 113 down. The frame takes one depth step and the DIV the second; the framed page's HTML and
  // BODY add none.
  EXPECT_EQ(div->place, (std::array<float, 3>{200 + 2 + 20, -(100 + 3 + 10), 2 * kModelDepthStep}))
      << "one step out of the frame's front";
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Placed& n) { return n.name == "framed"; }), 1);
}

TEST(PageModelBuilder, LongNamesAreCutBetweenCharacters) {
  Page page;
  // 199 ASCII letters and then two-byte letters: the cut must not split one.
  page.document.addText(page.body, std::string(199, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9");
  const std::vector<Placed> nodes = PlacedNodes(page.model());
  // A cut after 200 bytes would fall between \xC3 and \xA9, so it moves back to 199.
  EXPECT_NE(Find(nodes, std::string(199, 'a') + "..."), nullptr);
}

TEST(PageModelBuilder, ModelPathStandsBesideTheScene) {
  // Only the last extension is replaced, so the dots within a.b.html stay. In the second path the
  // dot belongs to the folder v.d, and .glb is appended to the name instead.
  EXPECT_EQ(ModelPathForScene("/cache/VisitedSites/a.b.html.wrl"), "/cache/VisitedSites/a.b.html.glb");
  EXPECT_EQ(ModelPathForScene("/cache/v.d/scene"), "/cache/v.d/scene.glb");
}

// An encoder that keeps what it was given.
class KeptModel : public platform::PageModelEncoder {
 public:
  platform::Result<std::vector<unsigned char>> encodeBinary(const PageModel& model) override {
    // Stored before the failure check, so a call that fails records its model as well.
    given = model;
    if (fail) return platform::Status::Failure("no room for glTF");
    return std::vector<unsigned char>{'g', 'l', 'T', 'F'};
  }
  std::optional<PageModel> given;
  bool fail = false;
};

TEST(PageModelBuilder, WritesTheModelWithThePictureAndLeavesNothingWhenItCannotEncode) {
  Page page;
  fakes::FakeFileSystem files;
  files.addFolders("/c");
  files.addFile("/c/page.jpg", "JPEGBYTES");
  KeptModel encoder;
  // The options carry no picture. Its bytes are read from the picture path and reach the encoder
  // in pictureJpeg.
  ASSERT_TRUE(WritePageModel(page.document, {.pageWidth = 10, .pageHeight = 10}, "/c/page.jpg", encoder, files,
                             "/c/page.glb"));
  EXPECT_EQ(files.readFile("/c/page.glb"), "glTF");
  ASSERT_TRUE(encoder.given);
  EXPECT_EQ(std::string(encoder.given->pictureJpeg.begin(), encoder.given->pictureJpeg.end()), "JPEGBYTES");

  // Builds on the first run: /c/page.glb exists by now, so its absence at the end shows that a
  // failed encoding removes the older file too.
  encoder.fail = true;
  const platform::Status failed =
      WritePageModel(page.document, {.pageWidth = 10, .pageHeight = 10}, "/c/page.jpg", encoder, files, "/c/page.glb");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.reason(), "no room for glTF");
  EXPECT_FALSE(files.exists("/c/page.glb")) << "no stale model of an earlier conversion is left";
}

}  // namespace
}  // namespace orvessa::convert

namespace orvessa::convert {
namespace {

// The page rectangles (x, y, w, h) of a picture mesh's quads, and where each
// samples its picture (u0, v0, u1, v1).
struct QuadPlace {
  float x, y, w, h, u0, v0, u1, v1;
};
// Relies on the order of a quad's vertices: 0 is the top left corner, 1 the top right, 2 the
// bottom right. The width is taken from vertex 1, the height and the far texture corner from
// vertex 2, whose y is p[7]. Negating p[1] turns the model's y back into a page row.
std::vector<QuadPlace> QuadPlaces(const ModelMesh& mesh) {
  std::vector<QuadPlace> out;
  // Adding 3 on the left, not subtracting it on the right, keeps the unsigned comparison right for
  // an empty mesh.
  for (std::size_t v = 0; v + 3 < mesh.positions.size() / 3; v += 4) {
    const float* p = &mesh.positions[v * 3];
    const float* t = &mesh.texCoords[v * 2];
    out.push_back({p[0], -p[1], p[3] - p[0], p[1] - p[7], t[0], t[1], t[4], t[5]});
  }
  return out;
}

TEST(PageModelBuilder, FrontsInsideTheCloseUpShowItAndTheRestShowThePicture) {
  Page page;
  // Covers rows 100 to 400 and so lies wholly within the close-up's 500.
  const NodeId inside = page.box(page.body, "DIV", 100, 50, 400, 300);
  page.document.setStyle(inside, StyleProperty::backgroundColor, std::string("#ff0000"));
  // Covers rows 400 to 600, so the close-up's edge at 500 splits it into two quads of 100 rows.
  const NodeId across = page.box(page.body, "DIV", 400, 0, 1000, 200);
  page.document.setStyle(across, StyleProperty::backgroundColor, std::string("#00ff00"));
  const PageModel model = page.modelWithCloseUp();
  EXPECT_EQ(model.closeUp.jpeg, std::vector<unsigned char>{'c'});
  const ModelMesh& near = Mesh(model, "close-up fronts");
  EXPECT_EQ(near.look, ModelMesh::Look::CloseUp);
  const std::vector<QuadPlace> close = QuadPlaces(near), far = QuadPlaces(Mesh(model, "fronts"));
  // The indices below depend on the order of the quads: the page plane first, then the boxes in
  // document order.
  ASSERT_EQ(close.size(), 3u) << "the page's top, the box inside, the top of the box across";
  // The page plane: its top 500 rows close up, the rest from the picture.
  EXPECT_FLOAT_EQ(close[0].h, 500);
  EXPECT_FLOAT_EQ(close[0].v1, 1);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_FLOAT_EQ(far[0].y, 500);
  EXPECT_FLOAT_EQ(far[0].h, 1500);
  // The picture spans the whole page, so its rows are divided by 2000: the lower part starts at
  // 0.25.
  EXPECT_FLOAT_EQ(far[0].v0, 500.0f / 2000);
  // The box inside samples the close-up at its place.
  EXPECT_FLOAT_EQ(close[1].u0, 50.0f / 1000);
  // Divided by the close-up's own 500 rows, not the page's 2000: the box runs from 0.2 to 0.8.
  EXPECT_FLOAT_EQ(close[1].v0, 100.0f / 500);
  EXPECT_FLOAT_EQ(close[1].v1, 400.0f / 500);
  // The box across the close-up's edge is cut there.
  EXPECT_FLOAT_EQ(close[2].y, 400);
  EXPECT_FLOAT_EQ(close[2].h, 100);
  EXPECT_FLOAT_EQ(far[1].y, 500);
  EXPECT_FLOAT_EQ(far[1].h, 100);
  EXPECT_FLOAT_EQ(far[1].v1, 600.0f / 2000);
  // Every node that names a mesh names one that is there.
  for (const ModelNode& node : model.nodes) {
    if (node.mesh) { EXPECT_LT(*node.mesh, model.meshes.size()); }
  }
}

TEST(PageModelBuilder, WithoutACloseUpThereIsNoCloseUpMesh) {
  Page page;
  const PageModel model = page.model();
  EXPECT_EQ(model.meshes.size(), 1u) << "the page picture alone";
  for (const ModelNode& node : model.nodes) {
    // With a single mesh, an index other than 0 would point past the list.
    if (node.mesh) { EXPECT_EQ(*node.mesh, 0u) << node.name; }
  }
}

// 2060 rows shown at 0.994 of their size need no close-up, while 3000 rows do. The area starts at
// the page's corner, is at most kCloseUpWidest wide, and its rows are limited by a budget of
// pixels divided by that width, so a wider area gets fewer rows.
TEST(PageModelBuilder, CloseUpAreaIsTheTopOfAPageWhosePictureIsTooSmallToRead) {
  struct Case {
    const char* url;
    int width, height;
    std::optional<PageArea> area;
  };
  const Case cases[] = {
      {"http://a.example/", 1024, 768, std::nullopt},
      {"http://a.example/", 1024, 2048, std::nullopt},
      {"http://a.example/", 1024, 2060, std::nullopt},  // shown at 0.994 of its size
      {"http://a.example/", 1024, 3000, PageArea{0, 0, 1024, 2048}},
      {"http://a.example/", 1000, 50000, PageArea{0, 0, 1000, kCloseUpPixels / 1000}},
      {"http://a.example/", 4000, 3000, PageArea{0, 0, kCloseUpWidest, kCloseUpPixels / kCloseUpWidest}},
      {"http://a.example/", 1024, 1500, std::nullopt},
      {"http://www.facebook.com/x", 1024, 50000, std::nullopt},  // pictured at its own size, its top only
      {"http://a.example/", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CloseUpArea(c.url, c.width, c.height), c.area) << c.width << " x " << c.height;
}

// The steps share both fakes, whose records add up. That is why one area drawn is still the right
// count after the small page.
TEST(PageModelBuilder, DrawsTheCloseUpInThePageViewAsJpeg) {
  fakes::FakePageView view;
  fakes::FakePictureStore pictures;
  view.picture = platform::EncodedPicture{.bytes = {'p', 'n', 'g'}, .width = 1, .height = 1, .pieces = {}};
  const platform::ModelPicture closeUp = DrawCloseUp(view, pictures, "http://a.example/", 1024, 9000);
  ASSERT_EQ(view.areasDrawn.size(), 1u);
  // Left, top, width and height: of 9000 rows only the top 2048 are drawn.
  EXPECT_EQ(view.areasDrawn[0], (std::array<int, 4>{0, 0, 1024, 2048}));
  ASSERT_EQ(pictures.encoded.size(), 1u);
  EXPECT_EQ(closeUp.jpeg, (std::vector<unsigned char>{'p', 'n', 'g'}));
  EXPECT_EQ(closeUp.height, 2048);

  EXPECT_TRUE(DrawCloseUp(view, pictures, "http://a.example/", 1024, 768).jpeg.empty()) << "a page read as it is";
  EXPECT_EQ(view.areasDrawn.size(), 1u) << "and nothing drawn for it";
  pictures.fail = true;
  EXPECT_TRUE(DrawCloseUp(view, pictures, "http://a.example/", 1024, 9000).jpeg.empty()) << "a picture not encoded";
  // Cleared so that the missing picture alone accounts for the next empty result. Both failures
  // show as an empty jpeg, not as an error.
  pictures.fail = false;
  view.picture.reset();
  EXPECT_TRUE(DrawCloseUp(view, pictures, "http://a.example/", 1024, 9000).jpeg.empty()) << "a page not drawn";
}

}  // namespace
}  // namespace orvessa::convert
