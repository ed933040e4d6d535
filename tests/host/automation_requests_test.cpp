/*
 * These tests feed request lines to AutomationRequests and compare the JSON that comes back, using
 * a real control behind the script object. They cover member calls such as getTitle and loadURL,
 * then the calls that depend on a handler the test sets: quit, saveProperties and waitForLoad.
 * Requests that cannot be understood must still give an answer with an error text. Each test, and
 * each row of a table, builds its own fixture, so no address, title or handler carries over from
 * one to the next.
 */
#include "host/automation_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using Json = nlohmann::json;

// The member order is needed: script is built from the control in f, and requests from script, and
// members are initialised in the order they are declared. The dialog is initialised last, before
// any request is answered.
struct RequestsFixture {
  RequestsFixture() : script(*f.control), requests(script) { f.control->onInitDialog(); }
  Json Answer(std::string_view line) { return Json::parse(requests.answer(line)); }
  ControlFixture f;
  ZEVOvozer script;
  AutomationRequests requests;
};

// The table shows three kinds of answer. A call that works has a status of 0 and a result, which
// is null for loadURL. A member call that is refused has a negative status and an error. A request
// that is malformed, or names saveProperties with no handler set, has an error and no status. The
// id comes back with its own type, number or string, whenever the line could be parsed as an
// object that has one.
TEST(AutomationRequests, AnswersEveryLineWithOneObject) {
  static const struct {
    const char* line;
    const char* answer;  // the whole answer, but for "error" texts
  } cases[] = {
      {R"({"id":1,"call":"getTitle"})", R"({"id":1,"status":0,"result":""})"},
      {R"({"id":"a","call":"GETTITLE","args":[]})", R"({"id":"a","status":0,"result":""})"},
      {R"({"call":"src"})", R"({"status":0,"result":""})"},
      {R"({"id":2,"call":"loadURL","args":[42]})", R"({"id":2,"status":0,"result":null})"},
      {R"({"id":3,"call":"getVersion","args":[1]})", R"({"id":3,"status":-2147352562,"error":""})"},
      {R"({"id":4,"call":"getTitle","args":[1,2,3]})", R"({"id":4,"status":-2147352562,"error":""})"},
      {R"({"id":5,"call":"nothing"})", R"({"id":5,"status":-2147352570,"error":""})"},
      {R"({"id":6,"call":"loadURL","args":[null]})", R"({"id":6,"status":-2147352571,"error":""})"},
      {R"({"id":7,"call":"loadURL","args":[[1]]})", R"({"id":7,"status":-2147352571,"error":""})"},
      {R"({"id":8,"call":"loadURL","args":"x"})", R"({"id":8,"error":""})"},
      {R"({"id":9,"args":[]})", R"({"id":9,"error":""})"},
      {R"({"id":10,"call":3})", R"({"id":10,"error":""})"},
      {R"([1,2])", R"({"error":""})"},
      {R"("getTitle")", R"({"error":""})"},
      {R"({"id":1,"call":)", R"({"error":""})"},
      {"not json", R"({"error":""})"},
      {"", R"({"error":""})"},
      {"  ", R"({"error":""})"},
      {R"({"id":11,"call":"saveProperties"})", R"({"id":11,"error":""})"},
      {R"({"id":12,"call":"quit","args":[1]})", R"({"id":12,"error":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RequestsFixture s;
    Json got = s.Answer(c.line);
    Json expected = Json::parse(c.answer);
    // Only the presence of a non-empty error text is checked. Blanking it lets the comparison
    // below cover the whole object, so a missing id or an unexpected extra field still fails.
    if (expected.contains("error")) {
      ASSERT_TRUE(got.contains("error"));
      EXPECT_TRUE(got["error"].is_string());
      EXPECT_FALSE(got["error"].get<std::string>().empty());
      got["error"] = "";
    }
    EXPECT_EQ(got, expected);
  }
}

// The number 1.25 must arrive as the text "1.25", without padding or rounding. SRC reads the
// address when called without arguments and sets it when given one.
TEST(AutomationRequests, LoadUrlWithANumberLoadsItsText) {
  RequestsFixture s;
  s.Answer(R"({"call":"loadURL","args":[1.25]})");
  EXPECT_EQ(s.f.control->SRC(), "1.25");
  EXPECT_EQ(s.Answer(R"({"call":"SRC"})")["result"], "1.25");
  s.Answer(R"({"call":"SRC","args":["http://h/a.wrl"]})");
  EXPECT_EQ(s.f.control->SRC(), "http://h/a.wrl");
}

TEST(AutomationRequests, QuitAnswersThenEnds) {
  RequestsFixture s;
  // The counter shows that the handler runs exactly once. The answer carries a status but no
  // result.
  int quits = 0;
  s.requests.onQuit = [&] { ++quits; };
  EXPECT_EQ(s.Answer(R"({"id":9,"call":"Quit"})"), Json::parse(R"({"id":9,"status":0})"));
  EXPECT_EQ(quits, 1);
}

TEST(AutomationRequests, TooLongAndInvalidTextAreAnsweredAsErrors) {
  RequestsFixture s;
  // The text is empty here, so there is no id to give back.
  const Json tooLong = Json::parse(s.requests.answer(platform::RequestLine{.text = {}, .tooLong = true}));
  EXPECT_TRUE(tooLong.contains("error"));
  EXPECT_FALSE(tooLong.contains("id"));
  // A title that is not UTF-8 still gives a JSON line.
  s.f.control->setTitle(std::string_view("bad \xff title"));
  // The raw line is examined here instead of going through Answer(), since a line break inside it
  // would split one answer in two for a reader that goes by lines. The byte 0xff cannot occur in
  // UTF-8, and nlohmann's dump() throws on such text by default.
  const std::string line = s.requests.answer(R"({"call":"getTitle"})");
  EXPECT_NO_THROW(Json::parse(line));
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

// The nesting is bounded before parsing: the parser recurses once a level.
TEST(AutomationRequests, ADeeplyNestedRequestIsAnsweredWithAnErrorUnparsed) {
  // The request's own braces count as a level: nested(63) inside the object makes 64 and is
  // accepted, while nested(64) makes 65 and is refused. Brackets within a string do not count,
  // however many there are.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    const char* name;
    std::string line;
    bool refused;
  } cases[] = {
      {"a hundred thousand lists in a field", "{\"id\":1,\"x\":" + nested(100000) + ",\"call\":\"getTitle\"}", true},
      {"deep arguments", "{\"id\":1,\"call\":\"loadURL\",\"args\":" + nested(70) + "}", true},
      {"a deep id", "{\"id\":" + nested(64) + ",\"call\":\"getTitle\"}", true},
      {"objects in objects", std::string(200000, '{'), true},
      {"64 levels in all", "{\"id\":1,\"x\":" + nested(63) + ",\"call\":\"getTitle\"}", false},
      {"brackets in a string", "{\"id\":1,\"x\":\"" + std::string(1000, '[') + "\",\"call\":\"getTitle\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestsFixture s;
    const Json answer = s.Answer(c.line);
    if (c.refused) {
      // The answer has no id even where the request gave one, because the line is refused before
      // it is parsed.
      EXPECT_EQ(answer, Json::parse(R"({"error":"the request nests deeper than 64 levels"})"));
    } else {
      EXPECT_EQ(answer, Json::parse(R"({"id":1,"status":0,"result":""})"));
    }
    // The next request is answered as ever.
    EXPECT_EQ(s.Answer(R"({"id":2,"call":"getTitle"})"), Json::parse(R"({"id":2,"status":0,"result":""})"));
  }
}

TEST(AutomationRequests, SavePropertiesReportsItsResult) {
  RequestsFixture s;
  std::string error;
  // The handler returns an error text, and an empty one means success. It captures error by
  // reference, so changing the variable below changes the next outcome.
  s.requests.saveProperties = [&] { return error; };
  EXPECT_EQ(s.Answer(R"({"id":1,"call":"saveproperties"})"), Json::parse(R"({"id":1,"status":0})"));
  error = "cannot write /x";
  const Json failed = s.Answer(R"({"id":2,"call":"saveProperties"})");
  EXPECT_EQ(failed["status"], E_FAIL);
  EXPECT_EQ(failed["error"], "cannot write /x");
}

// The calls that start a load say so before their answer, so that a
// "waitForLoad" right after one waits for it; reading calls do not.
TEST(AutomationRequests, LoadsStartedByMemberCallsAreToldAndWaitedFor) {
  // The last row shows that a call refused for its argument count must not report a load, or a
  // later wait would have nothing to wait for.
  const struct {
    const char* line;
    bool starts;
  } cases[] = {
      {R"({"call":"loadURL","args":["http://h/a.html"]})", true},
      {R"({"call":"LOADURL","args":["http://h/b.wrl"]})", true},
      {R"({"call":"SRC","args":["http://h/c.html"]})", true},
      {R"({"call":"SRC"})", false},
      {R"({"call":"getTitle"})", false},
      {R"({"call":"loadURL"})", false},  // refused: wrong count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RequestsFixture s;
    int started = 0;
    s.requests.onLoadStarted = [&] { ++started; };
    s.Answer(c.line);
    EXPECT_EQ(started, c.starts ? 1 : 0);
  }
  RequestsFixture s;
  EXPECT_TRUE(s.Answer(R"({"id":1,"call":"waitForLoad"})").contains("error"));  // not offered
  // A load that was shown answers with the scene's path as the result; one that was not answers
  // E_FAIL with the error text.
  host::AutomationLoad outcome{.shown = true, .scene = "/cache/a.wrl", .error = {}};
  s.requests.waitForLoad = [&] { return outcome; };
  EXPECT_EQ(s.Answer(R"({"id":2,"call":"WaitForLoad"})"), Json::parse(R"({"id":2,"status":0,"result":"/cache/a.wrl"})"));
  outcome = {.shown = false, .scene = {}, .error = "cannot load http://h/: net::ERR_NAME_NOT_RESOLVED"};
  EXPECT_EQ(s.Answer(R"({"id":3,"call":"waitForLoad"})"),
            (Json{{"id", 3}, {"status", E_FAIL}, {"error", "cannot load http://h/: net::ERR_NAME_NOT_RESOLVED"}}));
  // The handler is still set at this point, so the unknown name comes from membersOnly alone.
  s.requests.membersOnly = true;
  EXPECT_EQ(s.Answer(R"({"id":4,"call":"waitForLoad"})")["status"], DISP_E_UNKNOWNNAME);
}

// For the control's page: the automation's own calls are names no member has.
TEST(AutomationRequests, MembersOnlyKnowsNoQuitOrSaveProperties) {
  RequestsFixture s;
  s.requests.membersOnly = true;
  int quits = 0, saves = 0;
  // Both handlers are set so that the zero sum below proves they were not reached, rather than
  // merely absent.
  s.requests.onQuit = [&] { ++quits; };
  s.requests.saveProperties = [&] {
    ++saves;
    return std::string();
  };
  for (const char* call : {"quit", "SaveProperties"}) {
    SCOPED_TRACE(call);
    const Json answer = s.Answer(Json{{"id", 1}, {"call", call}}.dump());
    EXPECT_EQ(answer["status"], DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(answer.contains("error"));
  }
  EXPECT_EQ(quits + saves, 0);
  // Ordinary members still answer in this mode, and their names are still matched without regard
  // to case.
  EXPECT_EQ(s.Answer(R"({"id":2,"call":"GETTITLE"})"), Json::parse(R"({"id":2,"status":0,"result":""})"));
}

}  // namespace
}  // namespace orvessa::host
