/*
 * Writes VRML declarations of node types, each with its fields and, for an external one, the
 * addresses of its prototype. The field lists are built at compile time from shared parts, and one
 * table ties a node type to its list, its choice of addresses and the form it is written in.
 * WriteNodeDeclarations walks that table in order and hands each row to the code for its form,
 * which sends text straight to the SceneWriter. Only the addresses depend on the settings, the
 * site category and the places base. A name declared twice in the table stops the build.
 */
#include "scene/node_declarations.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>

#include "model/style_property.h"
#include "scene/text_values.h"

namespace orvessa::scene {

namespace {

// The access words of a VRML interface. EventOut has no helper function below, as it occurs only
// in the zone's interface.
enum class Kind : unsigned char { Field, ExposedField, EventIn, EventOut };

constexpr std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Field: return "field";
    case Kind::ExposedField: return "exposedField";
    case Kind::EventIn: return "eventIn";
    case Kind::EventOut: return "eventOut";
  }
  // Reached only by a value outside the enum, since each case above returns.
  return "field";
}

// Has no initial value because an EXTERNPROTO interface must not give one; the zone, written as a
// full PROTO, has ZoneField for that. The views point at text that must outlive the tables, such
// as string literals.
struct FieldRow {
  Kind kind;
  std::string_view type;
  std::string_view name;
};

// A plain field is fixed once the node is made, while an exposed one can also be set and read
// through events. The choice between Field and Exposed thus decides what a scene may route to, and
// it must agree with the prototype that the address leads to.
constexpr FieldRow Field(std::string_view type, std::string_view name) { return {Kind::Field, type, name}; }
constexpr FieldRow Exposed(std::string_view type, std::string_view name) { return {Kind::ExposedField, type, name}; }
constexpr FieldRow EventIn(std::string_view type, std::string_view name) { return {Kind::EventIn, type, name}; }

// One field list made of parts (shared parts or a braced list of a type's
// own fields), joined in order at compile time.
template <std::size_t... Sizes>
constexpr std::array<FieldRow, (Sizes + ...)> Join(const FieldRow (&... parts)[Sizes]) {
  // The size comes from the parts: for kBaseFields, 2 element nodes, 2 own fields and 7 rows of
  // kUinGroupTail make 11. A part must be a plain array or a braced list, so the result of one
  // Join cannot go into another.
  std::array<FieldRow, (Sizes + ...)> joined{};
  // std::copy returns where it stopped, and the comma fold runs left to right, so each part starts
  // where the one before ended. The order of the parts is the order written into the scene.
  auto at = joined.begin();
  ((at = std::copy(std::begin(parts), std::end(parts), at)), ...);
  return joined;
}

// --- Parts shared by several node types ---

// The element's OFFSET and CURRENTSTYLE nodes: the head of most element types.
constexpr FieldRow kElementNodes[] = {Field("SFNode", "offsetNode"), Field("SFNode", "currentStyle")};
// The element's box as a scene's layout may change it.
constexpr FieldRow kOffsets[] = {
    Exposed("SFInt32", "offsetLeft"), Exposed("SFInt32", "offsetTop"), Exposed("SFInt32", "offsetWidth"),
    Exposed("SFInt32", "offsetHeight"),
};
// The position of an element in the text flow.
constexpr FieldRow kFlowOffsets[] = {Field("SFInt32", "offsetLeft"), Field("SFInt32", "offsetTop")};
// Where a plug-in's page picture lies.
constexpr FieldRow kPageOffsets[] = {
    Exposed("SFInt32", "gOffLeft"), Exposed("SFInt32", "gOffTop"), Exposed("SFInt32", "gPageWidth"),
    Exposed("SFInt32", "gPageHeight"),
};
constexpr FieldRow kBackground[] = {Exposed("SFColor", "backgroundColor"), Exposed("SFFloat", "transparent")};
// For lists whose tail lacks these two events. Next to kGroupTail, kUinGroupTail,
// kIdentityGroupTail or kPluginTail they would be declared twice.
constexpr FieldRow kChildEvents[] = {EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren")};
// Kept apart from kGroupTail because some types, such as FRAME and NOSCRIPT, end without it. The
// other group tails and kPluginTail already hold switchChoice and must not be joined with this
// part.
constexpr FieldRow kSwitch[] = {Exposed("SFInt32", "switchChoice")};
// The first three rows of kGroupTail without its events: a type that ends in this can have its
// children replaced as a whole, but declares no event to add or remove single ones.
constexpr FieldRow kClassedChildren[] = {
    Exposed("MFNode", "children"), Field("SFString", "className"), Field("SFString", "id"),
};

// Tails: the fields that end a node type's list.
constexpr FieldRow kGroupTail[] = {
    Exposed("MFNode", "children"), Field("SFString", "className"), Field("SFString", "id"),
    EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren"),
};
constexpr FieldRow kUinGroupTail[] = {
    Exposed("MFNode", "children"), Field("SFString", "className"), Field("SFString", "id"), Field("SFInt32", "uin"),
    EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren"), Exposed("SFInt32", "switchChoice"),
};
// The same seven fields as kUinGroupTail in another order: id, className and uin come before
// children.
constexpr FieldRow kIdentityGroupTail[] = {
    Field("SFString", "id"), Field("SFString", "className"), Field("SFInt32", "uin"), Exposed("MFNode", "children"),
    EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren"), Exposed("SFInt32", "switchChoice"),
};
constexpr FieldRow kAttributeTail[] = {
    Field("SFString", "id"), Field("SFString", "className"), Field("SFString", "title"),
    Field("SFString", "style"), Field("SFString", "dir"), Field("SFString", "lang"),
};
// Leaves out children, which OBJECT and EMBED declare among their own fields before this tail;
// adding it here would declare it twice.
constexpr FieldRow kPluginTail[] = {
    Field("SFString", "className"), Field("SFString", "id"), EventIn("MFNode", "addChildren"),
    EventIn("MFNode", "removeChildren"), Field("MFString", "pageImage"), Exposed("SFInt32", "switchChoice"),
};

// --- One list per distinct interface ---

constexpr FieldRow kDocumentFields[] = {
    Exposed("SFString", "title"), Exposed("SFString", "alinkColor"), Exposed("SFString", "bgColor"),
    Exposed("SFString", "charset"), Exposed("SFString", "cookie"), Exposed("SFString", "defaultCharset"),
    Exposed("SFString", "designMode"), Exposed("SFString", "dir"), Exposed("SFNode", "doctype"),
    Exposed("SFNode", "documentElement"), Exposed("SFString", "domain"), Exposed("SFBool", "expando"),
    Exposed("SFString", "fgColor"), Exposed("SFString", "fileCreatedDate"), Exposed("SFString", "fileModifiedDate"),
    Exposed("SFString", "fileSize"), Exposed("SFNode", "implementation"), Exposed("SFString", "lastModified"),
    Exposed("SFString", "linkColor"), Exposed("SFNode", "parentWindow"), Exposed("SFString", "protocol"),
    Exposed("SFString", "readyState"), Exposed("SFString", "referrer"), Exposed("SFString", "uniqueID"),
    Exposed("SFString", "URL"), Exposed("SFString", "URLUnencoded"), Exposed("SFString", "vlinkColor"),
    Exposed("SFNode", "XMLDocument"), Exposed("SFNode", "XSLDocument"), Exposed("MFNode", "images"),
    Exposed("MFNode", "children"), Exposed("SFInt32", "width"), Exposed("SFInt32", "height"),
    EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren"), Exposed("SFNode", "texture"),
};
// protocol also stands in DOCUMENT's list. A name has to be distinct within one list only, not
// across node types.
constexpr FieldRow kLocationFields[] = {
    Exposed("SFString", "hash"), Exposed("SFString", "host"), Exposed("SFString", "hostname"),
    Exposed("SFString", "href"), Exposed("SFString", "pathname"), Exposed("SFString", "port"),
    Exposed("SFString", "protocol"), Exposed("SFString", "search"),
};
constexpr FieldRow kColumnFields[] = {Exposed("SFFloat", "height")};
// All strings, even isTextEdit and sourceIndex, whose names suggest other types.
constexpr FieldRow kMetaFields[] = {
    Exposed("SFString", "charset"), Exposed("SFString", "className"), Exposed("SFString", "content"),
    Exposed("SFString", "document"), Exposed("SFString", "httpEquiv"), Exposed("SFString", "id"),
    Exposed("SFString", "isTextEdit"), Exposed("SFString", "lang"), Exposed("SFString", "name"),
    Exposed("SFString", "parentElement"), Exposed("SFString", "parentTextEdit"), Exposed("SFString", "sourceIndex"),
    Exposed("SFString", "tagName"), Exposed("SFString", "title"), Exposed("SFString", "url"),
};
constexpr auto kBaseFields =
    Join(kElementNodes, {Field("SFString", "href"), Field("SFString", "target")}, kUinGroupTail);
constexpr auto kBaseFontFields = Join(
    kElementNodes, {Field("SFColor", "color"), Field("SFString", "face"), Field("SFInt32", "size")}, kUinGroupTail);
constexpr auto kButtonFields = Join(kElementNodes,
                                    {Field("SFString", "type"), Field("SFBool", "disabled"), Field("SFString", "name"),
                                     Field("SFString", "value"), Field("SFBool", "status")},
                                    kUinGroupTail);
constexpr auto kCommentFields = Join(kElementNodes, {Field("SFString", "text")}, kUinGroupTail);
constexpr auto kDDFields = Join(kElementNodes, {Field("SFBool", "noWrap")}, kUinGroupTail);
// FIELDSET and LEGEND.
constexpr auto kAlignedGroupFields = Join(kElementNodes, {Field("SFString", "align")}, kUinGroupTail);
constexpr auto kHeadFields = Join(kElementNodes, {Field("SFString", "profile")}, kUinGroupTail);
constexpr auto kLabelFields =
    Join(kElementNodes, {Field("SFString", "accessKey"), Field("SFString", "htmlFor")}, kUinGroupTail);
// bgColor is an SFColor here and an SFString in DOCUMENT: one name may have different types in
// different node types.
constexpr auto kMarqueeFields = Join(kElementNodes,
                                     {Field("SFString", "behavior"), Field("SFColor", "bgColor"),
                                      Field("SFString", "direction"), Field("SFInt32", "hspace"),
                                      Field("SFInt32", "loop"), Field("SFInt32", "scrollAmount"),
                                      Field("SFInt32", "scrollDelay"), Field("SFBool", "trueSpeed"),
                                      Field("SFInt32", "vspace")},
                                     kUinGroupTail);
constexpr auto kOptionFields = Join(kElementNodes,
                                    {Field("SFBool", "defaultSelected"), Field("SFInt32", "index"),
                                     Field("SFBool", "selected"), Field("SFString", "text"),
                                     Field("SFString", "value")},
                                    kUinGroupTail);
// Spells out transparent instead of joining kBackground, which would bring backgroundColor along
// with it; this type has the two recommended_ fields in its place. className and id are absent.
constexpr auto kPageFields = Join(kElementNodes, kOffsets,
                                  {Exposed("SFColor", "recommended_backgroundColor"),
                                   Exposed("MFString", "recommended_background"), Exposed("SFFloat", "transparent"),
                                   Exposed("MFNode", "children")},
                                  kChildEvents);
constexpr auto kDefaultFields = Join(kOffsets, kBackground, {Exposed("MFNode", "children")}, kChildEvents);
constexpr auto kScriptFields = Join(kElementNodes,
                                    {Field("SFBool", "defer"), Field("SFString", "event"), Field("SFString", "htmlFor"),
                                     Field("SFString", "readyState"), Field("SFString", "src"),
                                     Field("SFString", "text"), Field("SFString", "type")},
                                    kUinGroupTail);
constexpr auto kSelectFields = Join(kElementNodes,
                                    {Field("SFBool", "disabled"), Field("SFInt32", "length"),
                                     Field("SFBool", "multiple"), Field("SFString", "name"),
                                     Field("SFInt32", "selectedIndex"), Field("SFInt32", "size"),
                                     Field("SFString", "type"), Field("SFString", "value")},
                                    kUinGroupTail);
// FRAMESET and FRAME.
constexpr auto kFrameFields = Join(kElementNodes, kOffsets, kBackground, kGroupTail);
// FRAME's list with url added. The url goes before the events, so kGroupTail, which holds them
// together with the children, cannot be used. It is a single plain string, unlike the MFString url
// of IMG or OBJECT.
constexpr auto kIFrameFields = Join(kElementNodes, kOffsets, kBackground,
                                    {Exposed("MFNode", "children"), Field("SFString", "className"),
                                     Field("SFString", "id"), Field("SFString", "url")},
                                    kChildEvents);
// Written out in full because name stands between id and className, where neither
// kIdentityGroupTail nor kAttributeTail leaves room.
constexpr FieldRow kMapFields[] = {
    Field("SFString", "id"), Field("SFString", "name"), Field("SFString", "className"), Field("SFString", "title"),
    Field("SFString", "style"), Field("SFString", "dir"), Field("SFString", "lang"), Exposed("MFNode", "children"),
    EventIn("MFNode", "addChildren"), EventIn("MFNode", "removeChildren"), Exposed("SFInt32", "switchChoice"),
};
// href is an MFString here and in A and LINK, but an SFString in BASE and LOCATION.
constexpr auto kAreaFields = Join({Exposed("SFString", "description"), Exposed("MFInt32", "coords"),
                                   Exposed("MFString", "href"), Exposed("SFBool", "nohref"),
                                   Exposed("SFString", "shape"), Exposed("SFString", "target")},
                                  kAttributeTail);
// H1, H2 and H3.
constexpr auto kHeadingFields = Join(
    kElementNodes, {Exposed("SFColor", "headingColor"), Exposed("MFString", "headingText")}, kGroupTail, kSwitch);
constexpr auto kBodyFields =
    Join(kElementNodes, kOffsets, kBackground, {Exposed("MFString", "background")}, kGroupTail, kSwitch);
// TABLE and TD.
constexpr auto kCellFields = Join(kElementNodes, kOffsets, kBackground,
                                  {Exposed("MFNode", "children"), Exposed("MFString", "url"),
                                   Field("SFString", "className"), Field("SFString", "id")},
                                  kChildEvents, kSwitch);
constexpr auto kTableSectionFields = Join(kElementNodes, kOffsets, kBackground, kGroupTail, kSwitch);
// DIV, TR and UNKNOWN.
constexpr auto kBlockFields = Join(kElementNodes, kIdentityGroupTail);
constexpr auto kSpanFields = Join(kElementNodes,
                                  {Field("SFString", "id"), Field("SFString", "className"), Field("SFInt32", "uin"),
                                   Field("SFString", "innerText"), Exposed("MFNode", "children")},
                                  kChildEvents, kSwitch);
constexpr FieldRow kColumnBeamBoxFields[] = {Field("SFVec3f", "size"), Exposed("SFNode", "appearance")};
// Takes backgroundColor alone, after the events; kBackground would add transparent, which this
// type lacks.
constexpr auto kImgFields = Join(kElementNodes,
                                 {Exposed("MFNode", "children"), Exposed("MFString", "url"),
                                  Exposed("SFString", "description"), Field("SFString", "className"),
                                  Field("SFString", "id")},
                                 kChildEvents,
                                 {Exposed("SFColor", "backgroundColor"), Exposed("SFColor", "diffuseColor"),
                                  Exposed("SFInt32", "switchChoice")});
constexpr auto kCenterFields = Join(kGroupTail, kSwitch);
constexpr auto kObject2Fields =
    Join(kOffsets, kBackground, {Exposed("MFNode", "children"), Exposed("MFString", "url")}, kChildEvents);
// Two sets of offsets stand side by side; the g prefix in kPageOffsets keeps their names apart. In
// all, 2 + 4 + 4 + 2 + 4 + 6 = 22 rows.
constexpr auto kObjectFields = Join(kElementNodes, kPageOffsets, kOffsets, kBackground,
                                    {Exposed("MFNode", "children"), Exposed("MFString", "url"),
                                     Exposed("MFString", "classid"), Exposed("SFString", "BaseHref")},
                                    kPluginTail);
// Differs from kObjectFields only in src and type, which take the place of classid and BaseHref; a
// change to the common rest belongs in both.
constexpr auto kEmbedFields = Join(kElementNodes, kPageOffsets, kOffsets, kBackground,
                                   {Exposed("MFNode", "children"), Exposed("MFString", "url"),
                                    Exposed("SFString", "src"), Exposed("SFString", "type")},
                                   kPluginTail);
constexpr auto kParamFields = Join({Exposed("SFString", "name"), Exposed("SFString", "value"),
                                    Exposed("MFNode", "children"), Field("SFString", "id")},
                                   kChildEvents);
// description is an MFString here but an SFString in AREA and IMG.
constexpr auto kAnchorFields = Join(
    kElementNodes, {Exposed("MFString", "href"), Exposed("MFString", "description")}, kGroupTail, kSwitch);
constexpr auto kFontFields = Join(kElementNodes, kGroupTail, kSwitch);
constexpr auto kLinkFields = Join({Exposed("SFString", "charset"), Exposed("MFString", "href"),
                                   Exposed("SFString", "hreflang"), Exposed("SFString", "media"),
                                   Exposed("SFString", "rel"), Exposed("SFString", "rev"),
                                   Exposed("SFString", "target"), Exposed("SFString", "type")},
                                  kAttributeTail);
constexpr auto kTextFields =
    Join(kElementNodes, kFlowOffsets, {Exposed("MFString", "innerHtml"), Exposed("MFNode", "children")},
         kChildEvents, {Exposed("SFNode", "texture"), Exposed("SFInt32", "switchChoice")});
// These offsets are plain fields: unlike those in kOffsets, they cannot be changed by events.
constexpr auto kParagraphFields =
    Join(kElementNodes, kFlowOffsets, {Field("SFString", "align")}, kClassedChildren, kSwitch);
// Only offsetTop: kFlowOffsets would add offsetLeft, which this type lacks.
constexpr auto kBreakFields = Join(kElementNodes, {Field("SFInt32", "offsetTop")}, kClassedChildren);
constexpr auto kRuleFields = Join(kElementNodes,
                                  {Field("SFString", "align"), Field("SFColor", "color"), Field("SFBool", "noShade"),
                                   Field("SFInt32", "size"), Field("SFInt32", "width")},
                                  kIdentityGroupTail);
constexpr auto kTermFields = Join(kElementNodes, kFlowOffsets, kClassedChildren);
// UL and LI.
constexpr auto kListFields = Join(kElementNodes, kFlowOffsets, kClassedChildren, kSwitch);
constexpr auto kFormFields = Join(kElementNodes, {Exposed("MFNode", "children")}, kChildEvents,
                                  {Field("SFString", "className"), Field("SFString", "id")}, kSwitch);
constexpr auto kInputFields =
    Join(kElementNodes,
         {Field("SFString", "id"), Field("SFString", "className"), Exposed("SFString", "type"),
          Exposed("SFString", "name"), Exposed("SFString", "value"), Exposed("SFString", "defaultValue"),
          Exposed("SFString", "vrml"), Exposed("SFBool", "checked"), Exposed("SFBool", "defaultChecked"),
          Exposed("SFBool", "disabled")},
         kSwitch);
constexpr auto kTextAreaFields = Join(kElementNodes,
                                      {Exposed("SFString", "type"), Exposed("SFString", "name"),
                                       Exposed("SFString", "value"), Field("SFString", "className"),
                                       Field("SFString", "id")},
                                      kSwitch);
constexpr auto kX3DInlineFields =
    Join(kOffsets, {Exposed("MFNode", "children"), Exposed("MFString", "url")}, kChildEvents);
constexpr auto kX3DStringFields =
    Join(kOffsets, {Exposed("MFNode", "children"), Exposed("SFString", "string")}, kChildEvents);
constexpr auto kX3DTransformFields = Join({Exposed("SFVec3f", "translation"), Exposed("SFRotation", "rotation"),
                                           Exposed("SFVec3f", "scale"), Exposed("MFNode", "children")},
                                          kChildEvents, kOffsets);
constexpr auto kTitleFields = Join({Field("SFString", "text")}, kClassedChildren);
constexpr FieldRow kOffsetFields[] = {
    Exposed("SFString", "id"), Exposed("SFInt32", "uin"), Exposed("SFInt32", "offsetTop"),
    Exposed("SFInt32", "offsetLeft"), Exposed("SFInt32", "offsetWidth"), Exposed("SFInt32", "offsetHeight"),
};
// The style table's fields, as its rows declare them.
constexpr auto kCurrentStyleFields = [] {
  // Sized by the style table, so a row added there is declared here without a further step. A name
  // that occurs twice there fails the check on kDeclarations.
  std::array<FieldRow, std::size(model::kStyleTable)> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i] = Field(model::kStyleTable[i].declaredType, model::kStyleTable[i].name);
  return fields;
}();
constexpr FieldRow kWSMoverFields[] = {
    Exposed("SFString", "WSMoverId"), Exposed("SFString", "url"), Exposed("SFString", "type"),
    Exposed("SFBool", "changed"), Exposed("SFBool", "useShadow"), Exposed("SFVec3f", "translation"),
    Exposed("SFRotation", "rotation"), Exposed("SFVec3f", "scale"), Exposed("MFVec3f", "rayVector"),
    Exposed("SFNode", "protoInstance"), Exposed("SFNode", "decState"),
};
constexpr FieldRow kInlineScaleToFitFields[] = {Exposed("MFString", "url"), Exposed("SFFloat", "fitSize")};

// How a declaration gets its address list: Standard builds it from the node name, None is for the
// zone rows, which have no list, and the others pick the rows of kFixedUrls with the same value. A
// new value needs at least one row there, or its list is written empty.
enum class Urls : unsigned char { Standard, Column, ColumnBeamBox, WSMover, InlineScaleToFit, None };
// What a declaration writes: an EXTERNPROTO, the local zone prototype, or its instance.
enum class DeclarationKind : unsigned char { External, LocalPrototype, Instance };

// The defaults suit a row that gives only a name and fields. The span does not own its rows: it
// must point at an array that lasts as long as the table, as the constexpr lists above do.
struct Declaration {
  std::string_view node;
  std::span<const FieldRow> fields;
  Urls urls = Urls::Standard;
  DeclarationKind kind = DeclarationKind::External;
};

// In the order written.
constexpr Declaration kDeclarations[] = {
    {"DOCUMENT", kDocumentFields},
    {"LOCATION", kLocationFields},
    {"COLUMN", kColumnFields, Urls::Column},
    {"META", kMetaFields},
    {"BASE", kBaseFields},
    {"BASEFONT", kBaseFontFields},
    {"BUTTON", kButtonFields},
    {"COMMENT", kCommentFields},
    {"DD", kDDFields},
    {"FIELDSET", kAlignedGroupFields},
    {"HEAD", kHeadFields},
    {"LABEL", kLabelFields},
    {"LEGEND", kAlignedGroupFields},
    {"MARQUEE", kMarqueeFields},
    {"OPTION", kOptionFields},
    {"PAGE", kPageFields},
    {"DEFAULT", kDefaultFields},
    {"SCRIPT", kScriptFields},
    {"SELECT", kSelectFields},
    {"FRAMESET", kFrameFields},
    {"FRAME", kFrameFields},
    {"IFRAME", kIFrameFields},
    {"MAP", kMapFields},
    {"AREA", kAreaFields},
    {"H1", kHeadingFields},
    {"H2", kHeadingFields},
    {"H3", kHeadingFields},
    {"BODY", kBodyFields},
    {"TABLE", kCellFields},
    {"TBODY", kTableSectionFields},
    {"DIV", kBlockFields},
    {"SPAN", kSpanFields},
    {"ColumnBeamBox", kColumnBeamBoxFields, Urls::ColumnBeamBox},
    {"TR", kBlockFields},
    {"TD", kCellFields},
    {"IMG", kImgFields},
    {"CENTER", kCenterFields},
    {"NOSCRIPT", kGroupTail},
    {"OBJECT2", kObject2Fields},
    {"OBJECT", kObjectFields},
    {"EMBED", kEmbedFields},
    {"PARAM", kParamFields},
    {"A", kAnchorFields},
    {"FONT", kFontFields},
    {"LINK", kLinkFields},
    {"TEXT", kTextFields},
    {"P", kParagraphFields},
    {"BR", kBreakFields},
    {"HR", kRuleFields},
    {"DT", kTermFields},
    {"UL", kListFields},
    {"LI", kListFields},
    {"FORM", kFormFields},
    {"INPUT", kInputFields},
    {"TEXTAREA", kTextAreaFields},
    {"X3DINLINE", kX3DInlineFields},
    {"X3DSTRING", kX3DStringFields},
    {"X3DTRANSFORM", kX3DTransformFields},
    {"BlaxxunZone", {}, Urls::None, DeclarationKind::LocalPrototype},
    {"SharedZone", {}, Urls::None, DeclarationKind::Instance},
    {"TITLE", kTitleFields},
    {"OFFSET", kOffsetFields},
    {"CURRENTSTYLE", kCurrentStyleFields},
    {"UNKNOWN", kBlockFields},
    {"WSMover", kWSMoverFields, Urls::WSMover},
    {"InlineScaleToFit", kInlineScaleToFitFields, Urls::InlineScaleToFit},
};

// A scene browser rejects a node type declared twice, or a field declared
// twice in one interface.
constexpr bool NamesAreDistinct() {
  // Each name is compared with those before it, so every pair is met once. For fields only the
  // name counts: an eventIn and a field of the same name clash too.
  for (std::size_t i = 0; i < std::size(kDeclarations); ++i) {
    const Declaration& declaration = kDeclarations[i];
    for (std::size_t j = 0; j < i; ++j)
      if (kDeclarations[j].node == declaration.node) return false;
    for (std::size_t f = 0; f < declaration.fields.size(); ++f)
      for (std::size_t g = 0; g < f; ++g)
        if (declaration.fields[g].name == declaration.fields[f].name) return false;
  }
  return true;
}
// Turns a clash into a build error. Adding kSwitch after kUinGroupTail, for instance, would
// declare switchChoice twice and stop here. The zone's row has an empty field list, so
// kZoneInterface is not covered by this check.
static_assert(NamesAreDistinct());

// An entry of a fixed url list: prefix + the setting + suffix.
struct FixedUrl {
  Urls list;
  std::string_view prefix;
  // A pointer to the member, not its value: the table is fixed at compile time, while the host
  // comes from the Settings passed when writing.
  std::string platform::Settings::*setting;
  std::string_view suffix;
};

// A browser tries the entries of a list in order, so the order of rows with the same Urls value is
// their preference. With the urn domain D, the first InlineScaleToFit entry is urn:inet:D followed
// by the row's suffix. The part after # names the prototype; without it the browser takes the
// first one in the file.
constexpr FixedUrl kFixedUrls[] = {
    {Urls::Column, "", &platform::Settings::templateHost, "/3ss/protos/column.wrl"},
    {Urls::ColumnBeamBox, "", &platform::Settings::templateHost, "/3ss/protos/ColumnBeamBox.wrl#ColumnBeamBox"},
    {Urls::WSMover, "", &platform::Settings::bookmarkHost, "/Bookmarking/WSMover.wrl"},
    {Urls::InlineScaleToFit, "urn:inet:", &platform::Settings::urnDomain,
     ":basepath_proto:scale_inline_to_fit.wrl#InlineScaleToFit"},
    {Urls::InlineScaleToFit, "urn:inet:", &platform::Settings::urnDomain,
     ":browser:../protos/scale_inline_to_fit.wrl#InlineScaleToFit"},
    {Urls::InlineScaleToFit, "", &platform::Settings::objectHost, "/scale_inline_to_fit.wrl#InlineScaleToFit"},
};

// The BlaxxunZone interface.
struct ZoneField {
  Kind kind;
  std::string_view type;
  std::string_view name;
  std::string_view initial;  // exposed fields only
};

// initial is VRML text and goes out as it stands, so a string brings its own quotes and a list its
// brackets. An exposed field must have one, because a PROTO interface requires a value. The names
// must be distinct here too.
constexpr ZoneField kZoneInterface[] = {
    {Kind::EventIn, "MFNode", "addEvents", ""},
    {Kind::EventIn, "MFNode", "removeEvents", ""},
    {Kind::EventIn, "MFNode", "addAvatars", ""},
    {Kind::EventIn, "MFNode", "removeAvatars", ""},
    {Kind::ExposedField, "MFNode", "events", "[]"},
    {Kind::ExposedField, "MFNode", "avatars", "[]"},
    {Kind::EventOut, "MFNode", "events_added", ""},
    {Kind::EventOut, "MFNode", "events_removed", ""},
    {Kind::EventOut, "MFNode", "avatars_added", ""},
    {Kind::EventOut, "MFNode", "avatars_removed", ""},
    {Kind::EventIn, "SFString", "set_myAvatarURL", ""},
    {Kind::EventOut, "SFString", "myAvatarURL_changed", ""},
    {Kind::EventIn, "SFInt32", "set_myAvatarGesture", ""},
    {Kind::EventIn, "SFInt32", "myAvatarGestureFromServer", ""},
    {Kind::ExposedField, "SFNode", "beamToViewpoint", "NULL"},
    {Kind::EventOut, "SFInt32", "myAvatarGesture_changed", ""},
    {Kind::EventOut, "SFInt32", "myAvatarGestureToServer", ""},
    {Kind::ExposedField, "MFNode", "avatarLOD", "[]"},
    {Kind::ExposedField, "MFFloat", "avatarRange", "[]"},
    {Kind::ExposedField, "MFString", "sendToChat", "\"\""},
    {Kind::ExposedField, "SFFloat", "beamToDistance", "3"},
    {Kind::ExposedField, "MFString", "groupChatAvatar", "\"\""},
    {Kind::ExposedField, "MFString", "groupChatName", "\"\""},
    {Kind::ExposedField, "MFString", "groupChat", "\"\""},
    {Kind::ExposedField, "SFString", "myAvatarName", "\"\""},
    {Kind::EventIn, "MFNode", "addObjects", ""},
    {Kind::EventIn, "MFNode", "removeObjects", ""},
    {Kind::EventOut, "MFNode", "objects_added", ""},
    {Kind::EventOut, "MFNode", "objects_removed", ""},
    {Kind::EventIn, "SFString", "loadScene", ""},
};

// The zone script's fields, each bound to the prototype field of its name.
constexpr std::string_view kZoneScriptFields[] = {
    "addEvents", "removeEvents", "addAvatars", "removeAvatars", "addObjects", "removeObjects",
    "set_myAvatarURL", "events_added", "events_removed", "avatars_added", "avatars_removed",
    "objects_added", "objects_removed", "set_myAvatarGesture", "myAvatarGestureFromServer",
    "loadScene", "myAvatarGesture_changed", "myAvatarGestureToServer", "myAvatarURL_changed",
    "sendToChat", "beamToDistance", "groupChatName", "groupChat",
};

// The script's lines, as the scene browser reads them out of the quoted url:
// the backslashes are doubled here so that the script sees \' in its string.
// loadScene declares `param`, which Browser.loadURL needs as its second list.
constexpr std::string_view kZoneScriptLines[] = {
    "function addEvents(value, time) { events_added = value; }",
    "function addAvatars(value, time) { avatars_added = value; }",
    "function addObjects(value, time) { objects_added = value; }",
    "function removeEvents(value, time) { events_removed = value; }",
    "function removeAvatars(value, time) { avatars_removed = value; }",
    "function removeObjects(value, time) { objects_removed = value; }",
    "function set_myAvatarGesture(value, time) { myAvatarGestureToServer = value; }",
    "function myAvatarGestureFromServer(value, time) { myAvatarGesture_changed = value; }",
    "function set_myAvatarURL(value, time) { myAvatarURL_changed = value; }",
    "function loadScene(value, time) {",
    "var newurl = new MFString('OnEvent(\\\\'gotourl\\\\',\\\\''+ value +'\\\\')');",
    "var param = new MFString();",
    "Browser.loadURL( newurl , param );",
    "}",
};

const ZoneField* FindZoneField(std::string_view name) {
  for (const ZoneField& field : kZoneInterface)
    if (field.name == name) return &field;
  return nullptr;
}

// The places base and the category come from the page and the search: no
// part may end the quoted entry early.
void WriteUrlEntry(SceneWriter& out, std::initializer_list<std::string_view> parts) {
  // The quotes are written here, and only the parts go through WriteRawValue. The comma after the
  // last entry of a list does no harm, since VRML reads commas as white space.
  out << "\t\"";
  for (std::string_view part : parts) WriteRawValue(out, part);
  out << "\",\n";
}

void WriteFixedUrls(SceneWriter& out, const platform::Settings& settings, Urls list) {
  out << "[\n";
  for (const FixedUrl& url : kFixedUrls)
    if (url.list == list) WriteUrlEntry(out, {url.prefix, settings.*url.setting, url.suffix});
  out << "]\n";
}

void WriteExternal(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                   std::string_view placesBase, const Declaration& declaration) {
  // An EXTERNPROTO is its name, its interface without values and then its address list, in that
  // order. COLUMN, for example, gives one line, exposedField SFFloat height, between the first
  // brackets.
  out << "EXTERNPROTO " << declaration.node << "\n[\n";
  for (const FieldRow& field : declaration.fields)
    out << "\t" << KindName(field.kind) << " " << field.type << " " << field.name << "\n";
  out << "]\n";
  if (declaration.urls == Urls::Standard)
    WriteProtoUrls(out, settings, siteCategory, placesBase, declaration.node);
  else
    WriteFixedUrls(out, settings, declaration.urls);
}

void WriteZonePrototype(SceneWriter& out) {
  out << "PROTO BlaxxunZone\n[\n";
  for (const ZoneField& field : kZoneInterface) {
    out << "\t" << KindName(field.kind) << " " << field.type << " " << field.name;
    // An event with a value would be a syntax error, and so would an exposed field without one.
    if (field.kind == Kind::ExposedField) out << " " << field.initial;
    out << "\n";
  }
  // The first node of a prototype's body decides what the prototype counts as and what is drawn,
  // so the empty Group has to stay before the Script: an instance can then stand wherever a Group
  // may.
  out << "]\n{\n\tGroup { }\n\tDEF S Script\n\t{\n";
  for (std::string_view name : kZoneScriptFields) {
    // Each name in kZoneScriptFields must have a row in kZoneInterface, since the result is used
    // as it comes. Kind and type are taken from that row, so both sides of IS agree: addEvents
    // gives eventIn MFNode addEvents IS addEvents.
    const ZoneField* field = FindZoneField(name);
    out << "\t\t" << KindName(field->kind) << " " << field->type << " " << name << " IS " << name << "\n";
  }
  // The whole script is one quoted string, opened here and closed after the last line. A bare
  // double quote in a script line would end it early, so the lines keep to single quotes.
  out << "\t\turl \"vrmlscript:\n";
  // For a loadScene event with the value home.wrl, the script builds the string
  // OnEvent('gotourl','home.wrl') as the one entry of newurl.
  for (std::string_view line : kZoneScriptLines) out << line << "\n";
  out << "\"\n\t}\n}\n";
}

}  // namespace

// Writes up to three entries, from the most particular to the general one, which a browser tries
// in that order. With base B/, category C, host H and node DIV they are B/DIV.wrl#DIV,
// H/categories/C/DIV.wrl#DIV and H/3ss/DIV.wrl#DIV. No slash is put after the base, so it must
// bring its own.
void WriteProtoUrls(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                    std::string_view placesBase, std::string_view nodeName) {
  out << "[\n";
  if (!placesBase.empty()) WriteUrlEntry(out, {placesBase, nodeName, ".wrl#", nodeName});
  if (!siteCategory.empty())
    WriteUrlEntry(out, {settings.templateHost, "/categories/", siteCategory, "/", nodeName, ".wrl#", nodeName});
  // Needs no condition, so the list has at least this entry.
  WriteUrlEntry(out, {settings.templateHost, "/3ss/", nodeName, ".wrl#", nodeName});
  out << "]\n";
}

// Writes the table's rows in order, which matters for the zone: its prototype must stand before
// the instance, as VRML wants a type declared before it is used.
void WriteNodeDeclarations(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                           std::string_view placesBase) {
  for (const Declaration& declaration : kDeclarations) {
    switch (declaration.kind) {
      case DeclarationKind::External:
        WriteExternal(out, settings, siteCategory, placesBase, declaration);
        break;
      case DeclarationKind::LocalPrototype:
        WriteZonePrototype(out);
        break;
      case DeclarationKind::Instance:
        // Takes the default of each field of the zone prototype; the DEF name lets the rest of the
        // scene refer to this one node.
        out << "DEF SharedZone BlaxxunZone {}\n";
        break;
    }
  }
}

}  // namespace orvessa::scene
