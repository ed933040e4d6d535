#pragma once
// The built-in server's search endpoint: answers the related-site search's
// SOAP doGoogleSearch request ("info:SITE") from a small table of site
// categories, so that sites get categories on a machine with no search
// service set (SearchEndpoint not set).
//
// The table is a text file the user may edit, one site a line:
//
//     # comment
//     wikipedia.org      Top/Reference/Encyclopedias
//     github.com         Top/Computers/Programming
//
// a site name and its directory category, separated by blanks. A site
// matches its own server name and every name below it ("wikipedia.org"
// matches "en.wikipedia.org"), compared without regard to case; the longest
// site that matches wins. Lines that are not two words are skipped. The file
// is read anew for every request (no more than kLargestCategoryTable bytes
// of it), so an edit counts at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_document.h"
#include "server/builtin_server.h"

namespace orvessa::server {

// The path below the server's prefix the search is posted to.
inline constexpr const char* kSiteSearchPath = "/search";
inline constexpr std::size_t kLargestCategoryTable = 1 << 20;

struct SiteCategoryRow {
  std::string site;      // lower case
  std::string category;  // "Top/Arts/Movies"
};

// The rows of a table text, in order.
std::vector<SiteCategoryRow> ParseSiteCategoryTable(std::string_view text);

// The directory category of a server name: the row of the longest site that
// is the name or a parent domain of it; absent when none is.
std::optional<std::string> CategoryOfSite(const std::vector<SiteCategoryRow>& rows, std::string_view serverName);

// The SOAP answer for one search: a doGoogleSearchResponse with one result
// carrying the category in directoryCategory/fullViewableName, or no result
// when the category is absent. Text is escaped.
std::string SearchAnswer(std::string_view query, const std::optional<std::string>& category);

// Adds the POST route of kSiteSearchPath. `tables` are tried in order, the
// first that exists is the table (the user's, then the shipped one); none:
// every site is without category. A body that is not a SOAP request with a
// "q" element is answered 400 with a SOAP fault.
void AddSiteSearchRoutes(BuiltInServer& server, std::shared_ptr<platform::XmlDocuments> xml,
                         std::vector<std::string> tables);

}  // namespace orvessa::server
