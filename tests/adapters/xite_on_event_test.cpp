// How the X_ITE scene view takes a scene's "OnEvent(...)" url apart: the
// command and argument texts reach the host as they stand.

#include <gtest/gtest.h>

#include "adapters/xite/xite_scene_view.h"

namespace orvessa::platform::xite {
namespace {

// The error code's meaning depends on the status: a signal number for "crashed" and "killed", an
// exit status for "abnormal". A status without wording of its own is quoted, as in "died (launch
// failed)", and an empty one leaves plain "died".
TEST(RendererDeathWords, SayHowTheRendererEnded) {
  const struct {
    const char* status;
    int errorCode;
    const char* words;
  } cases[] = {
      {"crashed", 5, "crashed (signal 5, Trace/breakpoint trap)"},
      {"killed", 9, "was killed (signal 9, Killed)"},
      {"oom", 0, "ran out of memory"},
      {"abnormal", 3, "exited with status 3"},
      {"launch failed", 0, "died (launch failed)"},
      {"", 0, "died"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(RendererDeathWords(c.status, c.errorCode), c.words);
  }
}

// The split falls at the first comma outside quotes; later commas stay in the argument, so
// 'savedrop','x','y' gives 'x','y' as one text. Quotes and the space after the comma are kept,
// while a space after the closing parenthesis is dropped.
TEST(SplitOnEventUrl, GivesCommandAndArgumentAsTheyStand) {
  struct Case {
    const char* url;
    const char* command;
    const char* argument;
  } cases[] = {
      {"OnEvent('gotourl','next.html')", "'gotourl'", "'next.html'"},
      {"OnEvent('gotourl', 'next.html')", "'gotourl'", " 'next.html'"},
      {"OnEvent(\"chat\",\"hello\")", "\"chat\"", "\"hello\""},
      // A comma or parenthesis inside quotes belongs to its text.
      {"OnEvent('a,b','c')", "'a,b'", "'c'"},
      {"OnEvent('gotourl','f(x).html?a=1,2')", "'gotourl'", "'f(x).html?a=1,2'"},
      {"OnEvent('savedrop','x','y')", "'savedrop'", "'x','y'"},
      {"OnEvent('stop')", "'stop'", ""},
      {"OnEvent('gotourl','u') ", "'gotourl'", "'u'"},
      {"OnEvent(", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto parts = SplitOnEventUrl(c.url);
    // An empty result must end the test here, since the next lines dereference it.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, c.command);
    EXPECT_EQ(parts->second, c.argument);
  }
}

// The prefix must match exactly, in case and from the first character. The parenthesis decides
// too: "OnEvent" is refused, while "OnEvent(" above yields two empty texts.
TEST(SplitOnEventUrl, OtherUrlsAreNotEvents) {
  for (const char* url : {"next.wrl", "onevent('gotourl','x')", " OnEvent('gotourl','x')", "OnEvent"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(SplitOnEventUrl(url));
  }
}

}  // namespace
}  // namespace orvessa::platform::xite
