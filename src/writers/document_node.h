#pragma once
// The page-wide nodes before the element walk: the font and page picture
// textures, and the ThisDocument node.

#include <string_view>

#include "platform/document.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

struct DocumentNodeInputs {
  std::string_view pageUrl;
  std::string_view textureHost;  // the font texture lives under it
  std::string_view picturePath;  // the page picture's file in the cache
  // The control's page size, which the body's scroll size replaces; the
  // scroll bars are added to the latter.
  int pageWidth = 0;
  int pageHeight = 0;
  int scrollBarWidth = 0;
  int scrollBarHeight = 0;
};

// Writes the FONTT and PageImagePreview textures and the ThisDocument node.
// Sets the context's page colours and page size from the body, and switches
// the body's scroll bars off in the live page.
void WriteDocumentNode(WriterContext& context, platform::Document& document, const DocumentNodeInputs& inputs);

// Writes the page's personal space, after the ThisDocument node: the decorations
// controller (its set's id, the ids of deleted objects, the lock held while
// an upload runs) below "_CONTACT_UI", and the empty root below
// "BookmarkingNodes" that the objects a user adds to the page go into;
// "newsave" uploads them as the page's decoration set.
void WriteDropRoot(scene::SceneWriter& out);

}  // namespace orvessa::writers
