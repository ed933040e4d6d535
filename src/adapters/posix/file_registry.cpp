/*
 * Stores a registry as one text file for each hive in a root folder. Reads go through load(),
 * which parses the whole file every time, so nothing is cached and an open key holds little more
 * than its path. Writes go through change(), which takes a lock, loads the hive, applies an edit,
 * writes a temporary file and renames it over the old one. Readers take no lock: because of the
 * rename they open either the old file or the new one.
 */
#include "adapters/posix/file_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "adapters/posix/posix_file_system.h"
#include "adapters/posix/temporary_file.h"

namespace orvessa::platform::posix {

namespace {

// parse() refuses a file whose first line differs from this, so changing it makes the existing
// files unreadable.
constexpr std::string_view kSignature = "Orvessa registry 1";

// Folds ASCII letters only, whatever the locale, so names that differ in the case of other letters
// are different names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Bytes from 0x80 up are no controls, so UTF-8 passes through names and quoting unchanged. The
// argument must be unsigned: such a byte in a signed char is negative and would count as below
// 0x20.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The names of a key path, or absent when the path is not a valid one.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty()) return std::nullopt;
  while (true) {
    const auto end = path.find('\\');
    const std::string_view name = path.substr(0, end);
    // The path A\B gives the names A and B. A leading, trailing or doubled backslash leaves an
    // empty name and makes the whole path invalid.
    if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    names.emplace_back(name);
    if (end == std::string_view::npos) return names;
    path.remove_prefix(end + 1);
  }
}

std::string joinPath(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "\\" : "") + names[i];
  return path;
}

Status invalidPath(std::string_view path) {
  return Status::Failure("not a registry key path: \"" + std::string(path) + "\"", StatusCode::InvalidArgument);
}

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The quoting of names and texts in the file: one table, used both ways.
struct Escape {
  char byte;
  char letter;
};
// The letter x has to stay out of this table: unquote takes it as the start of a two-digit
// hexadecimal escape before it looks here.
constexpr Escape kEscapes[] = {{'\\', '\\'}, {'"', '"'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes), [c](const Escape& e) { return e.byte == c; });
    if (escape != std::end(kEscapes)) {
      out += '\\';
      out += escape->letter;
    } else if (isControl(static_cast<unsigned char>(c))) {
      // The byte 0x1b is written as \x1b: its upper half is 1 and its lower half 11, which picks
      // the digit b.
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Takes capital digits too, although the digits written here are small, so a file edited by hand
// can be read. -1 means not a digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (lower(c) >= 'a' && lower(c) <= 'f') return lower(c) - 'a' + 10;
  return -1;
}

// Reads a quoted text at the start of `line`, consuming it; absent when it
// is malformed.
std::optional<std::string> unquote(std::string_view& line) {
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string text;
  std::size_t i = 1;
  for (; i < line.size() && line[i] != '"'; ++i) {
    const char c = line[i];
    // quote() escapes control bytes, so a bare one means that the text was not written by it.
    if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    const char letter = line[i];
    if (letter == 'x') {
      // Both digits must lie within the line: with the x at index 5 the second digit is at 7, so
      // the line needs at least 8 characters.
      if (i + 2 >= line.size()) return std::nullopt;
      const int high = hexDigit(line[i + 1]), low = hexDigit(line[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      text += static_cast<char>(high * 16 + low);
      i += 2;
      continue;
    }
    const auto* escape =
        std::find_if(std::begin(kEscapes), std::end(kEscapes), [letter](const Escape& e) { return e.letter == letter; });
    if (escape == std::end(kEscapes)) return std::nullopt;
    text += escape->byte;
  }
  // The line ended before a closing quote was met.
  if (i == line.size()) return std::nullopt;
  // `line` moves only on success, past the closing quote, so the caller goes on with what follows,
  // such as the "=" after a value name.
  line.remove_prefix(i + 1);
  return text;
}

std::optional<RegistryValue> parseValue(std::string_view text) {
  if (text.starts_with("sz:")) {
    text.remove_prefix(3);
    auto value = unquote(text);
    // Anything left after the closing quote makes the value malformed.
    if (!value || !text.empty()) return std::nullopt;
    return RegistryValue::String(std::move(*value));
  }
  if (text.starts_with("dword:")) {
    text.remove_prefix(6);
    // Exactly eight digits of four bits each fill the 32-bit number, so it cannot overflow below.
    // 0000001f gives 1 * 16 + 15 = 31.
    if (text.size() != 8) return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : text) {
      const int digit = hexDigit(c);
      if (digit < 0) return std::nullopt;
      number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return RegistryValue::Number(number);
  }
  return std::nullopt;
}

std::string formatValue(const RegistryValue& value) {
  if (value.type == RegistryValueType::String) return "sz:" + quote(value.text);
  // Room for eight digits and the terminating null.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", value.number);
  return std::string("dword:") + digits;
}

}  // namespace

// One hive in memory: a flat list of keys, each with its full path, and no tree of nodes. The
// hierarchy is read from the paths, and create() and deleteTree() keep the rule that the parents
// of a key are in the list as well. A key's default value is the one with the empty name.
struct FileRegistry::Hive {
  struct Key {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, RegistryValue>> values;

    // The result points into `values` and holds only until a value is added or removed.
    std::pair<std::string, RegistryValue>* find(std::string_view name) {
      for (auto& entry : values)
        if (sameName(entry.first, name)) return &entry;
      return nullptr;
    }
  };
  std::vector<Key> keys;

  static bool samePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return sameName(x, y); });
  }
  // Whether `key` is `ancestor` or lies below it.
  static bool within(const std::vector<std::string>& key, const std::vector<std::string>& ancestor) {
    // Paths are compared name by name, as a comparison of joined text would take A\Bc for a key
    // below A\B. The size test must come first, because std::equal reads as many names from `key`
    // as `ancestor` has.
    return key.size() >= ancestor.size() &&
           std::equal(ancestor.begin(), ancestor.end(), key.begin(), [](const auto& x, const auto& y) { return sameName(x, y); });
  }

  Key* find(const std::vector<std::string>& names) {
    for (auto& key : keys)
      if (samePath(key.names, names)) return &key;
    return nullptr;
  }
  // The key with every missing parent added.
  Key& create(const std::vector<std::string>& names) {
    // For A\B\C this makes A, then A\B, before the key itself is added. Keys that exist are found
    // again and left unchanged.
    for (std::size_t depth = 1; depth < names.size(); ++depth)
      create(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(depth)));
    if (Key* key = find(names)) return *key;
    // Adding may move the whole list, so pointers and references from earlier calls of find() and
    // create() no longer hold.
    keys.push_back({names, {}});
    return keys.back();
  }
  std::vector<std::string> children(const std::vector<std::string>& names) const {
    std::vector<std::string> result;
    // Direct children are exactly one name longer: below A, the key A\B counts and A\B\C does not.
    for (const auto& key : keys)
      if (key.names.size() == names.size() + 1 && within(key.names, names)) result.push_back(key.names.back());
    return result;
  }

  std::string format(RegistryHive hive) const {
    std::vector<const Key*> ordered;
    for (const auto& key : keys) ordered.push_back(&key);
    const auto folded = [](const std::string& name) {
      std::string out = name;
      for (char& c : out) c = lower(c);
      return out;
    };
    // Sorting without regard to case makes the order of the keys in the file independent of the
    // order of their creation. A path sorts before any longer path that starts with it, so parents
    // come before their children. Values stay in the order in which they were added.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Key* a, const Key* b) {
      return std::lexicographical_compare(a->names.begin(), a->names.end(), b->names.begin(), b->names.end(),
                                          [&](const std::string& x, const std::string& y) { return folded(x) < folded(y); });
    });
    std::string text = std::string(kSignature) + "\n; " + std::string(RegistryHiveName(hive)) +
                       ": one [key] a section, its values below it (\"name\"=sz:\"text\" or dword:hex8; @ is the "
                       "default value).\n";
    for (const Key* key : ordered) {
      text += "\n[" + joinPath(key->names, key->names.size()) + "]\n";
      for (const auto& [name, value] : key->values)
        text += (name.empty() ? std::string("@") : quote(name)) + "=" + formatValue(value) + "\n";
    }
    return text;
  }

  // Reads back what format() writes, and takes blank lines, comment lines and CR LF line ends
  // besides. On a failure `problem` names the file and the line and no hive is returned, which
  // keeps change() from writing over a file that it could not read.
  static std::optional<Hive> parse(std::string_view text, const std::string& file, std::string& problem) {
    Hive hive;
    Key* current = nullptr;
    int lineNumber = 0;
    const auto fail = [&](const std::string& what) {
      problem = file + ":" + std::to_string(lineNumber) + ": " + what + "; the file is left as it is";
      return std::nullopt;
    };
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // The last line may lack its line feed. Then `end` is npos, end + 1 would wrap round to 0,
      // nothing would be removed and the loop would not end.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      ++lineNumber;
      if (lineNumber == 1) {
        if (line != kSignature) return fail("not a registry file (the first line is not \"" + std::string(kSignature) + "\")");
        continue;
      }
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        if (line.size() < 2 || line.back() != ']') return fail("a key line has no closing \"]\"");
        auto names = splitPath(line.substr(1, line.size() - 2));
        if (!names) return fail("not a valid key path");
        // A key listed a second time is no error; its values join those of the first section. The
        // list of keys grows only here, where `current` is set anew, so the pointer holds for the
        // value lines that follow.
        current = &hive.create(*names);
        continue;
      }
      if (!current) return fail("a value before any [key]");
      std::string name;
      if (line.front() == '@') {
        line.remove_prefix(1);
      } else {
        auto quoted = unquote(line);
        if (!quoted) return fail("a malformed value name");
        name = std::move(*quoted);
      }
      if (!line.starts_with('=')) return fail("no \"=\" after the value name");
      line.remove_prefix(1);
      auto value = parseValue(line);
      if (!value) return fail("a malformed value (sz:\"text\" or dword:XXXXXXXX)");
      // find() ignores case, so "Path" and "PATH" in one key count as the same name.
      if (current->find(name)) return fail("the value \"" + name + "\" is named twice in one key");
      current->values.emplace_back(std::move(name), std::move(*value));
    }
    // Without a single line the loop never got to check the signature.
    if (lineNumber == 0) return fail("an empty file is not a registry file");
    return hive;
  }
};

// `hive` must be tested before use; an empty hive is a valid result and differs from none.
struct FileRegistry::Loaded {
  std::optional<Hive> hive;
  Status error;  // why there is no hive
};

namespace {

Status accessDenied() { return Status::Failure("the key is open for reading only", StatusCode::Refused); }
Status keyNotFound(std::string_view path) { return Status::Failure("no key \"" + std::string(path) + "\"", StatusCode::NotFound); }

}  // namespace

// An open key is a hive, a path and an access mode. It borrows the registry, which must outlive
// it, and looks the key up anew on each call, so it sees what others have written since. Once the
// key is deleted, reads find nothing and changes report NotFound.
class FileRegistryKey final : public RegistryKey {
 public:
  FileRegistryKey(FileRegistry& registry, RegistryHive hive, std::vector<std::string> names, RegistryAccess access)
      : registry_(registry), hive_(hive), names_(std::move(names)), access_(access) {}

  std::optional<RegistryValue> queryValue(std::string_view name) const override {
    auto loaded = registry_.load(hive_);
    // A hive that cannot be read looks like a missing value here; the reason in `error` is not
    // passed on.
    if (!loaded.hive) return std::nullopt;
    auto* key = loaded.hive->find(names_);
    if (!key) return std::nullopt;
    auto* entry = key->find(name);
    if (!entry) return std::nullopt;
    return entry->second;
  }

  Status setValue(std::string_view name, const RegistryValue& value) override {
    if (access_ != RegistryAccess::Full) return accessDenied();
    // The edit works on the hive as loaded under the lock, not on what this object saw earlier, so
    // values written by others in between are kept.
    return registry_.change(hive_, [&](FileRegistry::Hive& hive) -> Status {
      auto* key = hive.find(names_);
      // A key deleted since it was opened is not brought back by setting a value in it.
      if (!key) return keyNotFound(joinPath(names_, names_.size()));
      // An existing value keeps its place and the spelling of its name; only the data is replaced.
      if (auto* entry = key->find(name)) entry->second = value;
      else key->values.emplace_back(std::string(name), value);
      return {};
    });
  }

  Status deleteValue(std::string_view name) override {
    if (access_ != RegistryAccess::Full) return accessDenied();
    return registry_.change(hive_, [&](FileRegistry::Hive& hive) -> Status {
      auto* key = hive.find(names_);
      if (!key) return keyNotFound(joinPath(names_, names_.size()));
      auto* entry = key->find(name);
      if (!entry) return Status::Failure("no value \"" + std::string(name) + "\"", StatusCode::NotFound);
      // `entry` points into the vector, so its distance from data() is the index to erase.
      key->values.erase(key->values.begin() + (entry - key->values.data()));
      return {};
    });
  }

  std::vector<std::string> valueNames() const override {
    std::vector<std::string> names;
    auto loaded = registry_.load(hive_);
    if (!loaded.hive) return names;
    if (auto* key = loaded.hive->find(names_))
      for (const auto& entry : key->values) names.push_back(entry.first);
    return names;
  }

  std::vector<std::string> subKeyNames() const override {
    auto loaded = registry_.load(hive_);
    if (!loaded.hive) return {};
    return loaded.hive->children(names_);
  }

 private:
  FileRegistry& registry_;
  RegistryHive hive_;
  std::vector<std::string> names_;
  RegistryAccess access_;
};

// The first setting that applies wins. An empty variable counts as unset, and an XDG_CONFIG_HOME
// that is not an absolute path is passed over, as the XDG base directory rules ask.
std::string RegistryRootPath(const Environment& environment) {
  if (auto root = environment("ORVESSA_REGISTRY"); root && !root->empty()) return *root;
  if (auto config = environment("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return *config + "/orvessa/registry";
  return HomeFolder(environment) + "/.config/orvessa/registry";
}

// Trailing slashes go, since hivePath() adds its own; a root of "/" alone is kept.
FileRegistry::FileRegistry(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string FileRegistry::hivePath(RegistryHive hive) const {
  return root_ + "/" + std::string(RegistryHiveName(hive)) + ".registry";
}

FileRegistry::Loaded FileRegistry::load(RegistryHive hive) const {
  const std::string path = hivePath(hive);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is an empty hive, so a first change needs no set-up. Other failures must stay
    // errors: taken as empty, the hive would be replaced by the next change and its content lost.
    if (errno == ENOENT) return {Hive{}, Status()};
    return {std::nullopt, Status::Failure(systemError("cannot read " + path, errno), StatusCode::Unreadable)};
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {std::nullopt, Status::Failure("cannot read " + path, StatusCode::Unreadable)};
  std::string problem;
  auto parsed = Hive::parse(text.str(), path, problem);
  if (!parsed) return {std::nullopt, Status::Failure(problem, StatusCode::Unreadable)};
  return {std::move(parsed), Status()};
}

// change() renames a new file into place, so what counts is the permission to write and search the
// folder, not that of the hive file.
bool FileRegistry::writable() const { return ::access(root_.c_str(), W_OK | X_OK) == 0; }

namespace {

// Creates the folder and its missing parents.
bool createFolders(const std::string& path) {
  // For /a/b this makes /a at index 2 and /a/b at the end. Starting at 1 passes over the empty
  // prefix before a leading slash.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file as well, so the path is checked once more to be a
  // folder.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A short write is normal, and the loop goes on with the rest. A result of 0 counts as a
    // failure, or the loop could spin without progress.
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Used for making temporary files and for finding those left behind; both must use the same mark.
constexpr std::string_view kTemporaryMark = ".tmp-";

// The temporary files of writers killed before their rename: the name
// CreateTemporaryBeside makes, and HIVE.tmp as writers named it before.
// Symlinks among them are removed, never followed.
void removeLeftTemporaries(const std::string& hive) {
  const std::size_t slash = hive.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : hive.substr(0, slash);
  // With no slash, npos + 1 wraps round to 0 and the whole text is the name.
  const std::string name = hive.substr(slash + 1);
  std::error_code error;
  // An error ends the walk and is not reported: files left behind do not stop the change.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry == name + ".tmp" || (entry.starts_with(name + std::string(kTemporaryMark)) && IsTemporaryName(entry, kTemporaryMark)))
      ::unlink(it->path().c_str());
  }
}

// Owns one descriptor and closes it on every way out of a function. A negative number means none,
// so the result of a failed open can be wrapped first and tested afterwards.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; false when the close reported an error.
  bool close() {
    // Given up before the close, so that the destructor does not close the same number again, when
    // it may already belong to another file.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

// The lock is held from before the load until the return, so two writers cannot start from the
// same content and lose one of the edits. `edit` must not call change() for the same hive: flock
// treats the second open of the lock file as another owner, and the call would wait for itself.
Status FileRegistry::change(RegistryHive hive, const std::function<Status(Hive&)>& edit) {
  if (!createFolders(root_))
    return Status::Failure(systemError("cannot create the registry folder " + root_, errno), StatusCode::Failed);
  const std::string path = hivePath(hive);
  // The lock has a file of its own because the rename replaces the hive file, and a lock on the
  // old file would not hold up a writer that opens the new one. O_NOFOLLOW refuses a symlink in
  // its place, and O_CLOEXEC keeps the lock from being inherited by programs started meanwhile.
  FileDescriptor lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (lock.get() < 0) return Status::Failure(systemError("cannot open " + path + ".lock", errno), StatusCode::Failed);
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return Status::Failure(systemError("cannot lock " + path, errno), StatusCode::Failed);

  Loaded loaded = load(hive);
  if (!loaded.hive) return loaded.error;
  // A failed edit returns before anything is written, so its changes go no further than this copy.
  if (Status edited = edit(*loaded.hive); !edited) return edited;

  // The lock is held, so every temporary file beside the hive is one a
  // killed writer left.
  removeLeftTemporaries(path);
  // Beside the hive, because rename cannot move a file from one file system to another.
  TemporaryFile created = CreateTemporaryBeside(path, kTemporaryMark, 0644);
  if (created.fd < 0)
    return Status::Failure(systemError("cannot create a temporary file beside " + path, created.error), StatusCode::Failed);
  const std::string temporary = created.path;
  FileDescriptor out(created.fd);
  // Stops at the first step that fails. The fsync comes before the rename, so that the hive's name
  // does not come to stand for content that is not yet on disk; close is checked because some file
  // systems report a write error only then.
  const bool stored = writeAll(out.get(), loaded.hive->format(hive)) && ::fsync(out.get()) == 0 && out.close();
  if (!stored) {
    // Kept now, as unlink may set errno itself.
    const int error = errno;
    ::unlink(temporary.c_str());
    return Status::Failure(systemError("cannot write " + temporary, error), StatusCode::Failed);
  }
  // At this point the temporary file is complete and the hive file still has its old content.
  if (beforeRename_) beforeRename_(temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Status::Failure(systemError("cannot replace " + path, error), StatusCode::Failed);
  }
  // The rename itself lasts only once the folder is on disk.
  FileDescriptor folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is already in place, so the result of this step does not change the answer.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Result<std::unique_ptr<RegistryKey>> FileRegistry::openKey(RegistryHive hive, std::string_view path, RegistryAccess access) {
  auto names = splitPath(path);
  if (!names) return invalidPath(path);
  Loaded loaded = load(hive);
  if (!loaded.hive) return loaded.error;
  // Opening does not create: a key has to be made with createKey first.
  if (!loaded.hive->find(*names)) return keyNotFound(path);
  // Tells the caller early that changes would fail. It is no promise, since the folder's
  // permissions may change before the first write.
  if (access == RegistryAccess::Full && !writable())
    return Status::Failure("the registry folder " + root_ + " cannot be written", StatusCode::Refused);
  return std::unique_ptr<RegistryKey>(std::make_unique<FileRegistryKey>(*this, hive, std::move(*names), access));
}

Status FileRegistry::createKey(RegistryHive hive, std::string_view path) {
  auto names = splitPath(path);
  if (!names) return invalidPath(path);
  return change(hive, [&](Hive& stored) -> Status {
    // Succeeds for a key that exists too, and leaves its values as they are.
    stored.create(*names);
    return {};
  });
}

Status FileRegistry::deleteTree(RegistryHive hive, std::string_view path) {
  auto names = splitPath(path);
  if (!names) return invalidPath(path);
  return change(hive, [&](Hive& stored) -> Status {
    // Needed for the NotFound answer, as erase_if would quietly remove nothing.
    if (!stored.find(*names)) return keyNotFound(path);
    // within() holds for the key itself too: deleting A\B removes A\B and A\B\C, and leaves A and
    // A\Bc.
    std::erase_if(stored.keys, [&](const Hive::Key& key) { return Hive::within(key.names, *names); });
    return {};
  });
}

}  // namespace orvessa::platform::posix
