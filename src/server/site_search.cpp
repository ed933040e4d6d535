/*
 * Answers a posted SOAP search with the directory category of the site it names, looked up in a
 * text table. The handler takes the query out of the request's XML, strips a leading "info:",
 * reads the first usable table file, parses it into rows and picks the row with the longest
 * matching site. The answer is built by appending text, with the query and category escaped on the
 * way. Nothing is kept between requests but the captured XML factory and the list of table paths,
 * so an edited table needs no reload.
 */
#include "server/site_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace orvessa::server {

namespace {

// The most bytes of request the search reads; a request is well under one.
constexpr std::size_t kLargestSearchRequest = 64 * 1024;

// Each byte goes through unsigned char because std::tolower is undefined for negative values,
// which bytes above 0x7F are where char is signed.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words are views into `line`, so they hold only as long as the text behind it does;
// ParseSiteCategoryTable copies what it keeps.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    // Trailing blanks leave `start` at the end of the line, where there is no word to add.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The first of the files that is a regular file, read up to the limit;
// absent when none is.
std::optional<std::string> readFirstTable(const std::vector<std::string>& tables) {
  for (const std::string& path : tables) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the check below
    // then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    // The open descriptor is asked, not the path, so the file checked is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      continue;
    }
    // A larger table is cut at the limit, which may fall within a line. An empty regular file
    // still counts as the table: its text is empty and later paths are not tried.
    std::string text(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kLargestCategoryTable), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
  }
  return std::nullopt;
}

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\">\n"
    "<SOAP-ENV:Body>\n";
constexpr const char* kEnvelopeEnd = "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";

std::string faultAnswer(std::string_view reason) {
  std::string out = kEnvelopeStart;
  out += "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>";
  appendEscaped(out, reason);
  out += "</faultstring></SOAP-ENV:Fault>\n";
  out += kEnvelopeEnd;
  return out;
}

}  // namespace

std::vector<SiteCategoryRow> ParseSiteCategoryTable(std::string_view text) {
  std::vector<SiteCategoryRow> rows;
  // A UTF-8 byte order mark would otherwise become part of the first site's name, which would then
  // match nothing.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string_view> words = wordsOf(line);
    // The "#" test matters for a comment of two words, such as "# comment", which the count alone
    // would take for a row.
    if (words.size() != 2 || words[0].starts_with("#")) continue;
    std::string site = lowerCase(words[0]);
    while (site.starts_with(".")) site.erase(0, 1);
    // Leading dots are gone by now, so ".Example.org" is kept as "example.org"; a word of dots
    // only leaves nothing and gives no row.
    if (!site.empty()) rows.push_back({std::move(site), std::string(words[1])});
  }
  return rows;
}

std::optional<std::string> CategoryOfSite(const std::vector<SiteCategoryRow>& rows, std::string_view serverName) {
  const std::string name = lowerCase(serverName);
  const SiteCategoryRow* best = nullptr;
  for (const SiteCategoryRow& row : rows) {
    // The byte before the ending must be a dot. For "en.wikipedia.org" (16) and "wikipedia.org"
    // (13), index 16 - 13 - 1 = 2 is the dot; in "notwikipedia.org" it is a "t", so that name does
    // not match.
    const bool matches = name == row.site || (name.size() > row.site.size() && name.ends_with(row.site) &&
                                               name[name.size() - row.site.size() - 1] == '.');
    // Only a strictly longer site replaces the best one, so of two rows for the same site the
    // earlier counts.
    if (matches && (!best || row.site.size() > best->site.size())) best = &row;
  }
  if (!best) return std::nullopt;
  return best->category;
}

std::string SearchAnswer(std::string_view query, const std::optional<std::string>& category) {
  std::string out = kEnvelopeStart;
  out += "<ns1:doGoogleSearchResponse xmlns:ns1=\"urn:GoogleSearch\" "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
         "<return xsi:type=\"ns1:GoogleSearchResult\">\n"
         "<searchQuery xsi:type=\"xsd:string\">";
  appendEscaped(out, query);
  out += "</searchQuery>\n";
  out += "<estimatedTotalResultsCount xsi:type=\"xsd:int\">" + std::string(category ? "1" : "0") +
         "</estimatedTotalResultsCount>\n";
  out += "<resultElements>\n";
  if (category) {
    out += "<item xsi:type=\"ns1:ResultElement\">\n<directoryCategory xsi:type=\"ns1:DirectoryCategory\">"
           "<fullViewableName xsi:type=\"xsd:string\">";
    appendEscaped(out, *category);
    out += "</fullViewableName><specialEncoding xsi:type=\"xsd:string\"></specialEncoding></directoryCategory>\n"
           "</item>\n";
  }
  out += "</resultElements>\n</return>\n</ns1:doGoogleSearchResponse>\n";
  out += kEnvelopeEnd;
  return out;
}

void AddSiteSearchRoutes(BuiltInServer& server, std::shared_ptr<platform::XmlDocuments> xml,
                         std::vector<std::string> tables) {
  server.addRoute("POST", kSiteSearchPath,
                  [xml = std::move(xml), tables = std::move(tables)](
                      const httplib::Request& request, httplib::Response& response, const std::string& path) {
                    if (path != kSiteSearchPath) {
                      response.status = 404;
                      return;
                    }
                    std::unique_ptr<platform::XmlDocument> document = xml->newDocument();
                    std::optional<std::string> query;
                    if (document && document->loadXml(request.body, kLargestSearchRequest).ok())
                      query = document->text("//q");
                    if (!query) {
                      response.status = 400;
                      response.set_content(faultAnswer("not a doGoogleSearch request"), "text/xml; charset=utf-8");
                      return;
                    }
                    std::string_view site = *query;
                    // Only the lookup loses the "info:"; the answer repeats the query as it was
                    // sent.
                    if (site.starts_with("info:")) site.remove_prefix(5);
                    const std::optional<std::string> table = readFirstTable(tables);
                    const std::optional<std::string> category =
                        table ? CategoryOfSite(ParseSiteCategoryTable(*table), site) : std::nullopt;
                    // A stored answer would hide an edit of the table, which is read anew for each
                    // request.
                    response.set_header("Cache-Control", "no-store");
                    response.set_content(SearchAnswer(*query, category), "text/xml; charset=utf-8");
                  });
}

}  // namespace orvessa::server
