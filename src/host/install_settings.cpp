/*
 * Reads and writes the program's version texts under one key of the local machine's registry. Each
 * call opens that key anew with full access and keeps nothing between calls. The plain getters and
 * putter need the key to be there and write a line to `out` when it cannot be opened; the other
 * functions fall back to a given version or make the key themselves.
 */
#include "host/install_settings.h"

namespace orvessa::host {

namespace {

// Empty text stands for several cases: the key did not open, or the value is missing, not a string
// or itself empty. Only the first writes a line to `out`.
std::string readSetting(platform::Registry& registry, std::string_view name, std::ostream& out) {
  std::string result;
  // Full access even to read: an installation this process may not change
  // counts as no installation.
  auto opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  if (!opened) {
    out << kNeedsInstallLine;
    return result;
  }
  if (auto value = (*opened)->queryValue(name); value && value->type == platform::RegistryValueType::String)
    result = value->text;
  return result;
}

}  // namespace

std::string getVersion(platform::Registry& registry, std::ostream& out) { return readSetting(registry, "Version", out); }

std::string getIgnoreVersion(platform::Registry& registry, std::ostream& out) {
  return readSetting(registry, "IgnoreVersion", out);
}

void putIgnoreVersion(platform::Registry& registry, std::string_view newVal, std::ostream& out) {
  auto opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  if (!opened) {
    out << kNeedsInstallLine;
    return;
  }
  // Text here is UTF-8, as everywhere in the program, so it is stored as it is.
  if (!(*opened)->setValue("IgnoreVersion", platform::RegistryValue::String(std::string(newVal)))) out << kWriteErrorLine;
}

// Tells nothing on failure: a key that does not open, or a value that is missing, of another type
// or empty, gives builtVersion.
std::string getVersionOrBuilt(platform::Registry& registry, std::string_view builtVersion) {
  auto opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  if (opened) {
    if (auto value = (*opened)->queryValue("Version");
        value && value->type == platform::RegistryValueType::String && !value->text.empty())
      return value->text;
  }
  return std::string(builtVersion);
}

void putIgnoreVersionMakingKey(platform::Registry& registry, std::string_view newVal, std::ostream& out) {
  auto opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  // Only a key that is not there is created; any other failure, such as denied access, goes
  // straight to the message. `opened` still holds the first failure after the creation, so the key
  // has to be opened again before the write.
  if (!opened && opened.status().code() == platform::StatusCode::NotFound &&
      registry.createKey(platform::RegistryHive::LocalMachine, kInstallKey))
    opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  if (!opened) {
    out << kNeedsInstallLine;
    return;
  }
  if (!(*opened)->setValue("IgnoreVersion", platform::RegistryValue::String(std::string(newVal)))) out << kWriteErrorLine;
}

// Stops at the first step that fails and returns its status, so success means that the version was
// written.
platform::Status InstallVersion(platform::Registry& registry, std::string_view version) {
  if (platform::Status created = registry.createKey(platform::RegistryHive::LocalMachine, kInstallKey); !created)
    return created;
  auto opened = registry.openKey(platform::RegistryHive::LocalMachine, kInstallKey, platform::RegistryAccess::Full);
  if (!opened) return opened.status();
  return (*opened)->setValue("Version", platform::RegistryValue::String(std::string(version)));
}

}  // namespace orvessa::host
