#include "convert/page_model_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_document.h"
#include "fakes/fake_files.h"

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
    document.setOffsetParent(body, kNoNode).setOffsets(body, 0, 0, 1000, 2000);
  }
  NodeId box(NodeId parent, const std::string& tag, int top, int left, int width, int height) {
    const NodeId node = document.addElement(parent, tag);
    document.setOffsets(node, top, left, width, height);
    return node;
  }
  PageModel model(std::string title = "A page") {
    return BuildPageModel(document, {.pageWidth = 1000, .pageHeight = 2000, .title = std::move(title), .pictureJpeg = {}});
  }
};

// Every node of the model under `from`, with its place in the model's space.
struct Placed {
  std::string name;
  std::array<float, 3> place;
};
std::vector<Placed> PlacedNodes(const PageModel& model) {
  std::vector<Placed> out;
  std::vector<std::pair<std::size_t, std::array<float, 3>>> pending{{model.root, {0, 0, 0}}};
  while (!pending.empty()) {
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

const Placed* Find(const std::vector<Placed>& nodes, const std::string& name) {
  for (const Placed& node : nodes)
    if (node.name == name) return &node;
  return nullptr;
}

const ModelMesh& Mesh(const PageModel& model, const std::string& name) {
  for (const ModelMesh& mesh : model.meshes)
    if (mesh.name == name) return mesh;
  static const ModelMesh none;
  return none;
}

std::size_t Quads(const ModelMesh& mesh) { return mesh.indices.size() / 6; }

TEST(PageModelBuilder, PicturePlaneAloneForAPageThatDrawsNothing) {
  Page page;
  page.box(page.body, "SPAN", 10, 10, 50, 20);
  const PageModel model = page.model();
  ASSERT_EQ(Quads(Mesh(model, "fronts")), 1u) << "the page picture";
  EXPECT_EQ(Mesh(model, "fronts").look, ModelMesh::Look::Picture);
  // The plane covers the page from (0, 0) to (1000, -2000) at z = 0, the picture's whole area.
  const std::vector<float>& p = Mesh(model, "fronts").positions;
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 1000);
  EXPECT_EQ(*std::min_element(p.begin(), p.end()), -2000);
  const std::vector<float>& uv = Mesh(model, "fronts").texCoords;
  EXPECT_EQ(*std::min_element(uv.begin(), uv.end()), 0);
  EXPECT_EQ(*std::max_element(uv.begin(), uv.end()), 1);
  EXPECT_EQ(Mesh(model, "sides").name, "") << "no sides mesh without a box: glTF has no empty mesh";
  EXPECT_EQ(model.nodes[model.root].name, "A page");
}

TEST(PageModelBuilder, BoxesStandOutOfTheirDrawingAncestorAtTheirPagePlace) {
  Page page;
  const NodeId outer = page.box(page.body, "DIV", 100, 50, 400, 300);
  page.document.setAttribute(outer, "id", "main").setAttribute(outer, "class", " wide  dark ");
  page.document.setStyle(outer, StyleProperty::backgroundColor, std::string("#ff0000"));
  page.document.setStyle(outer, StyleProperty::borderLeftWidth, std::string("4px"));
  page.document.setStyle(outer, StyleProperty::borderTopWidth, std::string("2px"));
  // A plain DIV between them draws nothing and adds no depth.
  const NodeId plain = page.box(outer, "DIV", 0, 0, 400, 300);
  const NodeId inner = page.box(plain, "P", 10, 20, 100, 30);
  page.document.setOffsetParent(inner, outer);
  page.document.setStyle(inner, StyleProperty::backgroundColor, std::string("#00ff00"));
  const NodeId field = page.box(inner, "INPUT", 5, 5, 40, 10);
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
  EXPECT_EQ(input->place, (std::array<float, 3>{50 + 4 + 5, -(100 + 2 + 5), 3 * kModelDepthStep + kModelSlabDepth}));
  EXPECT_EQ(Find(nodes, "DIV"), nullptr) << "what draws nothing is no node";

  EXPECT_EQ(Quads(Mesh(model, "fronts")), 4u) << "the picture and three boxes";
  EXPECT_EQ(Quads(Mesh(model, "sides")), 12u) << "four sides a box";
  // The outer box's sides take its background (no border style is visible).
  const std::vector<float>& colours = Mesh(model, "sides").colors;
  EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 3), (std::vector<float>{1, 0, 0}));
  // The fronts sample the picture at their page rectangle.
  const std::vector<float>& uv = Mesh(model, "fronts").texCoords;
  EXPECT_FLOAT_EQ(uv[8], 50.0f / 1000);
  EXPECT_FLOAT_EQ(uv[9], 100.0f / 2000);
}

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
    if (!c.value.empty()) page.document.setStyle(hidden, c.property, c.value);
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
  page.document.addText(p, std::string("  Two\n\t words  "));
  page.document.addText(p, std::string(" \n "));
  const NodeId link = page.box(p, "A", 0, 60, 30, 20);
  page.document.setOffsetParent(link, page.body);
  page.document.setAttribute(link, "href", "https://example.org/next");
  page.document.addText(link, std::string("next"));
  page.document.addText(page.body, std::string(300, 'x'));

  const std::vector<Placed> nodes = PlacedNodes(page.model());
  EXPECT_NE(Find(nodes, "Two words"), nullptr) << "white space collapsed";
  const Placed* a = Find(nodes, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->place[0], 60);
  EXPECT_EQ(a->place[1], -0.0f);
  EXPECT_NE(Find(nodes, "href https://example.org/next"), nullptr);
  EXPECT_NE(Find(nodes, "next"), nullptr);
  EXPECT_NE(Find(nodes, std::string(200, 'x') + "..."), nullptr) << "long texts are cut";
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Placed& n) { return n.name.empty(); }), 0);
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
  page.document.setFrame(again, platform::FrameAccess::Reached, &inner.document);

  const std::vector<Placed> nodes = PlacedNodes(page.model());
  const Placed* div = Find(nodes, "DIV");
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->place, (std::array<float, 3>{200 + 2 + 20, -(100 + 3 + 10), 2 * kModelDepthStep}))
      << "one step out of the frame's front";
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Placed& n) { return n.name == "framed"; }), 1);
}

TEST(PageModelBuilder, LongNamesAreCutBetweenCharacters) {
  Page page;
  // 199 ASCII letters and then two-byte letters: the cut must not split one.
  page.document.addText(page.body, std::string(199, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9");
  const std::vector<Placed> nodes = PlacedNodes(page.model());
  EXPECT_NE(Find(nodes, std::string(199, 'a') + "..."), nullptr);
}

TEST(PageModelBuilder, ModelPathStandsBesideTheScene) {
  EXPECT_EQ(ModelPathForScene("/cache/VisitedSites/a.b.html.wrl"), "/cache/VisitedSites/a.b.html.glb");
  EXPECT_EQ(ModelPathForScene("/cache/v.d/scene"), "/cache/v.d/scene.glb");
}

// An encoder that keeps what it was given.
class KeptModel : public platform::PageModelEncoder {
 public:
  platform::Result<std::vector<unsigned char>> encodeBinary(const PageModel& model) override {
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
  ASSERT_TRUE(WritePageModel(page.document, {.pageWidth = 10, .pageHeight = 10}, "/c/page.jpg", encoder, files,
                             "/c/page.glb"));
  EXPECT_EQ(files.readFile("/c/page.glb"), "glTF");
  ASSERT_TRUE(encoder.given);
  EXPECT_EQ(std::string(encoder.given->pictureJpeg.begin(), encoder.given->pictureJpeg.end()), "JPEGBYTES");

  encoder.fail = true;
  const platform::Status failed =
      WritePageModel(page.document, {.pageWidth = 10, .pageHeight = 10}, "/c/page.jpg", encoder, files, "/c/page.glb");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.reason(), "no room for glTF");
  EXPECT_FALSE(files.exists("/c/page.glb")) << "no stale model of an earlier conversion is left";
}

}  // namespace
}  // namespace orvessa::convert
