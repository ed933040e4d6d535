#pragma once
// The registry kept in text files: one file per hive under a root folder.
//
// Location: the root is $ORVESSA_REGISTRY when set, else
// $XDG_CONFIG_HOME/orvessa/registry, else ~/.config/orvessa/registry; the
// hives are the files HKEY_LOCAL_MACHINE.registry and
// HKEY_CLASSES_ROOT.registry in it. A missing file is an empty hive.
//
// Format (UTF-8 text, lines ended by "\n"; a "\r" before it is ignored):
//
//     Orvessa registry 1
//     ; comments start with ";"; blank lines are ignored
//     [Software\Orvessa]
//     @=sz:"the key's default value"
//     "Version"=sz:"1.2.3"
//     "Count"=dword:0000002a
//
// The first line names the format and must be exactly "Orvessa registry 1".
// A line "[PATH]" starts a key: its names with "\" between them, none empty,
// no control characters; a key implies its parents. Below it, one value a
// line: the name in double quotes (or "@" for the default value), "=", and
// the typed value: sz:"TEXT" (REG_SZ) or dword:XXXXXXXX (REG_DWORD, exactly
// eight hexadecimal digits). In quoted names and texts, \\ is a backslash,
// \" a double quote, \n \r \t those control characters and \xHH any byte;
// other control bytes appear only escaped; other bytes stand as they are.
// Any other line, a value outside a key or a value named twice in one key
// makes the file unreadable: it is reported (file and line) and never
// replaced, so nothing in it is lost.
//
// Writing: every change takes an exclusive flock on HIVE.lock beside the
// hive (two processes never lose each other's changes), reads the hive,
// writes the whole new text to a new file HIVE.tmp-RANDOM in the same
// folder (CreateTemporaryBeside: a name no one can guess, never opened
// through a symlink, the hive's own permission bits), fsyncs it and renames
// it over the hive, then fsyncs the folder. A writer killed at any point
// leaves the old file or the new one, never a mix; the temporary file it
// left is removed by the next writer. Reads take no lock: a rename is
// atomic. Keys are written in tree order, values in the order they were
// first set.

#include <functional>
#include <string>

#include "adapters/posix/environment.h"
#include "platform/registry.h"

namespace orvessa::platform::posix {

// The registry root for this environment (see above).
std::string RegistryRootPath(const Environment& environment);

class FileRegistry final : public Registry {
 public:
  // `root` need not exist yet; it is created on the first change.
  explicit FileRegistry(std::string root);

  Result<std::unique_ptr<RegistryKey>> openKey(RegistryHive hive, std::string_view path, RegistryAccess access) override;
  Status createKey(RegistryHive hive, std::string_view path) override;
  Status deleteTree(RegistryHive hive, std::string_view path) override;

  // The file that holds the hive.
  std::string hivePath(RegistryHive hive) const;

  // For tests: called with the temporary file's path once it is written and
  // synced, just before it is renamed over the hive.
  void setBeforeRenameHook(std::function<void(const std::string& temporaryPath)> hook) {
    beforeRename_ = std::move(hook);
  }

 private:
  friend class FileRegistryKey;
  struct Hive;
  struct Loaded;
  Loaded load(RegistryHive hive) const;
  // Locks the hive, reads it, applies `edit` and stores the result unless
  // `edit` failed.
  Status change(RegistryHive hive, const std::function<Status(Hive&)>& edit);
  bool writable() const;

  std::string root_;
  std::function<void(const std::string&)> beforeRename_;
};

}  // namespace orvessa::platform::posix
