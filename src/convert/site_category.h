#pragma once
// The related-site search: which directory category a page's site belongs
// to, asked of the search endpoint with a SOAP doGoogleSearch request, so
// that the scene names the category's node implementations.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/page_converter.h"
#include "platform/file_system.h"
#include "platform/http_post.h"
#include "platform/value.h"
#include "platform/xml_document.h"

namespace orvessa::convert {

// The longest answer read; a search answer for one result is a few
// kilobytes.
inline constexpr std::size_t kLargestSearchAnswer = 256 * 1024;
// The longest request template read.
inline constexpr std::size_t kLargestSearchTemplate = 64 * 1024;

// What one search is made with; the platform parts are borrowed.
struct SiteSearch {
  platform::XmlDocuments& xml;
  platform::HttpPoster& http;
  const platform::FileSystem& files;
  std::string endpoint;  // SearchEndpoint
  std::string key;       // SearchKey: goes into the request body only
  std::chrono::milliseconds timeout{15000};  // the whole exchange: NetworkTimeout
  // Request templates, the first that exists is used ("DATA/doGoogleSearch.xml",
  // then the shipped one).
  std::vector<std::string> templateFiles;
};

// The first-level category of a directory category text: lower-cased, from
// just after the first "/" up to the second (or the end). Absent for a text
// of at most one character or without "/". "Top/Arts/Movies" -> "arts",
// "Top/Regional" -> "regional", "Top/" -> "", "/" and "Top" -> none.
std::optional<std::string> FirstLevelCategory(std::string_view categoryText);

// Whether a category may name a folder of the template server: empty (no
// category), or 1 to 64 of the ASCII letters, digits, "_" and "-". No dot
// (no ".."), slash, quote, blank, escape or non-ASCII letter reaches a url.
bool IsCategoryName(std::string_view category);

// One search for the server name (absent: the query is just "info:"): the
// template with "//key", "//q", "//start" and "//maxResults" set, posted to
// the endpoint with "Content-Type: text/xml" and "SOAPAction:
// doGoogleSearch", the answer's first "//directoryCategory" cut down to its
// first level. Absent on any failure: the endpoint unreachable, out of time,
// an error status, an answer too long, not XML or with a document type, no
// category, or a category that is not IsCategoryName. Never reports the key;
// a request that carries one is confidential (HttpPoster::Request).
std::optional<std::string> SiteCategory(const SiteSearch& search, platform::TextView serverName);

// The search as the converter asks it.
SiteCategorySearch SiteCategorySearchWith(SiteSearch search);

}  // namespace orvessa::convert
