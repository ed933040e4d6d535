#include "writers/current_style.h"

#include <array>
#include <string>
#include <string_view>

#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/shared_fields.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

using platform::StyleProperty;
using platform::TextView;
using platform::Value;

namespace {

enum class Read : unsigned char { Text, Variant };
enum class StyleForm : unsigned char {
  Quoted,      // "\"" + WriteTextValue + "\"\n"
  TripleLine,  // ColorTriple + "\n"
  Triple,      // ColorTriple, no line break
  Image,       // as Quoted, without url(" and ")
};
// What a variant holding an integer writes.
enum class IntegerForm : unsigned char {
  Ignored,
  Quoted,   // "\"" + n + "\"" (zIndex, a string field)
  Comment,  // a colour field cannot hold a number: "#name \"n\"" keeps it visible
};

struct StyleField {
  StyleProperty property;
  Read read;
  std::array<std::string_view, 2> skipped;  // values left to the prototype's default
  StyleForm form;
  IntegerForm integer = IntegerForm::Ignored;
};

using enum StyleProperty;
constexpr Read T = Read::Text;
constexpr Read V = Read::Variant;
constexpr StyleForm Q = StyleForm::Quoted;

constexpr StyleField kStyleFields[] = {
    {accelerator, T, {}, Q},
    {backgroundAttachment, T, {"scroll"}, Q},
    {backgroundColor, V, {"transparent"}, StyleForm::TripleLine, IntegerForm::Comment},
    {backgroundImage, T, {"none"}, StyleForm::Image},
    {backgroundPositionX, V, {}, Q},
    {backgroundPositionY, V, {}, Q},
    {backgroundRepeat, T, {"repeat"}, Q},
    {behavior, T, {}, Q},
    {blockDirection, T, {}, Q},
    {borderBottomColor, V, {}, StyleForm::TripleLine, IntegerForm::Comment},
    {borderBottomStyle, T, {"none"}, Q},
    {borderBottomWidth, V, {"medium"}, Q},
    {borderCollapse, T, {"separate"}, Q},
    {borderColor, T, {}, StyleForm::Triple},
    {borderLeftColor, V, {}, StyleForm::Triple, IntegerForm::Comment},
    {borderLeftStyle, T, {"none"}, Q},
    {borderLeftWidth, V, {"medium"}, Q},
    {borderRightColor, V, {}, StyleForm::Triple, IntegerForm::Comment},
    {borderRightStyle, T, {"none"}, Q},
    {borderRightWidth, V, {"medium"}, Q},
    {borderStyle, T, {"auto", "none"}, Q},
    {borderTopColor, V, {}, StyleForm::Triple, IntegerForm::Comment},
    {borderTopStyle, T, {"none"}, Q},
    {borderTopWidth, V, {"medium"}, Q},
    {borderWidth, T, {"medium"}, Q},
    {bottom, V, {"auto"}, Q},
    {clear, T, {"none"}, Q},
    {clipBottom, V, {}, Q},
    {clipLeft, V, {}, Q},
    {clipRight, V, {}, Q},
    {clipTop, V, {}, Q},
    {color, V, {}, StyleForm::TripleLine, IntegerForm::Comment},
    {cursor, T, {"auto"}, Q},
    {direction, T, {"ltr"}, Q},
    {display, T, {"inline"}, Q},
    {fontFamily, T, {}, Q},
    {fontSize, V, {}, Q},
    {fontStyle, T, {"normal"}, Q},
    {fontVariant, T, {"normal"}, Q},
    {fontWeight, V, {"normal"}, Q},
    {height, V, {"auto"}, Q},
    {imeMode, T, {"auto"}, Q},
    {layoutGridChar, V, {"none"}, Q},
    {layoutGridLine, V, {"none"}, Q},
    {layoutGridMode, T, {"both"}, Q},
    {layoutGridType, T, {"loose"}, Q},
    {left, V, {"auto"}, Q},
    {letterSpacing, V, {"normal"}, Q},
    {lineBreak, T, {"normal"}, Q},
    {lineHeight, V, {"normal"}, Q},
    {listStyleImage, T, {"none"}, Q},
    {listStylePosition, T, {"outside"}, Q},
    {listStyleType, T, {"disc"}, Q},
    {margin, T, {}, Q},
    {marginBottom, V, {"auto"}, Q},
    {marginLeft, V, {"auto"}, Q},
    {marginRight, V, {"auto"}, Q},
    {marginTop, V, {"auto"}, Q},
    {overflow, T, {"visible"}, Q},
    {overflowX, T, {"visible"}, Q},
    {overflowY, T, {"visible"}, Q},
    {padding, T, {}, Q},
    {paddingBottom, V, {}, Q},
    {paddingLeft, V, {}, Q},
    {paddingRight, V, {}, Q},
    {paddingTop, V, {}, Q},
    {pageBreakAfter, T, {"auto"}, Q},
    {pageBreakBefore, T, {"auto"}, Q},
    {position, T, {"static"}, Q},
    {right, V, {"auto"}, Q},
    {rubyAlign, T, {"auto"}, Q},
    {rubyOverhang, T, {"auto"}, Q},
    {rubyPosition, T, {"above"}, Q},
    {styleFloat, T, {"none"}, Q},
    {tableLayout, T, {"auto"}, Q},
    {textAlign, T, {"left"}, Q},
    {textAutospace, T, {"none"}, Q},
    {textDecoration, T, {"none"}, Q},
    {textIndent, V, {}, Q},
    {textJustify, T, {"auto"}, Q},
    {textTransform, T, {"none"}, Q},
    {top, V, {"auto"}, Q},
    {unicodeBidi, T, {"normal"}, Q},
    {verticalAlign, V, {"baseline"}, Q},
    {visibility, T, {"inherit"}, Q},
    {width, V, {"auto"}, Q},
    {wordBreak, T, {"normal"}, Q},
    {zIndex, V, {"auto"}, Q, IntegerForm::Quoted},
};
static_assert(std::size(kStyleFields) == 88);

bool Skipped(const StyleField& field, std::string_view text) {
  for (std::string_view skipped : field.skipped)
    if (!skipped.empty() && text == skipped) return true;
  return false;
}

// url("a.gif") -> a.gif: every url(" and every ") goes.
std::string ImageAddress(std::string_view text) {
  std::string result = scene::ToAnsi(text);
  if (result.find("url(") == std::string::npos) return result;
  for (std::string_view cut : {std::string_view("url(\""), std::string_view("\")")}) {
    std::string kept;
    for (std::size_t at = 0;;) {
      std::size_t found = result.find(cut, at);
      kept.append(result, at, found == std::string::npos ? std::string::npos : found - at);
      if (found == std::string::npos) break;
      at = found + cut.size();
    }
    result = std::move(kept);
  }
  return result;
}

// The CURRENTSTYLE node of the element's style.
void WriteStyleFields(scene::SceneWriter& out, const platform::Document& document, platform::NodeId node) {
  out << "currentStyle CURRENTSTYLE\n{";
  for (const StyleField& field : kStyleFields) {
    Value value = document.currentStyle(node, field.property);
    std::string_view name = platform::styleName(field.property);
    if (std::optional<std::int32_t> number = value.asInteger()) {
      if (field.read != Read::Variant || field.integer == IntegerForm::Ignored) continue;
      out << (field.integer == IntegerForm::Comment ? "\n\t#" : "\n\t") << name << " \"" << *number << "\"";
      continue;
    }
    TextView text = value.text();
    if (!text || Skipped(field, *text)) continue;
    out << "\n\t" << name << " ";
    switch (field.form) {
      case StyleForm::Quoted:
        out << "\"";
        scene::WriteTextValue(out, text);
        out << "\"\n";
        break;
      case StyleForm::Image:
        out << "\"";
        scene::WriteTextValue(out, TextView(ImageAddress(*text)));
        out << "\"\n";
        break;
      case StyleForm::TripleLine:
        out << ColorTriple(text) << "\n";
        break;
      case StyleForm::Triple:
        out << ColorTriple(text);
        break;
    }
  }
  out << "\n}\n";
}

}  // namespace

void WriteCurrentStyle(WriterContext& context, const platform::Document& document,
                       platform::NodeId node) {
  if (!document.offers(node, platform::ElementInterface::Element2) || !document.hasCurrentStyle(node)) return;
  scene::SceneWriter& out = context.out;
  // Most elements share their style with many others: its text is made once.
  if (const std::int64_t identity = document.currentStyleIdentity(node); identity >= 0) {
    std::string& text = context.styleText(document, identity);
    if (text.empty()) {
      scene::SceneWriter::Capture capture(out, text);
      WriteStyleFields(out, document, node);
    }
    out << text;
    return;
  }
  WriteStyleFields(out, document, node);
}

}  // namespace orvessa::writers
