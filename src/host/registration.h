#pragma once
// The control's class registration: its class, ProgIDs and application
// identifier under HKEY_CLASSES_ROOT, written from one table.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace orvessa::host {

inline constexpr std::string_view kClassId = "{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}";
inline constexpr std::string_view kAppId = "{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}";
inline constexpr std::string_view kTypeLibId = "{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}";
inline constexpr std::string_view kProgId = "OVOnlineOCX.OVOnline.1";
inline constexpr std::string_view kVersionIndependentProgId = "OVOnlineOCX.OVOnline";
inline constexpr std::string_view kFriendlyName = "COVOnline Object";

// Where a row's key lies: under the hive's root or under the class's key
// "CLSID\\{class identifier}".
enum class RegistrationBase { Root, Class };

// Which entries a row belongs to; the "AppID" ones are written first.
enum class RegistrationGroup { AppId, Class };

// What a value holds: no value, the row's text, the module's path, or the
// module's path followed by ", 1" (its tool-box picture).
enum class RegistrationValueSource { None, Text, Module, ModulePicture };

struct RegistrationRow {
  RegistrationGroup group;
  RegistrationBase base;
  std::string_view key;  // relative to the base; "" is the class key itself
  bool replaced;         // deleted with everything below it before it is written
  RegistrationValueSource defaultSource;
  std::string_view defaultText;
  std::string_view valueName;  // a named value, when not empty
  std::string_view valueText;
};

// The rows, one per key, in the order they are listed for the class.
std::span<const RegistrationRow> RegistrationRows();

// The full path of a row's key under HKEY_CLASSES_ROOT.
std::string RegistrationKeyPath(const RegistrationRow& row);

// Writes the "AppID" entries, then the class entries; every value is a
// string, `modulePath` names the program that serves the class. Replaced
// keys lose whatever was below them. The first failure ends it and is
// returned.
platform::Status Register(platform::Registry& registry, std::string_view modulePath);

// Removes what Register writes: replaced keys whole; of the other keys the
// values the table names, then the key itself when nothing else is left in
// it. "CLSID" and "AppID" themselves stay. Entries already gone are no
// error; every row is tried and the first failure returned.
platform::Status Unregister(platform::Registry& registry);

}  // namespace orvessa::host
