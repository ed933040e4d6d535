#pragma once
// The computed-style properties the converter reads, named as the legacy
// engine named them, and the one table that says, per field of the
// CURRENTSTYLE node, how it is declared, written and computed from CSS.
// The page engine adapter translates its own computed style into these
// names and value forms.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace orvessa::model {

// Columns of a STYLE row, in order:
//   name     the CURRENTSTYLE field and the property the document reports
//   type     the field's declared VRML type (scene/node_declarations)
//   read     StyleRead: how the writer asks for the value
//   skipped  (texts...) the writer leaves to the prototype's default
//   form     StyleForm: how the writer writes a text
//   integer  StyleIntegerForm: what the writer does with an integer
//   rule     StyleRule: how the value is computed from CSS (legacy_forms)
//   css      (CSS property names...) the rule reads; ClipSide: ("clip", side 0..3)
// A DECLARED_ONLY(name, type) row is a declared field no document reports:
// it is declared, never written, never computed.
// One row per field, in declaration order. Adding a style property is one row.
#define ORVESSA_STYLE_TABLE(STYLE, DECLARED_ONLY)                                                                                \
  /*    name                  type      read     skipped           form        integer  rule       css */                        \
  STYLE(accelerator,          SFString, Text,    (),               Quoted,     Ignored, Absent,    ())                           \
  STYLE(backgroundAttachment, SFString, Text,    ("scroll"),       Quoted,     Ignored, Text,      ("background-attachment"))    \
  STYLE(backgroundColor,      SFColor,  Variant, ("transparent"),  TripleLine, Comment, Color,     ("background-color"))         \
  STYLE(backgroundImage,      SFString, Text,    ("none"),         Image,      Ignored, Text,      ("background-image"))         \
  DECLARED_ONLY(backgroundImageSizeX, SFInt32)                                                                                   \
  DECLARED_ONLY(backgroundImageSizeY, SFInt32)                                                                                   \
  STYLE(backgroundPositionX,  SFString, Variant, (),               Quoted,     Ignored, Text,      ("background-position-x"))    \
  STYLE(backgroundPositionY,  SFString, Variant, (),               Quoted,     Ignored, Text,      ("background-position-y"))    \
  STYLE(backgroundRepeat,     SFString, Text,    ("repeat"),       Quoted,     Ignored, Text,      ("background-repeat"))        \
  STYLE(behavior,             SFString, Text,    (),               Quoted,     Ignored, Absent,    ())                           \
  STYLE(blockDirection,       SFString, Text,    (),               Quoted,     Ignored, Absent,    ())                           \
  STYLE(borderBottomColor,    SFColor,  Variant, (),               TripleLine, Comment, Color,     ("border-bottom-color"))      \
  STYLE(borderBottomStyle,    SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("border-bottom-style"))      \
  STYLE(borderBottomWidth,    SFString, Variant, ("medium"),       Quoted,     Ignored, Text,      ("border-bottom-width"))      \
  STYLE(borderCollapse,       SFString, Text,    ("separate"),     Quoted,     Ignored, Text,      ("border-collapse"))          \
  STYLE(borderColor,          SFColor,  Text,    (),               Triple,     Ignored, ColorBox,                                \
        ("border-top-color", "border-right-color", "border-bottom-color", "border-left-color"))                                  \
  STYLE(borderLeftColor,      SFColor,  Variant, (),               Triple,     Comment, Color,     ("border-left-color"))        \
  STYLE(borderLeftStyle,      SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("border-left-style"))        \
  STYLE(borderLeftWidth,      SFString, Variant, ("medium"),       Quoted,     Ignored, Text,      ("border-left-width"))        \
  STYLE(borderRightColor,     SFColor,  Variant, (),               Triple,     Comment, Color,     ("border-right-color"))       \
  STYLE(borderRightStyle,     SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("border-right-style"))       \
  STYLE(borderRightWidth,     SFString, Variant, ("medium"),       Quoted,     Ignored, Text,      ("border-right-width"))       \
  STYLE(borderStyle,          SFString, Text,    ("auto", "none"), Quoted,     Ignored, Box,                                     \
        ("border-top-style", "border-right-style", "border-bottom-style", "border-left-style"))                                  \
  STYLE(borderTopColor,       SFColor,  Variant, (),               Triple,     Comment, Color,     ("border-top-color"))         \
  STYLE(borderTopStyle,       SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("border-top-style"))         \
  STYLE(borderTopWidth,       SFString, Variant, ("medium"),       Quoted,     Ignored, Text,      ("border-top-width"))         \
  STYLE(borderWidth,          SFString, Text,    ("medium"),       Quoted,     Ignored, Box,                                     \
        ("border-top-width", "border-right-width", "border-bottom-width", "border-left-width"))                                  \
  STYLE(bottom,               SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("bottom"))                   \
  STYLE(clear,                SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("clear"))                    \
  STYLE(clipBottom,           SFString, Variant, (),               Quoted,     Ignored, ClipSide,  ("clip", "2"))                \
  STYLE(clipLeft,             SFString, Variant, (),               Quoted,     Ignored, ClipSide,  ("clip", "3"))                \
  STYLE(clipRight,            SFString, Variant, (),               Quoted,     Ignored, ClipSide,  ("clip", "1"))                \
  STYLE(clipTop,              SFString, Variant, (),               Quoted,     Ignored, ClipSide,  ("clip", "0"))                \
  STYLE(color,                SFColor,  Variant, (),               TripleLine, Comment, Color,     ("color"))                    \
  STYLE(cursor,               SFString, Text,    ("auto"),         Quoted,     Ignored, Text,      ("cursor"))                   \
  STYLE(direction,            SFString, Text,    ("ltr"),          Quoted,     Ignored, Text,      ("direction"))                \
  STYLE(display,              SFString, Text,    ("inline"),       Quoted,     Ignored, Text,      ("display"))                  \
  STYLE(fontFamily,           SFString, Text,    (),               Quoted,     Ignored, Text,      ("font-family"))              \
  STYLE(fontSize,             SFString, Variant, (),               Quoted,     Ignored, Text,      ("font-size"))                \
  STYLE(fontStyle,            SFString, Text,    ("normal"),       Quoted,     Ignored, Text,      ("font-style"))               \
  STYLE(fontVariant,          SFString, Text,    ("normal"),       Quoted,     Ignored, Text,      ("font-variant"))             \
  STYLE(fontWeight,           SFString, Variant, ("normal"),       Quoted,     Ignored, FontWeight,("font-weight"))              \
  DECLARED_ONLY(getAttribute, SFString)                                                                                          \
  STYLE(height,               SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("height"))                   \
  STYLE(imeMode,              SFString, Text,    ("auto"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(layoutGridChar,       SFString, Variant, ("none"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(layoutGridLine,       SFString, Variant, ("none"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(layoutGridMode,       SFString, Text,    ("both"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(layoutGridType,       SFString, Text,    ("loose"),        Quoted,     Ignored, Absent,    ())                           \
  STYLE(left,                 SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("left"))                     \
  STYLE(letterSpacing,        SFString, Variant, ("normal"),       Quoted,     Ignored, Text,      ("letter-spacing"))           \
  STYLE(lineBreak,            SFString, Text,    ("normal"),       Quoted,     Ignored, Absent,    ())                           \
  STYLE(lineHeight,           SFString, Variant, ("normal"),       Quoted,     Ignored, Text,      ("line-height"))              \
  STYLE(listStyleImage,       SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("list-style-image"))         \
  STYLE(listStylePosition,    SFString, Text,    ("outside"),      Quoted,     Ignored, Text,      ("list-style-position"))      \
  STYLE(listStyleType,        SFString, Text,    ("disc"),         Quoted,     Ignored, Text,      ("list-style-type"))          \
  STYLE(margin,               SFString, Text,    (),               Quoted,     Ignored, Box,                                     \
        ("margin-top", "margin-right", "margin-bottom", "margin-left"))                                                          \
  STYLE(marginBottom,         SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("margin-bottom"))            \
  STYLE(marginLeft,           SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("margin-left"))              \
  STYLE(marginRight,          SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("margin-right"))             \
  STYLE(marginTop,            SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("margin-top"))               \
  STYLE(overflow,             SFString, Text,    ("visible"),      Quoted,     Ignored, Overflow,  ("overflow-x", "overflow-y")) \
  STYLE(overflowX,            SFString, Text,    ("visible"),      Quoted,     Ignored, Text,      ("overflow-x"))               \
  STYLE(overflowY,            SFString, Text,    ("visible"),      Quoted,     Ignored, Text,      ("overflow-y"))               \
  STYLE(padding,              SFString, Text,    (),               Quoted,     Ignored, Box,                                     \
        ("padding-top", "padding-right", "padding-bottom", "padding-left"))                                                      \
  STYLE(paddingBottom,        SFString, Variant, (),               Quoted,     Ignored, Text,      ("padding-bottom"))           \
  STYLE(paddingLeft,          SFString, Variant, (),               Quoted,     Ignored, Text,      ("padding-left"))             \
  STYLE(paddingRight,         SFString, Variant, (),               Quoted,     Ignored, Text,      ("padding-right"))            \
  STYLE(paddingTop,           SFString, Variant, (),               Quoted,     Ignored, Text,      ("padding-top"))              \
  STYLE(pageBreakAfter,       SFString, Text,    ("auto"),         Quoted,     Ignored, Text,      ("page-break-after"))         \
  STYLE(pageBreakBefore,      SFString, Text,    ("auto"),         Quoted,     Ignored, Text,      ("page-break-before"))        \
  STYLE(position,             SFString, Text,    ("static"),       Quoted,     Ignored, Text,      ("position"))                 \
  STYLE(right,                SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("right"))                    \
  STYLE(rubyAlign,            SFString, Text,    ("auto"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(rubyOverhang,         SFString, Text,    ("auto"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(rubyPosition,         SFString, Text,    ("above"),        Quoted,     Ignored, Absent,    ())                           \
  STYLE(styleFloat,           SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("float"))                    \
  STYLE(tableLayout,          SFString, Text,    ("auto"),         Quoted,     Ignored, Text,      ("table-layout"))             \
  STYLE(textAlign,            SFString, Text,    ("left"),         Quoted,     Ignored, TextAlign, ("text-align", "direction"))  \
  STYLE(textAutospace,        SFString, Text,    ("none"),         Quoted,     Ignored, Absent,    ())                           \
  STYLE(textDecoration,       SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("text-decoration-line"))     \
  STYLE(textIndent,           SFString, Variant, (),               Quoted,     Ignored, Text,      ("text-indent"))              \
  STYLE(textJustify,          SFString, Text,    ("auto"),         Quoted,     Ignored, Absent,    ())                           \
  DECLARED_ONLY(textJustifyTrim, SFString)                                                                                       \
  DECLARED_ONLY(textKashida, SFString)                                                                                           \
  STYLE(textTransform,        SFString, Text,    ("none"),         Quoted,     Ignored, Text,      ("text-transform"))           \
  STYLE(top,                  SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("top"))                      \
  STYLE(unicodeBidi,          SFString, Text,    ("normal"),       Quoted,     Ignored, Text,      ("unicode-bidi"))             \
  STYLE(verticalAlign,        SFString, Variant, ("baseline"),     Quoted,     Ignored, Text,      ("vertical-align"))           \
  STYLE(visibility,           SFString, Text,    ("inherit"),      Quoted,     Ignored, Text,      ("visibility"))               \
  STYLE(width,                SFString, Variant, ("auto"),         Quoted,     Ignored, Text,      ("width"))                    \
  STYLE(wordBreak,            SFString, Text,    ("normal"),       Quoted,     Ignored, Text,      ("word-break"))               \
  STYLE(zIndex,               SFString, Variant, ("auto"),         Quoted,     Quoted,  ZIndex,    ("z-index"))                  \

// How the CURRENTSTYLE writer reads a value.
enum class StyleRead : unsigned char {
  Text,     // integers are never written
  Variant,  // an integer is written as the row's StyleIntegerForm says
};

// How the CURRENTSTYLE writer writes a text.
enum class StyleForm : unsigned char {
  Quoted,      // "\"" + WriteTextValue + "\"\n"
  TripleLine,  // ColorTriple + "\n"
  Triple,      // ColorTriple, no line break
  Image,       // as Quoted, without url(" and ")
};

// What the CURRENTSTYLE writer writes for a Variant holding an integer.
enum class StyleIntegerForm : unsigned char {
  Ignored,
  Quoted,   // "\"" + n + "\"" (zIndex, a string field)
  Comment,  // a colour field cannot hold a number: "#name \"n\"" keeps it visible
};

// How legacyStyle (legacy_forms) computes a value from the CSS values.
enum class StyleRule : unsigned char {
  Absent,      // Chromium has no such property
  Text,        // the CSS value unchanged
  Color,       // a colour
  Box,         // a shorthand of four longhands (top, right, bottom, left)
  ColorBox,    // the same for colours
  ClipSide,    // one side of the clip rectangle (css[1] names the side 0..3)
  Overflow,    // one value when both axes agree
  TextAlign,   // "start"/"end" resolved by the direction (css[1])
  FontWeight,  // 400 and 700 as their keywords
  ZIndex,      // an integer, or "auto"
};

// The properties a document reports: the STYLE rows, in table order.
enum class StyleProperty : unsigned char {
#define ORVESSA_STYLE_ENUM(NAME, ...) NAME,
#define ORVESSA_STYLE_NONE(...)
  ORVESSA_STYLE_TABLE(ORVESSA_STYLE_ENUM, ORVESSA_STYLE_NONE)
#undef ORVESSA_STYLE_ENUM
};

inline constexpr std::size_t kStylePropertyCount = 0
#define ORVESSA_STYLE_COUNT(...) +1
    ORVESSA_STYLE_TABLE(ORVESSA_STYLE_COUNT, ORVESSA_STYLE_NONE)
#undef ORVESSA_STYLE_COUNT
    ;

inline constexpr std::array<std::string_view, kStylePropertyCount> kStylePropertyNames = {
#define ORVESSA_STYLE_NAME(NAME, ...) #NAME,
    ORVESSA_STYLE_TABLE(ORVESSA_STYLE_NAME, ORVESSA_STYLE_NONE)
#undef ORVESSA_STYLE_NAME
};

constexpr std::string_view styleName(StyleProperty p) { return kStylePropertyNames[static_cast<std::size_t>(p)]; }

// One row of ORVESSA_STYLE_TABLE.
struct StyleRow {
  std::string_view name;
  std::string_view declaredType;
  std::optional<StyleProperty> property = std::nullopt;  // empty: declared only
  StyleRead read = StyleRead::Text;
  std::array<std::string_view, 2> skipped{};
  StyleForm form = StyleForm::Quoted;
  StyleIntegerForm integer = StyleIntegerForm::Ignored;
  StyleRule rule = StyleRule::Absent;
  std::array<std::string_view, 4> css{};
};

// Every CURRENTSTYLE field, in declaration order.
inline constexpr StyleRow kStyleTable[] = {
#define ORVESSA_STYLE_LIST(...) __VA_ARGS__
#define ORVESSA_STYLE_ROW(NAME, TYPE, READ, SKIPPED, FORM, INTEGER, RULE, CSS)                                \
  {.name = #NAME, .declaredType = #TYPE, .property = StyleProperty::NAME, .read = StyleRead::READ,            \
   .skipped = {ORVESSA_STYLE_LIST SKIPPED}, .form = StyleForm::FORM, .integer = StyleIntegerForm::INTEGER,     \
   .rule = StyleRule::RULE, .css = {ORVESSA_STYLE_LIST CSS}},
#define ORVESSA_STYLE_DECLARED_ROW(NAME, TYPE) {.name = #NAME, .declaredType = #TYPE},
    ORVESSA_STYLE_TABLE(ORVESSA_STYLE_ROW, ORVESSA_STYLE_DECLARED_ROW)
#undef ORVESSA_STYLE_DECLARED_ROW
#undef ORVESSA_STYLE_ROW
#undef ORVESSA_STYLE_LIST
#undef ORVESSA_STYLE_NONE
};

}  // namespace orvessa::model
