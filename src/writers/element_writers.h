#pragma once
// The writer families' rows, one per tag (the walker looks a tag up in all of
// them), and the writers of what is not a tag: text nodes, and elements of a
// tag without a row.

#include <span>

#include "platform/document.h"
#include "writers/element_node.h"
#include "writers/writer_context.h"

namespace orvessa::writers {

// Each family's rows; no tag has a row in two families.
std::span<const TagWriter> TableAndBlockTags();  // table_writers.cpp
std::span<const TagWriter> FormTags();           // form_writers.cpp
std::span<const TagWriter> MediaTags();          // media_writers.cpp
std::span<const TagWriter> DocumentTags();       // document_writers.cpp
std::span<const TagWriter> AuthorTags();         // author_tags.cpp

// The TEXT node of a text node.
void WriteText(WriterContext& context, const platform::Document& document, platform::NodeId node);
// The UNKNOWN node of an element whose tag has no row (after the walker's
// "#unsupported node" line).
void WriteUnknown(WriterContext& context, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::writers
