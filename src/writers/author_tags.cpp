// The page author's scene tags: X3D-TRANSFORM, X3D-INLINE, X3D-STRING, the
// X3D-STYLESHEET inline and the image stylesheet markers.

#include "writers/author_tags.h"

#include <cctype>
#include <optional>
#include <string>

#include "scene/text_values.h"
#include "writers/element_node.h"
#include "writers/element_writers.h"
#include "writers/shared_fields.h"

namespace orvessa::writers {

using platform::Document;
using platform::ElementInterface;
using platform::NodeId;
using model::Tag;
using platform::TextView;
using scene::SceneWriter;
using scene::WriteRawValue;

namespace {

constexpr std::string_view kImageMarker = "x3d-stylesheet=";
constexpr std::string_view kAltMarker = "x3dstylesheet=";

std::optional<std::string_view> After(TextView text, std::string_view marker) {
  if (!text) return std::nullopt;
  const std::size_t at = text->find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return text->substr(at + marker.size());
}

// A VRML number: sign, digits with an optional point, optional exponent.
bool IsVrmlNumber(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at - start;
  };
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < token.size() && token[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == token.size();
}

// The author's value goes into the scene unquoted, so it must be exactly
// `count` numbers: anything else could end the node early.
// What separates numbers in a VRML file: white space as VRML has it (no
// vertical tab or form feed, which a reader refuses) and the comma.
constexpr bool IsNumberSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

bool IsNumberList(std::string_view value, int count) {
  int found = 0;
  std::size_t at = 0;
  while (at < value.size()) {
    if (IsNumberSeparator(value[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < value.size() && !IsNumberSeparator(value[end])) ++end;
    if (!IsVrmlNumber(value.substr(at, end - at))) return false;
    ++found;
    at = end;
  }
  return found == count;
}

bool StartsWithFileScheme(std::string_view address) {
  // What a reader skips before the scheme.
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= ' ') address.remove_prefix(1);
  constexpr std::string_view kScheme = "file:";
  if (address.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
  return true;
}

// A path that could climb out of the folder it starts in: a ".." step, a
// backslash, or an escaped dot or separator that a reader may decode.
bool MayLeaveItsFolder(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string_view code = path.substr(at + 1, 2);
    if (code.size() == 2 && (code[0] == '2' || code[0] == '5')) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[1])));
      if ((code[0] == '2' && (c == 'e' || c == 'f')) || (code[0] == '5' && c == 'c')) return true;
    }
  }
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    if (end == path.size() || path[end] != '/') break;  // a query or fragment follows: no more steps
    start = end + 1;
  }
  return false;
}

struct TransformField {
  std::string_view attribute;
  std::string_view prefix;
  int numbers;
};

constexpr TransformField kTransformFields[] = {
    {"translation", "\n\ttranslation ", 3},
    {"rotation", "\n\trotation ", 4},
    {"scale", "\n\tscale ", 3},
};

void WriteInlineUrl(WriterContext& context, const Document& document, NodeId node) {
  const TextView value = document.attribute(node, "url");
  if (!value) return;
  std::string url;
  if (value->find(':') != std::string_view::npos) {
    url = *value;
  } else {
    url = context.pageFolder;
    url += '/';
    url += *value;
  }
  if (!AuthorAddressAllowed(context.pageFolder, url)) return;
  SceneWriter& out = context.out;
  out << "\n\turl \"";
  WriteRawValue(out, url);
  out << "\"";
}

void WriteX3DTransform(WriterContext& context, const Document& document, NodeId node) {
  SceneWriter& out = context.out;
  out << "X3DTRANSFORM\n{\n";
  WritePlacement(context, document, node, kAllOffsets, Identity::Without);
  for (const TransformField& field : kTransformFields) {
    const TextView value = document.attribute(node, field.attribute);
    if (!value || !IsNumberList(*value, field.numbers)) continue;
    out << field.prefix;
    out.write(*value);
    // Ends the value, which would otherwise run into "children".
    out << "\n";
  }
  WriteChildren(context, document, node);
  out << "}\n";
}

void WriteX3DInline(WriterContext& context, const Document& document, NodeId node) {
  SceneWriter& out = context.out;
  out << "DEF theX3DINLINE X3DINLINE\n{\n";
  WritePlacement(context, document, node, kAllOffsets, Identity::Without);
  WriteInlineUrl(context, document, node);
  out << "}\n";
}

void WriteX3DString(WriterContext& context, const Document& document, NodeId node) {
  SceneWriter& out = context.out;
  out << "X3DSTRING\n{\n";
  WritePlacement(context, document, node, kAllOffsets, Identity::Without);
  if (const TextView value = document.attribute(node, "string")) {
    out << "\n\tstring \"";
    WriteRawValue(out, *value);
    out << "\"\n";
  }
  out << "}\n";
}

// Code rather than descriptions: the author's attribute values are checked or
// completed before they are written.
constexpr TagWriter kTags[] = {
    {.tag = Tag::X3DTransform, .writtenAs = "X3DTRANSFORM", .code = WriteX3DTransform},
    {.tag = Tag::X3DInline, .writtenAs = "X3DINLINE", .code = WriteX3DInline},
    {.tag = Tag::X3DString, .writtenAs = "X3DSTRING", .code = WriteX3DString},
};

}  // namespace

std::span<const TagWriter> AuthorTags() { return kTags; }

void WriteStylesheetInline(WriterContext& context, const Document& document, NodeId node) {
  SceneWriter& out = context.out;
  out << "X3DINLINE\n{\n";
  WriteInlineUrl(context, document, node);
  out << "}\n";
}

void WriteImageStylesheet(WriterContext& context, const Document& document) {
  for (NodeId image : document.elementsByTagName(model::TagName(Tag::Img))) {
    std::optional<std::string_view> url;
    if (document.offers(image, ElementInterface::ImgElement))
      url = After(document.property(image, "src").text(), kImageMarker);
    if (!url) url = document.attribute(image, "x3dstylesheet");
    if (!url) url = After(document.attribute(image, "alt"), kAltMarker);
    if (!url) continue;
    // The first image that names a stylesheet decides, allowed or not.
    if (!AuthorAddressAllowed(context.pageFolder, *url)) return;
    context.out << "DEF theX3DINLINE X3DINLINE\n{\n\n\turl \"";
    WriteRawValue(context.out, *url);
    context.out << "\"\n\n}\n";
    return;
  }
}

bool AuthorAddressAllowed(std::string_view pageFolder, std::string_view address) {
  if (!StartsWithFileScheme(address)) return true;
  if (!StartsWithFileScheme(pageFolder)) return false;
  // The folder as a path: no query or fragment of the page's address.
  std::string_view folder = pageFolder.substr(0, pageFolder.find_first_of("?#"));
  if (folder.empty() || folder.back() != '/') {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string_view::npos) return false;
    // "file:///dir/page.html?a/b" leaves "file:///dir/page.html?a" as its folder.
    if (folder.size() != pageFolder.size()) folder = folder.substr(0, slash);
  }
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return address.starts_with(prefix) && !MayLeaveItsFolder(address.substr(prefix.size()));
}

}  // namespace orvessa::writers
