// Prototype instances in the X_ITE scene view, in real headless Chromium: an
// instance creates the fields it does not set only when they are asked for,
// so these read their defaults from scripts, routes, IS in the body and the
// host, take writes, and take the prototype's defaults once an EXTERNPROTO
// loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/xite/xite_scene_view.h"
#include "support/temp_folder.h"
#include "support/xite_view_fixture.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;
using orvessa::testing::TempFolder;

std::string scene(const std::string& name) { return ORVESSA_FIXTURES "/scenes/" + name; }

class XitePrototypeTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openView());
  }
  void TearDown() override {
    XiteViewFixture::TearDown();
    temporary_.reset();
  }

  void show(const std::string& address) {
    loads_.clear();
    view_->receive(RegisteredMessage::SetOVBrowserURL, address);
    ASSERT_TRUE(loop().runUntil([&] { return !loads_.empty(); }, 40s)) << address;
    ASSERT_TRUE(loads_.back().ok) << loads_.back().error;
  }
  bool waitFor(const std::function<bool()>& ready) { return loop().runUntil(ready, 40s); }
  std::optional<std::string> value(const std::string& node, const std::string& field) {
    SceneNodeRef found = view_->getNode(node);
    if (!found) return std::nullopt;
    SceneFieldRef f = found->getField(field);
    return f ? f->getValueText() : std::nullopt;
  }
  bool write(const std::string& node, const std::string& field, const std::string& text) {
    SceneNodeRef found = view_->getNode(node);
    SceneFieldRef f = found ? found->getField(field) : nullptr;
    return f && f->setValueText(text);
  }
  // A JavaScript expression on the named node of the scene.
  nlohmann::json onNode(const std::string& node, const std::string& expression) {
    return view_->evaluate("(node => " + expression + ")(orvessaSceneView.layers.scene.currentScene.getNamedNode(" +
                           nlohmann::json(node).dump() + "))");
  }
  // A folder of the test's own, made when first asked for.
  fs::path temporaryFolder() {
    if (!temporary_) temporary_.emplace("orvessa-protos");
    return temporary_->path();
  }

  std::optional<TempFolder> temporary_;
};

TEST_F(XitePrototypeTest, UnsetFieldsReadTheirDefaults) {
  show(scene("lazy_fields.wrl"));
  // From a script of the scene, and from a script in the body through IS.
  EXPECT_TRUE(waitFor([&] { return value("ReaderResult", "text") == "red 2.5 plain none 2"; }))
      << value("ReaderResult", "text").value_or("-");
  EXPECT_TRUE(waitFor([&] { return value("BodyResult", "text") == "where 1 2 3 label plain"; }))
      << value("BodyResult", "text").value_or("-");
  // Through the host, each kind of field.
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"color", "red"}, {"size", "2.5"}, {"where", "1 2 3"}, {"label", "plain"}, {"note", "none"}};
  for (const auto& [field, text] : defaults) {
    EXPECT_EQ(value("Plain", field), text) << field;
    EXPECT_EQ(value("Routed", field == "note" ? "color" : field), field == "note" ? "red" : text) << field;
  }
  EXPECT_FALSE(value("Plain", "noSuchField"));
  // The interface lists every field (X_ITE's metadata first), in
  // declaration order, created or not.
  EXPECT_EQ(onNode("Routed", "node.getFieldDefinitions().length"), 7);
  EXPECT_EQ(onNode("Routed", "node.getValue().getFields().map(f => f.getName()).join(' ')"),
            "metadata color size where label report note");
  // X3DNode's metadata methods work on an instance.
  EXPECT_EQ(onNode("Routed", "(node.getValue().getMetaData('a/b'), 'read')"), "read");
  EXPECT_EQ(onNode("Routed", "node.getField('color').getValue()"), "red");
  // for-in over a node's fields, as scripts do.
  EXPECT_EQ(onNode("Plain", "(() => { const seen = {}; for (const k in node) seen[k] = String(node[k]); "
                            "return [seen.color, seen.size, seen.label, seen.note].join(' '); })()"),
            "red 2.5 plain none");
}

TEST_F(XitePrototypeTest, RoutesToAndFromUnsetFields) {
  show(scene("lazy_fields.wrl"));
  // The script's route to Routed.set_note, and Routed.note_changed on to Echo.
  EXPECT_TRUE(waitFor([&] { return value("Routed", "note") == "routed"; })) << value("Routed", "note").value_or("-");
  EXPECT_TRUE(waitFor([&] { return value("Echo", "text") == "routed"; })) << value("Echo", "text").value_or("-");
  // A write from the host goes the same way.
  ASSERT_TRUE(write("Routed", "note", "from host"));
  EXPECT_TRUE(waitFor([&] { return value("Echo", "text") == "from host"; })) << value("Echo", "text").value_or("-");
}

TEST_F(XitePrototypeTest, WritesToUnsetFieldsReadBack) {
  show(scene("lazy_fields.wrl"));
  ASSERT_TRUE(write("Plain", "size", "7"));  // not read before
  EXPECT_EQ(value("Plain", "size"), "7");
  EXPECT_EQ(value("Plain", "color"), "red");
  ASSERT_TRUE(write("Plain", "color", "blue"));  // read before
  EXPECT_EQ(value("Plain", "color"), "blue");
  EXPECT_EQ(onNode("Plain", "node.getField('color').getValue()"), "blue");
  // SAI writes, and the scene text: changed fields only.
  EXPECT_EQ(onNode("Routed", "(node.getField('size').setValue(4.5), node.getField('size').getValue())"), 4.5);
  const std::string text = onNode("Plain", "node.toVRMLString()").get<std::string>();
  EXPECT_NE(text.find("\"blue\""), std::string::npos) << text;
  EXPECT_NE(text.find("size 7"), std::string::npos) << text;
  EXPECT_EQ(text.find("label \""), std::string::npos) << text;
}

// As setup.sh patches X_ITE, an instance makes a field it does not set when
// the field is first asked for by name, and all of them, in declaration
// order, when they are listed.
TEST_F(XitePrototypeTest, InstancesMakeTheFieldsTheyDoNotSetWhenAskedFor) {
  const fs::path folder = temporaryFolder();
  std::ofstream(folder / "few_fields.wrl")
      << "#VRML V2.0 utf8\n"
         "PROTO Wide [ exposedField SFInt32 a 1 exposedField SFInt32 b 2 field SFString c \"three\"\n"
         "             eventIn SFBool set_d ] { Group {} }\n"
         "DEF Few Wide { b 5 }\n";
  show((folder / "few_fields.wrl").string());
  EXPECT_EQ(onNode("Few", "(() => { const i = node.getValue(), seen = [];"
                          " seen.push(['a', 'b', 'c'].filter((name) => i.hasLazyField(name)).join(' '));"
                          " seen.push(i.getField('a').getValue(), i.getField('c').getValue());"
                          " seen.push(['a', 'b', 'c'].filter((name) => i.hasLazyField(name)).join(' '));"
                          " seen.push(i.getFields().map((f) => f.getName()).join(' '));"
                          " seen.push(i.hasLazyField('set_d'), i.getField('b').getValue());"
                          " return seen; })()"),
            nlohmann::json::parse(R"(["a c", 1, "three", "", "metadata a b c set_d", false, 5])"));
}

TEST_F(XitePrototypeTest, ExternProtoInstancesBeforeAndAfterTheirPrototypeLoads) {
  const fs::path folder = temporaryFolder();
  std::ofstream(folder / "late_fields.wrl")
      << "#VRML V2.0 utf8\n"
         "EXTERNPROTO Late [ exposedField SFString color exposedField SFString shape exposedField SFInt32 count ]\n"
         "  \"late_fields_proto.wrl#Late\"\n"
         "DEF Unset Late {}\n"
         "DEF Set Late { shape \"round\" }\n"
         "DEF ReadEarly Late {}\n"
         "DEF WrittenEarly Late {}\n";
  show((folder / "late_fields.wrl").string());
  const std::string state = "orvessaSceneView.layers.scene.currentScene.externprotos[0].loadState";
  ASSERT_TRUE(waitFor([&] { return view_->evaluate(state) == view_->evaluate("X3D.X3DConstants.FAILED_STATE"); }));

  // Not loaded: the declaration's defaults, and writes hold.
  EXPECT_EQ(value("ReadEarly", "color"), "");
  EXPECT_EQ(value("ReadEarly", "count"), "0");
  EXPECT_EQ(value("Set", "shape"), "round");
  ASSERT_TRUE(write("WrittenEarly", "color", "written"));
  EXPECT_EQ(value("WrittenEarly", "color"), "written");

  std::ofstream(folder / "late_fields_proto.wrl")
      << "#VRML V2.0 utf8\n"
         "PROTO Late [ exposedField SFString color \"green\" exposedField SFString shape \"square\"\n"
         "             exposedField SFInt32 count 3 ] { Group {} }\n";
  view_->evaluate("orvessaSceneView.layers.scene.reloadProtos()");
  ASSERT_TRUE(waitFor([&] { return view_->evaluate(state) == view_->evaluate("X3D.X3DConstants.COMPLETE_STATE"); }));

  // Loaded: the prototype's defaults where nothing was set or written.
  const std::vector<std::tuple<std::string, std::string, std::string>> after = {
      {"Unset", "color", "green"},       {"Unset", "shape", "square"},  {"Unset", "count", "3"},
      {"Set", "shape", "round"},         {"Set", "color", "green"},     {"ReadEarly", "color", "green"},
      {"ReadEarly", "count", "3"},       {"WrittenEarly", "color", "written"}, {"WrittenEarly", "shape", "square"},
  };
  for (const auto& [node, field, text] : after) EXPECT_EQ(value(node, field), text) << node << "." << field;
  ASSERT_TRUE(write("Unset", "count", "9"));
  EXPECT_EQ(value("Unset", "count"), "9");
}

// Which prototype bodies an instance leaves unmade until asked: one
// grouping node without children, name or IS, and nothing else beside it.
TEST_F(XitePrototypeTest, OnlyBodiesThatDrawNothingAndTakeNoEventsAreInert) {
  const json seen = view_->evaluate(R"((async () => {
    const bodies = {
      empty: "Group { }", transform: "Transform { translation 1 2 3 }", named: "DEF G Group { }",
      withChildren: "Group { children Shape { } }", linked: "Group { children IS kids }",
      shape: "Shape { }", two: "Group { } Group { }", script: "Group { } Script { }",
      routed: "DEF A TimeSensor { } DEF B TimeSensor { } ROUTE A.isActive TO B.set_enabled",
      inner: "PROTO I [ ] { Group { } } Group { }",
    };
    const text = "#VRML V2.0 utf8\n" + Object.entries(bodies)
      .map(([name, body]) => "PROTO " + name + " [ exposedField MFNode kids [ ] ] { " + body + " }").join("\n");
    const scene = await orvessaSceneView.layers.scene.createX3DFromString(text), out = {};
    for (const proto of scene.protos) out[proto.name] = proto.hasInertBody();
    return out;
  })())");
  EXPECT_EQ(seen, json::parse(R"({"empty": true, "transform": true, "named": false, "withChildren": false,
                                  "linked": false, "shape": false, "two": false, "script": false,
                                  "routed": false, "inner": false})"));
}

// As setup.sh patches X_ITE, an instance of a prototype whose body draws
// nothing and takes no events makes its body only when it is asked for (the
// body, or the node inside it when a grouping node takes the instance as a
// child); the fields, scripts beside it and every other body work as before.
TEST_F(XitePrototypeTest, InstancesMakeAnInertBodyWhenItIsAskedFor) {
  const json seen = view_->evaluate(R"((async () => {
    const made = [], setup = X3D.X3DExecutionContext.prototype.setup;
    X3D.X3DExecutionContext.prototype.setup = function () {
      const outer = this.getOuterNode();
      if (outer && outer.getType().includes(X3D.X3DConstants.X3DPrototypeInstance))
        made.push(outer.getTypeName() + " " + outer.getField("n").getValue());
      return setup.apply(this, arguments);
    };
    const kids = Array.from({ length: 40 }, (_, i) => "Plain { n " + (i + 1) + " }").join(" ");
    const text = "#VRML V2.0 utf8\n" +
      "PROTO Plain [ exposedField SFInt32 n 0 exposedField MFNode kids [ ] ] { Group { } }\n" +
      "PROTO Active [ field SFInt32 n 0 field SFNode report NULL ] { Group { children Script {\n" +
      "  field SFNode report IS report field SFInt32 n IS n\n" +
      "  url \"javascript: function initialize () { report.n = n; }\" } } }\n" +
      "DEF Report Plain { n -1 }\n" +
      "DEF Top Plain { kids [ " + kids + " Active { n 7 report USE Report } ] }\n" +
      "Group { children DEF Cast Plain { n 99 } }\n";
    let scene, atLoad, asked, inner;
    try {
      scene = await orvessaSceneView.layers.scene.createX3DFromString(text);
      atLoad = made.filter((entry) => /^Plain ([1-9]|[1-3][0-9]|40)$/.test(entry)).length;
      const fourth = scene.getNamedNode("Top").kids[3];
      const body = fourth.getValue().getBody();
      asked = [fourth.n, body.rootNodes.length, body.rootNodes[0].getNodeTypeName(), made.includes("Plain 4")];
      inner = scene.getNamedNode("Top").kids[5].getValue().getInnerNode().getTypeName();
    } finally {
      X3D.X3DExecutionContext.prototype.setup = setup;
    }
    return { atLoad, asked, inner, cast: made.includes("Plain 99"), active: made.includes("Active 7"),
             report: scene.getNamedNode("Report").n };
  })())");
  EXPECT_EQ(seen, json::parse(R"({"atLoad": 0, "asked": [4, 1, "Group", true], "inner": "Group",
                                  "cast": true, "active": true, "report": 7})"));
}

// As setup.sh patches X_ITE, a prototype instance's fields have no _NAME
// accessor (X_ITE's own node types keep theirs, and instances keep
// _metadata): they are reached by name, and read, write and route as before.
TEST_F(XitePrototypeTest, InstanceFieldsAreReachedByNameWithoutAccessorsOfTheirOwn) {
  const json seen = view_->evaluate(R"((async () => {
    const scene = await orvessaSceneView.layers.scene.createX3DFromString(
      "#VRML V2.0 utf8\nPROTO P [ exposedField SFString note \"n\" exposedField SFInt32 count 1 ] { Group { } }\n" +
      "DEF I P { note \"set\" }\nDEF T Transform { }\n");
    const instance = scene.getNamedNode("I"), node = instance.getValue();
    node.getField("count");
    const own = (object, key) => Object.getOwnPropertyDescriptor(object, key) !== undefined;
    instance.count = 5;
    return { accessors: [own(node, "_note"), own(node, "_count"), own(node, "_metadata"),
                         own(scene.getNamedNode("T").getValue(), "_translation")],
             values: [instance.note, node.getField("count").getValue(), node.getField("metadata").getValue() === null] };
  })())");
  EXPECT_EQ(seen, json::parse(R"({"accessors": [false, false, true, true], "values": ["set", 5, true]})"));
}

}  // namespace
}  // namespace orvessa::platform::xite
