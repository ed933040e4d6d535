/*
 * Runs one element writer at a time against a fake page and returns just the text it caused. write
 * makes the converter if needed, notes the stream length and calls the writer; finish then carries
 * out the scheduled steps and cuts the text from that point. RunCases drives this for each case
 * and checks the fragments with InOrder and NoneOf.
 */
#include <gtest/gtest.h>

#include "writers/writer_fixture.h"

namespace orvessa::writers::testing {

WriterFixture::WriterFixture() = default;
// converter_ is declared last, so it is destroyed before the stream, services and page it was
// given.
WriterFixture::~WriterFixture() = default;

convert::PageConverter& WriterFixture::converter() {
  if (!converter_) {
    services_ = std::make_unique<convert::ConversionServices>(
        convert::ConversionServices{settings_, files_, web_, pictures_, windows_, nullptr, {}, "/cache/"});
    converter_ = std::make_unique<convert::PageConverter>(page, "http://site.example/dir/page.html", *services_,
                                                          stream_, host_);
  }
  return *converter_;
}

std::string WriterFixture::write(ElementWriter writer, NodeId node, const platform::Document* document) {
  convert::PageConverter& c = converter();  // first: making it writes the page's conversion
  // The page itself has been converted by now, and that text must not count as the writer's.
  const std::size_t start = stream_.text().size();
  writer(c.writerContext(), document ? *document : page, node);
  return finish(start);
}

std::string WriterFixture::write(const TagWriter* row, NodeId node, const platform::Document* document) {
  if (row == nullptr) {
    ADD_FAILURE() << "no row for the tag";
    return {};
  }
  convert::PageConverter& c = converter();
  const std::size_t start = stream_.text().size();
  WriteTag(*row, c.writerContext(), document ? *document : page, node);
  return finish(start);
}

std::string WriterFixture::finish(std::size_t start) {
  convert::PageConverter& c = converter();
  // The list is moved out and cleared before the loop, because a walk writes through the same
  // context and may schedule into it, which would upset iteration over the live vector.
  std::vector<scene::SceneWriter::Step> steps = std::move(c.out().scheduled());
  c.out().scheduled().clear();
  for (const auto& step : steps) {
    if (step.document) convert::WalkNode(c.writerContext(), *step.document, step.node);
    else stream_.write(step.text);
  }
  return PlainLines(std::string_view(stream_.text()).substr(start));
}

NodeId WriterFixture::bare(NodeId parent, std::string tag) {
  NodeId node = page.addElement(parent, std::move(tag));
  page.removeCurrentStyle(node);
  return node;
}

std::string PlainLines(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // Only a CR directly before an LF is dropped; a lone CR, even at the very end, stays in the
  // text.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& fragments) {
  std::size_t at = 0;
  for (const std::string& fragment : fragments) {
    std::size_t found = text.find(fragment, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing (in order) [" << fragment << "] in:\n" << text;
    // Moving past the match means that two equal fragments need two separate occurrences.
    at = found + fragment.size();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult NoneOf(const std::string& text, const std::vector<std::string>& fragments) {
  for (const std::string& fragment : fragments)
    if (text.find(fragment) != std::string::npos)
      return ::testing::AssertionFailure() << "unexpected [" << fragment << "] in:\n" << text;
  return ::testing::AssertionSuccess();
}

void RunCases(const std::vector<NodeCase>& cases) {
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriterFixture f;
    NodeId node = c.build(f);
    std::string text = f.write(c.writer, node);
    // An empty inOrder passes for any text, so a case that expects no output needs this check.
    if (c.nothing) {
      EXPECT_EQ(text, "");
    }
    EXPECT_TRUE(InOrder(text, c.inOrder));
    EXPECT_TRUE(NoneOf(text, c.absent));
  }
}

}  // namespace orvessa::writers::testing
