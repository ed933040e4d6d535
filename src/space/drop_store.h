#pragma once
// The local store of the objects the user dropped into the personal space:
// one VRML 2.0 file, dataFolder + "/homespace1/saveObjects.wrl", kept by the
// scene commands "cleardrop", "loaddrop", "savedrop" and "updateitempos".
// The scene loads the file itself; the store only writes it and never
// answers the scene.
//
// On disk every line feed is CR LF, and the header begins with the UTF-8
// byte-order mark. Every change is the whole new store handed to
// FileSystem::openForWrite, which on disk (PosixFileSystem) writes it beside
// the store, syncs it and renames it over the store once complete, so a
// crash or a full disk at any step leaves the old store or the new one,
// never part of either. Each command reads, changes and writes the store
// while it holds FileSystem::lockExclusive of the store's path, so two
// views on one store never lose each other's changes. The folder
// "homespace1" is never created: without it every command does nothing.
//
// Texts from the scene are data: a text that would break the file's
// structure (an open string, a brace or bracket without its partner, a
// stray word between objects, invalid UTF-8, a NUL byte, more than
// kLargestSceneText bytes) is refused and the store left as it was. No
// text from the scene is ever part of a path.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"

namespace orvessa::space {

// The store's path under the data folder, and the update's second file.
std::string DropStorePath(std::string_view dataFolder);
inline constexpr std::string_view kDropBackupExtension = ".bak";
// Where "cleardrop" keeps the objects it clears: store path + this.
inline constexpr std::string_view kDropClearedExtension = ".cleared";

// The most bytes an object or replacement text from the scene may have.
inline constexpr std::size_t kLargestSceneText = 16 * 1024 * 1024;

// How scene text is checked before it goes into the store.
enum class SceneTextForm {
  // Whole statements: nodes ("Type { ... }", "DEF name Type { ... }"),
  // "USE name", "ROUTE a.b TO c.d", PROTO and EXTERNPROTO declarations.
  Statements,
  // The inside of a node: any tokens, braces and brackets paired, no open
  // string, and no comment left open at the end (it would swallow the line
  // that follows).
  Fields,
};

// Why the text would break the store's syntax; empty when it would not.
std::string SceneTextProblem(std::string_view text, SceneTextForm form);

struct DropResult {
  enum class Outcome {
    Written,    // the store holds the command's change
    Unchanged,  // nothing to do (the header is there, no block matched, no name)
    NoStore,    // the store could not be read or opened (no "homespace1"); `reason` says so
    Refused,    // the scene's text was refused; `reason` says why
    Failed,     // writing or locking failed (a full disk); the old store is whole
  };
  Outcome outcome = Outcome::Unchanged;
  std::string reason;
  // A line for the user about a change that went through (where a copy of
  // what it replaced is); empty when there is nothing to say.
  std::string note;
};

class DropStore {
 public:
  // `urnDomain` and `objectHost` are the settings the header names.
  DropStore(platform::FileSystem& files, std::string storePath, std::string urnDomain, std::string objectHost);

  // "cleardrop": the store holds the empty marker "X" and no line end. A
  // store that held anything but its header, the marker and blank lines is
  // first copied whole to store path + kDropClearedExtension (replacing the
  // copy of the clear before), and the note names the copy; when the copy
  // cannot be written the store is left as it was (Failed).
  DropResult clear();
  // "loaddrop": a store that does not begin with "#" (after an optional
  // byte-order mark) gets the byte-order mark and the header, followed by
  // the objects it held (the empty marker "X" that "cleardrop" left goes).
  // A store without the header whose rest would not read as statements is
  // first copied beside it as store path + ".old" (".old-2" ... when that
  // exists), and the header stands alone.
  DropResult load();
  // "savedrop": appends a line end, the object text and a line end.
  DropResult save(std::string_view objectText);
  // "updateitempos": `argument` is name ":" unused ":" replacement. In the
  // first block whose line begins with "Mover" and whose next line, from its
  // 14th character on, is the name, those two lines after the "Mover" line
  // are replaced by the replacement text (written as it is, no line end
  // added); every line of the store is written back ended by CR LF. While
  // it runs, store path + ".bak" holds the store without the two lines.
  // An argument with fewer than two ":" is refused; an empty name changes
  // nothing.
  DropResult updateItemPosition(std::string_view argument);

  const std::string& path() const { return path_; }
  // The header's text as it is on disk (byte-order mark, CR LF).
  std::string headerBytes() const;

 private:
  // The store's bytes: absent with NoStore when it exists but cannot be
  // read; empty when there is no file.
  bool read(std::string& bytes, DropResult& failure) const;
  // NoStore's reason when "homespace1" is missing.
  std::string missingFolder() const;
  DropResult replaceWith(const std::string& bytes);
  // The store's lock, or null with `failure` (NoStore without "homespace1").
  std::unique_ptr<platform::FileLock> lock(DropResult& failure);
  // Whether the store's bytes hold anything beyond its header, the empty
  // marker and blank lines.
  bool holdsObjects(std::string_view bytes) const;

  platform::FileSystem& files_;
  std::string path_;
  std::string urnDomain_;
  std::string objectHost_;
};

// The four commands' handlers by command word, as the control's
// commandHandlers takes them; `report` is told a line for every refused
// text, every failed write and every note, and once that the store cannot
// be kept (no "homespace1").
using DropCommandHandlers = std::unordered_map<std::string, std::function<void(const std::string& argument)>>;
void InstallDropStore(DropCommandHandlers& handlers, std::shared_ptr<DropStore> store,
                      std::function<void(const std::string& line)> report);

}  // namespace orvessa::space
