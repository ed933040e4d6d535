/*
 * Fills a Settings object from a settings file, environment variables and single NAME=VALUE
 * assignments, and prints it back as text. One table ties each setting's name and variable to the
 * member that holds it, and the three ways in all end in assign(), so a value is checked alike
 * wherever it comes from. LoadSettings() runs the file first and the environment second, so a
 * variable wins over the file. The first error ends a call, and what was stored before it stays in
 * the Settings object.
 */
#include "platform/posix/settings_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <variant>

#include "platform/posix/posix_file_system.h"

namespace orvessa::platform::posix {
namespace {

using TextField = std::string Settings::*;
using TimeField = std::chrono::milliseconds Settings::*;

struct SettingEntry {
  std::string_view name;
  std::string_view environmentVariable;
  // The kind of member pointer held here also decides how a value is parsed and printed: taken as
  // it is, or as whole milliseconds.
  std::variant<TextField, TimeField> field;
  bool secret = false;
};

// The size must match the list: with fewer rows than 13, the rest would be entries with an empty
// name and a null member pointer. DescribeSettings() prints in this order.
const std::array<SettingEntry, 13> kSettings = {{
    {"ObjectHost", "ORVESSA_OBJECT_HOST", &Settings::objectHost},
    {"TemplateHost", "ORVESSA_TEMPLATE_HOST", &Settings::templateHost},
    {"TextureHost", "ORVESSA_TEXTURE_HOST", &Settings::textureHost},
    {"ScriptHost", "ORVESSA_SCRIPT_HOST", &Settings::scriptHost},
    {"CommunityHost", "ORVESSA_COMMUNITY_HOST", &Settings::communityHost},
    {"PrintHost", "ORVESSA_PRINT_HOST", &Settings::printHost},
    {"BookmarkHost", "ORVESSA_BOOKMARK_HOST", &Settings::bookmarkHost},
    {"SearchEndpoint", "ORVESSA_SEARCH_ENDPOINT", &Settings::searchEndpoint},
    {"SearchKey", "ORVESSA_SEARCH_KEY", &Settings::searchKey, true},
    {"UrnDomain", "ORVESSA_URN_DOMAIN", &Settings::urnDomain},
    {"BrowserPath", "ORVESSA_BROWSER", &Settings::browserPath},
    {"PageTimeout", "ORVESSA_PAGE_TIMEOUT_MS", &Settings::pageTimeout},
    {"NetworkTimeout", "ORVESSA_NETWORK_TIMEOUT_MS", &Settings::networkTimeout},
}};

// One day: anything longer is a typing mistake, not a time-out.
constexpr long long kLongestTimeoutMs = 24LL * 60 * 60 * 1000;

std::string_view trim(std::string_view text) {
  // '\r' counts as blank so that files with "\r\n" line ends read the same.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has. The casts
  // matter too: tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const SettingEntry* findSetting(std::string_view name) {
  auto it = std::find_if(kSettings.begin(), kSettings.end(), [&](const SettingEntry& e) { return sameName(e.name, name); });
  return it == kSettings.end() ? nullptr : &*it;
}

// Stores the value; the error text names the setting but never the value
// of a secret.
std::optional<std::string> assign(const SettingEntry& entry, std::string_view value, Settings& settings) {
  // Text is taken unchecked, even when empty, so this branch cannot fail. That keeps the secret
  // out of errors: the message below quotes the value, so a secret must stay a text field.
  if (const auto* text = std::get_if<TextField>(&entry.field)) {
    settings.*(*text) = std::string(value);
    return std::nullopt;
  }
  long long ms = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
  // Comparing end with the value's end refuses trailing characters: "1500ms" parses as 1500 but
  // stops at the "m". A number too big for long long comes back as an error code, and 86400000 is
  // the largest accepted.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0 ||
      ms > kLongestTimeoutMs)
    return std::string(entry.name) + " must be a whole number of milliseconds from 0 to " +
           std::to_string(kLongestTimeoutMs) + ", not \"" + std::string(value) + "\"";
  settings.*std::get<TimeField>(entry.field) = std::chrono::milliseconds(ms);
  return std::nullopt;
}

}  // namespace

std::vector<SettingName> SettingNames() {
  std::vector<SettingName> names;
  for (const SettingEntry& e : kSettings) names.push_back({e.name, e.environmentVariable});
  return names;
}

std::string SettingsFilePath(const Environment& environment) {
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of the home folder.
  if (auto config = environment("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return *config + "/orvessa/settings";
  return HomeFolder(environment) + "/.config/orvessa/settings";
}

std::optional<SettingsError> ApplySettingsText(std::string_view text, std::string_view source, Settings& settings) {
  int lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without "\n" uses up the rest, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines and comments are skipped, so errors give the line's true place in
    // the file.
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;

    const std::string where = std::string(source) + ":" + std::to_string(lineNumber) + ": ";
    // Only the first '=' splits, so a value may contain more of them. A '#' after the value is
    // part of it, and a name given twice keeps its last value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
      return SettingsError{where + "expected \"Name = value\""};
    const std::string_view name = trim(line.substr(0, equals));
    const SettingEntry* entry = findSetting(name);
    if (!entry) return SettingsError{where + "unknown setting \"" + std::string(name) + "\""};
    if (auto error = assign(*entry, trim(line.substr(equals + 1)), settings)) return SettingsError{where + *error};
  }
  return std::nullopt;
}

std::optional<SettingsError> ApplySettingsEnvironment(const Environment& environment, Settings& settings) {
  for (const SettingEntry& entry : kSettings) {
    const auto value = environment(std::string(entry.environmentVariable));
    // An unset variable leaves the setting alone, whereas one set to nothing empties a text
    // setting and is an error for a time-out.
    if (!value) continue;
    if (auto error = assign(entry, trim(*value), settings))
      return SettingsError{"environment variable " + std::string(entry.environmentVariable) + ": " + *error};
  }
  return std::nullopt;
}

std::optional<SettingsError> ApplySettingOverride(std::string_view assignment, Settings& settings) {
  const auto equals = assignment.find('=');
  // Without an '=' the name is the whole assignment, which the error below then quotes.
  const std::string_view name = trim(assignment.substr(0, equals));
  if (equals == std::string_view::npos)
    return SettingsError{"setting \"" + std::string(name) + "\": expected NAME=VALUE"};
  const SettingEntry* entry = findSetting(name);
  if (!entry) return SettingsError{"unknown setting \"" + std::string(name) + "\""};
  if (auto error = assign(*entry, trim(assignment.substr(equals + 1)), settings))
    return SettingsError{"setting " + *error};
  return std::nullopt;
}

std::optional<SettingsError> LoadSettings(const Environment& environment, Settings& settings) {
  const std::string path = SettingsFilePath(environment);
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is no error: the settings keep what they held, and the
  // environment still applies.
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return SettingsError{path + ": cannot be read"};
    if (auto error = ApplySettingsText(text.str(), path, settings)) return error;
  }
  return ApplySettingsEnvironment(environment, settings);
}

std::string DescribeSettings(const Settings& settings) {
  std::string out;
  for (const SettingEntry& entry : kSettings) {
    out += entry.name;
    out += " = ";
    if (const auto* text = std::get_if<TextField>(&entry.field)) {
      const std::string& value = settings.*(*text);
      // Shows only whether a secret is set. The placeholder would be taken as the value itself if
      // this text were read back as settings.
      if (entry.secret)
        out += value.empty() ? "(not set)" : "(set, hidden)";
      else
        out += value;
    } else {
      out += std::to_string((settings.*std::get<TimeField>(entry.field)).count());
    }
    out += '\n';
  }
  return out;
}

}  // namespace orvessa::platform::posix
