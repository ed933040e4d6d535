#include "platform/legacy_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvessa::platform {

namespace {

using S = PropertySource;

const std::vector<TagProperty> kTagProperties = {
    {"*", "id", S::Attribute, "id"},
    {"*", "className", S::Attribute, "class"},
    {"*", "title", S::Attribute, "title"},
    {"*", "lang", S::Attribute, "lang"},
    {"*", "dir", S::Attribute, "dir"},
    {"SPAN A H1 H2 H3 H4 H5 H6", "innerText", S::InnerText, ""},
    {"BODY", "bgColor", S::Attribute, "bgcolor"},
    {"BODY", "text", S::Attribute, "text"},
    {"BODY", "link", S::Attribute, "link"},
    {"BODY", "aLink", S::Attribute, "alink"},
    {"BODY", "vLink", S::Attribute, "vlink"},
    {"BODY", "background", S::Attribute, "background"},
    {"BODY", "scroll", S::Attribute, "scroll"},
    {"BODY", "scrollHeight", S::ScrollSize, "scrollHeight"},
    {"BODY", "scrollWidth", S::ScrollSize, "scrollWidth"},
    {"P DIV H1 H2 H3 H4 H5 H6 LEGEND FIELDSET HR TABLE TD TH TR CAPTION", "align", S::Attribute, "align"},
    {"HR", "color", S::Attribute, "color"},
    {"HR", "noShade", S::Flag, "noShade"},
    {"HR", "size", S::Attribute, "size"},
    {"TABLE TBODY THEAD TFOOT TR TD TH", "bgColor", S::Attribute, "bgcolor"},
    {"TABLE", "border", S::Attribute, "border"},
    {"TD TH", "noWrap", S::Flag, "noWrap"},
    {"TD TH", "colSpan", S::Property, "colSpan"},
    {"TD TH", "rowSpan", S::Property, "rowSpan"},
    {"DD", "noWrap", S::Flag, "noWrap"},
    {"HEAD", "profile", S::Attribute, "profile"},
    {"BASE", "href", S::Url, "href"},
    {"BASE A AREA FORM", "target", S::Attribute, "target"},
    {"BASEFONT FONT", "color", S::Attribute, "color"},
    {"BASEFONT FONT", "face", S::Attribute, "face"},
    {"BASEFONT", "size", S::AttributeNumber, "size"},
    {"FONT", "size", S::Attribute, "size"},
    {"META", "charset", S::Attribute, "charset"},
    {"META", "content", S::Attribute, "content"},
    {"META", "httpEquiv", S::Attribute, "http-equiv"},
    {"META A MAP PARAM FORM FRAME IFRAME EMBED OBJECT INPUT TEXTAREA SELECT BUTTON", "name", S::Attribute, "name"},
    {"META", "url", S::Attribute, "url"},
    {"LINK EMBED SCRIPT", "type", S::Attribute, "type"},
    {"LINK A AREA", "href", S::Url, "href"},
    {"LINK", "media", S::Attribute, "media"},
    {"LINK", "rel", S::Attribute, "rel"},
    {"LINK", "rev", S::Attribute, "rev"},
    {"SCRIPT", "defer", S::Flag, "defer"},
    {"SCRIPT", "event", S::Attribute, "event"},
    {"SCRIPT LABEL", "htmlFor", S::Attribute, "for"},
    {"SCRIPT IMG EMBED FRAME IFRAME INPUT", "src", S::Url, "src"},
    {"SCRIPT OPTION", "text", S::Property, "text"},
    {"COMMENT", "text", S::TextContent, ""},
    {"IMG", "height", S::Property, "height"},
    {"IMG", "width", S::Property, "width"},
    {"IMG AREA INPUT", "alt", S::Attribute, "alt"},
    {"IMG", "loop", S::AttributeNumber, "loop"},
    {"AREA", "shape", S::Attribute, "shape"},
    {"AREA", "noHref", S::Flag, "noHref"},
    {"AREA", "coords", S::Attribute, "coords"},
    {"OBJECT", "classid", S::Attribute, "classid"},
    {"OBJECT", "codeBase", S::Attribute, "codebase"},
    {"OBJECT", "code", S::Attribute, "code"},
    {"OBJECT", "codeType", S::Attribute, "codetype"},
    {"OBJECT", "BaseHref", S::BaseUrl, ""},
    {"OBJECT", "data", S::Url, "data"},
    {"PARAM", "value", S::Attribute, "value"},
    {"MARQUEE", "behavior", S::Property, "behavior"},
    {"MARQUEE", "bgColor", S::Attribute, "bgcolor"},
    {"MARQUEE", "direction", S::Property, "direction"},
    {"MARQUEE", "hspace", S::Property, "hspace"},
    {"MARQUEE", "loop", S::Property, "loop"},
    {"MARQUEE", "scrollAmount", S::Property, "scrollAmount"},
    {"MARQUEE", "scrollDelay", S::Property, "scrollDelay"},
    {"MARQUEE", "trueSpeed", S::Flag, "trueSpeed"},
    {"MARQUEE", "vspace", S::Property, "vspace"},
    {"FORM", "action", S::Attribute, "action"},
    {"FORM", "method", S::Attribute, "method"},
    {"INPUT TEXTAREA SELECT BUTTON", "type", S::Property, "type"},
    {"INPUT", "defaultValue", S::Property, "defaultValue"},
    {"INPUT", "vrml", S::Attribute, "vrml"},
    {"INPUT TEXTAREA SELECT BUTTON OPTION", "value", S::Property, "value"},
    {"INPUT", "defaultChecked", S::Property, "defaultChecked"},
    {"INPUT", "checked", S::Property, "checked"},
    {"INPUT TEXTAREA SELECT BUTTON OPTION FIELDSET", "disabled", S::Property, "disabled"},
    {"SELECT", "length", S::Property, "length"},
    {"SELECT", "multiple", S::Property, "multiple"},
    {"SELECT", "selectedIndex", S::Property, "selectedIndex"},
    {"SELECT", "size", S::Property, "size"},
    {"OPTION", "defaultSelected", S::Property, "defaultSelected"},
    {"OPTION", "index", S::Property, "index"},
    {"OPTION", "selected", S::Property, "selected"},
    {"LABEL", "accessKey", S::Attribute, "accesskey"},
    {"FRAME IFRAME", "scrolling", S::Attribute, "scrolling"},
    {"FRAME IFRAME", "frameBorder", S::Attribute, "frameborder"},
    {"UL OL LI", "type", S::Attribute, "type"},
    {"OL", "start", S::Property, "start"},
};

const std::vector<InterfaceSource> kInterfaceSources = {
    {ElementInterface::BodyElement, "HTMLBodyElement", ""},
    {ElementInterface::ImgElement, "HTMLImageElement", ""},
    {ElementInterface::AnchorElement, "HTMLAnchorElement", ""},
    {ElementInterface::FontElement, "HTMLFontElement", ""},
    {ElementInterface::ParaElement, "HTMLParagraphElement", ""},
    {ElementInterface::BRElement, "HTMLBRElement", ""},
    {ElementInterface::HRElement, "HTMLHRElement", ""},
    {ElementInterface::TableCell, "HTMLTableCellElement", ""},
    {ElementInterface::Table, "HTMLTableElement", ""},
    {ElementInterface::TableSection, "HTMLTableSectionElement", ""},
    {ElementInterface::LIElement, "HTMLLIElement", ""},
    {ElementInterface::UListElement, "HTMLUListElement", ""},
    {ElementInterface::OListElement, "HTMLOListElement", ""},
    {ElementInterface::HeaderElement, "HTMLHeadingElement", ""},
    {ElementInterface::DTElement, "", "DT"},
    {ElementInterface::DDElement, "", "DD"},
    {ElementInterface::FrameElement, "HTMLFrameElement", ""},
    {ElementInterface::FrameSetElement, "HTMLFrameSetElement", ""},
    {ElementInterface::IFrameElement, "HTMLIFrameElement", ""},
    {ElementInterface::FrameBase2, "HTMLFrameElement", ""},
    {ElementInterface::FrameBase2, "HTMLIFrameElement", ""},
    {ElementInterface::ObjectElement, "HTMLObjectElement", ""},
    {ElementInterface::EmbedElement, "HTMLEmbedElement", ""},
    {ElementInterface::ParamElement, "HTMLParamElement", ""},
    {ElementInterface::MapElement, "HTMLMapElement", ""},
    {ElementInterface::AreaElement, "HTMLAreaElement", ""},
    {ElementInterface::MarqueeElement, "HTMLMarqueeElement", ""},
    {ElementInterface::LinkElement, "HTMLLinkElement", ""},
    {ElementInterface::MetaElement, "HTMLMetaElement", ""},
    {ElementInterface::BaseElement, "HTMLBaseElement", ""},
    {ElementInterface::BaseFontElement, "", "BASEFONT"},
    {ElementInterface::CommentElement, "", "COMMENT"},
    {ElementInterface::HeadElement, "HTMLHeadElement", ""},
    {ElementInterface::ScriptElement, "HTMLScriptElement", ""},
    {ElementInterface::FormElement, "HTMLFormElement", ""},
    {ElementInterface::InputElement, "HTMLInputElement", ""},
    {ElementInterface::TextAreaElement, "HTMLTextAreaElement", ""},
    {ElementInterface::ButtonElement, "HTMLButtonElement", ""},
    {ElementInterface::FieldSetElement, "HTMLFieldSetElement", ""},
    {ElementInterface::LabelElement, "HTMLLabelElement", ""},
    {ElementInterface::LegendElement, "HTMLLegendElement", ""},
    {ElementInterface::OptionElement, "HTMLOptionElement", ""},
    {ElementInterface::SelectElement, "HTMLSelectElement", ""},
};

using R = StyleRule;

// Which css entries of a row are property names (ClipSide and TextAlign
// carry a parameter in their second entry).
int cssCount(const StyleRow& row) {
  // The count decides what buildCssProperties() asks the caller for. The second entry of TextAlign
  // is counted, because legacyStyle() looks up its value; that of ClipSide is a digit choosing a
  // side and must not get into the list as a name.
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
  // Rows that share a css property give it one entry, at its first appearance. That order is what
  // legacyStyle() relies on to find a value, so both must keep using this same list.
  for (const StyleRow& row : kStyleTable)
    for (int i = 0; i < cssCount(row); ++i)
      if (std::find(names.begin(), names.end(), row.css[i]) == names.end()) names.push_back(row.css[i]);
  return names;
}

std::vector<std::string_view> buildPropertyNames() {
  std::vector<std::string_view> names;
  // One entry for a name however many rows it has: the four rows for "size" share a single number,
  // and it takes the tag as well to tell them apart.
  for (const TagProperty& property : kTagProperties)
    if (std::find(names.begin(), names.end(), property.name) == names.end()) names.push_back(property.name);
  return names;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The comma- or blank-separated parts inside "name(...)".
std::vector<std::string_view> functionArguments(std::string_view text, std::string_view name) {
  std::vector<std::string_view> parts;
  // Anything not of the form "name(...)" gives no parts, which callers take as "not this
  // function". The bracket must follow the name directly, so "rgb" does not match "rgba(1, 2, 3,
  // 1)". The parts returned are views into `text` and last no longer than it does.
  if (text.substr(0, name.size()) != name || text.size() < name.size() + 2 || text[name.size()] != '(' ||
      text.back() != ')')
    return parts;
  // Leaves out the name and both brackets: "rgb(1, 2, 3)" has 12 characters, so the inner part
  // starts at 4 and is 12 - 3 - 2 = 7 long, "1, 2, 3".
  std::string_view inner = text.substr(name.size() + 1, text.size() - name.size() - 2);
  std::size_t start = 0;
  // Runs one step past the last character, so that the final part is closed although no separator
  // follows it.
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    // The slash separates too, so "rgb(1 2 3 / 50%)" gives the four parts 1, 2, 3 and 50%.
    if (i == inner.size() || inner[i] == ',' || inner[i] == ' ' || inner[i] == '/') {
      std::string_view part = trim(inner.substr(start, i - start));
      // The blank after a comma yields an empty part, dropped here, so ", " acts as one separator.
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

bool parseNumber(std::string_view text, double& value) {
  // strtod needs a terminated string, which a view into a longer text is not.
  std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  // Succeeds when at least one character was read as a number; what follows is ignored, so "50%"
  // gives 50. An empty text or a word fails.
  return end && end != copy.c_str();
}

std::string boxText(const std::array<std::string, 4>& sides) {
  // The sides come in css order and are put in the shortest css shorthand: 1px 2px 1px 2px becomes
  // "1px 2px", and 1px 2px 3px 2px becomes "1px 2px 3px". The tests run from the shortest form to
  // the longest, since equal sides would satisfy the later ones as well.
  const auto& [top, right, bottom, left] = sides;
  if (top == right && top == bottom && top == left) return top;
  if (top == bottom && right == left) return top + " " + right;
  if (right == left) return top + " " + right + " " + bottom;
  return top + " " + right + " " + bottom + " " + left;
}

}  // namespace

const std::vector<TagProperty>& tagProperties() { return kTagProperties; }

const std::vector<std::string_view>& propertyNames() {
  // Built once, from whatever kTagProperties holds at the first call, so that call must not come
  // from another file's static initialiser, which may run before the table is filled.
  static const std::vector<std::string_view> names = buildPropertyNames();
  return names;
}

std::uint16_t propertyId(std::string_view name) {
  const auto& names = propertyNames();
  // An unknown name gives the size of the list, one past the last valid number, so callers have to
  // compare against that before using it as an index.
  return static_cast<std::uint16_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

const std::vector<InterfaceSource>& interfaceSources() { return kInterfaceSources; }

const std::vector<std::string_view>& cssProperties() {
  static const std::vector<std::string_view> names = buildCssProperties();
  return names;
}

std::string legacyColor(std::string_view css) {
  // A text that is not a readable rgb or rgba colour, such as a keyword or an empty value, is
  // returned unchanged. Otherwise "rgb(255, 0, 128)" becomes "#ff0080". Either function name may
  // carry three or four parts.
  std::vector<std::string_view> parts = functionArguments(css, "rgba");
  if (parts.empty()) parts = functionArguments(css, "rgb");
  if (parts.size() != 3 && parts.size() != 4) return std::string(css);
  double channel[3];
  for (int i = 0; i < 3; ++i)
    if (!parseNumber(parts[i], channel[i])) return std::string(css);
  if (parts.size() == 4) {
    double alpha = 1;
    if (!parseNumber(parts[3], alpha)) return std::string(css);
    if (parts[3].back() == '%') alpha /= 100;
    // The older form has no partial opacity: an alpha of zero gives "transparent", and with a
    // higher one the alpha is dropped, so "rgba(255, 0, 0, 0.5)" comes out as "#ff0000".
    if (alpha <= 0) return "transparent";
  }
  // Exactly room for the hash, six digits and the terminator. It suffices because byte() clamps to
  // 0..255, which keeps each channel at two digits: 300 gives ff, and 127.5 rounds to 128, 80.
  char text[8];
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(channel[0]), byte(channel[1]), byte(channel[2]));
  return text;
}

std::array<LegacyStyleValue, kStylePropertyCount> legacyStyle(const std::vector<std::string_view>& css) {
  static const std::vector<std::string_view>& names = cssProperties();
  // Finds a value by the position of its name in cssProperties(). When the caller passed fewer
  // values than there are names, the missing ones read as empty text. The views point into the
  // caller's storage, so text() is given a copy.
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
    // A row without a property has no slot to fill, though its css names may still be in
    // cssProperties() and take up a position there.
    if (!row.property) continue;
    LegacyStyleValue& slot = out[static_cast<std::size_t>(*row.property)];
    switch (row.rule) {
      case R::Absent:
        // The slot keeps the default value it was created with.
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
        // The row's four entries must be in the order top, right, bottom, left that boxText()
        // reads. Colours are converted before the sides are compared, so four times "rgb(0, 0, 0)"
        // gives a single "#000000".
        for (int i = 0; i < 4; ++i)
          sides[i] = row.rule == R::ColorBox ? legacyColor(value(row.css[i])) : std::string(value(row.css[i]));
        slot = text(boxText(sides));
        break;
      }
      case R::ClipSide: {
        std::vector<std::string_view> sides = functionArguments(value(row.css[0]), "rect");
        // The digit counts from the top clockwise, '0' to '3': with "rect(1px, 2px, 3px, 4px)" and
        // '1' the slot gets "2px". A value that is no rect, such as "auto", has no four sides and
        // leaves the slot at its default.
        std::size_t side = static_cast<std::size_t>(row.css[1][0] - '0');
        if (sides.size() == 4) slot = text(std::string(sides[side]));
        break;
      }
      case R::Overflow: {
        std::string_view x = value(row.css[0]), y = value(row.css[1]);
        // Equal axes fold into one word: hidden and hidden give "hidden", while hidden and auto
        // give "hidden auto", x first.
        slot = text(x == y ? std::string(x) : std::string(x) + " " + std::string(y));
        break;
      }
      case R::TextAlign: {
        std::string_view align = value(row.css[0]);
        bool rtl = value(row.css[1]) == "rtl";
        // "start" and "end" depend on the writing direction and are resolved to a side: "start" is
        // "right" under rtl and "left" otherwise, and "end" is the reverse. A value such as
        // "-webkit-center" loses its prefix of 8 characters and becomes "center".
        if (align == "start") align = rtl ? "right" : "left";
        else if (align == "end") align = rtl ? "left" : "right";
        else if (align.substr(0, 8) == "-webkit-") align.remove_prefix(8);
        slot = text(std::string(align));
        break;
      }
      case R::FontWeight: {
        std::string_view weight = value(row.css[0]);
        // Only the two weights that have a css keyword are renamed; others, such as "600", stay as
        // numbers in text.
        slot = text(weight == "400" ? "normal" : weight == "700" ? "bold" : std::string(weight));
        break;
      }
      case R::ZIndex: {
        std::string_view z = value(row.css[0]);
        std::int32_t number = 0;
        auto [end, error] = std::from_chars(z.data(), z.data() + z.size(), number);
        // The whole text has to be a number that fits 32 bits: "10" becomes the Integer 10, while
        // "auto" or a number out of range is kept as text. Kind tells the reader of the slot which
        // member to use.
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

}  // namespace orvessa::platform
