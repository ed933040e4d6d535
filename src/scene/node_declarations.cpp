#include "scene/node_declarations.h"

#include <initializer_list>
#include <span>
#include <string>

#include "scene/text_values.h"

namespace orvessa::scene {

namespace {

enum class Kind : unsigned char { Field, ExposedField, EventIn, EventOut };

constexpr std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Field: return "field";
    case Kind::ExposedField: return "exposedField";
    case Kind::EventIn: return "eventIn";
    case Kind::EventOut: return "eventOut";
  }
  return "field";
}

struct FieldRow {
  Kind kind;
  std::string_view type;
  std::string_view name;
};

constexpr FieldRow F(std::string_view type, std::string_view name) { return {Kind::Field, type, name}; }
constexpr FieldRow X(std::string_view type, std::string_view name) { return {Kind::ExposedField, type, name}; }
constexpr FieldRow IN(std::string_view type, std::string_view name) { return {Kind::EventIn, type, name}; }

constexpr FieldRow kDOCUMENTFields[] = {
    X("SFString", "title"), X("SFString", "alinkColor"), X("SFString", "bgColor"),
    X("SFString", "charset"), X("SFString", "cookie"), X("SFString", "defaultCharset"),
    X("SFString", "designMode"), X("SFString", "dir"), X("SFNode", "doctype"),
    X("SFNode", "documentElement"), X("SFString", "domain"), X("SFBool", "expando"),
    X("SFString", "fgColor"), X("SFString", "fileCreatedDate"), X("SFString", "fileModifiedDate"),
    X("SFString", "fileSize"), X("SFNode", "implementation"), X("SFString", "lastModified"),
    X("SFString", "linkColor"), X("SFNode", "parentWindow"), X("SFString", "protocol"),
    X("SFString", "readyState"), X("SFString", "referrer"), X("SFString", "uniqueID"),
    X("SFString", "URL"), X("SFString", "URLUnencoded"), X("SFString", "vlinkColor"),
    X("SFNode", "XMLDocument"), X("SFNode", "XSLDocument"), X("MFNode", "images"),
    X("MFNode", "children"), X("SFInt32", "width"), X("SFInt32", "height"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFNode", "texture"),
};
constexpr FieldRow kLOCATIONFields[] = {
    X("SFString", "hash"), X("SFString", "host"), X("SFString", "hostname"), X("SFString", "href"),
    X("SFString", "pathname"), X("SFString", "port"), X("SFString", "protocol"),
    X("SFString", "search"),
};
constexpr FieldRow kCOLUMNFields[] = {
    X("SFFloat", "height"),
};
constexpr FieldRow kMETAFields[] = {
    X("SFString", "charset"), X("SFString", "className"), X("SFString", "content"),
    X("SFString", "document"), X("SFString", "httpEquiv"), X("SFString", "id"),
    X("SFString", "isTextEdit"), X("SFString", "lang"), X("SFString", "name"),
    X("SFString", "parentElement"), X("SFString", "parentTextEdit"), X("SFString", "sourceIndex"),
    X("SFString", "tagName"), X("SFString", "title"), X("SFString", "url"),
};
constexpr FieldRow kBASEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "href"),
    F("SFString", "target"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), F("SFInt32", "uin"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kBASEFONTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFColor", "color"),
    F("SFString", "face"), F("SFInt32", "size"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kBUTTONFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "type"),
    F("SFBool", "disabled"), F("SFString", "name"), F("SFString", "value"), F("SFBool", "status"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kCOMMENTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "text"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kDDFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFBool", "noWrap"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kFIELDSETFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "align"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kHEADFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "profile"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kLABELFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "accessKey"),
    F("SFString", "htmlFor"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), F("SFInt32", "uin"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kLEGENDFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "align"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kMARQUEEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "behavior"),
    F("SFColor", "bgColor"), F("SFString", "direction"), F("SFInt32", "hspace"),
    F("SFInt32", "loop"), F("SFInt32", "scrollAmount"), F("SFInt32", "scrollDelay"),
    F("SFBool", "trueSpeed"), F("SFInt32", "vspace"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kOPTIONFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFBool", "defaultSelected"),
    F("SFInt32", "index"), F("SFBool", "selected"), F("SFString", "text"), F("SFString", "value"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kPAGEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "recommended_backgroundColor"), X("MFString", "recommended_background"),
    X("SFFloat", "transparent"), X("MFNode", "children"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"),
};
constexpr FieldRow kDEFAULTFields[] = {
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("SFColor", "backgroundColor"), X("SFFloat", "transparent"),
    X("MFNode", "children"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kSCRIPTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFBool", "defer"),
    F("SFString", "event"), F("SFString", "htmlFor"), F("SFString", "readyState"),
    F("SFString", "src"), F("SFString", "text"), F("SFString", "type"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), F("SFInt32", "uin"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kSELECTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFBool", "disabled"),
    F("SFInt32", "length"), F("SFBool", "multiple"), F("SFString", "name"),
    F("SFInt32", "selectedIndex"), F("SFInt32", "size"), F("SFString", "type"),
    F("SFString", "value"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), F("SFInt32", "uin"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kFRAMESETFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"),
};
constexpr FieldRow kFRAMEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"),
};
constexpr FieldRow kIFRAMEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), F("SFString", "url"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kMAPFields[] = {
    F("SFString", "id"), F("SFString", "name"), F("SFString", "className"), F("SFString", "title"),
    F("SFString", "style"), F("SFString", "dir"), F("SFString", "lang"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kAREAFields[] = {
    X("SFString", "description"), X("MFInt32", "coords"), X("MFString", "href"),
    X("SFBool", "nohref"), X("SFString", "shape"), X("SFString", "target"), F("SFString", "id"),
    F("SFString", "className"), F("SFString", "title"), F("SFString", "style"),
    F("SFString", "dir"), F("SFString", "lang"),
};
constexpr FieldRow kH1Fields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFColor", "headingColor"),
    X("MFString", "headingText"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kH2Fields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFColor", "headingColor"),
    X("MFString", "headingText"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kH3Fields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFColor", "headingColor"),
    X("MFString", "headingText"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kBODYFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFString", "background"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kTABLEFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    X("MFString", "url"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kTBODYFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kDIVFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "id"),
    F("SFString", "className"), F("SFInt32", "uin"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kSPANFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "id"),
    F("SFString", "className"), F("SFInt32", "uin"), F("SFString", "innerText"),
    X("MFNode", "children"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kColumnBeamBoxFields[] = {
    F("SFVec3f", "size"), X("SFNode", "appearance"),
};
constexpr FieldRow kTRFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "id"),
    F("SFString", "className"), F("SFInt32", "uin"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kTDFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
    X("SFColor", "backgroundColor"), X("SFFloat", "transparent"), X("MFNode", "children"),
    X("MFString", "url"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kIMGFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("MFNode", "children"),
    X("MFString", "url"), X("SFString", "description"), F("SFString", "className"),
    F("SFString", "id"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFColor", "backgroundColor"), X("SFColor", "diffuseColor"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kCENTERFields[] = {
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kNOSCRIPTFields[] = {
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kOBJECT2Fields[] = {
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("SFColor", "backgroundColor"), X("SFFloat", "transparent"),
    X("MFNode", "children"), X("MFString", "url"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"),
};
constexpr FieldRow kOBJECTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "gOffLeft"),
    X("SFInt32", "gOffTop"), X("SFInt32", "gPageWidth"), X("SFInt32", "gPageHeight"),
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("SFColor", "backgroundColor"), X("SFFloat", "transparent"),
    X("MFNode", "children"), X("MFString", "url"), X("MFString", "classid"),
    X("SFString", "BaseHref"), F("SFString", "className"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), F("MFString", "pageImage"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kEMBEDFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFInt32", "gOffLeft"),
    X("SFInt32", "gOffTop"), X("SFInt32", "gPageWidth"), X("SFInt32", "gPageHeight"),
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("SFColor", "backgroundColor"), X("SFFloat", "transparent"),
    X("MFNode", "children"), X("MFString", "url"), X("SFString", "src"), X("SFString", "type"),
    F("SFString", "className"), F("SFString", "id"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), F("MFString", "pageImage"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kPARAMFields[] = {
    X("SFString", "name"), X("SFString", "value"), X("MFNode", "children"), F("SFString", "id"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kAFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("MFString", "href"),
    X("MFString", "description"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kFONTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), IN("MFNode", "addChildren"),
    IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kLINKFields[] = {
    X("SFString", "charset"), X("MFString", "href"), X("SFString", "hreflang"),
    X("SFString", "media"), X("SFString", "rel"), X("SFString", "rev"), X("SFString", "target"),
    X("SFString", "type"), F("SFString", "id"), F("SFString", "className"), F("SFString", "title"),
    F("SFString", "style"), F("SFString", "dir"), F("SFString", "lang"),
};
constexpr FieldRow kTEXTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetLeft"),
    F("SFInt32", "offsetTop"), X("MFString", "innerHtml"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFNode", "texture"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kPFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetLeft"),
    F("SFInt32", "offsetTop"), F("SFString", "align"), X("MFNode", "children"),
    F("SFString", "className"), F("SFString", "id"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kBRFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetTop"),
    X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"),
};
constexpr FieldRow kHRFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "align"),
    F("SFColor", "color"), F("SFBool", "noShade"), F("SFInt32", "size"), F("SFInt32", "width"),
    F("SFString", "id"), F("SFString", "className"), F("SFInt32", "uin"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kDTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetLeft"),
    F("SFInt32", "offsetTop"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"),
};
constexpr FieldRow kULFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetLeft"),
    F("SFInt32", "offsetTop"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kLIFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFInt32", "offsetLeft"),
    F("SFInt32", "offsetTop"), X("MFNode", "children"), F("SFString", "className"),
    F("SFString", "id"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kFORMFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), F("SFString", "className"),
    F("SFString", "id"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kINPUTFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "id"),
    F("SFString", "className"), X("SFString", "type"), X("SFString", "name"),
    X("SFString", "value"), X("SFString", "defaultValue"), X("SFString", "vrml"),
    X("SFBool", "checked"), X("SFBool", "defaultChecked"), X("SFBool", "disabled"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kTEXTAREAFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), X("SFString", "type"),
    X("SFString", "name"), X("SFString", "value"), F("SFString", "className"), F("SFString", "id"),
    X("SFInt32", "switchChoice"),
};
constexpr FieldRow kX3DINLINEFields[] = {
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("MFNode", "children"), X("MFString", "url"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kX3DSTRINGFields[] = {
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"), X("MFNode", "children"), X("SFString", "string"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
};
constexpr FieldRow kX3DTRANSFORMFields[] = {
    X("SFVec3f", "translation"), X("SFRotation", "rotation"), X("SFVec3f", "scale"),
    X("MFNode", "children"), IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"),
    X("SFInt32", "offsetLeft"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetWidth"),
    X("SFInt32", "offsetHeight"),
};
constexpr FieldRow kTITLEFields[] = {
    F("SFString", "text"), X("MFNode", "children"), F("SFString", "className"), F("SFString", "id"),
};
constexpr FieldRow kOFFSETFields[] = {
    X("SFString", "id"), X("SFInt32", "uin"), X("SFInt32", "offsetTop"), X("SFInt32", "offsetLeft"),
    X("SFInt32", "offsetWidth"), X("SFInt32", "offsetHeight"),
};
constexpr FieldRow kCURRENTSTYLEFields[] = {
    F("SFString", "accelerator"), F("SFString", "backgroundAttachment"),
    F("SFColor", "backgroundColor"), F("SFString", "backgroundImage"),
    F("SFInt32", "backgroundImageSizeX"), F("SFInt32", "backgroundImageSizeY"),
    F("SFString", "backgroundPositionX"), F("SFString", "backgroundPositionY"),
    F("SFString", "backgroundRepeat"), F("SFString", "behavior"), F("SFString", "blockDirection"),
    F("SFColor", "borderBottomColor"), F("SFString", "borderBottomStyle"),
    F("SFString", "borderBottomWidth"), F("SFString", "borderCollapse"),
    F("SFColor", "borderColor"), F("SFColor", "borderLeftColor"), F("SFString", "borderLeftStyle"),
    F("SFString", "borderLeftWidth"), F("SFColor", "borderRightColor"),
    F("SFString", "borderRightStyle"), F("SFString", "borderRightWidth"),
    F("SFString", "borderStyle"), F("SFColor", "borderTopColor"), F("SFString", "borderTopStyle"),
    F("SFString", "borderTopWidth"), F("SFString", "borderWidth"), F("SFString", "bottom"),
    F("SFString", "clear"), F("SFString", "clipBottom"), F("SFString", "clipLeft"),
    F("SFString", "clipRight"), F("SFString", "clipTop"), F("SFColor", "color"),
    F("SFString", "cursor"), F("SFString", "direction"), F("SFString", "display"),
    F("SFString", "fontFamily"), F("SFString", "fontSize"), F("SFString", "fontStyle"),
    F("SFString", "fontVariant"), F("SFString", "fontWeight"), F("SFString", "getAttribute"),
    F("SFString", "height"), F("SFString", "imeMode"), F("SFString", "layoutGridChar"),
    F("SFString", "layoutGridLine"), F("SFString", "layoutGridMode"),
    F("SFString", "layoutGridType"), F("SFString", "left"), F("SFString", "letterSpacing"),
    F("SFString", "lineBreak"), F("SFString", "lineHeight"), F("SFString", "listStyleImage"),
    F("SFString", "listStylePosition"), F("SFString", "listStyleType"), F("SFString", "margin"),
    F("SFString", "marginBottom"), F("SFString", "marginLeft"), F("SFString", "marginRight"),
    F("SFString", "marginTop"), F("SFString", "overflow"), F("SFString", "overflowX"),
    F("SFString", "overflowY"), F("SFString", "padding"), F("SFString", "paddingBottom"),
    F("SFString", "paddingLeft"), F("SFString", "paddingRight"), F("SFString", "paddingTop"),
    F("SFString", "pageBreakAfter"), F("SFString", "pageBreakBefore"), F("SFString", "position"),
    F("SFString", "right"), F("SFString", "rubyAlign"), F("SFString", "rubyOverhang"),
    F("SFString", "rubyPosition"), F("SFString", "styleFloat"), F("SFString", "tableLayout"),
    F("SFString", "textAlign"), F("SFString", "textAutospace"), F("SFString", "textDecoration"),
    F("SFString", "textIndent"), F("SFString", "textJustify"), F("SFString", "textJustifyTrim"),
    F("SFString", "textKashida"), F("SFString", "textTransform"), F("SFString", "top"),
    F("SFString", "unicodeBidi"), F("SFString", "verticalAlign"), F("SFString", "visibility"),
    F("SFString", "width"), F("SFString", "wordBreak"), F("SFString", "zIndex"),
};
constexpr FieldRow kUNKNOWNFields[] = {
    F("SFNode", "offsetNode"), F("SFNode", "currentStyle"), F("SFString", "id"),
    F("SFString", "className"), F("SFInt32", "uin"), X("MFNode", "children"),
    IN("MFNode", "addChildren"), IN("MFNode", "removeChildren"), X("SFInt32", "switchChoice"),
};
constexpr FieldRow kWSMoverFields[] = {
    X("SFString", "WSMoverId"), X("SFString", "url"), X("SFString", "type"), X("SFBool", "changed"),
    X("SFBool", "useShadow"), X("SFVec3f", "translation"), X("SFRotation", "rotation"),
    X("SFVec3f", "scale"), X("MFVec3f", "rayVector"), X("SFNode", "protoInstance"),
    X("SFNode", "decState"),
};
constexpr FieldRow kInlineScaleToFitFields[] = {
    X("MFString", "url"), X("SFFloat", "fitSize"),
};

enum class Urls : unsigned char { Standard, Column, ColumnBeamBox, WSMover, InlineScaleToFit, None };
enum class Form : unsigned char { External, LocalPrototype, Instance };

struct Declaration {
  std::string_view node;
  std::span<const FieldRow> fields;
  Urls urls;
  Form form;
};

// In the order written.
constexpr Declaration kDeclarations[] = {
    {"DOCUMENT", kDOCUMENTFields, Urls::Standard, Form::External},
    {"LOCATION", kLOCATIONFields, Urls::Standard, Form::External},
    {"COLUMN", kCOLUMNFields, Urls::Column, Form::External},
    {"META", kMETAFields, Urls::Standard, Form::External},
    {"BASE", kBASEFields, Urls::Standard, Form::External},
    {"BASEFONT", kBASEFONTFields, Urls::Standard, Form::External},
    {"BUTTON", kBUTTONFields, Urls::Standard, Form::External},
    {"COMMENT", kCOMMENTFields, Urls::Standard, Form::External},
    {"DD", kDDFields, Urls::Standard, Form::External},
    {"FIELDSET", kFIELDSETFields, Urls::Standard, Form::External},
    {"HEAD", kHEADFields, Urls::Standard, Form::External},
    {"LABEL", kLABELFields, Urls::Standard, Form::External},
    {"LEGEND", kLEGENDFields, Urls::Standard, Form::External},
    {"MARQUEE", kMARQUEEFields, Urls::Standard, Form::External},
    {"OPTION", kOPTIONFields, Urls::Standard, Form::External},
    {"PAGE", kPAGEFields, Urls::Standard, Form::External},
    {"DEFAULT", kDEFAULTFields, Urls::Standard, Form::External},
    {"SCRIPT", kSCRIPTFields, Urls::Standard, Form::External},
    {"SELECT", kSELECTFields, Urls::Standard, Form::External},
    {"FRAMESET", kFRAMESETFields, Urls::Standard, Form::External},
    {"FRAME", kFRAMEFields, Urls::Standard, Form::External},
    {"IFRAME", kIFRAMEFields, Urls::Standard, Form::External},
    {"MAP", kMAPFields, Urls::Standard, Form::External},
    {"AREA", kAREAFields, Urls::Standard, Form::External},
    {"H1", kH1Fields, Urls::Standard, Form::External},
    {"H2", kH2Fields, Urls::Standard, Form::External},
    {"H3", kH3Fields, Urls::Standard, Form::External},
    {"BODY", kBODYFields, Urls::Standard, Form::External},
    {"TABLE", kTABLEFields, Urls::Standard, Form::External},
    {"TBODY", kTBODYFields, Urls::Standard, Form::External},
    {"DIV", kDIVFields, Urls::Standard, Form::External},
    {"SPAN", kSPANFields, Urls::Standard, Form::External},
    {"ColumnBeamBox", kColumnBeamBoxFields, Urls::ColumnBeamBox, Form::External},
    {"TR", kTRFields, Urls::Standard, Form::External},
    {"TD", kTDFields, Urls::Standard, Form::External},
    {"IMG", kIMGFields, Urls::Standard, Form::External},
    {"CENTER", kCENTERFields, Urls::Standard, Form::External},
    {"NOSCRIPT", kNOSCRIPTFields, Urls::Standard, Form::External},
    {"OBJECT2", kOBJECT2Fields, Urls::Standard, Form::External},
    {"OBJECT", kOBJECTFields, Urls::Standard, Form::External},
    {"EMBED", kEMBEDFields, Urls::Standard, Form::External},
    {"PARAM", kPARAMFields, Urls::Standard, Form::External},
    {"A", kAFields, Urls::Standard, Form::External},
    {"FONT", kFONTFields, Urls::Standard, Form::External},
    {"LINK", kLINKFields, Urls::Standard, Form::External},
    {"TEXT", kTEXTFields, Urls::Standard, Form::External},
    {"P", kPFields, Urls::Standard, Form::External},
    {"BR", kBRFields, Urls::Standard, Form::External},
    {"HR", kHRFields, Urls::Standard, Form::External},
    {"DT", kDTFields, Urls::Standard, Form::External},
    {"UL", kULFields, Urls::Standard, Form::External},
    {"LI", kLIFields, Urls::Standard, Form::External},
    {"FORM", kFORMFields, Urls::Standard, Form::External},
    {"INPUT", kINPUTFields, Urls::Standard, Form::External},
    {"TEXTAREA", kTEXTAREAFields, Urls::Standard, Form::External},
    {"X3DINLINE", kX3DINLINEFields, Urls::Standard, Form::External},
    {"X3DSTRING", kX3DSTRINGFields, Urls::Standard, Form::External},
    {"X3DTRANSFORM", kX3DTRANSFORMFields, Urls::Standard, Form::External},
    {"BlaxxunZone", {}, Urls::None, Form::LocalPrototype},
    {"SharedZone", {}, Urls::None, Form::Instance},
    {"TITLE", kTITLEFields, Urls::Standard, Form::External},
    {"OFFSET", kOFFSETFields, Urls::Standard, Form::External},
    {"CURRENTSTYLE", kCURRENTSTYLEFields, Urls::Standard, Form::External},
    {"UNKNOWN", kUNKNOWNFields, Urls::Standard, Form::External},
    {"WSMover", kWSMoverFields, Urls::WSMover, Form::External},
    {"InlineScaleToFit", kInlineScaleToFitFields, Urls::InlineScaleToFit, Form::External},
};
static_assert(std::size(kDeclarations) == 66);

// An entry of a fixed url list: prefix + the setting + suffix.
struct FixedUrl {
  Urls list;
  std::string_view prefix;
  std::string platform::Settings::*setting;
  std::string_view suffix;
};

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
    if (field.kind == Kind::ExposedField) out << " " << field.initial;
    out << "\n";
  }
  out << "]\n{\n\tGroup { }\n\tDEF S Script\n\t{\n";
  for (std::string_view name : kZoneScriptFields) {
    const ZoneField* field = FindZoneField(name);
    out << "\t\t" << KindName(field->kind) << " " << field->type << " " << name << " IS " << name << "\n";
  }
  out << "\t\turl \"vrmlscript:\n";
  for (std::string_view line : kZoneScriptLines) out << line << "\n";
  out << "\"\n\t}\n}\n";
}

}  // namespace

void WriteProtoUrls(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                    std::string_view placesBase, std::string_view nodeName) {
  out << "[\n";
  if (!placesBase.empty()) WriteUrlEntry(out, {placesBase, nodeName, ".wrl#", nodeName});
  if (!siteCategory.empty())
    WriteUrlEntry(out, {settings.templateHost, "/categories/", siteCategory, "/", nodeName, ".wrl#", nodeName});
  WriteUrlEntry(out, {settings.templateHost, "/3ss/", nodeName, ".wrl#", nodeName});
  out << "]\n";
}

void WriteNodeDeclarations(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                           std::string_view placesBase) {
  for (const Declaration& declaration : kDeclarations) {
    switch (declaration.form) {
      case Form::External:
        WriteExternal(out, settings, siteCategory, placesBase, declaration);
        break;
      case Form::LocalPrototype:
        WriteZonePrototype(out);
        break;
      case Form::Instance:
        out << "DEF SharedZone BlaxxunZone {}\n";
        break;
    }
  }
}

}  // namespace orvessa::scene
