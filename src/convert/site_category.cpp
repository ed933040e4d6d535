/*
 * Finds the directory category of a site by posting one XML request over HTTP and reading the
 * answer. SiteCategory fills the first template found with four values, posts it, loads the answer
 * into the same XML document and cuts the category text down to a checked first level. A failed
 * exchange or an unusable answer gives an absent result without a reason, and nothing is kept
 * between calls.
 */
#include "convert/site_category.h"

#include <memory>

namespace orvessa::convert {

namespace {

// The key and the query differ per search, so a row holds which text goes in, not the text itself.
struct RequestField {
  const char* xpath;
  enum { Key, Query, Zero, One } text;
};
constexpr RequestField kRequestFields[] = {
    {"//key", RequestField::Key},
    {"//q", RequestField::Query},
    {"//start", RequestField::Zero},
    {"//maxResults", RequestField::One},
};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> FirstLevelCategory(std::string_view categoryText) {
  if (categoryText.size() <= 1) return std::nullopt;
  const std::size_t first = categoryText.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = categoryText.find('/', first + 1);
  // In "Top/Arts/Movies" the slashes are at 3 and 8, so 8 - 3 - 1 = 4 characters from index 4 give
  // "Arts".
  std::string category(categoryText.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                       : second - first - 1));
  for (char& c : category) c = asciiLower(c);
  return category;
}

bool IsCategoryName(std::string_view category) {
  if (category.size() > 64) return false;
  for (char c : category)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

std::optional<std::string> SiteCategory(const SiteSearch& search, platform::TextView serverName) {
  const std::string query = "info:" + std::string(serverName.value_or(std::string_view()));
  std::unique_ptr<platform::XmlDocument> document = search.xml.newDocument();
  if (!document) return std::nullopt;
  for (const std::string& file : search.templateFiles) {
    if (!search.files.exists(file)) continue;
    // A template that cannot be read leaves the document empty: the request
    // goes out all the same, and its answer holds no category.
    if (const platform::Result<std::string> text = search.files.readFile(file))
      (void)document->loadXml(*text, kLargestSearchTemplate);
    // The first existing template ends the search even when it could not be read; later ones are
    // not tried.
    break;
  }
  for (const RequestField& field : kRequestFields) {
    const std::string_view text = field.text == RequestField::Key     ? std::string_view(search.key)
                                  : field.text == RequestField::Query ? std::string_view(query)
                                  : field.text == RequestField::Zero  ? "0"
                                                                      : "1";
    // Only Failed gives up; with any other outcome the remaining fields are still set.
    if (document->setText(field.xpath, text) == platform::XmlDocument::Found::Failed) return std::nullopt;
  }

  platform::HttpPoster::Request request{
      .url = search.endpoint,
      .headers = {{"Content-Type", "text/xml"}, {"SOAPAction", "doGoogleSearch"}},
      .body = document->xml(),
      .timeout = search.timeout,
      .largestAnswer = kLargestSearchAnswer,
      .confidential = !search.key.empty(),
  };
  const platform::HttpPoster::Answer answer = search.http.post(request);
  if (answer.outcome != platform::HttpPoster::Outcome::Complete || answer.status < 200 || answer.status > 299)
    return std::nullopt;
  // This replaces the request held by the document, so the request body has to be taken before it.
  if (!document->loadXml(answer.body, kLargestSearchAnswer)) return std::nullopt;
  const std::optional<std::string> text = document->text("//directoryCategory");
  if (!text) return std::nullopt;
  std::optional<std::string> category = FirstLevelCategory(*text);
  // An empty category passes: "Top/" gives a present but empty result, distinct from an absent
  // one.
  if (!category || !IsCategoryName(*category)) return std::nullopt;
  return category;
}

SiteCategorySearch SiteCategorySearchWith(SiteSearch search) {
  // The closure owns the strings but only refers to the XML, HTTP and file parts, which must
  // outlive it.
  return [search = std::move(search)](platform::TextView serverName) { return SiteCategory(search, serverName); };
}

}  // namespace orvessa::convert
