/*
 * Keeps the control's COM registration in one table and applies it in both directions. Register
 * walks the groups in kRegistrationOrder and hands the matching rows of kRows to writeRow;
 * Unregister walks groups and rows in reverse and hands them to removeRow. Both helpers get their
 * key from RegistrationKeyPath, so what is written and what is removed cannot drift apart. Nothing
 * is remembered between calls: the registry itself is the only state.
 */
#include "host/registration.h"

#include <array>
#include <iterator>

namespace orvessa::host {

namespace {

using Base = RegistrationBase;
using Group = RegistrationGroup;
using Source = RegistrationValueSource;
using platform::RegistryHive;
using platform::RegistryStatus;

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

// Lets a deletion succeed when its target was not there, so a first registration and a repeated
// removal both pass.
bool gone(const std::optional<platform::RegistryError>& error) { return !error || error->status == RegistryStatus::NotFound; }

std::optional<platform::RegistryError> writeRow(platform::Registry& registry, const RegistrationRow& row,
                                                std::string_view modulePath) {
  const std::string path = RegistrationKeyPath(row);
  // This has to come before createKey, or stale subkeys and values would survive in the new key.
  if (row.replaced)
    if (auto error = registry.deleteTree(RegistryHive::ClassesRoot, path); !gone(error)) return error;
  if (auto error = registry.createKey(RegistryHive::ClassesRoot, path)) return error;
  auto opened = registry.openKey(RegistryHive::ClassesRoot, path, platform::RegistryAccess::Full);
  if (!opened.key) return opened.error;
  // The empty name addresses the key's default value.
  if (auto text = defaultValue(row, modulePath))
    if (auto error = opened.key->setValue("", platform::RegistryValue::String(std::move(*text)))) return error;
  if (!row.valueName.empty())
    if (auto error = opened.key->setValue(row.valueName, platform::RegistryValue::String(std::string(row.valueText))))
      return error;
  return std::nullopt;
}

std::optional<platform::RegistryError> removeRow(platform::Registry& registry, const RegistrationRow& row) {
  const std::string path = RegistrationKeyPath(row);
  // The class key takes this path, so values and subkeys added there by others go with it.
  if (row.replaced) {
    auto error = registry.deleteTree(RegistryHive::ClassesRoot, path);
    return gone(error) ? std::nullopt : error;
  }
  auto opened = registry.openKey(RegistryHive::ClassesRoot, path, platform::RegistryAccess::Full);
  if (!opened.key) return gone(opened.error) ? std::nullopt : opened.error;
  // Such a row never wrote a default value, so one found here belongs to someone else; it stays
  // and keeps the key alive below.
  if (row.defaultSource != Source::None)
    if (auto error = opened.key->deleteValue(""); !gone(error)) return error;
  if (!row.valueName.empty())
    if (auto error = opened.key->deleteValue(row.valueName); !gone(error)) return error;
  // What others put in the key stays, and the key with it.
  if (!opened.key->valueNames().empty() || !opened.key->subKeyNames().empty()) return std::nullopt;
  // The key was just seen to have no values and no subkeys, so the tree deletion takes away just
  // the key.
  auto error = registry.deleteTree(RegistryHive::ClassesRoot, path);
  return gone(error) ? std::nullopt : error;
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

// Rows written before a failure stay in place; nothing is rolled back.
std::optional<platform::RegistryError> Register(platform::Registry& registry, std::string_view modulePath) {
  for (const Group group : kRegistrationOrder)
    for (const RegistrationRow& row : kRows)
      if (row.group == group)
        if (auto error = writeRow(registry, row, modulePath)) return error;
  return std::nullopt;
}

std::optional<platform::RegistryError> Unregister(platform::Registry& registry) {
  // Later errors are dropped in favour of this one, but the loop goes on, so one stuck key does
  // not keep the rest registered.
  std::optional<platform::RegistryError> first;
  // Backwards, so that a key's subkeys are gone before the key is looked at.
  for (auto group = kRegistrationOrder.rbegin(); group != kRegistrationOrder.rend(); ++group)
    for (auto row = std::rbegin(kRows); row != std::rend(kRows); ++row)
      if (row->group == *group)
        if (auto error = removeRow(registry, *row); error && !first) first = std::move(error);
  return first;
}

}  // namespace orvessa::host
