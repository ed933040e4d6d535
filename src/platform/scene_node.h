#pragma once
// Live nodes and fields of the scene that the scene view shows, as the
// personal-space commands read and change them while the scene runs.
//
// References are counted: every node, field and view handed out is a
// std::shared_ptr that the receiver drops when done; a null pointer is "none".
// A node or field stays safe to use after its scene has been replaced or the
// scene view has gone: it then reads as none (no value, no items, writes
// fail), never as another scene's node.
//
// Value texts are the scene view's text forms of VRML values, one line each
// way (getValueText reads, setValueText writes the same form):
//   SFBool             TRUE or FALSE
//   SFString           the string without its quotes; a double quote or a
//                      backslash in it stands escaped with a backslash, as
//                      between quotes in a scene file
//   MFString           the strings so escaped, joined by "\", \"" (a", "b for
//                      ["a", "b"]); empty for no string; so that a writer puts
//                      it between [" and "]
//   SFNode, MFNode     none: nodes are reached through the MFNode view
//   any other type     the value as a VRML scene file writes it: "1 0.5 2"
//                      for an SFVec3f, "[ 1 2 3, 4 5 6 ]" for an MFVec3f with
//                      more than one value, the value alone for one
// An adapter documents where it departs from these forms.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvessa::platform {

// Field kind codes, as getFieldInfo reports them.
inline constexpr int kKindUnknown = 0;
inline constexpr int kKindField = 1;         // initializeOnly
inline constexpr int kKindExposedField = 2;  // inputOutput
inline constexpr int kKindEventIn = 3;       // inputOnly
inline constexpr int kKindEventOut = 4;      // outputOnly

// The name written for each kind code (code = index). Kind 2 is all lower case.
inline constexpr std::array<std::string_view, 5> kFieldKindNames = {
    "unknown", "field", "exposedfield", "eventIn", "eventOut"};

// Field type codes that the personal-space code tests for.
inline constexpr int kTypeUnknown = 0;
inline constexpr int kTypeSFBool = 1;
inline constexpr int kTypeSFNode = 10;
inline constexpr int kTypeMFNode = 11;
inline constexpr int kTypeSFString = 14;
inline constexpr int kTypeMFString = 15;

// The name written for each type code (code = index).
inline constexpr std::array<std::string_view, 31> kFieldTypeNames = {
    "unknown",  "SFBool",     "SFImage",    "SFTime",  "SFColor",  "MFColor",  "SFFloat", "MFFloat",
    "SFInt32",  "MFInt32",    "SFNode",     "MFNode",  "SFRotation", "MFRotation", "SFString", "MFString",
    "SFVec2f",  "MFVec2f",    "SFVec3f",    "MFVec3f", "SFEnum",   "SFBitMask", "SFMatrix", "SFLong",
    "MFLong",   "MFTime",     "SFUrl",      "MFUrl",   "SFCmd",    "SFDate",   "MFValue"};

// The name written for a kind or type code; "unknown" for a code outside the table.
std::string_view FieldKindName(int kind);
std::string_view FieldTypeName(int type);
// The type code of a type name (exact, case-sensitive); 0 for a name outside the table.
int FieldTypeCode(std::string_view typeName);

// One entry of a node's interface.
struct FieldInfo {
  int kind = kKindUnknown;
  int type = kTypeUnknown;
  std::string name;
  bool operator==(const FieldInfo&) const = default;
};

class SceneNode;
class SceneField;
using SceneNodeRef = std::shared_ptr<SceneNode>;
using SceneFieldRef = std::shared_ptr<SceneField>;

// An MFNode field's items.
class MFNodeView {
 public:
  MFNodeView() = default;
  MFNodeView(const MFNodeView&) = delete;
  MFNodeView& operator=(const MFNodeView&) = delete;
  virtual ~MFNodeView() = default;
  virtual int getCount() const = 0;
  // The node at `index`; none for a NULL item, an index out of range or a stale field.
  virtual SceneNodeRef getItem(int index) const = 0;
};

// An MFString field's strings, as they are (not escaped).
class MFStringView {
 public:
  MFStringView() = default;
  MFStringView(const MFStringView&) = delete;
  MFStringView& operator=(const MFStringView&) = delete;
  virtual ~MFStringView() = default;
  virtual int getCount() const = 0;
  // None for an index out of range or a stale field.
  virtual std::optional<std::string> getItem(int index) const = 0;
};

// An SFString field, in the value text form.
class SFStringView {
 public:
  SFStringView() = default;
  SFStringView(const SFStringView&) = delete;
  SFStringView& operator=(const SFStringView&) = delete;
  virtual ~SFStringView() = default;
  virtual std::optional<std::string> getValueText() const = 0;
  virtual bool setValueText(const std::string& text) = 0;
};

// An SFBool field.
class SFBoolView {
 public:
  SFBoolView() = default;
  SFBoolView(const SFBoolView&) = delete;
  SFBoolView& operator=(const SFBoolView&) = delete;
  virtual ~SFBoolView() = default;
  // False when the value could not be set.
  virtual bool setBool(bool value) = 0;
};

// One field of a live node. Its views keep the field alive.
class SceneField {
 public:
  SceneField() = default;
  SceneField(const SceneField&) = delete;
  SceneField& operator=(const SceneField&) = delete;
  virtual ~SceneField() = default;

  // The current value in the text form above; none when the field has no
  // text form (nodes), cannot be read, or is stale.
  virtual std::optional<std::string> getValueText() const = 0;
  // Sets the value from text in the same form; false when the text does not
  // parse as the field's type, the field cannot be written, or it is stale.
  virtual bool setValueText(const std::string& text) = 0;

  // The field as a view of that type; none when the field is of another type.
  virtual std::shared_ptr<MFNodeView> asMFNode() = 0;
  virtual std::shared_ptr<MFStringView> asMFString() = 0;
  virtual std::shared_ptr<SFStringView> asSFString() = 0;
  virtual std::shared_ptr<SFBoolView> asSFBool() = 0;
};

// One node of the running scene.
class SceneNode {
 public:
  SceneNode() = default;
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;
  virtual ~SceneNode() = default;

  // The node's type name; for an instance of a prototype the prototype's name.
  virtual std::string getTypeName() const = 0;
  // The node's DEF name; empty when it has none.
  virtual std::string getName() const = 0;
  // The field of that name (exact); none when the node has no such field.
  virtual SceneFieldRef getField(const std::string& name) const = 0;
  // The number of fields of the node's interface.
  virtual int getFieldCount() const = 0;
  // Kind, type and name of the field at `index` (0 .. count - 1); none out of range.
  virtual std::optional<FieldInfo> getFieldInfo(int index) const = 0;
};

}  // namespace orvessa::platform
