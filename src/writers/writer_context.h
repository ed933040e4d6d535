#pragma once
// What the element writers read and change of the conversion they write
// for: the scene text, the page's address and top document, the page
// colours and size, and the style texts made once per document.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/document.h"
#include "scene/scene_writer.h"

namespace orvessa::writers {

struct WriterContext {
  WriterContext(scene::SceneWriter& out, const platform::Document& pageDocument, std::string pageFolder)
      : out(out), pageDocument(pageDocument), pageFolder(std::move(pageFolder)) {}
  WriterContext(const WriterContext&) = delete;
  WriterContext& operator=(const WriterContext&) = delete;

  scene::SceneWriter& out;
  // The page's top document, whose embedded browsers the frame writers look up.
  const platform::Document& pageDocument;
  // The page's address without its file name: author addresses without a
  // scheme are relative to it.
  std::string pageFolder;

  // The page colours as colour triples; the ThisDocument node sets them from
  // the body, the BODY node again from its attributes, and later nodes
  // (headings, frames, the page) read them.
  std::string bgColor = "1 1 1";
  std::string fgColor = "0 0 0";
  std::string linkColor = "0 0 1";
  std::string alinkColor = "0 0 1";
  std::string vlinkColor = "1 0 1";
  std::string recommendedBackground;
  int pageWidth = 0;
  int pageHeight = 0;
  // Nodes the walk has visited, told to a user watching a long page.
  std::size_t nodesWalked = 0;

  // Text written once per style of a document and reused (see
  // Document::currentStyleIdentity); empty until it is made.
  std::string& styleText(const platform::Document& document, std::int64_t identity) {
    return styleTexts_[{&document, identity}];
  }

 private:
  using StyleKey = std::pair<const platform::Document*, std::int64_t>;
  struct StyleKeyHash {
    std::size_t operator()(const StyleKey& key) const {
      return std::hash<const void*>()(key.first) ^ (std::hash<std::int64_t>()(key.second) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<StyleKey, std::string, StyleKeyHash> styleTexts_;
};

// An element writer: writes one node for the element (and schedules the walk
// of its children through WriteChildren).
using ElementWriter = void (*)(WriterContext& context, const platform::Document& document, platform::NodeId node);

}  // namespace orvessa::writers
