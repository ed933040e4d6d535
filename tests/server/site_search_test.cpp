// The built-in server's search: the site table's rules, the shipped table,
// and the search asked over loopback HTTP as the converter asks it.

#include "server/site_search.h"

#include <gtest/gtest.h>

#include <fstream>

#include "convert/site_category.h"
#include "adapters/curl/curl_http_poster.h"
#include "adapters/libxml2/libxml2_documents.h"
#include "adapters/posix/posix_file_system.h"
#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks the way from a server name to its category, first in plain functions and then through the
// running route. The parser and the matching are tried on a small table, the shipped table is
// checked row by row, and the answer's XML is checked for escaping. The route tests then ask a
// server on loopback with the converter's own search, so request, lookup and reading of the answer
// are tested together. The route is given the user's table before the shipped one, and the fixture
// leaves the user's file unwritten until a test writes it.
const std::string kShared = ORVESSA_SOURCE_DIR "/share/search";

// Puts the awkward forms in one text: a byte order mark, blanks at both ends of a line, a tab as
// separator, a carriage return, capitals, a site switched off by "#", lines with too many or too
// few words, and a site with a leading dot.
constexpr const char* kTable =
    "\xEF\xBB\xBF# sites and their categories\n"
    "example.com        Top/Business/General\n"
    "news.example.com   Top/News/Local\n"
    "  Wikipedia.ORG\tTop/Reference/Encyclopedias  \r\n"
    "#commented.org     Top/Arts\n"
    "three.words.org    Top/Arts extra\n"
    "lonely.org\n"
    ".dotted.org        Top/Games\n";

TEST(SiteCategoryTableTest, LongestSiteThatIsTheNameOrAParentDomainWins) {
  const std::vector<SiteCategoryRow> rows = ParseSiteCategoryTable(kTable);
  // The four rows are the two of example.com, Wikipedia and .dotted.org. A line with three words
  // or with one is dropped whole, not read in part.
  ASSERT_EQ(rows.size(), 4u);
  // "a.news.example.com" lies below both example.com and news.example.com, and the longer site
  // wins. "othernews.example.com" merely ends in the same letters as the second, with no dot
  // before them, so it falls back to example.com.
  static const struct {
    const char* server;
    std::optional<std::string> category;
  } cases[] = {
      {"example.com", "Top/Business/General"},
      {"www.example.com", "Top/Business/General"},
      {"news.example.com", "Top/News/Local"},
      {"a.news.example.com", "Top/News/Local"},
      {"othernews.example.com", "Top/Business/General"},
      {"en.wikipedia.org", "Top/Reference/Encyclopedias"},
      {"EN.WIKIPEDIA.org", "Top/Reference/Encyclopedias"},
      {"notwikipedia.org", std::nullopt},
      {"example.com.evil.net", std::nullopt},
      {"commented.org", std::nullopt},
      {"three.words.org", std::nullopt},
      {"lonely.org", std::nullopt},
      {"dotted.org", "Top/Games"},
      {"", std::nullopt},
      {"com", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(CategoryOfSite(rows, c.server), c.category);
  }
}

TEST(SiteCategoryTableTest, ShippedTableGivesOnlyCategoriesThatNameFolders) {
  std::ifstream file(kShared + "/site-categories");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<SiteCategoryRow> rows = ParseSiteCategoryTable(text);
  // A file that cannot be opened gives an empty text and no rows, so this check also keeps a
  // missing table from passing the loop below unseen.
  ASSERT_GE(rows.size(), 10u);
  for (const SiteCategoryRow& row : rows) {
    SCOPED_TRACE(row.site);
    const std::optional<std::string> category = convert::FirstLevelCategory(row.category);
    // Must stop here when there is no value, since the next lines dereference it.
    ASSERT_TRUE(category);
    EXPECT_FALSE(category->empty());
    EXPECT_TRUE(convert::IsCategoryName(*category));
  }
}

TEST(SiteCategoryTableTest, AnswerEscapesWhatItRepeats) {
  const std::string answer = SearchAnswer("info:<a&b>", std::string("Top/\"x\"/<y>"));
  // The query comes from the client and is repeated in the answer, so its markup characters must
  // come back as text or they would change the XML around them.
  EXPECT_NE(answer.find("<searchQuery xsi:type=\"xsd:string\">info:&lt;a&amp;b&gt;</searchQuery>"), std::string::npos);
  EXPECT_NE(answer.find(">Top/&quot;x&quot;/&lt;y&gt;</fullViewableName>"), std::string::npos);
  // Without a category the element is left out altogether, not sent empty.
  EXPECT_EQ(SearchAnswer("info:h", std::nullopt).find("directoryCategory"), std::string::npos);
}

class SiteSearchRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    userTable_ = (folder_.path() / "config/site-categories").string();
    // Makes the folder but not the table, so a lookup starts out with the shipped file.
    fs::create_directories(folder_.path() / "config");
    AddSiteSearchRoutes(server_, std::make_shared<platform::libxml2::Libxml2Documents>(),
                        {userTable_, kShared + "/site-categories"});
    ASSERT_TRUE(server_.start(0).ok());
  }
  // The category the converter's search gets for the server name.
  std::optional<std::string> categoryOf(const std::string& server) {
    // A new search for each call, sent to the real endpoint. The request body is built from the
    // shipped template, so a template the route cannot read would fail here too.
    const convert::SiteSearch search{.xml = xml_,
                                     .http = http_,
                                     .files = files_,
                                     .endpoint = server_.base() + kSiteSearchPath,
                                     .key = {},
                                     .timeout = 10s,
                                     .templateFiles = {kShared + "/doGoogleSearch.xml"}};
    return convert::SiteCategory(search, platform::TextView(server));
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_connection_timeout(10);
    c.set_read_timeout(30);
    return c;
  }

  TempFolder folder_{"orvessa-site-search"};
  std::string userTable_;
  BuiltInServer server_;
  platform::libxml2::Libxml2Documents xml_;
  platform::curl::CurlHttpPoster http_{{.loopbackOnly = true}};
  platform::posix::PosixFileSystem files_;
};

TEST_F(SiteSearchRouteTest, AnswersFromTheUsersTableElseTheShippedOneReadAnewEachTime) {
  // Has to come before the user's table is written, as that table then hides this row.
  EXPECT_EQ(categoryOf("en.wikipedia.org"), "reference");  // shipped
  EXPECT_EQ(categoryOf("unknown.example"), std::nullopt);
  std::ofstream(userTable_) << "unknown.example Top/Fixture/Sites\n";
  // The server was not restarted: the table is read again for each search.
  EXPECT_EQ(categoryOf("unknown.example"), "fixture");
  EXPECT_EQ(categoryOf("en.wikipedia.org"), std::nullopt);  // the user's table is the whole table
  // Opening the file this way empties it first, so the new row replaces the old one and does not
  // stand beside it.
  std::ofstream(userTable_) << "unknown.example Top/Games\n";
  EXPECT_EQ(categoryOf("unknown.example"), "games");
}

TEST_F(SiteSearchRouteTest, RefusesWhatIsNotASearch) {
  httplib::Client c = client();
  // The last body would be a proper query, info:x, once its entity was expanded; it is refused
  // because it declares a document type. The one before is well formed but has no q.
  static const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"not XML", "q=info:example.com"},
      {"no q", "<?xml version=\"1.0\"?><request><key/></request>"},
      {"document type", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r><q>info:&e;</q></r>"},
  };
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.name);
    const httplib::Result answer = c.Post(server_.prefix() + kSiteSearchPath, c2.body, "text/xml");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_NE(answer->body.find("<faultstring>"), std::string::npos);
  }
  // The path exists but takes no GET, hence 405; a path below it does not exist, hence 404.
  const httplib::Result get = c.Get(server_.prefix() + kSiteSearchPath);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  const httplib::Result below = c.Post(server_.prefix() + kSiteSearchPath + std::string("/more"), "<q/>", "text/xml");
  ASSERT_TRUE(below);
  EXPECT_EQ(below->status, 404);
  // The right path without the server's prefix finds nothing, even with a body that holds a query.
  const httplib::Result wrongPrefix = c.Post(std::string(kSiteSearchPath), "<q>info:x</q>", "text/xml");
  ASSERT_TRUE(wrongPrefix);
  EXPECT_EQ(wrongPrefix->status, 404);
}

}  // namespace
}  // namespace orvessa::server
