#pragma once
// The installation settings: the string values "Version" and "IgnoreVersion"
// of the key "Software\\Orvessa" under HKEY_LOCAL_MACHINE. Nothing is
// cached: every call opens the key for full access, reads or writes, and
// closes it. The only trace of a failure is a line on `out` (the process's
// standard output); every call succeeds. The program itself, which knows its
// own version, answers with it and keeps IgnoreVersion before any install
// (getVersionOrBuilt, putIgnoreVersionMakingKey).

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace orvessa::host {

inline constexpr std::string_view kInstallKey = "Software\\Orvessa";
inline constexpr std::string_view kNeedsInstallLine = "Orvessa needs Installed using the Install Kit\n";
inline constexpr std::string_view kWriteErrorLine = "There was an error writing to the registry.\n";

// The text of "Version"; empty when the key cannot be opened (the line
// kNeedsInstallLine is written), the value is missing or is not a string.
std::string getVersion(platform::Registry& registry, std::ostream& out);

// The text of "IgnoreVersion", under the same rules.
std::string getIgnoreVersion(platform::Registry& registry, std::ostream& out);

// The IgnoreVersion property write: stores `newVal` as the string value
// "IgnoreVersion". When the key cannot be opened nothing is stored and
// kNeedsInstallLine is written; when storing fails, kWriteErrorLine.
void putIgnoreVersion(platform::Registry& registry, std::string_view newVal, std::ostream& out);

// What the program itself answers, which knows its own version: the stored
// "Version" when there is one, else `builtVersion` (never the empty text
// nor the install line for a program that runs without `install`).
std::string getVersionOrBuilt(platform::Registry& registry, std::string_view builtVersion);

// The IgnoreVersion write of the program itself: as putIgnoreVersion, but a
// key that does not exist yet is created first, so the text is kept before
// any `install`. kNeedsInstallLine only when the key cannot be made or
// opened, kWriteErrorLine when storing fails.
void putIgnoreVersionMakingKey(platform::Registry& registry, std::string_view newVal, std::ostream& out);

// What an installer does: creates the key and stores "Version" as a string.
// Nothing is written to `out`; the error, if any, is returned.
platform::Status InstallVersion(platform::Registry& registry, std::string_view version);

}  // namespace orvessa::host
