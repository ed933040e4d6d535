#pragma once
// A converter on a fake page for the element writer tests: a test builds its
// elements in `page`, then writes one of them with `write`, which runs the
// walks the writer scheduled and returns the text with plain line feeds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/page_converter.h"
#include "scene/scene_stream.h"
#include "convert/walker.h"
#include "fakes/fake_document.h"
#include "fakes/fake_files.h"
#include "fakes/fake_picture_store.h"
#include "fakes/fake_web_client.h"
#include "fakes/fake_window_system.h"
#include "platform/settings.h"
#include <gtest/gtest.h>

namespace orvessa::writers::testing {

using convert::WriterForTag;
using writers::ElementWriter;
using platform::ElementInterface;
using platform::NodeId;
using model::StyleProperty;
using platform::kNoNode;

class WriterFixture {
 public:
  WriterFixture();
  ~WriterFixture();

  fakes::FakeDocument page;

  // The converter on `page`, made (and run once over the page) on first use.
  convert::PageConverter& converter();
  // What the writers share of that conversion (page colours and size).
  WriterContext& context() { return converter().writerContext(); }
  // What `writer` writes for `node` of `document` (default: `page`),
  // children included.
  std::string write(ElementWriter writer, NodeId node, const platform::Document* document = nullptr);
  // The same for a tag's row, as WriterForTag gives it; a failure without a row.
  std::string write(const TagWriter* row, NodeId node, const platform::Document* document = nullptr);

  // The whole scene text so far (the conversion of `page` first), CR LF kept.
  const std::string& scene() {
    converter();
    return stream_.text();
  }

  // A bare element: no computed style, so that a test sees the writer's own text.
  NodeId bare(NodeId parent, std::string tag);

 private:
  struct Host : convert::ConverterHost {
    int pageWidth() const override { return 1024; }
    int pageHeight() const override { return 768; }
    void setTitle(platform::TextView) override {}
  };
  platform::Settings settings_;
  fakes::FakeFileSystem files_;
  fakes::FakeWebClient web_;
  fakes::FakePictureStore pictures_;
  fakes::FakeWindowSystem windows_;
  Host host_;
  std::unique_ptr<convert::ConversionServices> services_;
  scene::SceneStream stream_;
  std::unique_ptr<convert::PageConverter> converter_;

  // Runs the walks scheduled since the stream held `start` characters and
  // returns the text from there on.
  std::string finish(std::size_t start);
};

// Line feeds for the CR LF the scene stream stores.
std::string PlainLines(std::string_view text);

// Whether every fragment occurs in `text`, each after the one before; the
// failure message names the first fragment that is missing.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& fragments);
::testing::AssertionResult NoneOf(const std::string& text, const std::vector<std::string>& fragments);

// One case of a writer family: build the element, write it, and find the
// fragments in order (and none of the absent ones). An empty `inOrder` with
// `nothing` set expects no text at all.
struct NodeCase {
  const char* name;
  const TagWriter* writer;  // WriterForTag("TD")
  std::function<NodeId(WriterFixture&)> build;
  std::vector<std::string> inOrder;
  std::vector<std::string> absent = {};
  bool nothing = false;
};
void RunCases(const std::vector<NodeCase>& cases);

// A case's element: a bare element of the tag, then `set` on it.
inline auto Element(std::string tag, std::function<void(fakes::FakeDocument&, NodeId)> set = {}) {
  return [=](WriterFixture& f) {
    NodeId node = f.bare(platform::kNoNode, tag);
    if (set) set(f.page, node);
    return node;
  };
}

// A case's element with the given properties.
inline auto Properties(std::string tag, std::vector<std::pair<std::string, fakes::FakeValue>> properties) {
  return Element(tag, [=](fakes::FakeDocument& d, NodeId n) {
    for (const auto& [name, value] : properties) d.setProperty(n, name, value);
  });
}

}  // namespace orvessa::writers::testing
