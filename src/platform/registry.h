#pragma once
// A small registry in the Windows manner: keys named by paths with "\\"
// between their names, under a hive, holding typed values. The installation
// settings and the control's class registration live in it.
//
// Key and value names are compared without regard to ASCII case and keep the
// case they were created with. The value named "" is a key's default value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace orvessa::platform {

enum class RegistryHive { LocalMachine, ClassesRoot };

// "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT".
constexpr std::string_view RegistryHiveName(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CLASSES_ROOT";
}

enum class RegistryAccess {
  Read,
  Full,  // read and write
};

enum class RegistryValueType {
  String,  // REG_SZ: text, stored without its terminating zero
  Number,  // REG_DWORD: a 32-bit unsigned number
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  std::string text;          // when String
  std::uint32_t number = 0;  // when Number

  static RegistryValue String(std::string text) { return {RegistryValueType::String, std::move(text), 0}; }
  static RegistryValue Number(std::uint32_t number) { return {RegistryValueType::Number, {}, number}; }
  bool operator==(const RegistryValue&) const = default;
};

// Registry operations fail with a Status whose reason names the store (file
// and line) where it can: NotFound (no such key or value), Refused (the key
// is open for reading only, or the store cannot be written),
// InvalidArgument (an empty or malformed key path), Unreadable (the store
// exists but cannot be read or parsed; it is left as it is), Failed (the
// change could not be stored; the store holds what it held before).

// An open key. Every operation reads the store afresh: nothing is cached, so
// what another process wrote in between is seen.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  virtual ~RegistryKey() = default;

  // The value with its type; absent when it does not exist or the key can no
  // longer be read.
  virtual std::optional<RegistryValue> queryValue(std::string_view name) const = 0;
  // Stores the value, replacing one of the same name. Needs Full access.
  virtual Status setValue(std::string_view name, const RegistryValue& value) = 0;
  // Removes the value; NotFound when there is none. Needs Full access.
  virtual Status deleteValue(std::string_view name) = 0;
  // The names of the key's values and of its direct subkeys, in stored order;
  // empty when the key can no longer be read.
  virtual std::vector<std::string> valueNames() const = 0;
  virtual std::vector<std::string> subKeyNames() const = 0;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  virtual ~Registry() = default;

  // Opens an existing key. Full access is Refused when the store
  // cannot be written; a missing key is NotFound. The key refers to this
  // registry and must not outlive it.
  virtual Result<std::unique_ptr<RegistryKey>> openKey(RegistryHive hive, std::string_view path,
                                                       RegistryAccess access) = 0;
  // Creates the key and any missing parents; an existing key is left as it is.
  virtual Status createKey(RegistryHive hive, std::string_view path) = 0;
  // Removes the key with its values and everything below it; NotFound when
  // there is no such key.
  virtual Status deleteTree(RegistryHive hive, std::string_view path) = 0;
};

}  // namespace orvessa::platform
