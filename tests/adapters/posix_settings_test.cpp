/*
 * Checks how settings are gathered from a file, from environment variables and from single
 * overrides, each later source winning over the one before. LoadSettings finds the file through
 * the environment it is handed, so the tests pass a made-up environment and a temporary folder in
 * place of the user's own. The tests on text, variables and overrides alone need no folder and
 * call the Apply functions directly. A result of nullopt means success; otherwise the error's
 * message is searched for the source it must name and for secret values it must not show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "adapters/posix/settings_file.h"

#include "support/temp_folder.h"

namespace orvessa::platform::posix {
namespace {

using orvessa::testing::TempFolder;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds an environment from a map, which the returned function owns. A name that is absent gives
// nullopt, while a name mapped to "" gives an empty string, so tests can tell an unset variable
// from an empty one.
Environment environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// Creates config/orvessa under a temporary root but no settings file. Tests point XDG_CONFIG_HOME
// at root_/config, which makes settingsPath() the file that LoadSettings reads.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    fs::create_directories(root_ / "config/orvessa");
  }

  // Opening the stream truncates the file, so a test that loops over cases replaces the previous
  // text. The temporary stream closes at the end of the statement, before anything loads the file.
  void writeSettings(const std::string& text) { std::ofstream(root_ / "config/orvessa/settings") << text; }
  std::string settingsPath() const { return (root_ / "config/orvessa/settings").string(); }

  TempFolder temp_{"orvessa-settings"};
  fs::path root_;
};

TEST_F(SettingsFileTest, FileThenEnvironmentThenOverride) {
  // The text mixes forms that must all be read: a comment, a blank line, a CRLF line end, a
  // lower-case name, and blanks around the name and value.
  writeSettings(
      "# Orvessa settings\n"
      "\n"
      "TemplateHost = http://templates.example.net\r\n"
      "  pagetimeout=45000  \n"
      "SearchKey = file-secret\n"
      "UrnDomain = example\n"
      "InjectLimit = 1000\n");
  // UrnDomain and InjectLimit are in the file as well, so these variables show that the
  // environment wins; BrowserPath and NetworkTimeout come from the environment alone.
  const auto environment = environmentOf({{"XDG_CONFIG_HOME", (root_ / "config").string()},
                                          {"ORVESSA_URN_DOMAIN", "from-env"},
                                          {"ORVESSA_BROWSER", "/opt/chromium/chrome"},
                                          {"ORVESSA_NETWORK_TIMEOUT_MS", "2500"},
                                          {"ORVESSA_INJECT_LIMIT", "0"}});
  Settings settings;
  ASSERT_EQ(LoadSettings(environment, settings), std::nullopt);
  EXPECT_EQ(settings.templateHost, "http://templates.example.net");
  EXPECT_EQ(settings.pageTimeout, 45000ms);
  EXPECT_EQ(settings.searchKey, "file-secret");
  EXPECT_EQ(settings.urnDomain, "from-env");
  EXPECT_EQ(settings.browserPath, "/opt/chromium/chrome");
  EXPECT_EQ(settings.networkTimeout, 2500ms);
  EXPECT_EQ(settings.injectLimit, 0u) << "0 is a limit too: no text is injected";
  // Given by neither source, so it keeps the value of a fresh Settings.
  EXPECT_EQ(settings.objectHost, Settings{}.objectHost);

  ASSERT_EQ(ApplySettingOverride("UrnDomain=from-option", settings), std::nullopt);
  EXPECT_EQ(settings.urnDomain, "from-option");
}

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaults) {
  Settings settings;
  // The folder nowhere does not exist. A missing file is not an error, as a user need not have
  // one.
  ASSERT_EQ(LoadSettings(environmentOf({{"XDG_CONFIG_HOME", (root_ / "nowhere").string()}}), settings), std::nullopt);
  EXPECT_EQ(settings.communityHost, Settings{}.communityHost);
}

TEST_F(SettingsFileTest, BadLinesNameTheFileAndLine) {
  // Each message is only a beginning and is matched as part of the full one. Blank and comment
  // lines count: in the second case the bad line is the third. The upper limits are inclusive
  // figures: 86400000 ms is 24 × 60 × 60 × 1000, one day, and 1073741824 bytes is 2 to the power
  // 30, so 1073741825 is one too many. Zero is refused for the time-outs but is in range for
  // InjectLimit.
  static const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"PageTimeout = soon\n", ":1: PageTimeout must be a whole number of milliseconds"},
      {"\n# c\nNetworkTimeout = -5\n", ":3: NetworkTimeout must be a whole number"},
      {"PageTimeout = 12ms\n", ":1: PageTimeout must be"},
      {"PageTimeout =\n", ":1: PageTimeout must be"},
      {"TemplateHost http://x\n", ":1: expected \"Name = value\""},
      {"SerchKey = abc\n", ":1: unknown setting name \"SerchKey\""},
      {"SearchKey abc = x\n", ":1: unknown setting name (not one word"},
      {"PageTimeout = abc\n", ":1: PageTimeout must be a whole number of milliseconds from 1 to 86400000"},
      {"PageTimeout = 0\n", ":1: PageTimeout must be"},
      {"NetworkTimeout = 0\n", ":1: NetworkTimeout must be"},
      {"InjectLimit = -1\n", ":1: InjectLimit must be a whole number of bytes from 0 to 1073741824"},
      {"InjectLimit = 4MB\n", ":1: InjectLimit must be a whole number of bytes"},
      {"InjectLimit = 1073741825\n", ":1: InjectLimit must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeSettings(c.text);
    Settings settings;
    const auto error = LoadSettings(environmentOf({{"XDG_CONFIG_HOME", (root_ / "config").string()}}), settings);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message.find(settingsPath() + c.message), std::string::npos) << error->message;
    // Matters for the cases that contain abc: as a value, after a misspelt name, and typed before
    // the equals sign.
    EXPECT_EQ(error->message.find("abc"), std::string::npos) << "a mistyped secret's value is never shown";
  }
}

TEST_F(SettingsFileTest, ByteOrderMarkAtTheStartIsIgnored) {
  // The three bytes are the UTF-8 byte order mark. Read as text they would become part of the
  // first name, and TemplateHost would be unknown.
  writeSettings("\xEF\xBB\xBFTemplateHost = http://t.example\n");
  Settings settings;
  ASSERT_EQ(LoadSettings(environmentOf({{"XDG_CONFIG_HOME", (root_ / "config").string()}}), settings), std::nullopt);
  EXPECT_EQ(settings.templateHost, "http://t.example");
}

TEST_F(SettingsFileTest, PathThatIsNotARegularFileIsAnErrorNotAHang) {
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does. The load has to notice the file type instead of waiting.
  ASSERT_EQ(::mkfifo(settingsPath().c_str(), 0600), 0);
  Settings settings;
  const auto error = LoadSettings(environmentOf({{"XDG_CONFIG_HOME", (root_ / "config").string()}}), settings);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find(settingsPath() + ": not a regular file"), std::string::npos) << error->message;
}

// Set means given a value that is not empty, wherever: an empty one is the
// built-in default, which the built-in server stands in for.
TEST_F(SettingsFileTest, SetTellsAGivenValueFromTheBuiltInDefault) {
  // ObjectHost is given an empty value in the file and PrintHost an empty one in the environment,
  // so both sources are covered.
  writeSettings("TemplateHost = http://templates.example.net\nObjectHost =\nPageTimeout = 45000\n");
  Settings settings;
  ASSERT_EQ(LoadSettings(environmentOf({{"XDG_CONFIG_HOME", (root_ / "config").string()},
                                        {"ORVESSA_SCRIPT_HOST", "http://scripts.example"},
                                        {"ORVESSA_PRINT_HOST", ""}}),
                         settings),
            std::nullopt);
  EXPECT_TRUE(settings.isSet("TemplateHost"));
  EXPECT_TRUE(settings.isSet("PageTimeout"));
  EXPECT_TRUE(settings.isSet("ScriptHost"));
  // The first two were given empty values, the last two were not given at all; both count as not
  // set.
  for (const char* name : {"ObjectHost", "PrintHost", "TextureHost", "NetworkTimeout"})
    EXPECT_FALSE(settings.isSet(name)) << name;
  EXPECT_EQ(settings.objectHost, Settings{}.objectHost);

  // An empty override takes the value back to the default.
  ASSERT_EQ(ApplySettingOverride("templatehost=", settings), std::nullopt);
  // The override was spelt templatehost, so this also shows that names match whatever their case.
  EXPECT_FALSE(settings.isSet("TemplateHost"));
  EXPECT_EQ(settings.templateHost, Settings{}.templateHost);
  ASSERT_EQ(ApplySettingOverride("TemplateHost = http://other.example", settings), std::nullopt);
  EXPECT_TRUE(settings.isSet("TemplateHost"));
  EXPECT_EQ(settings.templateHost, "http://other.example");
  EXPECT_FALSE(Settings{}.isSet("TemplateHost"));
}

TEST(Settings, EmptyEnvironmentVariableIsUnset) {
  Settings settings;
  // A value of one blank counts as empty too, so the host keeps its default. The empty time-out is
  // skipped, not refused as a bad number.
  EXPECT_EQ(ApplySettingsEnvironment(environmentOf({{"ORVESSA_PAGE_TIMEOUT_MS", ""}, {"ORVESSA_TEMPLATE_HOST", " "}}),
                                     settings),
            std::nullopt);
  EXPECT_EQ(settings.pageTimeout, Settings{}.pageTimeout);
  EXPECT_EQ(settings.templateHost, Settings{}.templateHost);
}

TEST(Settings, ErrorsNeverRepeatTheValueOrTheText) {
  const std::string key = "SKX9secret";
  Settings settings;
  // The secret is put where a user might mistype it: as a number, after a missing equals sign, and
  // inside a name. The "0" entry holds no secret and only has to be an error.
  const std::optional<SettingsError> errors[] = {
      ApplySettingsEnvironment(environmentOf({{"ORVESSA_PAGE_TIMEOUT_MS", key}}), settings),
      ApplySettingsEnvironment(environmentOf({{"ORVESSA_NETWORK_TIMEOUT_MS", "0"}}), settings),
      ApplySettingOverride("SearchKey " + key, settings),
      ApplySettingOverride("SearchKey " + key + "=1", settings),
      ApplySettingOverride("PageTimeout=" + key, settings),
      ApplySettingsText("PageTimeout = " + key + "\n", "settings", settings),
      ApplySettingsText("SearchKey " + key + "\n", "settings", settings),
  };
  for (const auto& error : errors) {
    ASSERT_TRUE(error.has_value());
    // Looks for the first four characters only, so a shortened value in a message is caught as
    // well.
    EXPECT_EQ(error->message.find("SKX9"), std::string::npos) << error->message;
  }
}

// A name that reads as one is said, so the user sees the typing mistake; a
// text that may hold a value typed in the wrong place is not.
TEST(Settings, UnknownNamesAreNamedWhenTheyAreOneWord) {
  Settings settings;
  // Digits and underscores still make one word, so Page_Timeout2 is quoted back. Search Key has a
  // blank, so its text is withheld.
  const struct {
    std::optional<SettingsError> error;
    const char* said;
  } cases[] = {
      {ApplySettingOverride("Nonsense=1", settings), "--set: unknown setting name \"Nonsense\""},
      {ApplySettingOverride("Page_Timeout2 = 5", settings), "unknown setting name \"Page_Timeout2\""},
      {ApplySettingOverride("Search Key=x", settings), "unknown setting name (not one word"},
      {ApplySettingsText("TemplatHost = http://x\n", "settings", settings), "settings:1: unknown setting name \"TemplatHost\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error.has_value()) << c.said;
    EXPECT_NE(c.error->message.find(c.said), std::string::npos) << c.error->message;
  }
}

TEST(Settings, EnvironmentAndOverrideErrorsNameTheirSource) {
  Settings settings;
  auto error = ApplySettingsEnvironment(environmentOf({{"ORVESSA_PAGE_TIMEOUT_MS", "fast"}}), settings);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("ORVESSA_PAGE_TIMEOUT_MS"), std::string::npos);

  EXPECT_TRUE(ApplySettingOverride("Nonsense=1", settings).has_value());
  EXPECT_TRUE(ApplySettingOverride("PageTimeout", settings).has_value());
  // The number is above 2 to the power 64 (about 1.8 × 10^19), so it must be refused as out of
  // range and not wrapped to some smaller one.
  EXPECT_TRUE(ApplySettingOverride("PageTimeout=99999999999999999999", settings).has_value());
  // Failed calls leave the setting as it was.
  EXPECT_EQ(settings.pageTimeout, Settings{}.pageTimeout);
}

TEST(Settings, EveryNameHasAVariableAndAnOverride) {
  for (const SettingName& name : SettingNames()) {
    SCOPED_TRACE(std::string(name.name));
    EXPECT_EQ(name.environmentVariable.substr(0, 8), "ORVESSA_");
    Settings settings;
    // 1000 is accepted for each kind of setting: it is text for a host, and within range for a
    // time-out or a byte limit.
    EXPECT_EQ(ApplySettingOverride(std::string(name.name) + "=1000", settings), std::nullopt);
    EXPECT_NE(DescribeSettings(settings).find(std::string(name.name) + " = "), std::string::npos);
  }
}

TEST(Settings, DescriptionHidesTheSearchKey) {
  Settings settings;
  // The description says whether a key is set without showing it, so both states have their own
  // wording.
  EXPECT_NE(DescribeSettings(settings).find("SearchKey = (not set)\n"), std::string::npos);
  settings.searchKey = "s3cr3t-key";
  const std::string description = DescribeSettings(settings);
  EXPECT_EQ(description.find("s3cr3t-key"), std::string::npos);
  EXPECT_NE(description.find("SearchKey = (set, hidden)\n"), std::string::npos);
  EXPECT_NE(description.find("PageTimeout = 30000\n"), std::string::npos);
}

TEST(Settings, FilePathFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(SettingsFilePath(environmentOf({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}})), "/cfg/orvessa/settings");
  // A relative XDG_CONFIG_HOME is ignored as if unset, and the path falls back to .config under
  // HOME.
  EXPECT_EQ(SettingsFilePath(environmentOf({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/u"}})),
            "/home/u/.config/orvessa/settings");
  EXPECT_EQ(SettingsFilePath(environmentOf({{"HOME", "/home/u"}})), "/home/u/.config/orvessa/settings");
}

}  // namespace
}  // namespace orvessa::platform::posix
