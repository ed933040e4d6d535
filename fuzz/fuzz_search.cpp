// The related-site search on any answer the endpoint may give, and the
// request template filled from any text: the first byte splits the input
// into a query text and the document.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/site_category.h"
#include "fuzz_support.h"
#include "adapters/libxml2/libxml2_documents.h"

using orvessa::fuzz::Require;
namespace platform = orvessa::platform;

namespace {

class AnswerPoster : public platform::HttpPoster {
 public:
  std::string body;
  Answer post(const Request&) override { return {Outcome::Complete, 200, body}; }
};

class NoFiles : public platform::FileSystem {
 public:
  platform::Result<std::unique_ptr<platform::OutputFile>> openForWrite(const std::string&) override {
    return platform::Status::SystemError(EROFS);
  }
  platform::Status createFolder(const std::string&) override { return platform::Status::SystemError(EROFS); }
  bool exists(const std::string&) const override { return false; }
  platform::Result<std::string> readFile(const std::string&) const override {
    return platform::Status::SystemError(ENOENT);
  }
  std::string applicationDataFolder() const override { return "/nowhere"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::libxml2::Libxml2Documents xml;
  static AnswerPoster http;
  static NoFiles files;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], input.size());
  const std::string_view query = input.substr(0, split);
  const std::string_view text = input.substr(split);

  // As an answer: a category, when there is one, can name a folder.
  http.body = std::string(text);
  const orvessa::convert::SiteSearch search{
      .xml = xml, .http = http, .files = files, .endpoint = "http://127.0.0.1/", .key = {}, .timeout = {}, .templateFiles = {}};
  const std::optional<std::string> category = orvessa::convert::SiteCategory(search, std::string(query));
  if (category) Require(orvessa::convert::IsCategoryName(*category), "the category can name a folder", *category);

  // As a template: whatever is set stays text, and the document reads back.
  std::unique_ptr<platform::XmlDocument> document = xml.newDocument();
  if (!document->loadXml(text, orvessa::convert::kLargestSearchAnswer)) return 0;
  if (document->setText("//q", query) != platform::XmlDocument::Found::Node) return 0;
  const std::string written = document->xml();
  std::unique_ptr<platform::XmlDocument> again = xml.newDocument();
  Require(again->loadXml(written, written.size() + 1).ok(), "the filled template is XML", written);
  // Only the well-formed queries can be read back as they were (blanks at the ends aside).
  const std::optional<std::string> read = again->text("//q");
  Require(read.has_value(), "the filled element is found again", written);
  return 0;
}
