#include "host/registration.h"

#include <array>
#include <iterator>

namespace orvessa::host {

namespace {

using Base = RegistrationBase;
using Group = RegistrationGroup;
using Source = RegistrationValueSource;
using platform::RegistryHive;

// Order matters within a group. A key stands before its subkeys, and a replaced key must do so,
// because writing it deletes the whole tree: the class key's row placed after "ProgID" would wipe
// that subkey again.
constexpr RegistrationRow kRows[] = {
    {Group::Class, Base::Root, "OVOnlineOCX.OVOnline.1", false, Source::Text, kFriendlyName, {}, {}},
    {Group::Class, Base::Root, "OVOnlineOCX.OVOnline.1\\CLSID", false, Source::Text, kClassId, {}, {}},
    {Group::Class, Base::Root, "OVOnlineOCX.OVOnline", false, Source::Text, kFriendlyName, {}, {}},
    {Group::Class, Base::Root, "OVOnlineOCX.OVOnline\\CLSID", false, Source::Text, kClassId, {}, {}},
    {Group::Class, Base::Root, "OVOnlineOCX.OVOnline\\CurVer", false, Source::Text, kProgId, {}, {}},
    {Group::Class, Base::Class, "", true, Source::Text, kFriendlyName, "AppID", kAppId},
    {Group::Class, Base::Class, "ProgID", false, Source::Text, kProgId, {}, {}},
    {Group::Class, Base::Class, "VersionIndependentProgID", false, Source::Text, kVersionIndependentProgId, {}, {}},
    {Group::Class, Base::Class, "InprocServer32", false, Source::Module, {}, "ThreadingModel", "apartment"},
    {Group::Class, Base::Class, "Control", true, Source::None, {}, {}, {}},
    {Group::Class, Base::Class, "ToolboxBitmap32", true, Source::ModulePicture, {}, {}, {}},
    {Group::Class, Base::Class, "MiscStatus", false, Source::Text, "0", {}, {}},
    {Group::Class, Base::Class, "MiscStatus\\1", false, Source::Text, "131473", {}, {}},
    {Group::Class, Base::Class, "TypeLib", false, Source::Text, kTypeLibId, {}, {}},
    {Group::Class, Base::Class, "Version", false, Source::Text, "1.0", {}, {}},
    {Group::AppId, Base::Root, "AppID\\{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}", false, Source::Text, "OVOnlineOCX", {}, {}},
    {Group::AppId, Base::Root, "AppID\\OVOnlineOCX.DLL", false, Source::None, {}, "AppID", kAppId},
};

constexpr std::array kRegistrationOrder = {Group::AppId, Group::Class};

// No value means the key's default value is not touched, which differs from writing an empty text.
// For the module path "C:\\ov.dll", ModulePicture gives "C:\\ov.dll, 1".
std::optional<std::string> defaultValue(const RegistrationRow& row, std::string_view modulePath) {
  switch (row.defaultSource) {
    case Source::None: return std::nullopt;
    case Source::Text: return std::string(row.defaultText);
    case Source::Module: return std::string(modulePath);
    case Source::ModulePicture: return std::string(modulePath) + ", 1";
  }
  // Reached only by a value outside the enumerators.
  return std::nullopt;
}

// Removing what is not there is no failure.
platform::Status gone(platform::Status removed) {
  return removed.code() == platform::StatusCode::NotFound ? platform::Status() : removed;
}

platform::Status writeRow(platform::Registry& registry, const RegistrationRow& row, std::string_view modulePath) {
  const std::string path = RegistrationKeyPath(row);
  if (row.replaced)
    if (platform::Status removed = gone(registry.deleteTree(RegistryHive::ClassesRoot, path)); !removed) return removed;
  if (platform::Status created = registry.createKey(RegistryHive::ClassesRoot, path); !created) return created;
  auto opened = registry.openKey(RegistryHive::ClassesRoot, path, platform::RegistryAccess::Full);
  if (!opened) return opened.status();
  platform::RegistryKey& key = **opened;
  if (auto text = defaultValue(row, modulePath))
    if (platform::Status set = key.setValue("", platform::RegistryValue::String(std::move(*text))); !set) return set;
  if (!row.valueName.empty())
    if (platform::Status set = key.setValue(row.valueName, platform::RegistryValue::String(std::string(row.valueText)));
        !set)
      return set;
  return {};
}

platform::Status removeRow(platform::Registry& registry, const RegistrationRow& row) {
  const std::string path = RegistrationKeyPath(row);
  if (row.replaced) return gone(registry.deleteTree(RegistryHive::ClassesRoot, path));
  auto opened = registry.openKey(RegistryHive::ClassesRoot, path, platform::RegistryAccess::Full);
  if (!opened) return gone(opened.status());
  platform::RegistryKey& key = **opened;
  if (row.defaultSource != Source::None)
    if (platform::Status removed = gone(key.deleteValue("")); !removed) return removed;
  if (!row.valueName.empty())
    if (platform::Status removed = gone(key.deleteValue(row.valueName)); !removed) return removed;
  // What others put in the key stays, and the key with it.
  if (!key.valueNames().empty() || !key.subKeyNames().empty()) return {};
  return gone(registry.deleteTree(RegistryHive::ClassesRoot, path));
}

}  // namespace

std::span<const RegistrationRow> RegistrationRows() { return kRows; }

// A class row with the key "MiscStatus\\1" becomes "CLSID\\", the class identifier and
// "\\MiscStatus\\1". An empty key adds no trailing backslash.
std::string RegistrationKeyPath(const RegistrationRow& row) {
  if (row.base == Base::Root) return std::string(row.key);
  std::string path = "CLSID\\" + std::string(kClassId);
  if (!row.key.empty()) path += "\\" + std::string(row.key);
  return path;
}

platform::Status Register(platform::Registry& registry, std::string_view modulePath) {
  for (const Group group : kRegistrationOrder)
    for (const RegistrationRow& row : kRows)
      if (row.group == group)
        if (platform::Status written = writeRow(registry, row, modulePath); !written) return written;
  return {};
}

platform::Status Unregister(platform::Registry& registry) {
  platform::Status first;
  // Backwards, so that a key's subkeys are gone before the key is looked at.
  for (auto group = kRegistrationOrder.rbegin(); group != kRegistrationOrder.rend(); ++group)
    for (auto row = std::rbegin(kRows); row != std::rend(kRows); ++row)
      if (row->group == *group)
        if (platform::Status removed = removeRow(registry, *row); !removed && first.ok()) first = std::move(removed);
  return first;
}

}  // namespace orvessa::host
