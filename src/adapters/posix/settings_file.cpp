#include "adapters/posix/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <variant>

#include "adapters/posix/posix_file_system.h"

namespace orvessa::platform::posix {
namespace {

using TextField = std::string Settings::*;
using TimeField = std::chrono::milliseconds Settings::*;
using ByteField = std::size_t Settings::*;

struct SettingEntry {
  std::string_view name;
  std::string_view environmentVariable;
  std::variant<TextField, TimeField, ByteField> field;
  bool secret = false;
};

const std::array<SettingEntry, 15> kSettings = {{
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
    {"HomePage", "ORVESSA_HOME_PAGE", &Settings::homePage},
    {"BrowserPath", "ORVESSA_BROWSER", &Settings::browserPath},
    {"PageTimeout", "ORVESSA_PAGE_TIMEOUT_MS", &Settings::pageTimeout},
    {"NetworkTimeout", "ORVESSA_NETWORK_TIMEOUT_MS", &Settings::networkTimeout},
    {"InjectLimit", "ORVESSA_INJECT_LIMIT", &Settings::injectLimit},
}};

// One day: anything longer is a typing mistake, not a time-out. A time-out
// of 0 would wait for nothing at all (or, to a download library, for ever).
constexpr long long kShortestTimeoutMs = 1;
constexpr long long kLongestTimeoutMs = 24LL * 60 * 60 * 1000;
// A gigabyte of injected text is no page's scene decoration; 0 takes none.
constexpr long long kLargestByteLimit = 1LL << 30;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A settings file is a few lines; anything this big is not one.
constexpr std::size_t kLongestSettingsFile = 1 << 20;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const SettingEntry* findSetting(std::string_view name) {
  auto it = std::find_if(kSettings.begin(), kSettings.end(), [&](const SettingEntry& e) { return sameName(e.name, name); });
  return it == kSettings.end() ? nullptr : &*it;
}

// Stores the value. The error text names the setting, never the value: a
// search key pasted into the wrong line must not reach the screen or a log.
// An empty text is no value: the setting goes back to its built-in default
// and counts as not set, as an empty environment variable does.
std::optional<std::string> assign(const SettingEntry& entry, std::string_view value, Settings& settings) {
  if (const auto* text = std::get_if<TextField>(&entry.field)) {
    if (value.empty()) {
      settings.*(*text) = Settings{}.*(*text);
      settings.given.erase(std::string(entry.name));
    } else {
      settings.*(*text) = std::string(value);
      settings.given.insert(std::string(entry.name));
    }
    return std::nullopt;
  }
  const bool bytes = std::holds_alternative<ByteField>(entry.field);
  const long long lowest = bytes ? 0 : kShortestTimeoutMs;
  const long long highest = bytes ? kLargestByteLimit : kLongestTimeoutMs;
  long long number = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < lowest ||
      number > highest)
    return std::string(entry.name) + " must be a whole number of " + (bytes ? "bytes" : "milliseconds") + " from " +
           std::to_string(lowest) + " to " + std::to_string(highest);
  if (bytes) settings.*std::get<ByteField>(entry.field) = static_cast<std::size_t>(number);
  else settings.*std::get<TimeField>(entry.field) = std::chrono::milliseconds(number);
  settings.given.insert(std::string(entry.name));
  return std::nullopt;
}

// "unknown setting name" with the name, when it reads as one: a word of
// letters, digits and "_". Anything else may hold a value typed in the
// wrong place ("SearchKey abc = x"), so it is not echoed.
std::string UnknownNameMessage(std::string_view name) {
  const bool oneWord = !name.empty() && name.size() <= 40 &&
                       std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  if (!oneWord) return "unknown setting name (not one word; the settings are listed by --help)";
  return "unknown setting name \"" + std::string(name) + "\" (the settings are listed by --help)";
}

}  // namespace

std::vector<SettingName> SettingNames() {
  std::vector<SettingName> names;
  for (const SettingEntry& e : kSettings) names.push_back({e.name, e.environmentVariable});
  return names;
}

std::string SettingsFilePath(const Environment& environment) {
  if (auto config = environment("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return *config + "/orvessa/settings";
  return HomeFolder(environment) + "/.config/orvessa/settings";
}

std::optional<SettingsError> ApplySettingsText(std::string_view text, std::string_view source, Settings& settings) {
  // Editors on some systems begin UTF-8 files with a byte-order mark.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;

    const std::string where = std::string(source) + ":" + std::to_string(lineNumber) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
      return SettingsError{where + "expected \"Name = value\""};
    const std::string_view name = trim(line.substr(0, equals));
    const SettingEntry* entry = findSetting(name);
    if (!entry) return SettingsError{where + UnknownNameMessage(name)};
    if (auto error = assign(*entry, trim(line.substr(equals + 1)), settings)) return SettingsError{where + *error};
  }
  return std::nullopt;
}

std::optional<SettingsError> ApplySettingsEnvironment(const Environment& environment, Settings& settings) {
  for (const SettingEntry& entry : kSettings) {
    // An empty variable is an unset one, as the shell's VAR= means.
    const auto value = environment(std::string(entry.environmentVariable));
    if (!value || trim(*value).empty()) continue;
    if (auto error = assign(entry, trim(*value), settings))
      return SettingsError{"environment variable " + std::string(entry.environmentVariable) + ": " + *error};
  }
  return std::nullopt;
}

std::optional<SettingsError> ApplySettingOverride(std::string_view assignment, Settings& settings) {
  const auto equals = assignment.find('=');
  const std::string_view name = trim(assignment.substr(0, equals));
  if (equals == std::string_view::npos) return SettingsError{"--set: expected NAME=VALUE"};
  const SettingEntry* entry = findSetting(name);
  if (!entry) return SettingsError{"--set: " + UnknownNameMessage(name)};
  if (auto error = assign(*entry, trim(assignment.substr(equals + 1)), settings))
    return SettingsError{"setting " + *error};
  return std::nullopt;
}

std::optional<SettingsError> LoadSettings(const Environment& environment, Settings& settings) {
  const std::string path = SettingsFilePath(environment);
  // Not blocking: a FIFO or a device at the path must not hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ApplySettingsEnvironment(environment, settings);
    return SettingsError{path + ": cannot be opened"};
  }
  std::string text;
  std::optional<SettingsError> error;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = SettingsError{path + ": not a regular file"};
  } else if (static_cast<std::uint64_t>(info.st_size) > kLongestSettingsFile) {
    error = SettingsError{path + ": too long for a settings file"};
  } else {
    char block[4096];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        error = SettingsError{path + ": cannot be read"};
        break;
      }
      text.append(block, static_cast<std::size_t>(got));
      if (text.size() > kLongestSettingsFile) {
        error = SettingsError{path + ": too long for a settings file"};
        break;
      }
    }
  }
  ::close(fd);
  if (error) return error;
  if (auto applied = ApplySettingsText(text, path, settings)) return applied;
  return ApplySettingsEnvironment(environment, settings);
}

std::string DescribeSettings(const Settings& settings, const std::map<std::string, std::string>& inEffect) {
  std::string out;
  for (const SettingEntry& entry : kSettings) {
    out += entry.name;
    out += " = ";
    if (const auto shown = inEffect.find(std::string(entry.name)); shown != inEffect.end()) {
      out += shown->second;
    } else if (const auto* text = std::get_if<TextField>(&entry.field)) {
      const std::string& value = settings.*(*text);
      if (entry.secret)
        out += value.empty() ? "(not set)" : "(set, hidden)";
      else
        out += value;
    } else if (const auto* time = std::get_if<TimeField>(&entry.field)) {
      out += std::to_string((settings.*(*time)).count());
    } else {
      out += std::to_string(settings.*std::get<ByteField>(entry.field));
    }
    out += '\n';
  }
  return out;
}

}  // namespace orvessa::platform::posix
