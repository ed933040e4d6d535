// The words of `ovonline`'s command line as people type them: --version,
// help, a word that names no job, and --set right before the address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CommandWords, VersionHelpAndUnknownWordsSayWhatTheyAre) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* said;  // on standard output or standard error
  } cases[] = {
      {{"--version"}, 0, "ovonline " ORVESSA_VERSION},
      {{"help"}, 0, "SUBCOMMAND"},
      {{"frobnicate"}, 2, "\"frobnicate\" is not a subcommand; the subcommands are convert view"},
      {{}, 2, "A subcommand is required"},
  };
  for (const auto& c : cases) {
    const TempFolder output("orvessa-command-words");
    std::vector<std::string> argv = {ORVESSA_OVONLINE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess program(output.path().string(), argv);
    SCOPED_TRACE(c.arguments.empty() ? std::string("(nothing)") : c.arguments[0]);
    EXPECT_EQ(program.wait(), c.status) << program.err();
    EXPECT_THAT(program.out() + program.err(), HasSubstr(c.said));
  }
}

// The README's own form: one value a use of --set, the address after it.
TEST(CommandWords, SetTakesOneValueAndLeavesTheAddress) {
  const TempFolder output("orvessa-command-words");
  ChildProcess program(output.path().string(),
                       {ORVESSA_OVONLINE, "convert", "--offline", "--data-folder", (output.path() / "data").string(),
                        "--set", "PageTimeout=20000", ORVESSA_SOURCE_DIR "/examples/welcome.html"},
                       {"ORVESSA_REGISTRY=" + (output.path() / "registry").string()});
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_THAT(program.out(), HasSubstr(".wrl"));
}

// A refusal names what it refuses, but never what may be a value given to
// the wrong option: the part after "=", or the word after an unknown option.
TEST(CommandWords, RefusalsNameTheWordsTheyRefuse) {
  const struct {
    std::vector<std::string> arguments;
    const char* said;
    const char* notSaid;
  } cases[] = {
      {{"view", "one.html", "two.html"}, "this argument was not expected: two.html", nullptr},
      {{"convert", "--frobnicate", "x.html"}, "this argument was not expected: --frobnicate", nullptr},
      {{"view", "--serch-key", "SKX9", "x.html"}, "--serch-key (the value after it)", "SKX9"},
      {{"convert", "--serch-key=SKX9", "x.html"}, "not expected: --serch-key=...", "SKX9"},
      {{"view", "--timeout", "abc", "x.html"}, "--timeout: expected a whole number of milliseconds", "range"},
      {{"convert", "--timeout", "0", "x.html"}, "--timeout: milliseconds are 1 to 86400000", nullptr},
      {{"view", "--set", "PageTimeot=5", "x.html"}, "unknown setting name \"PageTimeot\"", "=5"},
  };
  for (const auto& c : cases) {
    const TempFolder output("orvessa-command-words");
    std::vector<std::string> argv = {ORVESSA_OVONLINE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess program(output.path().string(), argv,
                         {"ORVESSA_REGISTRY=" + (output.path() / "registry").string(),
                          "XDG_CONFIG_HOME=" + (output.path() / "config").string()});
    SCOPED_TRACE(c.said);
    EXPECT_EQ(program.wait(), 2) << program.err();
    EXPECT_THAT(program.err(), HasSubstr(c.said));
    if (c.notSaid) {
      EXPECT_THAT(program.err(), Not(HasSubstr(c.notSaid)));
    }
  }
}

// The view's settings in effect, on standard output: the hosts the built-in
// server stands in for say so, a host that is set shows its value.
TEST(CommandWords, ViewShowsTheSettingsInEffectOnStandardOutput) {
  const TempFolder output("orvessa-command-words");
  ChildProcess program(output.path().string(),
                       {ORVESSA_OVONLINE, "view", "--show-settings", "--set", "PrintHost=http://print.example",
                        "--screenshot", (output.path() / "missing/x.png").string(), "x.html"},
                       {"ORVESSA_REGISTRY=" + (output.path() / "registry").string(),
                        "XDG_CONFIG_HOME=" + (output.path() / "config").string(), "ORVESSA_SCRIPT_HOST="});
  program.wait();
  for (const char* name : {"ScriptHost", "CommunityHost", "SearchEndpoint"})
    EXPECT_THAT(program.out(), HasSubstr(std::string(name) + " = (not set: the built-in server stands in)\n"));
  EXPECT_THAT(program.out(), HasSubstr("PrintHost = http://print.example\n"));
  EXPECT_THAT(program.out(), Not(HasSubstr("scripts.orvessa.net")));
  EXPECT_THAT(program.err(), Not(HasSubstr("PageTimeout")));
}

}  // namespace
}  // namespace orvessa::testing
