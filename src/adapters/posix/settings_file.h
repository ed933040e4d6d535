#pragma once
// Loading the control's settings: the settings file, then environment
// variables, then "Name=value" overrides from the command line.
//
// The settings file ($XDG_CONFIG_HOME/orvessa/settings, else
// ~/.config/orvessa/settings) is UTF-8 text, one setting a line:
//
//     # a comment
//     TemplateHost = http://templates.example.net
//     PageTimeout = 45000
//
// Names are those of SettingNames() (compared without regard to case);
// blanks around the name and the value are dropped; blank lines and lines
// starting with "#" are ignored, and so is a byte-order mark at the start.
// Time-outs are whole milliseconds from 1 to one day. A missing file is not
// an error: the built-in defaults stay; a path that is not a regular file
// (a FIFO, a device) is one. An environment variable that is empty counts as
// not set, and so does an empty text value in the file or an override: the
// setting keeps its built-in default and is not in Settings::given (for
// TemplateHost: the built-in server stands in).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/posix/environment.h"
#include "platform/settings.h"

namespace orvessa::platform::posix {

// Why settings could not be read; names the file and line, the variable or
// the option. Never repeats a value or a line's text, which may hold a
// secret typed in the wrong place.
struct SettingsError {
  std::string message;
};

// Every setting's name and its environment variable, in the order they are
// described.
struct SettingName {
  std::string_view name;
  std::string_view environmentVariable;
};
std::vector<SettingName> SettingNames();

// The settings file's path for this environment.
std::string SettingsFilePath(const Environment& environment);

// Applies the lines of a settings text; `source` names it in errors.
std::optional<SettingsError> ApplySettingsText(std::string_view text, std::string_view source, Settings& settings);

// Applies every ORVESSA_... variable that is set.
std::optional<SettingsError> ApplySettingsEnvironment(const Environment& environment, Settings& settings);

// Applies one "Name=value" override (a command-line option).
std::optional<SettingsError> ApplySettingOverride(std::string_view assignment, Settings& settings);

// The settings file (when it exists), then the environment.
std::optional<SettingsError> LoadSettings(const Environment& environment, Settings& settings);

// One "Name = value" line per setting, for showing to the user; the search
// key is shown only as set or not set. A name in `inEffect` (as the settings
// file spells it) shows that text instead of its value: what stands in for
// a setting that is not set, such as the built-in server.
std::string DescribeSettings(const Settings& settings, const std::map<std::string, std::string>& inEffect = {});

}  // namespace orvessa::platform::posix
