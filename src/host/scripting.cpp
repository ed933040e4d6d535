#include "host/scripting.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "host/ov_online.h"

namespace orvessa::host {

namespace {

// SRC has one identifier for reading and writing. A new member needs a row in Rows and a case in
// Invoke.
constexpr DispId kLoadURL = 1, kGetVersion = 2, kGetTitle = 3, kSRC = 4, kGo = 5, kIgnoreVersion = 6,
                 kGetIgnoreVersion = 7;

// Built on the first call and not changed afterwards, so pointers to rows and the span from
// DispatchMembers stay valid. The parameter names may outnumber the arguments: Go lists two, of
// which "url" names the return value.
const std::vector<DispatchMember>& Rows() {
  static const std::vector<DispatchMember> rows = {
      {"loadURL", kDispatchMethod, kLoadURL, {"newURL"}, 1, false, "method loadURL"},
      {"getVersion", kDispatchMethod, kGetVersion, {"currentVersion"}, 0, true, "method getVersion"},
      {"getTitle", kDispatchMethod, kGetTitle, {"currentTitle"}, 0, true, "method getTitle"},
      {"SRC", kDispatchPropertyGet, kSRC, {"pVal"}, 0, true, "property SRC"},
      {"SRC", kDispatchPropertyPut, kSRC, {""}, 1, false, "property SRC"},
      {"Go", kDispatchMethod, kGo, {"newUrl", "url"}, 1, true, "method Go"},
      {"IgnoreVersion", kDispatchPropertyPut, kIgnoreVersion, {"newVal"}, 1, false, "property IgnoreVersion"},
      {"getIgnoreVersion", kDispatchMethod, kGetIgnoreVersion, {"IgnoreVersion"}, 0, true, "method getIgnoreVersion"},
  };
  return rows;
}

// No row takes more than one argument, so a call with two passes this limit and gets the later
// message that names the member.
constexpr std::size_t kMostArguments = 2;

// Folds ASCII letters alone and ignores the locale; other bytes have to match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Gives the shortest text that reads back as the same number: 0.5 gives "0.5" and 2.0 gives "2".
// That form fits easily in 64 characters.
std::string NumberText(double value) {
  std::array<char, 64> text{};
  const auto [end, failed] = std::to_chars(text.data(), text.data() + text.size(), value);
  return failed == std::errc() ? std::string(text.data(), end) : std::string();
}

DispatchResult Failure(HResult status, std::string error) { return {status, std::nullopt, std::move(error)}; }

}  // namespace

std::optional<std::string> ArgumentText(const DispatchArgument& argument) {
  // One overload for each alternative of the variant, so a truth value is not taken for a number.
  struct Text {
    std::optional<std::string> operator()(std::monostate) const { return std::string(); }
    std::optional<std::string> operator()(const std::string& text) const { return text; }
    std::optional<std::string> operator()(std::int64_t number) const { return std::to_string(number); }
    std::optional<std::string> operator()(double number) const { return NumberText(number); }
    std::optional<std::string> operator()(bool truth) const { return std::string(truth ? "True" : "False"); }
    std::optional<std::string> operator()(Unconvertible) const { return std::nullopt; }
  };
  return std::visit(Text{}, argument);
}

std::span<const DispatchMember> DispatchMembers() { return Rows(); }

std::string StatusName(HResult status) {
  static constexpr std::pair<HResult, std::string_view> kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_FAIL, "E_FAIL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
  };
  for (const auto& [value, name] : kNames)
    if (value == status) return std::string(name);
  char text[16];
  // The cast makes a negative status print as eight hexadecimal digits; with "0x" and the
  // terminator that is 11 characters.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

ZEVOvozer::ZEVOvozer(COVOnline& control, InstallationSettingsHooks settings)
    : control_(control), settings_(std::move(settings)) {}

// {"go", "URL"} gives the identifiers 5 and 1: the member, then the position of its parameter.
// When the first name is unknown, the others are not looked up and stay kDispIdUnknown.
DispatchIds ZEVOvozer::GetIDsOfNames(std::span<const std::string_view> names) const {
  DispatchIds found;
  found.ids.assign(names.size(), kDispIdUnknown);
  if (names.empty()) return found;
  // A property's read and write share the identifier and are one member here;
  // its parameter names are those of all its rows.
  std::vector<const DispatchMember*> rows;
  for (const DispatchMember& row : Rows())
    if (SameName(row.name, names[0])) rows.push_back(&row);
  if (rows.empty()) {
    found.status = DISP_E_UNKNOWNNAME;
    return found;
  }
  // Rows that share a name share the identifier, so the first will do.
  found.ids[0] = rows.front()->id;
  for (std::size_t n = 1; n < names.size(); ++n) {
    // The first match wins, since the inner loop runs only while the identifier is unknown.
    // Unnamed parameters are skipped, or an empty name would match them.
    for (const DispatchMember* row : rows)
      for (std::size_t p = 0; p < row->parameterNames.size() && found.ids[n] == kDispIdUnknown; ++p)
        if (!row->parameterNames[p].empty() && SameName(row->parameterNames[p], names[n]))
          found.ids[n] = static_cast<DispId>(p);
    // One miss sets the status for the whole call, and later hits do not reset it.
    if (found.ids[n] == kDispIdUnknown) found.status = DISP_E_UNKNOWNNAME;
  }
  return found;
}

DispatchResult ZEVOvozer::Invoke(DispId id, DispatchKinds kinds, std::span<const DispatchArgument> arguments) {
  if (arguments.size() > kMostArguments)
    return Failure(DISP_E_BADPARAMCOUNT, "no member takes more than " + std::to_string(kMostArguments) + " arguments");
  // Of the rows for the identifier and kinds, the one that takes this many
  // arguments (a property read or write is told apart by the count).
  const DispatchMember* member = nullptr;
  // The first row that fits except for its argument count. It separates a wrong count from an
  // unknown member and supplies the numbers for the message.
  const DispatchMember* other = nullptr;
  for (const DispatchMember& row : Rows()) {
    // The kinds are a bit set. With read and write both set, SRC matches two rows, and the count
    // decides: no argument reads, one writes.
    if (row.id != id || (row.kind & kinds) == 0) continue;
    if (row.inArguments == arguments.size()) {
      member = &row;
      break;
    }
    if (!other) other = &row;
  }
  if (!member && !other) return Failure(DISP_E_MEMBERNOTFOUND, "no member has the dispatch identifier " + std::to_string(id));
  if (!member)
    return Failure(DISP_E_BADPARAMCOUNT, std::string(other->name) + " takes " + std::to_string(other->inArguments) +
                                             (other->inArguments == 1 ? " argument" : " arguments") + ", not " +
                                             std::to_string(arguments.size()));
  std::optional<std::string> text;
  // Filled only for rows with one argument. A case below may use *text only if its row has that
  // count, as the optional is empty otherwise.
  if (member->inArguments == 1) {
    text = ArgumentText(arguments[0]);
    if (!text) return Failure(DISP_E_TYPEMISMATCH, std::string(member->name) + " takes a text, and none is made of that argument");
  }
  DispatchResult result;
  switch (member->id) {
    case kLoadURL: result.status = loadURL(*text); break;
    case kGetVersion: result.value = getVersion(); break;
    case kGetTitle: result.value = getTitle(); break;
    case kSRC:
      // Looks at the chosen row's kind and not at the caller's set, which may hold both.
      if (member->kind == kDispatchPropertyPut) result.status = putSRC(*text);
      else result.value = getSRC();
      break;
    case kGo: result.value = Go(*text); break;
    case kIgnoreVersion: putIgnoreVersion(*text); break;
    case kGetIgnoreVersion: result.value = getIgnoreVersion(); break;
    // Catches a row whose identifier has no case here.
    default: return Failure(DISP_E_MEMBERNOTFOUND, "no member has the dispatch identifier " + std::to_string(id));
  }
  return result;
}

HResult ZEVOvozer::loadURL(const std::string& newURL) { return control_.loadURL(newURL); }

// Calling an empty std::function throws, so an unset hook is tested for first.
std::string ZEVOvozer::getVersion() const { return settings_.getVersion ? settings_.getVersion() : std::string(); }

std::string ZEVOvozer::getTitle() const { return control_.title(); }

std::string ZEVOvozer::getSRC() const { return control_.SRC(); }

HResult ZEVOvozer::putSRC(const std::string& value) {
  control_.loadURL(value);  // sets SRC; its result is not the property's
  return S_OK;
}

std::string ZEVOvozer::Go(const std::string& newURL) {
  std::string start = newURL;
  if (start.empty() && control_.pageBrowser()) start = control_.pageBrowser()->locationUrl();
  std::optional<std::string> confirmed = goDialog ? goDialog(start) : std::nullopt;
  if (!confirmed) return std::string();
  control_.loadURL(*confirmed);
  return *confirmed;
}

// Without a hook the text is discarded, and Invoke still reports S_OK.
void ZEVOvozer::putIgnoreVersion(const std::string& newVal) {
  if (settings_.setIgnoreVersion) settings_.setIgnoreVersion(newVal);
}

std::string ZEVOvozer::getIgnoreVersion() const {
  return settings_.getIgnoreVersion ? settings_.getIgnoreVersion() : std::string();
}

}  // namespace orvessa::host
