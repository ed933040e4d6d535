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

}  // namespace
}  // namespace orvessa::testing
