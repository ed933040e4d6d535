// The words of `ovonline`'s command line as people type them: --version,
// help, a word that names no job, and --set right before the address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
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

// A terminal whose far side a child writes to; what it wrote is read until
// every writer has closed it.
class Terminal {
 public:
  Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) device_ = ::ptsname(master_);
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& device() const { return device_; }
  // Read on a thread of its own from the start, so the child never blocks.
  void startReading() {
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) text_.append(buffer, got);
    });
  }
  // Once the child has ended: every writer gone, the read ends.
  std::string text() {
    if (reader_.joinable()) reader_.join();
    return text_;
  }

 private:
  int master_;
  std::string device_;
  std::thread reader_;
  std::string text_;
};

// One page converted at a terminal shows its steps as they begin; -q, or a
// standard error that is no terminal, shows none.
TEST(CommandWords, OnePageShowsItsStepsAtATerminalOnly) {
  const struct {
    bool terminal;
    bool quiet;
  } cases[] = {{true, false}, {true, true}, {false, false}};
  const char* const steps[] = {"ovonline: starting the browser", "ovonline: loading ",
                               "ovonline: reading the page from the browser", "ovonline: writing the scene",
                               "ovonline: finishing the picture (scene written: "};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + (c.quiet ? ", -q" : ""));
    const TempFolder output("orvessa-command-words");
    Terminal terminal;
    ASSERT_FALSE(terminal.device().empty());
    std::vector<std::string> argv = {ORVESSA_OVONLINE, "convert", "--offline", "--data-folder",
                                     (output.path() / "data").string()};
    if (c.quiet) argv.push_back("-q");
    argv.push_back(ORVESSA_SOURCE_DIR "/examples/welcome.html");
    ChildProcess program(output.path().string(), argv,
                         {"ORVESSA_REGISTRY=" + (output.path() / "registry").string()},
                         c.terminal ? terminal.device() : std::string());
    if (c.terminal) terminal.startReading();
    ASSERT_EQ(program.wait(), 0) << program.err();
    const std::string shown = c.terminal ? terminal.text() : program.err();
    std::size_t after = 0;
    for (const char* step : steps) {
      const std::size_t at = shown.find(step);
      if (c.terminal && !c.quiet) {
        ASSERT_NE(at, std::string::npos) << step << " in:\n" << shown;
        EXPECT_GE(at, after) << step << " out of order in:\n" << shown;
        after = at;
      } else {
        EXPECT_EQ(at, std::string::npos) << step << " in:\n" << shown;
      }
    }
  }
}

}  // namespace
}  // namespace orvessa::testing
