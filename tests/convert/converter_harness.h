#pragma once
// A converter on an empty page, writing to memory, for tests of the writers:
// the writers take the document they write from, so any FakeDocument works.

#include <string>
#include <string_view>

#include "convert/page_converter.h"
#include "scene/scene_stream.h"
#include "fakes/fake_converter_services.h"
#include "fakes/fake_document.h"

namespace orvessa::testing {

// The scene text with each CR LF read back as LF.
inline std::string Lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

struct ConverterHarness {
  explicit ConverterHarness(std::string url = "http://h.example/dir/page.html")
      : pageUrl(std::move(url)) {
    fakes.withPageView = false;
    services.emplace(fakes.services());
    converter.emplace(emptyPage, pageUrl, *services, stream, fakes.control);
    mark = stream.text().size();
  }

  // What was written since the last call, line feeds as LF.
  std::string written() {
    std::string text = Lf(std::string_view(stream.text()).substr(mark));
    mark = stream.text().size();
    return text;
  }

  convert::PageConverter& operator*() { return *converter; }
  writers::WriterContext& context() { return converter->writerContext(); }
  scene::SceneWriter& out() { return converter->out(); }

  std::string pageUrl;
  fakes::FakeConverterServices fakes;
  fakes::FakeDocument emptyPage;
  scene::SceneStream stream;
  std::optional<convert::ConversionServices> services;
  std::optional<convert::PageConverter> converter;
  std::size_t mark = 0;
};

}  // namespace orvessa::testing
