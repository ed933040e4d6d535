#pragma once
// The page author's scene tags: X3D-TRANSFORM, X3D-INLINE and X3D-STRING in
// the page (their rows are AuthorTags() in writers/element_writers.h), the
// X3D-STYLESHEET element, and the stylesheet markers of images.

#include <string_view>

#include "platform/document.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// The X3DINLINE node of one X3D-STYLESHEET element.
void WriteStylesheetInline(WriterContext& context, const platform::Document& document, platform::NodeId node);
// The X3DINLINE node of the first image that names a scene stylesheet (in its
// address, an x3dstylesheet attribute or its alternative text); nothing when
// none does.
void WriteImageStylesheet(WriterContext& context, const platform::Document& document);

// Whether an address the page's author wrote may go into the scene, where the
// scene browser reads it: a "file:" address only from a "file:" page, and then
// only inside the page's own folder (`pageFolder`, the page address without
// its file name) or below it. Every other address may.
bool AuthorAddressAllowed(std::string_view pageFolder, std::string_view address);

}  // namespace orvessa::writers
