#pragma once
// The fields every element node shares: text values, identity, placement,
// the OFFSET sub-node and children; and the writers of the page author's
// scene tags (X3D-TRANSFORM, X3D-INLINE, X3D-STRING, X3D-STYLESHEET).

#include <optional>
#include <string>
#include <string_view>

#include "convert/scene_writer.h"
#include "platform/document.h"

namespace orvessa::convert {

class PageConverter;

// Writes one text taken from the page: valid UTF-8 is trimmed of white space
// at both ends; text that is not valid UTF-8 is written untrimmed with each
// invalid sequence replaced by U+FFFD. In both, '"' becomes '\'' and '\\'
// becomes '/'. Nothing for an absent text. The caller writes the quotes.
void WriteTextValue(SceneWriter& out, platform::TextView text);
// The holder form: also replaces `text` by its trimmed form when it trims.
void WriteTextValue(SceneWriter& out, std::optional<std::string>& text);

// The text as 8-bit text of the process's code page (UTF-8 here): invalid
// sequences become '?'. Used where a value is written without WriteTextValue.
std::string ToAnsi(std::string_view text);

// Writes page text that goes into the scene without WriteTextValue, inside
// quotes or on a comment line: as ToAnsi gives it, with '"' written as '\'',
// '\\' as '/' and each CR or LF as a blank, so that no value can end its
// string or its comment line early.
void WriteRawValue(SceneWriter& out, std::string_view text);

// Placement flags.
enum PlacementFlags : int { kOffsetTop = 1, kOffsetLeft = 2, kOffsetHeight = 4, kOffsetWidth = 8, kAllOffsets = 15 };
enum class Identity { Without, With };

// The id and className lines of an element.
void WriteIdentity(PageConverter& converter, const platform::Document& document, platform::NodeId node);
// The placement lines; returns the element's unique identifier, if any.
platform::TextView WritePlacement(PageConverter& converter, const platform::Document& document,
                                  platform::NodeId node, int flags, Identity identity);
// "offsetNode OFFSET { ... }".
void WriteOffsetNode(PageConverter& converter, const platform::Document& document, platform::NodeId node);
// "children [ ... ]" holding the walk of the node's child chain; nothing
// without children. Text written after it follows the children's text.
void WriteChildren(PageConverter& converter, const platform::Document& document, platform::NodeId node);

void WriteX3DTransform(PageConverter& converter, const platform::Document& document, platform::NodeId node);
void WriteX3DInline(PageConverter& converter, const platform::Document& document, platform::NodeId node);
void WriteX3DString(PageConverter& converter, const platform::Document& document, platform::NodeId node);
void WriteStylesheetInline(PageConverter& converter, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::convert
