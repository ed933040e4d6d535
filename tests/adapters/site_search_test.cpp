// The related-site search against a real endpoint on 127.0.0.1, through the
// libxml2 documents and the curl poster: the request as it arrives, the
// categories read from answers, every bad answer giving none, and a search
// that cannot outlast its time-out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "convert/site_category.h"
#include "adapters/curl/curl_http_poster.h"
#include "adapters/libxml2/libxml2_documents.h"
#include "adapters/posix/posix_file_system.h"
#include "support/free_port.h"
#include "support/temp_folder.h"

namespace orvessa::convert {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The macro must expand to a string literal, as it is joined to the path by literal concatenation.
const std::string kShippedTemplate = ORVESSA_SOURCE_DIR "/share/search/doGoogleSearch.xml";
constexpr const char* kKey = "k3Y+secret/0123456789abcdefABCDE";  // 32 characters as the service gives them

// A search answer whose directoryCategory holds `category` (inner XML).
std::string AnswerWith(const std::string& category) {
  // The category goes in unescaped, so callers can pass elements, CDATA or entities. Text meant as
  // plain characters must be escaped by the caller.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
         "  <SOAP-ENV:Body>\n"
         "    <ns1:doGoogleSearchResponse xmlns:ns1=\"urn:GoogleSearch\">\n"
         "      <return><resultElements><item>\n"
         "        <directoryCategory>\n" +
         category +
         "\n        </directoryCategory>\n"
         "      </item></resultElements></return>\n"
         "    </ns1:doGoogleSearchResponse>\n"
         "  </SOAP-ENV:Body>\n"
         "</SOAP-ENV:Envelope>\n";
}
// The directory name sits in a child element followed by an empty sibling, so the reader must take
// the text found below directoryCategory, not just its direct text.
std::string NamedCategory(const std::string& name) {
  return "<fullViewableName>" + name + "</fullViewableName><specialEncoding></specialEncoding>";
}

// What one answer of the endpoint is.
struct Reply {
  int status = 200;
  std::string body;
};

// Runs an HTTP server on a loopback port for each test, with real XML, HTTP and file adapters on
// the client side. Handlers run on the server's threads while the test body runs on its own, so
// reply_ and received_ are touched only under mutex_, and the two flags are atomic. A test sets
// the answer with reply(), runs a search, then inspects copies from received().
class SiteSearchTest : public ::testing::Test {
 protected:
  SiteSearchTest() {
    server_.Post("/search", [this](const httplib::Request& request, httplib::Response& response) {
      Reply reply;
      {
        // The request is recorded and the answer copied in one locked step; the response is then
        // filled from the copy, without holding the lock.
        std::lock_guard lock(mutex_);
        received_.push_back(request);
        reply = reply_;
      }
      response.status = reply.status;
      response.set_content(reply.body, "text/xml");
    });
    // Answers only once the test lets it (or after a minute).
    server_.Post("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // 1200 rounds of 50 ms make the minute. The flag is checked each round, so a release is
      // noticed within about 50 ms.
      for (int i = 0; i < 1200 && !released_; ++i) std::this_thread::sleep_for(50ms);
      slowAnswered_ = true;
      response.set_content(AnswerWith(NamedCategory("Top/Arts")), "text/xml");
    });
    // A valid answer that trickles in, a few bytes at a time, without end.
    server_.Post("/trickle", [](const httplib::Request&, httplib::Response& response) {
      // The provider never marks the body as done, so it ends only when the client goes or the
      // server stops. The flag sent lives in the mutable lambda: the opening piece, which already
      // names a category, goes out once, and XML comments follow it.
      response.set_chunked_content_provider("text/xml", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
        std::this_thread::sleep_for(20ms);
        const std::string piece = sent ? "<!-- -->" : "<?xml version=\"1.0\"?><a><directoryCategory>Top/Arts";
        sent = true;
        return sink.write(piece.data(), piece.size());
      });
    });
    // Status 307 asks the client to repeat the same POST with its body, so a client that followed
    // it would send the key on to /search, where received() would show it.
    server_.Post("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/search", 307);
    });
    // Binding comes first so that port_ is known before any URL is built; listening blocks, hence
    // the thread. The constructor then waits until the server runs, so a test cannot post too
    // early and the destructor cannot stop it before it has started.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    folder_ = testing::NewTempFolder("orvessa-site-search");
  }
  ~SiteSearchTest() override {
    // Must come before stop and join: a /slow handler still waiting would otherwise hold up the
    // shutdown for the rest of its minute.
    released_ = true;
    server_.stop();
    thread_.join();
    std::error_code ignored;
    // If no folder could be made the path is empty, and there is nothing to remove.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void reply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    reply_ = {status, std::move(body)};
  }
  // Returns a copy, so the test can read it without the lock while handlers may still add
  // requests.
  std::vector<httplib::Request> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // The defaults make a search that can succeed; tests change only the part they are about. The 10
  // s time-out is a generous ceiling, not a wait.
  SiteSearch search(const std::string& path = "/search", std::vector<std::string> templates = {kShippedTemplate},
                    std::chrono::milliseconds timeout = 10s) {
    return SiteSearch{.xml = xml_,
                      .http = http_,
                      .files = files_,
                      .endpoint = url(path),
                      .key = kKey,
                      .timeout = timeout,
                      .templateFiles = std::move(templates)};
  }
  std::optional<std::string> categoryOf(const std::string& server) {
    return SiteCategory(search(), platform::TextView(server));
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  Reply reply_;
  std::vector<httplib::Request> received_;
  std::atomic<bool> released_ = false;
  std::atomic<bool> slowAnswered_ = false;
  std::string folder_;
  platform::libxml2::Libxml2Documents xml_;
  platform::curl::CurlHttpPoster http_{{.loopbackOnly = false}};
  platform::posix::PosixFileSystem files_;
};

TEST_F(SiteSearchTest, RequestCarriesKeyQueryAndSoapHeaders) {
  reply(200, AnswerWith(NamedCategory("Top/Arts/Movies")));
  // The result is the level after Top, in lower case.
  EXPECT_EQ(categoryOf("www.example.com"), "arts");
  const std::vector<httplib::Request> requests = received();
  ASSERT_EQ(requests.size(), 1u);
  const httplib::Request& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.get_header_value("Content-Type"), "text/xml");
  EXPECT_EQ(request.get_header_value("SOAPAction"), "doGoogleSearch");
  // curl may add Expect: 100-continue to larger posts by itself and then wait for a go-ahead, so
  // its absence has to be arranged.
  EXPECT_FALSE(request.has_header("Expect"));
  EXPECT_FALSE(request.has_header("Authorization"));  // empty user name and password
  // The four elements set, the rest of the template as it was.
  const std::string& body = request.body;
  // The plus and slash in the key are no markup and must arrive unchanged.
  EXPECT_THAT(body, HasSubstr(std::string("<key xsi:type=\"xsd:string\">") + kKey + "</key>"));
  EXPECT_THAT(body, HasSubstr("<q xsi:type=\"xsd:string\">info:www.example.com</q>"));
  EXPECT_THAT(body, HasSubstr("<start xsi:type=\"xsd:int\">0</start>"));
  EXPECT_THAT(body, HasSubstr("<maxResults xsi:type=\"xsd:int\">1</maxResults>"));
  EXPECT_THAT(body, HasSubstr("<ns1:doGoogleSearch xmlns:ns1=\"urn:GoogleSearch\""));
  EXPECT_THAT(body, HasSubstr("<safeSearch xsi:type=\"xsd:boolean\">false</safeSearch>"));
}

TEST_F(SiteSearchTest, QueryIsInfoAloneWithoutServerNameAndMarkupStaysText) {
  reply(200, AnswerWith(NamedCategory("Top/Arts")));
  // With no server name the request still goes out, its query being the bare prefix.
  EXPECT_EQ(SiteCategory(search(), std::nullopt), "arts");
  EXPECT_EQ(categoryOf("a&b<c>.example"), "arts");
  const std::vector<httplib::Request> requests = received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, HasSubstr(">info:</q>"));
  // The name is set as text, so &, < and > arrive escaped and cannot add elements to the request.
  EXPECT_THAT(requests[1].body, HasSubstr(">info:a&amp;b&lt;c&gt;.example</q>"));
}

TEST_F(SiteSearchTest, FirstTemplateThatExistsIsTheRequest) {
  const std::string own = folder_ + "/doGoogleSearch.xml";
  // This template has neither start nor maxResults. The body expected below runs from key through
  // q to extra without a gap, so those two are not added between them, and the empty q gains its
  // text.
  std::ofstream(own) << "<?xml version=\"1.0\"?><request><key>old</key><q/><extra>mine</extra></request>";
  reply(200, AnswerWith(NamedCategory("Top/Arts")));
  // The missing file is skipped and the second one is used; the shipped template behind it is not
  // reached.
  SiteCategory(search("/search", {folder_ + "/missing.xml", own, kShippedTemplate}), platform::TextView("h.example"));
  // No template at all: an empty request goes out all the same.
  SiteCategory(search("/search", {folder_ + "/missing.xml"}), platform::TextView("h.example"));
  const std::vector<httplib::Request> requests = received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, HasSubstr(std::string("<key>") + kKey + "</key><q>info:h.example</q><extra>mine</extra>"));
  // The key already in the template is replaced, not kept beside the new one.
  EXPECT_THAT(requests[0].body, Not(HasSubstr("old")));
  EXPECT_EQ(requests[1].body, "");
}

TEST_F(SiteSearchTest, CategoryIsTheFirstLevelOfTheFirstDirectoryCategory) {
  // The result is the text between the first slash and the second, or the end, in lower case:
  // Top/Computers/Internet/Web_Design gives computers. Without a slash there is no category, but
  // "Top/" gives an empty string, which is not the same as none. A lone "/" is a single character
  // and gives none.
  static const struct {
    const char* name;
    std::string category;  // inner XML of directoryCategory
    std::optional<std::string> result;
  } cases[] = {
      {"three levels", NamedCategory("Top/Arts/Movies"), "arts"},
      {"four levels", NamedCategory("Top/Computers/Internet/Web_Design"), "computers"},
      {"no second slash", NamedCategory("Top/Regional"), "regional"},
      {"no slash", NamedCategory("Top"), std::nullopt},
      {"nothing after the slash", NamedCategory("Top/"), ""},
      {"slash alone", NamedCategory("/"), std::nullopt},  // one character
      {"one character", NamedCategory("T"), std::nullopt},
      {"empty", NamedCategory(""), std::nullopt},
      {"bare text", "Top/Kids_and_Teens/Games", "kids_and_teens"},
      {"CDATA", "<![CDATA[Top/Science/Math]]>", "science"},
      {"escaped text", "Top&#x2F;Shopping/Toys", "shopping"},
      {"dash", NamedCategory("Top/Non-Profit/Org"), "non-profit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(200, AnswerWith(c.category));
    // Compares optionals, so an empty category and no category are told apart.
    EXPECT_EQ(categoryOf("h.example"), c.result);
  }
  // Only the first of several.
  reply(200, "<r><directoryCategory>Top/News/x</directoryCategory><directoryCategory>Top/Arts</directoryCategory></r>");
  // Both elements hold usable names, so arts here would mean the last one had won.
  EXPECT_EQ(categoryOf("h.example"), "news");
}

TEST_F(SiteSearchTest, BadAnswersGiveNoCategory) {
  // Each entity from b to i repeats the one before ten times, so &i; stands for 10^8 copies of a.
  // The text of a itself starts with Top/Arts, so a parser that expanded it could end up with a
  // category as well as using up memory.
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"Top/Arts/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
      "<r><directoryCategory>&i;</directoryCategory></r>";
  // Expanding x would put the content of a local file into the category, so external entities must
  // not be loaded.
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
      "<r><directoryCategory>Top/&x;</directoryCategory></r>";
  // Has no entities and would otherwise name arts, so it shows that a document type alone is
  // enough to refuse an answer.
  const std::string plainDoctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r><directoryCategory>Top/Arts</directoryCategory></r>";
  std::string megabytes = AnswerWith(NamedCategory("Top/Arts"));
  // 3 << 20 is 3,145,728 characters, placed in an XML comment. The answer stays well formed and
  // still names Top/Arts, so its size is the reason it is refused.
  megabytes.insert(megabytes.find("<SOAP-ENV:Body>"), "<!--" + std::string(3 << 20, 'x') + "-->");
  // The 500 and 404 cases carry a body that would be good with status 200. The cut-off answer ends
  // inside the tag after Top/Arts, so a parser that repaired it would still find a category. From
  // the quote case on, the XML is fine and the first level itself is refused: for characters such
  // as quotes, dots, blanks, % or non-ASCII ones, or for a length of 65.
  static const struct {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"error status", 500, AnswerWith(NamedCategory("Top/Arts"))},
      {"not found", 404, AnswerWith(NamedCategory("Top/Arts"))},
      {"not XML", 200, "Top/Arts/Movies"},
      {"cut off", 200, AnswerWith(NamedCategory("Top/Arts")).substr(0, 300)},
      {"HTML page", 200, "<html><body><p>Top/Arts<br></body></html>"},
      {"no directoryCategory", 200, "<?xml version=\"1.0\"?><r><item/></r>"},
      {"empty answer", 200, ""},
      {"entity bomb", 200, bomb},
      {"external entity", 200, external},
      {"document type", 200, plainDoctype},
      {"megabytes", 200, megabytes},
      {"quote", 200, AnswerWith(NamedCategory("Top/a&quot;b/c"))},
      {"apostrophe", 200, AnswerWith(NamedCategory("Top/a'b/c"))},
      {"dot dot", 200, AnswerWith(NamedCategory("Top/../c"))},
      {"dot", 200, AnswerWith(NamedCategory("Top/./c"))},
      {"backslash", 200, AnswerWith(NamedCategory("Top/..\\..\\etc/c"))},
      {"escaped dots", 200, AnswerWith(NamedCategory("Top/%2e%2e/c"))},
      {"blank", 200, AnswerWith(NamedCategory("Top/a b/c"))},
      {"line end", 200, AnswerWith(NamedCategory("Top/a&#10;b/c"))},
      {"url parts", 200, AnswerWith(NamedCategory("Top/a?b#c/d"))},
      {"scheme", 200, AnswerWith(NamedCategory("Top/http:/d"))},
      {"non-ASCII", 200, AnswerWith(NamedCategory("Top/K\xC3\xBCnste/d"))},
      {"too long", 200, AnswerWith(NamedCategory("Top/" + std::string(65, 'a') + "/d"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.status, c.body);
    EXPECT_EQ(categoryOf("h.example"), std::nullopt);
  }
  // One request per case: each answer was really fetched and judged, and none was asked for again.
  EXPECT_EQ(received().size(), std::size(cases));
}

TEST_F(SiteSearchTest, RedirectIsNotFollowed) {
  reply(200, AnswerWith(NamedCategory("Top/Arts")));
  // Following the redirect would have given arts, as /search has a good answer ready.
  EXPECT_EQ(SiteCategory(search("/moved"), platform::TextView("h.example")), std::nullopt);
  EXPECT_TRUE(received().empty());  // the key went nowhere else
}

TEST_F(SiteSearchTest, SlowOrEndlessAnswerEndsAtTheTimeOut) {
  // The 300 ms limit is far below the minute /slow can wait, so an unanswered endpoint shows that
  // the time-out ended the search.
  EXPECT_EQ(SiteCategory(search("/slow", {kShippedTemplate}, 300ms), platform::TextView("h.example")), std::nullopt);
  // The search gave up: the endpoint had not answered yet.
  EXPECT_FALSE(slowAnswered_);
  // A piece arrives about every 20 ms, so the connection is not idle for long. Only a limit on the
  // whole exchange ends it, and the category already received must not be used.
  EXPECT_EQ(SiteCategory(search("/trickle", {kShippedTemplate}, 300ms), platform::TextView("h.example")),
            std::nullopt);
}

TEST_F(SiteSearchTest, UnreachableEndpointGivesNoCategory) {
  // A port with no listener, so the connection is refused at once. Zero would mean that none was
  // found.
  const int freePort = support::FreeLoopbackPort();
  ASSERT_NE(freePort, 0);
  SiteSearch unreachable = search();
  // curl can speak ftp and read file URLs too, so these endpoints check that neither scheme yields
  // a category.
  for (const std::string& endpoint : {"http://127.0.0.1:" + std::to_string(freePort) + "/search",
                                      std::string("ftp://127.0.0.1/search"), std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(endpoint);
    unreachable.endpoint = endpoint;
    EXPECT_EQ(SiteCategory(unreachable, platform::TextView("h.example")), std::nullopt);
  }
}

TEST(CurlHttpPosterTest, KeyTravelsOnlyOverHttpsOrToThisMachine) {
  // The scheme matches in either case, and the whole 127.x.x.x range counts as this machine. The
  // host is judged as a whole: 127.0.0.1.example only begins like a loopback address and is an
  // ordinary name, so plain http to it is refused.
  static const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://search.example/api", true},
      {"HTTPS://search.example/api", true},
      {"http://127.0.0.1:8080/search", true},
      {"http://127.12.0.1/search", true},
      {"http://localhost/search", true},
      {"http://[::1]:99/search", true},
      {"http://search.example/api", false},
      {"http://127.0.0.1.example/search", false},
      {"http://localhost.example/search", false},
      {"ftp://127.0.0.1/search", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(platform::curl::MayCarrySecretTo(c.url), c.allowed);
  }
  // Refused before any name is looked up or byte is sent.
  platform::curl::CurlHttpPoster poster({.loopbackOnly = false});
  // Names under .invalid are reserved and do not resolve, so a poster that tried would fail at the
  // lookup. The outcome Refused, with confidential set and a plain http URL, shows that the check
  // came first.
  const platform::HttpPoster::Answer answer = poster.post(
      {.url = "http://search.invalid/api", .headers = {}, .body = "secret", .timeout = 5s, .largestAnswer = 1024,
       .confidential = true});
  EXPECT_EQ(answer.outcome, platform::HttpPoster::Outcome::Refused);
}

}  // namespace
}  // namespace orvessa::convert
