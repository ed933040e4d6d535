// Finding a named child and writing the dropped objects, on in-memory nodes.

#include "space/scene_nodes.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_scene_node.h"
#include "fakes/fake_scene_view.h"

namespace orvessa::space {
namespace {

using fakes::FakeSceneNode;
using namespace platform;

// Checks the names of field kinds and types, the search for a direct child by name, and the text
// that WriteDroppedNodes makes of the dropped objects. DropScene puts the given nodes under a root
// registered as WSDropObjectsRoot, and the tests compare the resulting text as a whole. Nodes are
// written in child order, in most cases a declaration followed by a body. A protoLoader supplies
// the address for declarations after it, so moving a child can change the text of its later
// siblings.
constexpr int kTypeSFVec3f = 18;
constexpr int kTypeSFFloat = 6;

// A scene view whose "WSDropObjectsRoot" holds `children`.
struct DropScene {
  explicit DropScene(std::vector<SceneNodeRef> children) {
    root->addNodes("children", std::move(children));
    view.nodes["WSDropObjectsRoot"] = root;
  }
  std::shared_ptr<FakeSceneNode> root = FakeSceneNode::make("Group", "WSDropObjectsRoot");
  fakes::FakeSceneView view;
};

TEST(FieldTables, NamesByCodeAndCodesByName) {
  EXPECT_EQ(FieldKindName(kKindExposedField), "exposedfield");
  EXPECT_EQ(FieldKindName(kKindEventOut), "eventOut");
  // Codes beyond either end of the table must give a name too, not an access outside it.
  EXPECT_EQ(FieldKindName(5), "unknown");
  EXPECT_EQ(FieldKindName(-1), "unknown");
  EXPECT_EQ(FieldTypeName(25), "MFTime");
  EXPECT_EQ(FieldTypeName(31), "unknown");
  // The loop follows the table's own size, so an added type is covered at once. Two equal names
  // would fail here, since one name can lead back to only one code.
  for (int code = 0; code < static_cast<int>(kFieldTypeNames.size()); ++code)
    EXPECT_EQ(FieldTypeCode(FieldTypeName(code)), code) << FieldTypeName(code);
  EXPECT_EQ(FieldTypeCode("sfbool"), kTypeUnknown);
  EXPECT_EQ(FieldTypeCode("SFVec3d"), kTypeUnknown);
}

TEST(FindChildNode, FirstDirectChildOfThatNameCaseSensitively) {
  auto first = FakeSceneNode::make("Transform", "twin");
  auto second = FakeSceneNode::make("Group", "twin");
  auto grandchild = FakeSceneNode::make("Shape", "deep");
  auto other = FakeSceneNode::make("Group", "Other");
  other->addNodes("children", {grandchild});
  auto parent = FakeSceneNode::make("Group", "parent");
  // The null entry comes first to show that the search steps over it. The child named deep sits
  // one level lower, inside Other, and must stay unfound.
  parent->addNodes("children", {nullptr, other, first, second});

  EXPECT_EQ(FindChildNode(parent, "twin"), first);
  EXPECT_EQ(FindChildNode(parent, "Other"), other);
  EXPECT_EQ(FindChildNode(parent, "other"), nullptr);
  EXPECT_EQ(FindChildNode(parent, "deep"), nullptr);
  EXPECT_EQ(FindChildNode(nullptr, "twin"), nullptr);
}

TEST(FindChildNode, NoneWithoutAChildrenMFNode) {
  auto noChildren = FakeSceneNode::make("Group", "p");
  EXPECT_EQ(FindChildNode(noChildren, "x"), nullptr);
  auto stringChildren = FakeSceneNode::make("Group", "p");
  // The field has the right name and even holds the text searched for, but strings are not nodes.
  stringChildren->addStrings("children", {"x"});
  EXPECT_EQ(FindChildNode(stringChildren, "x"), nullptr);
}

TEST(WriteDroppedNodes, ProtoLoaderAddressesTheDeclarationsAfterIt) {
  auto loader = FakeSceneNode::make("protoLoader");
  loader->add(kKindField, kTypeSFString, "protoUrl", "p.wrl#Box");
  // The node's own name, "named", does not appear in the expected text; only its type does.
  auto box = FakeSceneNode::make("Box", "named");
  box->add(kKindExposedField, kTypeSFVec3f, "size", "1 1 1");
  DropScene scene({loader, box});

  // The loader gets a body but no declaration. Its protoUrl then turns up in the brackets that end
  // Box's declaration, before Box's own body.
  EXPECT_EQ(WriteDroppedNodes(scene.view),
            "\nprotoLoader\n{\n\tprotoUrl \"p.wrl#Box\"\n}"
            "\nEXTERNPROTO Box\n[\n\texposedfield SFVec3f size\n]\n[\"p.wrl#Box\"]"
            "\nBox\n{\n\tsize 1 1 1\n}");
}

TEST(WriteDroppedNodes, MoversAndRayLoadersGetNoDeclarationOtherCasesDo) {
  struct Case {
    const char* type;
    bool declared;
  } cases[] = {{"WSMover", false}, {"rayLoader", false}, {"wsmover", true}, {"RayLoader", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto node = FakeSceneNode::make(c.type);
    node->add(kKindExposedField, kTypeSFVec3f, "translation", "1 0 2");
    DropScene scene({node});
    const std::string body = "\n" + std::string(c.type) + "\n{\n\ttranslation 1 0 2\n}";
    // No protoLoader comes before the node, so the address in a declaration is an empty string.
    const std::string declaration = "\nEXTERNPROTO " + std::string(c.type) +
                                    "\n[\n\texposedfield SFVec3f translation\n]\n[\"\"]";
    EXPECT_EQ(WriteDroppedNodes(scene.view), (c.declared ? declaration : "") + body);
  }
}

TEST(WriteDroppedNodes, ValueLinesByKindTypeAndValue) {
  auto mover = FakeSceneNode::make("WSMover");
  // Three of these lines survive. WSMoverId is quoted, url is quoted inside brackets, and strange
  // is written bare because its type code 99 is not in the table. The event and unknown kinds are
  // left out, as are an empty value, a node field without a value and a field that cannot be
  // found.
  mover->add(kKindExposedField, kTypeSFString, "WSMoverId", "abc")
      .add(kKindField, kTypeMFString, "url", "chair.wrl")
      .add(kKindEventIn, kTypeSFBool, "deleteMe", "TRUE")
      .add(kKindEventOut, kTypeSFFloat, "fraction", "0.5")
      .add(kKindUnknown, kTypeSFFloat, "odd", "0.5")
      .add(kKindExposedField, kTypeSFString, "empty", "")
      .add(kKindExposedField, kTypeSFNode, "decState")
      .add(kKindExposedField, 99, "strange", "7")
      .addUnfindable(kKindExposedField, kTypeSFFloat, "hidden");
  // The null child is skipped without leaving a trace in the text.
  DropScene scene({nullptr, mover});
  EXPECT_EQ(WriteDroppedNodes(scene.view),
            "\nWSMover\n{\n\tWSMoverId \"abc\"\n\turl [\"chair.wrl\"]\n\tstrange 7\n}");
}

TEST(WriteDroppedNodes, DeclarationListsEveryFoundFieldWhateverItsKind) {
  auto lamp = FakeSceneNode::make("Lamp");
  // The declaration needs no values, so events and the empty power field are listed, and codes 9
  // and 77 come out as "unknown unknown". The body stays empty, as none of these fields has a
  // value to write there.
  lamp->add(kKindEventIn, kTypeSFBool, "set_on")
      .add(kKindEventOut, kTypeSFBool, "on_changed")
      .add(kKindField, kTypeSFFloat, "power", "")
      .add(9, 77, "odd")
      .addUnfindable(kKindField, kTypeSFFloat, "hidden");
  DropScene scene({lamp});
  EXPECT_EQ(WriteDroppedNodes(scene.view),
            "\nEXTERNPROTO Lamp\n[\n\teventIn SFBool set_on\n\teventOut SFBool on_changed\n"
            "\tfield SFFloat power\n\tunknown unknown odd\n]\n[\"\"]"
            "\nLamp\n{\n}");
}

TEST(WriteDroppedNodes, EachNodeOfATypeIsDeclaredAgain) {
  auto loader = FakeSceneNode::make("protoLoader");
  loader->add(kKindField, kTypeSFString, "protoUrl", "a.wrl#Box");
  auto box1 = FakeSceneNode::make("Box");
  auto box2 = FakeSceneNode::make("Box");
  DropScene scene({box1, loader, box2});
  const std::string text = WriteDroppedNodes(scene.view);
  // The first Box comes before the loader and gets an empty address; the second gets a.wrl#Box.
  // Being declared once does not spare a type its next declaration, even when the address differs.
  EXPECT_EQ(text,
            "\nEXTERNPROTO Box\n[\n]\n[\"\"]\nBox\n{\n}"
            "\nprotoLoader\n{\n\tprotoUrl \"a.wrl#Box\"\n}"
            "\nEXTERNPROTO Box\n[\n]\n[\"a.wrl#Box\"]\nBox\n{\n}");
}

TEST(WriteDroppedNodes, EmptyWithoutTheRootOrItsChildren) {
  fakes::FakeSceneView none;
  EXPECT_EQ(WriteDroppedNodes(none), "");
  fakes::FakeSceneView childless;
  childless.nodes["WSDropObjectsRoot"] = FakeSceneNode::make("Group", "WSDropObjectsRoot");
  EXPECT_EQ(WriteDroppedNodes(childless), "");
  // Here the root does have a children field, but with no entries in it.
  DropScene empty({});
  EXPECT_EQ(WriteDroppedNodes(empty.view), "");
}

TEST(WriteDroppedNodes, KeepsAtMost20479Characters) {
  std::vector<SceneNodeRef> movers;
  // Each mover takes 69 to 71 characters depending on the digits of its number, so 400 of them
  // make 28290, well above the bound.
  for (int i = 0; i < 400; ++i) {
    auto mover = FakeSceneNode::make("WSMover");
    mover->add(kKindExposedField, kTypeSFString, "WSMoverId", "id" + std::to_string(i) + std::string(40, 'x'));
    movers.push_back(mover);
  }
  DropScene scene(movers);
  const std::string text = WriteDroppedNodes(scene.view);
  // The bound counts characters, not whole nodes: 289 movers fit completely and the next one loses
  // its closing brace.
  ASSERT_EQ(text.size(), kDroppedNodesLimit);
  EXPECT_EQ(kDroppedNodesLimit, 20479u);
  EXPECT_TRUE(text.starts_with("\nWSMover\n{\n\tWSMoverId \"id0x"));

  // Just at the bound nothing is cut.
  auto one = FakeSceneNode::make("WSMover");
  const std::string frame = "\nWSMover\n{\n\tv \n}";
  // The frame is 16 characters long, so 20463 digits bring the text to exactly 20479.
  one->add(kKindExposedField, kTypeSFFloat, "v", std::string(kDroppedNodesLimit - frame.size(), '7'));
  DropScene exact({one});
  EXPECT_EQ(WriteDroppedNodes(exact.view).size(), kDroppedNodesLimit);
  // The closing brace is still there, so the bound itself is an allowed length.
  EXPECT_TRUE(WriteDroppedNodes(exact.view).ends_with("7\n}"));
}

}  // namespace
}  // namespace orvessa::space
