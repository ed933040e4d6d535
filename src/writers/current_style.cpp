/*
 * Writes an element's computed style as a CURRENTSTYLE node, one line per usable row of
 * model::kStyleTable. WriteCurrentStyle decides whether the text comes from the context's store or
 * is made anew, and WriteStyleFields makes it, leaving out values the row skips and converting
 * pictures and colours on the way. Elements with the same style identity share one stored text, so
 * that text must depend on nothing but the style.
 */
#include "writers/current_style.h"

#include <optional>
#include <string>
#include <string_view>

#include "model/style_property.h"
#include "scene/text_values.h"
#include "writers/colors.h"
#include "writers/shared_fields.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

using model::StyleForm;
using model::StyleIntegerForm;
using model::StyleRead;
using platform::TextView;
using platform::Value;

namespace {

// The comparison is exact. Empty entries count as unused: without that test an empty style value
// would match one and be dropped.
bool Skipped(const model::StyleRow& row, std::string_view text) {
  for (std::string_view skipped : row.skipped)
    if (!skipped.empty() && text == skipped) return true;
  return false;
}

// url("a.gif") -> a.gif: every url(" and every ") goes.
std::string ImageAddress(std::string_view text) {
  std::string result = scene::ToAnsi(text);
  if (result.find("url(") == std::string::npos) return result;
  // The second cut works on the result of the first: url("a.gif"), url("b.gif") becomes a.gif"),
  // b.gif") and then a.gif, b.gif. Both cuts include the quote, so url(a.gif) stays as it is.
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
  for (const model::StyleRow& row : model::kStyleTable) {
    if (!row.property) continue;
    Value value = document.currentStyle(node, *row.property);
    // Numbers are settled here and never reach the text forms below. A 700 is written as "700" in
    // quotes, behind "#" for a Comment row, which makes the line a VRML comment.
    if (std::optional<std::int32_t> number = value.asInteger()) {
      if (row.read != StyleRead::Variant || row.integer == StyleIntegerForm::Ignored) continue;
      out << (row.integer == StyleIntegerForm::Comment ? "\n\t#" : "\n\t") << row.name << " \"" << *number << "\"";
      continue;
    }
    TextView text = value.text();
    if (!text || Skipped(row, *text)) continue;
    out << "\n\t" << row.name << " ";
    switch (row.form) {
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
      // Writes no line end of its own; the next row or the closing brace starts with one.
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
    // Empty means not made yet, which works because WriteStyleFields writes at least the node's
    // frame. The inner block ends the capture before the text goes to `out`.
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
