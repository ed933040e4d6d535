/*
 * Keeps the dropped objects as one VRML text file and carries out the four commands on it: clear,
 * load, save and update a position. Once its argument is accepted, each command takes the store's
 * lock, reads the whole file, builds the new bytes in memory and hands them to one shared write
 * step. Object text and replacement fields are checked by a small tokenizer and a structure
 * checker before they go in. Loading puts a fixed header of prototype declarations before the
 * objects, while saving and updating leave the header alone. The last function ties the commands
 * to their words and turns their results into report lines.
 */
#include "space/drop_store.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/utf8.h"
#include "scene/scene_text.h"

namespace orvessa::space {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
// What a clear leaves as the whole file. Loading and holdsObjects take it off again, so that it is
// not read as part of an object.
constexpr std::string_view kEmptyMarker = "X";
constexpr std::string_view kMoverLine = "Mover";
// The name starts at the 14th character of the line after a "Mover" line.
constexpr std::size_t kNameColumn = 13;
// How many stores without the header are set aside at most.
constexpr int kAsideNames = 100;

// What a header line carries after its text, from the settings.
enum class Setting { None, UrnDomain, ObjectHost };

// Written as text, then the setting's value, then `after`. With Setting::None nothing comes
// between the two.
struct HeaderLine {
  std::string_view text;
  Setting setting = Setting::None;
  std::string_view after = {};
};

// With fewer entries than the stated size the remaining ones are empty and become blank lines;
// with more it does not compile. holdsObjects compares a store with exactly these lines, so after
// a change here a store with the earlier header counts as holding objects, even when it has none.
constexpr std::array<HeaderLine, 73> kHeader = {{
    {scene::kVrmlHeader},
    {""},
    {"EXTERNPROTO customFile"},
    {"["},
    {"\tfield SFString path"},
    {"\tfield SFBool custom"},
    {"\tfield SFVec3f translation"},
    {"\tfield SFRotation rotation"},
    {"\tfield SFVec3f scale"},
    {"]"},
    {"[\"urn:inet:", Setting::UrnDomain, ":browser:../protos/persistentItemProto.wrl#customFile\"]"},
    {""},
    {"EXTERNPROTO OV20050221_Item"},
    {"["},
    {"\texposedField SFBool custom"},
    {"\tfield SFString path"},
    {"\texposedField SFVec3f translation"},
    {"\texposedField SFRotation rotation"},
    {"\texposedField SFVec3f scale"},
    {"\texposedField SFString displayName"},
    {"\texposedField SFString geometry"},
    {"\texposedField SFBool fixed"},
    {"\texposedField SFColor textColor"},
    {"\texposedField SFBool inLayed3D"},
    {"\texposedField MFString defaultLayout"},
    {"\texposedField SFNode parent"},
    {"\texposedField SFInt32 displayMode"},
    {"\texposedField MFString texture"},
    {"\teventIn SFBool deleteMe"},
    {"\teventIn MFString copyTo"},
    {"\teventIn MFString moveTo"},
    {"\tfield SFVec3f ViewpointPosition"},
    {"\tfield SFRotation ViewpointRotation"},
    {"\texposedField MFNode children"},
    {"\teventIn MFNode addChildren"},
    {"\teventIn MFNode removeChildren"},
    {"\teventOut MFNode binContents"},
    {"]"},
    {"[\"urn:inet:", Setting::UrnDomain, ":browser:../protos/persistentItemProto.wrl#OV20050221_Item\"]"},
    {""},
    {"EXTERNPROTO rayLoader"},
    {"["},
    {"\tfield SFVec3f start"},
    {"\tfield SFVec3f end"},
    {"\tfield SFString file"},
    {"]"},
    {"[\"urn:inet:", Setting::UrnDomain, ":browser:../protos/rayLoader.wrl#rayLoader\""},
    {""},
    {"\"", Setting::ObjectHost, "/rayLoader.wrl#rayLoader\"]"},
    {""},
    {""},
    {"EXTERNPROTO Mover"},
    {"["},
    {"\texposedField MFNode children"},
    {"\teventIn MFNode addChildren"},
    {"\teventIn MFNode removeChildren"},
    {"\tfield SFString name"},
    {"\tfield SFVec3f translation"},
    {"\tfield SFRotation rotation"},
    {"]"},
    {"[\"urn:inet:", Setting::UrnDomain, ":browser:../protos/moverProto.wrl#Mover\"]"},
    {""},
    {""},
    {"EXTERNPROTO protoLoader"},
    {"["},
    {"\tfield SFString protoUrl"},
    {"]"},
    {"["},
    {"\"urn:inet:", Setting::UrnDomain, ":browser:../protos/protoLoader.wrl#protoLoader\""},
    {""},
    {"\"", Setting::ObjectHost, "/protoLoader.wrl#protoLoader\""},
    {""},
    {"]"},
}};

// --- the scene text check ---

enum class TokenKind { Word, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket };

// The text is a view into the checked text, which must outlive the token.
struct Token {
  TokenKind kind;
  std::string_view text;
};

struct Tokens {
  std::vector<Token> tokens;
  std::string problem;
  bool endsInComment = false;  // a comment runs to the end of the text
};

// In VRML a comma separates like a space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
bool isPunctuation(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == '#'; }

// Stops at the first problem. Numbers come out as words too, since telling them from names is left
// to the checker.
Tokens tokenize(std::string_view text) {
  Tokens out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isBlank(c)) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      // True only for a comment with no line end after it: the loop above stops at a line end,
      // before the end of the text.
      out.endsInComment = i == text.size();
    } else if (c == '"') {
      // A backslash skips the character after it, so \" does not end the string. When the text
      // ends in a lone backslash, i lands one past the end, which is why the test below is >= and
      // not ==.
      const std::size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) {
        out.problem = "a string is not closed";
        return out;
      }
      ++i;
      // The view keeps both quotes.
      out.tokens.push_back({TokenKind::String, text.substr(start, i - start)});
    } else if (c == '{' || c == '}' || c == '[' || c == ']') {
      const TokenKind kind = c == '{'   ? TokenKind::OpenBrace
                             : c == '}' ? TokenKind::CloseBrace
                             : c == '[' ? TokenKind::OpenBracket
                                        : TokenKind::CloseBracket;
      out.tokens.push_back({kind, text.substr(i, 1)});
      ++i;
    } else {
      // Blanks and punctuation were handled above, so this takes at least one character and the
      // outer loop moves on.
      const std::size_t start = i;
      while (i < text.size() && !isBlank(text[i]) && !isPunctuation(text[i])) ++i;
      out.tokens.push_back({TokenKind::Word, text.substr(start, i - start)});
    }
  }
  return out;
}

// VRML 2.0 identifiers: what may start one, and what may follow.
bool isIdRest(unsigned char c) {
  // Shuts out control characters, the space, quotes, "#", ",", ".", the backslash, brackets and
  // braces. Bytes from 0x80 up pass, so names may hold UTF-8 characters.
  return c > 0x20 && c != 0x22 && c != 0x23 && c != 0x27 && c != 0x2C && c != 0x2E && c != 0x5B && c != 0x5C &&
         c != 0x5D && c != 0x7B && c != 0x7D && c != 0x7F;
}
// A sign or a digit cannot come first, which keeps numbers such as "12" or "-1" from passing as
// names.
bool isIdentifier(std::string_view word) {
  if (word.empty()) return false;
  const auto first = static_cast<unsigned char>(word.front());
  if (!isIdRest(first) || first == '+' || first == '-' || (first >= '0' && first <= '9')) return false;
  for (char c : word)
    if (!isIdRest(static_cast<unsigned char>(c))) return false;
  return true;
}
// "node.field" of a ROUTE.
bool isFieldReference(std::string_view word) {
  // Splits at the first dot. "a.b" passes; "a.b.c" fails, because "b.c" holds a dot and so is no
  // identifier.
  const std::size_t dot = word.find('.');
  return dot != std::string_view::npos && isIdentifier(word.substr(0, dot)) && isIdentifier(word.substr(dot + 1));
}

// Each parsing method takes the position of a token and gives the position after what it read, or
// none once fail() has noted a problem. The tokens are held by reference and must outlive the
// checker.
class StatementChecker {
 public:
  explicit StatementChecker(const std::vector<Token>& tokens) : tokens_(tokens) {}

  // The position after the group that opens at `at`; none when it is not
  // closed by its partner.
  std::optional<std::size_t> group(std::size_t at, TokenKind open) {
    if (!is(at, open)) return fail(open == TokenKind::OpenBrace ? "a \"{\" is missing" : "a \"[\" is missing");
    std::vector<TokenKind> closers;
    // Starts at the opening token itself, so the stack is empty again only at its partner. For { a
    // [ 1 ] } it grows to two and is empty at the last brace. What stands between the braces is
    // checked for pairing only, not for known fields or values.
    for (std::size_t i = at; i < tokens_.size(); ++i) {
      const TokenKind kind = tokens_[i].kind;
      if (kind == TokenKind::OpenBrace) closers.push_back(TokenKind::CloseBrace);
      else if (kind == TokenKind::OpenBracket) closers.push_back(TokenKind::CloseBracket);
      else if (kind == TokenKind::CloseBrace || kind == TokenKind::CloseBracket) {
        // The innermost open group must close first: { [ } fails at the brace, because a "]" is
        // due.
        if (closers.empty() || closers.back() != kind) return fail("a \"" + std::string(tokens_[i].text) + "\" has no partner");
        closers.pop_back();
        if (closers.empty()) return i + 1;
      }
    }
    return fail("a brace or bracket is not closed");
  }

  std::optional<std::size_t> identifier(std::size_t at) {
    if (is(at, TokenKind::Word) && isIdentifier(tokens_[at].text)) return at + 1;
    return fail(at < tokens_.size() ? "\"" + std::string(tokens_[at].text) + "\" is not a name" : "a name is missing");
  }

  std::optional<std::size_t> node(std::size_t at) {
    const auto type = identifier(at);
    return type ? group(*type, TokenKind::OpenBrace) : std::nullopt;
  }

  // For DEF A Transform { } starting at 0, the name ends at 2, the type at 3 and the group at 5,
  // the position of the next statement. A token that is no word leaves `word` empty and falls
  // through to node(), which reports it.
  std::optional<std::size_t> statement(std::size_t at) {
    const std::string_view word = is(at, TokenKind::Word) ? tokens_[at].text : std::string_view();
    if (word == "DEF") {
      const auto name = identifier(at + 1);
      return name ? node(*name) : std::nullopt;
    }
    if (word == "USE") return identifier(at + 1);
    if (word == "ROUTE") {
      // The tokenizer does not split at dots, so "a.b" is one word and a whole ROUTE is four
      // tokens.
      if (is(at + 1, TokenKind::Word) && isFieldReference(tokens_[at + 1].text) && is(at + 2, TokenKind::Word) &&
          tokens_[at + 2].text == "TO" && is(at + 3, TokenKind::Word) && isFieldReference(tokens_[at + 3].text))
        return at + 4;
      return fail("a ROUTE is not of the form ROUTE a.b TO c.d");
    }
    if (word == "PROTO") {
      const auto name = identifier(at + 1);
      const auto interface = name ? group(*name, TokenKind::OpenBracket) : std::nullopt;
      return interface ? group(*interface, TokenKind::OpenBrace) : std::nullopt;
    }
    if (word == "EXTERNPROTO") {
      const auto name = identifier(at + 1);
      const auto interface = name ? group(*name, TokenKind::OpenBracket) : std::nullopt;
      if (!interface) return std::nullopt;
      // The addresses may be one string or a bracketed list of strings; an empty list passes as
      // well.
      if (is(*interface, TokenKind::String)) return *interface + 1;
      if (!is(*interface, TokenKind::OpenBracket)) return fail("an EXTERNPROTO has no addresses");
      std::size_t i = *interface + 1;
      while (is(i, TokenKind::String)) ++i;
      if (!is(i, TokenKind::CloseBracket)) return fail("an EXTERNPROTO's addresses are not strings");
      return i + 1;
    }
    return node(at);
  }

  // An empty text has no problem. Each statement that is read moves the position forward, so the
  // loop ends.
  std::string check() {
    for (std::size_t at = 0; at < tokens_.size();) {
      const auto next = statement(at);
      if (!next) return problem_;
      at = *next;
    }
    return {};
  }

 private:
  // False past the end, so looking several tokens ahead needs no bounds test at the call.
  bool is(std::size_t at, TokenKind kind) const { return at < tokens_.size() && tokens_[at].kind == kind; }
  std::optional<std::size_t> fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    return std::nullopt;
  }

  const std::vector<Token>& tokens_;
  std::string problem_;
};

// For text that goes inside a node, where no whole statement is expected. "translation 1 0 2"
// passes here but fails as statements, because a "{" would have to follow the first word.
std::string fieldsProblem(const Tokens& tokens) {
  std::vector<TokenKind> closers;
  for (const Token& token : tokens.tokens) {
    if (token.kind == TokenKind::OpenBrace) closers.push_back(TokenKind::CloseBrace);
    else if (token.kind == TokenKind::OpenBracket) closers.push_back(TokenKind::CloseBracket);
    else if (token.kind == TokenKind::CloseBrace || token.kind == TokenKind::CloseBracket) {
      if (closers.empty() || closers.back() != token.kind) return "a \"" + std::string(token.text) + "\" has no partner";
      closers.pop_back();
    }
  }
  if (!closers.empty()) return "a brace or bracket is not closed";
  if (tokens.endsInComment) return "it ends in a comment, which would take in the line after it";
  return {};
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? bytes.substr(kByteOrderMark.size()) : bytes;
}

// The store's lines as text mode reads them: CR LF (or LF) ends a line; a
// last line without a line end still counts.
std::vector<std::string_view> linesOf(std::string_view bytes) {
  // The lines are views into `bytes`, which must stay unchanged while they are used.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    // Only a CR right before a LF is part of the line end; one at the very end of the text stays
    // in the line.
    if (end < bytes.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "d/a.wrl" gives "d", "/a.wrl" gives "/", and a bare "a.wrl" gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

DropResult refused(std::string reason) { return {DropResult::Outcome::Refused, std::move(reason), {}}; }

}  // namespace

namespace {

// The check without the size limit: the store itself may grow beyond it.
std::string structureProblem(std::string_view text, SceneTextForm form) {
  // The byte tests come first, so the tokenizer sees only UTF-8 text without NUL bytes.
  if (text.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  if (!platform::IsValidUtf8(text)) return "it is not UTF-8 text";
  const Tokens tokens = tokenize(text);
  if (!tokens.problem.empty()) return tokens.problem;
  if (form == SceneTextForm::Fields) return fieldsProblem(tokens);
  return StatementChecker(tokens.tokens).check();
}

}  // namespace

std::string SceneTextProblem(std::string_view text, SceneTextForm form) {
  if (text.size() > kLargestSceneText)
    return "it has " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(kLargestSceneText) +
           " a text may have";
  return structureProblem(text, form);
}

std::string DropStorePath(std::string_view dataFolder) {
  return std::string(dataFolder) + "/homespace1/saveObjects.wrl";
}

// The two settings land inside quoted strings of the header, so they go through InSceneString once
// here and headerBytes can insert them as they are.
DropStore::DropStore(platform::FileSystem& files, std::string storePath, std::string urnDomain, std::string objectHost)
    : files_(files),
      path_(std::move(storePath)),
      urnDomain_(scene::InSceneString(urnDomain)),
      objectHost_(scene::InSceneString(objectHost)) {}

// The result begins with the byte order mark. Code that compares it with a store whose mark was
// taken off must skip the mark here too.
std::string DropStore::headerBytes() const {
  std::string out(kByteOrderMark);
  for (const HeaderLine& line : kHeader) {
    out += line.text;
    if (line.setting == Setting::UrnDomain) out += urnDomain_;
    else if (line.setting == Setting::ObjectHost) out += objectHost_;
    out += line.after;
    out += kLineEnd;
  }
  return out;
}

std::string DropStore::missingFolder() const {
  return "the folder " + folderOf(path_) + " does not exist; dropped objects are not kept until it is made";
}

// A store that does not exist reads as empty and succeeds. One that exists but cannot be read is a
// failure, so that no command replaces content it has not seen.
bool DropStore::read(std::string& bytes, DropResult& failure) const {
  platform::Result<std::string> text = files_.readFile(path_);
  if (text) {
    bytes = std::move(*text);
    return true;
  }
  bytes.clear();
  if (!files_.exists(path_)) return true;
  failure = {DropResult::Outcome::NoStore, "cannot read " + path_ + ": " + text.reason(), {}};
  return false;
}

// Null means that `failure` is filled in. The callers keep the lock in a local until they return,
// so reading and writing fall under the same lock and no other holder can write in between. A
// missing folder is told apart from a lock that cannot be had, because the first means that no
// store is kept at all.
std::unique_ptr<platform::FileLock> DropStore::lock(DropResult& failure) {
  platform::Result<std::unique_ptr<platform::FileLock>> held = files_.lockExclusive(path_);
  if (held) return std::move(*held);
  failure = files_.exists(folderOf(path_))
                ? DropResult{DropResult::Outcome::Failed,
                             "cannot lock " + path_ + ": " + held.reason() + "; it is as it was", {}}
                : DropResult{DropResult::Outcome::NoStore, missingFolder(), {}};
  return nullptr;
}

// Anything but blanks after the header or the empty marker counts. "X" with a line end holds
// nothing; a header followed by a node does.
bool DropStore::holdsObjects(std::string_view bytes) const {
  std::string_view rest = withoutByteOrderMark(bytes);
  const std::string header = headerBytes();
  if (const std::string_view text = std::string_view(header).substr(kByteOrderMark.size()); rest.starts_with(text))
    rest.remove_prefix(text.size());
  else if (rest.starts_with(kEmptyMarker))
    rest.remove_prefix(kEmptyMarker.size());
  return rest.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// The commands call this with the lock held. A failed write is reported as leaving the old store
// in place.
DropResult DropStore::replaceWith(const std::string& bytes) {
  // No "homespace1": the store is not wanted here.
  if (!files_.exists(folderOf(path_))) return {DropResult::Outcome::NoStore, missingFolder(), {}};
  if (const platform::Status written = files_.writeWholeFile(path_, bytes); !written)
    return {DropResult::Outcome::Failed, "cannot write " + path_ + ": " + written.reason() + "; it is as it was", {}};
  return {DropResult::Outcome::Written, {}, {}};
}

DropResult DropStore::clear() {
  DropResult failure;
  const auto held = lock(failure);
  if (!held) return failure;
  std::string bytes;
  if (!read(bytes, failure)) return failure;
  std::string copy;
  if (holdsObjects(bytes)) {
    // A clear is one click away from losing every object: they are kept.
    copy = path_ + std::string(kDropClearedExtension);
    // The copy is written before the store is touched, so a failure here ends the command with
    // nothing cleared. The name is fixed: the next clear of a store with objects writes over it.
    if (const platform::Status written = files_.writeWholeFile(copy, bytes); !written)
      return {DropResult::Outcome::Failed,
              "cannot keep a copy in " + copy + ": " + written.reason() + "; the store is as it was", {}};
  }
  DropResult result = replaceWith(std::string(kEmptyMarker));
  // The note is given only when the store was cleared and there was something to keep.
  if (result.outcome == DropResult::Outcome::Written && !copy.empty())
    result.note = "what \"cleardrop\" cleared is kept in " + copy;
  return result;
}

// Gives the store its header if it has none. A store that is absent, empty or holds only the
// marker ends up as the header alone.
DropResult DropStore::load() {
  DropResult failure;
  const auto held = lock(failure);
  if (!held) return failure;
  std::string bytes;
  if (!read(bytes, failure)) return failure;
  std::string_view rest = withoutByteOrderMark(bytes);
  // The header's first line begins with "#", so such a store is taken as already loaded.
  if (rest.starts_with('#')) return {DropResult::Outcome::Unchanged, {}, {}};
  // The marker counts only when it is the whole first line: "X" before a line end is taken off,
  // while "Xform { }" keeps its first letter.
  if (rest.starts_with(kEmptyMarker) &&
      (rest.size() == kEmptyMarker.size() || rest[kEmptyMarker.size()] == '\r' || rest[kEmptyMarker.size()] == '\n'))
    rest.remove_prefix(kEmptyMarker.size());
  std::string store = headerBytes();
  // Whole statements are carried over behind the header unchanged. Otherwise `store` stays the
  // header alone, and the old bytes go to a file of their own first.
  if (structureProblem(rest, SceneTextForm::Statements).empty()) {
    store += rest;
  } else {
    // Not objects this store could show: set aside whole, never thrown away.
    // An earlier one is kept too.
    std::string aside = path_ + ".old";
    // Tries ".old", then ".old-2" up to ".old-100", and stops at the first name that is free. When
    // all hundred are taken, nothing is written.
    for (int n = 2; files_.exists(aside) && n <= kAsideNames; ++n) aside = path_ + ".old-" + std::to_string(n);
    if (files_.exists(aside)) return {DropResult::Outcome::Failed, "too many " + path_ + ".old files; the store is as it was", {}};
    if (!files_.exists(folderOf(path_))) return {DropResult::Outcome::NoStore, missingFolder(), {}};
    if (const platform::Status written = files_.writeWholeFile(aside, bytes); !written)
      return {DropResult::Outcome::Failed,
              "cannot write " + aside + ": " + written.reason() + "; the store is as it was", {}};
  }
  return replaceWith(store);
}

// The text is checked before the lock is taken, so a refused text touches no file. An absent store
// is started by its first save. After a clear the store becomes "X", a line end and the object;
// the next load then swaps the marker for the header.
DropResult DropStore::save(std::string_view objectText) {
  if (std::string problem = SceneTextProblem(objectText, SceneTextForm::Statements); !problem.empty())
    return refused("the object text is not whole VRML statements: " + problem);
  DropResult failure;
  const auto held = lock(failure);
  if (!held) return failure;
  std::string bytes;
  if (!read(bytes, failure)) return failure;
  // Keeps the new object off the store's last line, which may have no line end or may be a comment
  // that would take it in.
  bytes += kLineEnd;
  scene::AppendWithStoredLineEnds(bytes, objectText);
  bytes += kLineEnd;
  return replaceWith(bytes);
}

// Finds the first "Mover" line whose next line carries the name, drops that name line and the line
// after it, and puts the replacement in their place. The argument "7:pos:translation 1 0 2" gives
// the name "7" and the replacement "translation 1 0 2". Colons after the second one belong to the
// replacement.
DropResult DropStore::updateItemPosition(std::string_view argument) {
  const std::size_t first = argument.find(':');
  const std::size_t second = first == std::string_view::npos ? first : argument.find(':', first + 1);
  // An empty argument or an empty name is no error; there is simply nothing to update.
  if (first == 0 || argument.empty()) return {DropResult::Outcome::Unchanged, {}, {}};
  if (second == std::string_view::npos) return refused("the argument is not name:field:replacement");
  const std::string_view name = argument.substr(0, first);
  const std::string_view replacement = argument.substr(second + 1);
  if (std::string problem = SceneTextProblem(replacement, SceneTextForm::Fields); !problem.empty())
    return refused("the replacement text would break the store: " + problem);

  DropResult failure;
  const auto held = lock(failure);
  if (!held) return failure;
  std::string bytes;
  if (!read(bytes, failure)) return failure;
  // read() gives empty bytes for an absent store as well, so the two are told apart here. The
  // empty reason keeps the report silent.
  if (bytes.empty() && !files_.exists(path_)) return {DropResult::Outcome::NoStore, {}, {}};

  // First pass: the store without the two lines, and where the replacement goes.
  const std::vector<std::string_view> lines = linesOf(bytes);
  std::vector<std::string_view> kept;
  kept.reserve(lines.size());
  std::optional<std::size_t> insertAfter;  // a count of kept lines
  std::string dropped;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    kept.push_back(lines[i]);
    // Once the mover is found, the remaining lines are only copied; later movers of the same name
    // stay as they are. A "Mover" line at the very end has no name line and is kept.
    if (insertAfter || !lines[i].starts_with(kMoverLine) || i + 1 >= lines.size()) continue;
    const std::string_view next = lines[++i];
    // The length is tested first because substr throws when it starts past the end. The whole rest
    // of the line must equal the name, so "7" does not match "77".
    if (next.size() >= kNameColumn && next.substr(kNameColumn) == name) {
      dropped = std::string(next) + "\n";
      if (i + 1 < lines.size()) dropped += std::string(lines[++i]) + "\n";
      // Counts the "Mover" line just kept, so the replacement goes right after it. If that is the
      // fifth kept line, this is 5, and the loop below inserts after writing k = 4.
      insertAfter = kept.size();
    } else {
      kept.push_back(next);
    }
  }
  // Taking out a line with an unpaired brace, such as the one that closes the node, would
  // unbalance what is left.
  if (!dropped.empty() && !structureProblem(dropped, SceneTextForm::Fields).empty())
    return refused("the lines it would replace are not whole fields");

  std::string backup;
  backup.reserve(bytes.size());
  std::string store;
  store.reserve(bytes.size() + replacement.size() * 2);
  // Both texts come from the same kept lines; only `store` also gets the replacement. Lines that
  // ended in a bare LF end in CR LF from here on.
  for (std::size_t k = 0; k < kept.size(); ++k) {
    backup += kept[k];
    backup += kLineEnd;
    store += kept[k];
    store += kLineEnd;
    if (insertAfter && k + 1 == *insertAfter) scene::AppendWithStoredLineEnds(store, replacement);
  }
  // The result is checked only when the store was whole before. Otherwise a flaw elsewhere in the
  // file would block each update.
  if (insertAfter && structureProblem(withoutByteOrderMark(bytes), SceneTextForm::Statements).empty()) {
    if (std::string problem = structureProblem(withoutByteOrderMark(store), SceneTextForm::Statements); !problem.empty())
      return refused("the store would no longer read: " + problem);
  }

  // Written before the store is replaced, so that a failure here leaves the store untouched. It is
  // removed after the replacement, whether that worked or not.
  const std::string backupPath = path_ + std::string(kDropBackupExtension);
  if (const platform::Status written = files_.writeWholeFile(backupPath, backup); !written) {
    (void)files_.removeFile(backupPath);  // half a backup is no backup
    return {DropResult::Outcome::Failed,
            "cannot write " + backupPath + ": " + written.reason() + "; the store is as it was", {}};
  }
  DropResult result = replaceWith(store);
  (void)files_.removeFile(backupPath);  // a backup left behind is only a spare copy
  // With no such mover the file was still rewritten from its own lines, but for the caller nothing
  // changed.
  if (result.outcome == DropResult::Outcome::Written && !insertAfter) result.outcome = DropResult::Outcome::Unchanged;
  return result;
}

// Each handler holds its own shared pointer to the store, so the store lives as long as a handler
// does. Handlers already set under these four words are replaced.
void InstallDropStore(DropCommandHandlers& handlers, std::shared_ptr<DropStore> store,
                      std::function<void(const std::string& line)> report) {
  using Command = DropResult (*)(DropStore&, const std::string&);
  // The lambdas capture nothing, so they convert to plain function pointers and one table can hold
  // commands with and without an argument.
  static constexpr std::pair<const char*, Command> kCommands[] = {
      {"cleardrop", [](DropStore& s, const std::string&) { return s.clear(); }},
      {"loaddrop", [](DropStore& s, const std::string&) { return s.load(); }},
      {"savedrop", [](DropStore& s, const std::string& a) { return s.save(a); }},
      {"updateitempos", [](DropStore& s, const std::string& a) { return s.updateItemPosition(a); }},
  };
  // Shared by the four handlers, so that the message comes once in all and not once for each word.
  // A plain local would be gone when the handlers run.
  const auto toldNoStore = std::make_shared<bool>(false);
  for (const auto& entry : kCommands) {
    const std::string word = entry.first;
    const Command command = entry.second;
    handlers[word] = [store, report, word, command, toldNoStore](const std::string& argument) {
      const DropResult result = command(*store, argument);
      // The command has already run at this point; without a report function only the messages are
      // left out.
      if (!report) return;
      // Every command finds the store missing alike: said once.
      if (result.outcome == DropResult::Outcome::NoStore && !result.reason.empty() && !*toldNoStore) {
        *toldNoStore = true;
        report("the drop store " + store->path() + " is not kept: " + result.reason);
      }
      // Written and Unchanged produce no line of their own; a note is reported whatever the
      // outcome.
      if (result.outcome == DropResult::Outcome::Refused)
        report("the drop store refused \"" + word + "\": " + result.reason);
      else if (result.outcome == DropResult::Outcome::Failed)
        report("the drop store could not be written (\"" + word + "\"): " + result.reason);
      if (!result.note.empty()) report("the drop store: " + result.note);
    };
  }
}

}  // namespace orvessa::space
