/*
 * Holds the tables that say where an element's older properties and interfaces are taken from, and
 * turns CSS values as the browser gives them into older spellings such as "#rrggbb". Lists of
 * distinct property names are drawn from the tables on first use, and a name's position in its
 * list identifies it. legacyStyle() depends on that: the values passed to it must stand in the
 * order of cssProperties(). It walks kStyleTable, where each row's rule decides how one or more
 * CSS values become one slot of the result, with the helpers above it taking CSS text apart and
 * joining it again.
 */
#include "adapters/chromium/snapshot/legacy_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvessa::platform::chromium {

namespace {

using S = PropertySource;

// Must stay above kTagProperties, which uses it: objects at this level are initialised in the
// order they are defined in the file.
const TagSet kEveryElement = TagSet::everyElement();

// Tags by their enumerators, so a misspelt tag does not compile.
const std::vector<TagProperty> kTagProperties = [] {
  using enum Tag;
  // Each row gives the tags, the property's name, the kind of source and the name to read there.
  // One name may have several rows with different sources: "size" is an Attribute on Hr and Font,
  // an AttributeNumber on BaseFont and a Property on Select, so a row is found by tag and name
  // together. Attribute rows use the markup's spelling, as in className from "class" or htmlFor
  // from "for". The order of rows matters too, since propertyId() numbers names by their first
  // appearance: a new name put in the middle shifts the ids after it.
  return std::vector<TagProperty>{
      {kEveryElement, "id", S::Attribute, "id"},
      {kEveryElement, "className", S::Attribute, "class"},
      {kEveryElement, "title", S::Attribute, "title"},
      {kEveryElement, "lang", S::Attribute, "lang"},
      {kEveryElement, "dir", S::Attribute, "dir"},
      {{Span, A, H1, H2, H3, H4, H5, H6}, "innerText", S::InnerText, ""},
      {{Body}, "bgColor", S::Attribute, "bgcolor"},
      {{Body}, "text", S::Attribute, "text"},
      {{Body}, "link", S::Attribute, "link"},
      {{Body}, "aLink", S::Attribute, "alink"},
      {{Body}, "vLink", S::Attribute, "vlink"},
      {{Body}, "background", S::Attribute, "background"},
      {{Body}, "scroll", S::Attribute, "scroll"},
      {{Body}, "scrollHeight", S::ScrollSize, "scrollHeight"},
      {{Body}, "scrollWidth", S::ScrollSize, "scrollWidth"},
      {{P, Div, H1, H2, H3, H4, H5, H6, Legend, FieldSet, Hr, Table, Td, Th, Tr, Caption},
       "align", S::Attribute, "align"},
      {{Hr}, "color", S::Attribute, "color"},
      {{Hr}, "noShade", S::Flag, "noShade"},
      {{Hr}, "size", S::Attribute, "size"},
      {{Table, Tbody, Thead, Tfoot, Tr, Td, Th}, "bgColor", S::Attribute, "bgcolor"},
      {{Table}, "border", S::Attribute, "border"},
      {{Td, Th}, "noWrap", S::Flag, "noWrap"},
      {{Td, Th}, "colSpan", S::Property, "colSpan"},
      {{Td, Th}, "rowSpan", S::Property, "rowSpan"},
      {{Dd}, "noWrap", S::Flag, "noWrap"},
      {{Head}, "profile", S::Attribute, "profile"},
      {{Base}, "href", S::Url, "href"},
      {{Base, A, Area, Form}, "target", S::Attribute, "target"},
      {{BaseFont, Font}, "color", S::Attribute, "color"},
      {{BaseFont, Font}, "face", S::Attribute, "face"},
      {{BaseFont}, "size", S::AttributeNumber, "size"},
      {{Font}, "size", S::Attribute, "size"},
      {{Meta}, "charset", S::Attribute, "charset"},
      {{Meta}, "content", S::Attribute, "content"},
      {{Meta}, "httpEquiv", S::Attribute, "http-equiv"},
      {{Meta, A, Map, Param, Form, Frame, IFrame, Embed, Object, Input, TextArea, Select, Button},
       "name", S::Attribute, "name"},
      {{Meta}, "url", S::Attribute, "url"},
      {{Link, Embed, Script}, "type", S::Attribute, "type"},
      {{Link, A, Area}, "href", S::Url, "href"},
      {{Link}, "media", S::Attribute, "media"},
      {{Link}, "rel", S::Attribute, "rel"},
      {{Link}, "rev", S::Attribute, "rev"},
      {{Script}, "defer", S::Flag, "defer"},
      {{Script}, "event", S::Attribute, "event"},
      {{Script, Label}, "htmlFor", S::Attribute, "for"},
      {{Script, Img, Embed, Frame, IFrame, Input}, "src", S::Url, "src"},
      {{Script, Option}, "text", S::Property, "text"},
      {{Comment}, "text", S::TextContent, ""},
      {{Img}, "height", S::Property, "height"},
      {{Img}, "width", S::Property, "width"},
      {{Img, Area, Input}, "alt", S::Attribute, "alt"},
      {{Img}, "loop", S::AttributeNumber, "loop"},
      {{Area}, "shape", S::Attribute, "shape"},
      {{Area}, "noHref", S::Flag, "noHref"},
      {{Area}, "coords", S::Attribute, "coords"},
      {{Object}, "classid", S::Attribute, "classid"},
      {{Object}, "codeBase", S::Attribute, "codebase"},
      {{Object}, "code", S::Attribute, "code"},
      {{Object}, "codeType", S::Attribute, "codetype"},
      {{Object}, "BaseHref", S::BaseUrl, ""},
      {{Object}, "data", S::Url, "data"},
      {{Param}, "value", S::Attribute, "value"},
      {{Marquee}, "behavior", S::Property, "behavior"},
      {{Marquee}, "bgColor", S::Attribute, "bgcolor"},
      {{Marquee}, "direction", S::Property, "direction"},
      {{Marquee}, "hspace", S::Property, "hspace"},
      {{Marquee}, "loop", S::Property, "loop"},
      {{Marquee}, "scrollAmount", S::Property, "scrollAmount"},
      {{Marquee}, "scrollDelay", S::Property, "scrollDelay"},
      {{Marquee}, "trueSpeed", S::Flag, "trueSpeed"},
      {{Marquee}, "vspace", S::Property, "vspace"},
      {{Form}, "action", S::Attribute, "action"},
      {{Form}, "method", S::Attribute, "method"},
      {{Input, TextArea, Select, Button}, "type", S::Property, "type"},
      {{Input}, "defaultValue", S::Property, "defaultValue"},
      {{Input}, "vrml", S::Attribute, "vrml"},
      {{Input, TextArea, Select, Button, Option}, "value", S::Property, "value"},
      {{Input}, "defaultChecked", S::Property, "defaultChecked"},
      {{Input}, "checked", S::Property, "checked"},
      {{Input, TextArea, Select, Button, Option, FieldSet}, "disabled", S::Property, "disabled"},
      {{Select}, "length", S::Property, "length"},
      {{Select}, "multiple", S::Property, "multiple"},
      {{Select}, "selectedIndex", S::Property, "selectedIndex"},
      {{Select}, "size", S::Property, "size"},
      {{Option}, "defaultSelected", S::Property, "defaultSelected"},
      {{Option}, "index", S::Property, "index"},
      {{Option}, "selected", S::Property, "selected"},
      {{Label}, "accessKey", S::Attribute, "accesskey"},
      {{Frame, IFrame}, "scrolling", S::Attribute, "scrolling"},
      {{Frame, IFrame}, "frameBorder", S::Attribute, "frameborder"},
      {{Ul, Ol, Li}, "type", S::Attribute, "type"},
      {{Ol}, "start", S::Property, "start"},
  };
}();

// A row matches either by the name of a DOM class or, where that is empty, by tag. Dt and Dd need
// the second way because the DOM gives them no class of their own, only HTMLElement. An interface
// may have more than one row: FrameBase2 is listed for both frames and iframes.
const std::vector<InterfaceSource> kInterfaceSources = {
    {ElementInterface::BodyElement, "HTMLBodyElement", {}},
    {ElementInterface::ImgElement, "HTMLImageElement", {}},
    {ElementInterface::AnchorElement, "HTMLAnchorElement", {}},
    {ElementInterface::FontElement, "HTMLFontElement", {}},
    {ElementInterface::ParaElement, "HTMLParagraphElement", {}},
    {ElementInterface::BRElement, "HTMLBRElement", {}},
    {ElementInterface::HRElement, "HTMLHRElement", {}},
    {ElementInterface::TableCell, "HTMLTableCellElement", {}},
    {ElementInterface::Table, "HTMLTableElement", {}},
    {ElementInterface::TableSection, "HTMLTableSectionElement", {}},
    {ElementInterface::LIElement, "HTMLLIElement", {}},
    {ElementInterface::UListElement, "HTMLUListElement", {}},
    {ElementInterface::OListElement, "HTMLOListElement", {}},
    {ElementInterface::HeaderElement, "HTMLHeadingElement", {}},
    {ElementInterface::DTElement, "", {Tag::Dt}},
    {ElementInterface::DDElement, "", {Tag::Dd}},
    {ElementInterface::FrameElement, "HTMLFrameElement", {}},
    {ElementInterface::FrameSetElement, "HTMLFrameSetElement", {}},
    {ElementInterface::IFrameElement, "HTMLIFrameElement", {}},
    {ElementInterface::FrameBase2, "HTMLFrameElement", {}},
    {ElementInterface::FrameBase2, "HTMLIFrameElement", {}},
    {ElementInterface::ObjectElement, "HTMLObjectElement", {}},
    {ElementInterface::EmbedElement, "HTMLEmbedElement", {}},
    {ElementInterface::ParamElement, "HTMLParamElement", {}},
    {ElementInterface::MapElement, "HTMLMapElement", {}},
    {ElementInterface::AreaElement, "HTMLAreaElement", {}},
    {ElementInterface::MarqueeElement, "HTMLMarqueeElement", {}},
    {ElementInterface::LinkElement, "HTMLLinkElement", {}},
    {ElementInterface::MetaElement, "HTMLMetaElement", {}},
    {ElementInterface::BaseElement, "HTMLBaseElement", {}},
    {ElementInterface::BaseFontElement, "", {Tag::BaseFont}},
    {ElementInterface::CommentElement, "", {Tag::Comment}},
    {ElementInterface::HeadElement, "HTMLHeadElement", {}},
    {ElementInterface::ScriptElement, "HTMLScriptElement", {}},
    {ElementInterface::FormElement, "HTMLFormElement", {}},
    {ElementInterface::InputElement, "HTMLInputElement", {}},
    {ElementInterface::TextAreaElement, "HTMLTextAreaElement", {}},
    {ElementInterface::ButtonElement, "HTMLButtonElement", {}},
    {ElementInterface::FieldSetElement, "HTMLFieldSetElement", {}},
    {ElementInterface::LabelElement, "HTMLLabelElement", {}},
    {ElementInterface::LegendElement, "HTMLLegendElement", {}},
    {ElementInterface::OptionElement, "HTMLOptionElement", {}},
    {ElementInterface::SelectElement, "HTMLSelectElement", {}},
};

using R = StyleRule;

// Which css entries of a row are property names (ClipSide and TextAlign
// carry a parameter in their second entry).
int cssCount(const StyleRow& row) {
  // legacyStyle() looks up by name every entry counted here, so a new rule that reads more than
  // one CSS value needs a case of its own; the default covers just the first entry. For ClipSide
  // the second entry is a digit and must not be counted, or it would be listed as a CSS property.
  switch (row.rule) {
    case R::Absent: return 0;
    case R::ClipSide: return 1;
    case R::Box:
    case R::ColorBox: return 4;
    case R::Overflow:
    case R::TextAlign: return 2;
    default: return 1;
  }
}

std::vector<std::string_view> buildCssProperties() {
  std::vector<std::string_view> names;
  // Names keep the order of their first appearance, and a property used by several rows is listed
  // once. Rows without a legacy property are included as well, though legacyStyle() skips them.
  for (const StyleRow& row : kStyleTable)
    for (int i = 0; i < cssCount(row); ++i)
      if (std::find(names.begin(), names.end(), row.css[i]) == names.end()) names.push_back(row.css[i]);
  return names;
}

std::vector<std::string_view> buildPropertyNames() {
  std::vector<std::string_view> names;
  // A name shared by several rows is kept once, at its first place: "id" is 0, "className" 1, and
  // "bgColor" 6 from the Body row, which the later table and marquee rows share.
  for (const TagProperty& property : kTagProperties)
    if (std::find(names.begin(), names.end(), property.name) == names.end()) names.push_back(property.name);
  return names;
}

// Strips blanks only, not tabs or line breaks; a text of nothing but blanks becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The comma- or blank-separated parts inside "name(...)".
std::vector<std::string_view> functionArguments(std::string_view text, std::string_view name) {
  std::vector<std::string_view> parts;
  // The size test comes before the indexing, so a short or empty text is turned away without
  // reading past its end. "rgba(0, 0, 0, 0)" does not match the name "rgb", because the character
  // after the name must be the bracket. No match and empty brackets both give an empty list.
  if (text.substr(0, name.size()) != name || text.size() < name.size() + 2 || text[name.size()] != '(' ||
      text.back() != ')')
    return parts;
  std::string_view inner = text.substr(name.size() + 1, text.size() - name.size() - 2);
  std::size_t start = 0;
  // Runs one step past the end so that the last part is taken too. The blank after a comma yields
  // an empty part, which is dropped: "255, 0, 0" gives three parts, and "1 2 3 / 50%" gives four.
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || inner[i] == ',' || inner[i] == ' ' || inner[i] == '/') {
      std::string_view part = trim(inner.substr(start, i - start));
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

bool parseNumber(std::string_view text, double& value) {
  std::string copy(text);
  char* end = nullptr;
  // strtod needs a terminated string, hence the copy. It reads the number at the front and ignores
  // what follows, so "50%" gives 50; only a text with no number at its start fails.
  value = std::strtod(copy.c_str(), &end);
  return end && end != copy.c_str();
}

std::string boxText(const std::array<std::string, 4>& sides) {
  const auto& [top, right, bottom, left] = sides;
  // Shortens the four sides as CSS shorthand does, trying the shortest form first: 1px 2px 1px 2px
  // becomes "1px 2px", and 1px 2px 3px 2px becomes "1px 2px 3px". A left side that differs from
  // the right needs all four.
  if (top == right && top == bottom && top == left) return top;
  if (top == bottom && right == left) return top + " " + right;
  if (right == left) return top + " " + right + " " + bottom;
  return top + " " + right + " " + bottom + " " + left;
}

}  // namespace

const std::vector<TagProperty>& tagProperties() { return kTagProperties; }

const std::vector<std::string_view>& propertyNames() {
  // Built on the first call and kept for the rest of the program, so the reference stays valid and
  // the positions do not change.
  static const std::vector<std::string_view> names = buildPropertyNames();
  return names;
}

std::uint16_t propertyId(std::string_view name) {
  const auto& names = propertyNames();
  // A name that is not in the list gives the size of the list, one past the last valid id, and no
  // error.
  return static_cast<std::uint16_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

const std::vector<InterfaceSource>& interfaceSources() { return kInterfaceSources; }

const std::vector<std::string_view>& cssProperties() {
  static const std::vector<std::string_view> names = buildCssProperties();
  return names;
}

std::string legacyColor(std::string_view css) {
  std::vector<std::string_view> parts = functionArguments(css, "rgba");
  if (parts.empty()) parts = functionArguments(css, "rgb");
  // Anything that is not an rgb() or rgba() of three or four parts, such as a color keyword or an
  // empty text, is returned as it came.
  if (parts.size() != 3 && parts.size() != 4) return std::string(css);
  double channel[3];
  for (int i = 0; i < 3; ++i)
    if (!parseNumber(parts[i], channel[i])) return std::string(css);
  if (parts.size() == 4) {
    double alpha = 1;
    if (!parseNumber(parts[3], alpha)) return std::string(css);
    // parseNumber() has dropped the percent sign, so it is looked for in the part itself: "50%"
    // becomes 0.5.
    if (parts[3].back() == '%') alpha /= 100;
    // Only a fully transparent color keeps a trace of its alpha; otherwise alpha is dropped, so
    // "rgba(255, 0, 0, 0.5)" becomes "#ff0000".
    if (alpha <= 0) return "transparent";
  }
  // Exactly the seven characters of "#rrggbb" and the terminating zero. The clamp below keeps each
  // channel to two hex digits; a wider one would be cut off by snprintf.
  char text[8];
  // Rounds to the nearest whole number, halves upwards: 127.5 becomes 128, written "80".
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(channel[0]), byte(channel[1]), byte(channel[2]));
  return text;
}

std::array<LegacyStyleValue, kStylePropertyCount> legacyStyle(const std::vector<std::string_view>& css) {
  static const std::vector<std::string_view>& names = cssProperties();
  // Finds the value by the position of its name in cssProperties(). When `css` is shorter than
  // that list, the values it lacks read as empty.
  auto value = [&](std::string_view name) -> std::string_view {
    auto found = std::find(names.begin(), names.end(), name);
    std::size_t index = static_cast<std::size_t>(found - names.begin());
    return index < css.size() ? css[index] : std::string_view();
  };
  auto text = [](std::string s) {
    LegacyStyleValue v;
    v.kind = LegacyStyleValue::Kind::Text;
    v.text = std::move(s);
    return v;
  };

  std::array<LegacyStyleValue, kStylePropertyCount> out;
  for (const StyleRow& row : kStyleTable) {
    // Such a row only adds its CSS names to cssProperties(); it has no slot to fill.
    if (!row.property) continue;
    LegacyStyleValue& slot = out[static_cast<std::size_t>(*row.property)];
    switch (row.rule) {
      case R::Absent:
        break;
      case R::Text:
        slot = text(std::string(value(row.css[0])));
        break;
      case R::Color:
        slot = text(legacyColor(value(row.css[0])));
        break;
      case R::Box:
      case R::ColorBox: {
        std::array<std::string, 4> sides;
        for (int i = 0; i < 4; ++i)
          sides[i] = row.rule == R::ColorBox ? legacyColor(value(row.css[i])) : std::string(value(row.css[i]));
        // The row's four entries must be in the order top, right, bottom, left, which boxText()
        // takes for granted. Colors are converted before the sides are compared, so equal colors
        // written differently still merge into one.
        slot = text(boxText(sides));
        break;
      }
      case R::ClipSide: {
        std::vector<std::string_view> sides = functionArguments(value(row.css[0]), "rect");
        std::size_t side = static_cast<std::size_t>(row.css[1][0] - '0');
        // The row's digit picks the side: with "2", "rect(1px, 2px, 3px, 4px)" gives "3px". A
        // value without four sides, such as "auto", leaves the slot as it was made.
        if (sides.size() == 4) slot = text(std::string(sides[side]));
        break;
      }
      case R::Overflow: {
        std::string_view x = value(row.css[0]), y = value(row.css[1]);
        // One word when both directions agree, otherwise the first and then the second, as in
        // "hidden auto".
        slot = text(x == y ? std::string(x) : std::string(x) + " " + std::string(y));
        break;
      }
      case R::TextAlign: {
        std::string_view align = value(row.css[0]);
        bool rtl = value(row.css[1]) == "rtl";
        // "start" and "end" depend on the direction of the text, so they are resolved to a side:
        // "start" is "right" when the second value is "rtl" and "left" otherwise. The prefix
        // removed below is eight characters long: "-webkit-center" becomes "center".
        if (align == "start") align = rtl ? "right" : "left";
        else if (align == "end") align = rtl ? "left" : "right";
        else if (align.substr(0, 8) == "-webkit-") align.remove_prefix(8);
        slot = text(std::string(align));
        break;
      }
      case R::FontWeight: {
        std::string_view weight = value(row.css[0]);
        // Only these two weights have a word; others, such as "600", stay numbers written as text.
        slot = text(weight == "400" ? "normal" : weight == "700" ? "bold" : std::string(weight));
        break;
      }
      case R::ZIndex: {
        std::string_view z = value(row.css[0]);
        std::int32_t number = 0;
        auto [end, error] = std::from_chars(z.data(), z.data() + z.size(), number);
        // The whole text must be a number that fits 32 bits: "10" is stored as an integer, while
        // "auto", an empty value or a number out of range stays text.
        if (!z.empty() && error == std::errc() && end == z.data() + z.size()) {
          slot.kind = LegacyStyleValue::Kind::Integer;
          slot.number = number;
        } else {
          slot = text(std::string(z));
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace orvessa::platform::chromium
