/*
 * Keys live in one map ordered by hive and folded path, and a handle given out by openKey searches
 * that map again on each call instead of holding a pointer to its key. A handle therefore sees
 * values that change after it was opened, and finds nothing once its key is deleted. openKey does
 * not create a missing key; createKey adds it together with its parents. A test that fills the map
 * itself must use folded paths, or lookups miss them.
 */
#pragma once
// An in-memory registry: keys by path (compared without regard to case),
// with switches that make opening or storing fail.

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace orvessa::fakes {

class FakeRegistry : public platform::Registry {
 public:
  // Values stay in the order they were first stored, under the spelling used then; names are
  // folded only when compared.
  struct Key {
    std::vector<std::pair<std::string, platform::RegistryValue>> values;
  };
  // (hive, folded path) -> key
  std::map<std::pair<platform::RegistryHive, std::string>, Key> keys;
  bool failOpen = false;    // every openKey fails with AccessDenied
  bool failWrites = false;  // every change fails with WriteFailed
  // Refused opens and opens of a missing key are not counted.
  int opened = 0;           // keys opened so far

  // The cast to unsigned char matters: std::tolower is undefined for the negative values that a
  // plain char above 127 can give.
  static std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  Key* find(platform::RegistryHive hive, std::string_view path) {
    auto it = keys.find({hive, fold(path)});
    return it == keys.end() ? nullptr : &it->second;
  }
  // Null means either no such key or no such value. The pointer leads into the key's vector, so
  // adding or deleting a value may invalidate it.
  const platform::RegistryValue* value(platform::RegistryHive hive, std::string_view path, std::string_view name) {
    Key* key = find(hive, path);
    if (!key) return nullptr;
    for (auto& [n, v] : key->values)
      if (fold(n) == fold(name)) return &v;
    return nullptr;
  }

  platform::Result<std::unique_ptr<platform::RegistryKey>> openKey(platform::RegistryHive hive, std::string_view path,
                                                                   platform::RegistryAccess access) override {
    if (failOpen) return platform::Status::Failure("fake: open refused", platform::StatusCode::Refused);
    if (!find(hive, path)) return platform::Status::Failure("fake: no key", platform::StatusCode::NotFound);
    ++opened;
    // The handle gets the folded path because subKeyNames compares it with the map's paths
    // directly. It also refers to this registry, which must outlive it.
    return std::unique_ptr<platform::RegistryKey>(std::make_unique<OpenKey>(*this, hive, fold(path), access));
  }

  platform::Status createKey(platform::RegistryHive hive, std::string_view path) override {
    if (failWrites) return writeFailed();
    const std::string folded = fold(path);
    // Each backslash ends one parent: for a\b\c the loop adds a and a\b, and the full path
    // follows. Indexing the map leaves an existing key's values as they are.
    for (std::size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
      keys[{hive, folded.substr(0, at)}];
    keys[{hive, folded}];
    return {};
  }

  platform::Status deleteTree(platform::RegistryHive hive, std::string_view path) override {
    if (failWrites) return writeFailed();
    const std::string folded = fold(path);
    if (!find(hive, folded)) return platform::Status::Failure("fake: no key", platform::StatusCode::NotFound);
    std::erase_if(keys, [&](const auto& entry) {
      // The added backslash spares siblings: deleting soft\app takes soft\app\x with it, but not
      // soft\apple.
      return entry.first.first == hive && (entry.first.second == folded || entry.first.second.starts_with(folded + "\\"));
    });
    return {};
  }

 private:
  static platform::Status writeFailed() { return platform::Status::Failure("fake: write failed"); }

  class OpenKey : public platform::RegistryKey {
   public:
    OpenKey(FakeRegistry& registry, platform::RegistryHive hive, std::string path, platform::RegistryAccess access)
        : registry_(registry), hive_(hive), path_(std::move(path)), access_(access) {}

    std::optional<platform::RegistryValue> queryValue(std::string_view name) const override {
      const auto* value = registry_.value(hive_, path_, name);
      return value ? std::optional(*value) : std::nullopt;
    }
    platform::Status setValue(std::string_view name, const platform::RegistryValue& value) override {
      // Checked before failWrites, so a handle without full access answers Refused even while
      // writes are set to fail.
      if (access_ != platform::RegistryAccess::Full)
        return platform::Status::Failure("fake: read only", platform::StatusCode::Refused);
      if (registry_.failWrites) return writeFailed();
      Key* key = registry_.find(hive_, path_);
      if (!key) return platform::Status::Failure("fake: no key", platform::StatusCode::NotFound);
      // Storing "Path" when "PATH" exists replaces the value in place and keeps the old spelling.
      for (auto& [n, v] : key->values)
        if (fold(n) == fold(name)) {
          v = value;
          return {};
        }
      key->values.emplace_back(std::string(name), value);
      return {};
    }
    platform::Status deleteValue(std::string_view name) override {
      if (registry_.failWrites) return writeFailed();
      Key* key = registry_.find(hive_, path_);
      if (!key) return platform::Status::Failure("fake: no key", platform::StatusCode::NotFound);
      const auto removed = std::erase_if(key->values, [&](const auto& entry) { return fold(entry.first) == fold(name); });
      if (removed == 0) return platform::Status::Failure("fake: no value", platform::StatusCode::NotFound);
      return {};
    }
    std::vector<std::string> valueNames() const override {
      std::vector<std::string> names;
      if (Key* key = registry_.find(hive_, path_))
        for (const auto& entry : key->values) names.push_back(entry.first);
      return names;
    }
    std::vector<std::string> subKeyNames() const override {
      std::vector<std::string> names;
      // Only direct children pass: from a, the key a\b gives b, while a\b\c is left out because a
      // further backslash follows. The names come back folded.
      for (const auto& [id, key] : registry_.keys)
        if (id.first == hive_ && id.second.starts_with(path_ + "\\") && id.second.find('\\', path_.size() + 1) == std::string::npos)
          names.push_back(id.second.substr(path_.size() + 1));
      return names;
    }

   private:
    FakeRegistry& registry_;
    platform::RegistryHive hive_;
    std::string path_;
    platform::RegistryAccess access_;
  };
};

}  // namespace orvessa::fakes
