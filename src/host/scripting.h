#pragma once
// ZEVOvozer: the control's scripting interface as a dispatch table. Whoever
// drives the control (its page, local automation) looks members up by name
// and calls them by dispatch identifier, with arguments as small variants.
//
//   ZEVOvozer script(control);
//   DispatchIds ids = script.GetIDsOfNames({"GetTitle"});
//   DispatchResult title = script.Invoke(ids.ids[0], kDispatchMethod, {});

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/status.h"

namespace orvessa::host {

class COVOnline;

using DispId = std::int32_t;
inline constexpr DispId kDispIdUnknown = -1;

// How a member is called; Invoke takes a set of them (as IDispatch's flags),
// so a caller that cannot tell a method from a property read passes both.
using DispatchKinds = unsigned;
inline constexpr DispatchKinds kDispatchMethod = 1;
inline constexpr DispatchKinds kDispatchPropertyGet = 2;
inline constexpr DispatchKinds kDispatchPropertyPut = 4;
inline constexpr DispatchKinds kDispatchAnyKind = kDispatchMethod | kDispatchPropertyGet | kDispatchPropertyPut;

// An argument of no value (a null, a list, an object): no text is made of it.
struct Unconvertible {
  friend bool operator==(Unconvertible, Unconvertible) = default;
};
// An argument: empty, text, a whole number, a floating-point number, a truth
// value, or something no text can be made of.
using DispatchArgument = std::variant<std::monostate, std::string, std::int64_t, double, bool, Unconvertible>;

// The text a string parameter receives: empty gives "", numbers their
// shortest decimal text, truth values "True" and "False" (Automation's
// alphabetic form); none for Unconvertible.
std::optional<std::string> ArgumentText(const DispatchArgument& argument);

// One row of the interface: a member, how it is called, its dispatch
// identifier, the names of its parameters in order (the return value last,
// unnamed ones empty), how many arguments it takes and whether it returns.
struct DispatchMember {
  std::string_view name;
  DispatchKinds kind;
  DispId id;
  std::vector<std::string_view> parameterNames;
  std::size_t inArguments;
  bool returnsValue;
  std::string_view helpText;
};

// The rows, in the interface's order.
std::span<const DispatchMember> DispatchMembers();

// The installation settings the interface reads and writes; kept by another
// room. An empty hook reads as an empty text and stores nothing.
struct InstallationSettingsHooks {
  std::function<std::string()> getVersion;
  std::function<std::string()> getIgnoreVersion;
  std::function<void(const std::string& text)> setIgnoreVersion;
};

struct DispatchIds {
  HResult status = S_OK;
  // One per name: the member's identifier for the first, the position of
  // the parameter for the rest; kDispIdUnknown for a name not found.
  std::vector<DispId> ids;
};

struct DispatchResult {
  HResult status = S_OK;
  // The return value of members that have one, when they succeeded.
  std::optional<std::string> value;
  // For a dispatch failure: what was wrong, a line for whoever called.
  std::string error;
};

// The symbolic name of a status ("S_OK", "DISP_E_BADPARAMCOUNT", ...), or
// its hexadecimal value.
std::string StatusName(HResult status);

class ZEVOvozer {
 public:
  // The control is borrowed and must outlive this.
  explicit ZEVOvozer(COVOnline& control, InstallationSettingsHooks settings = {});

  // The first name is matched against the members, the others against that
  // member's parameter names, all without regard to case. Any name not
  // found gives DISP_E_UNKNOWNNAME (its id kDispIdUnknown; the others are
  // still filled in).
  DispatchIds GetIDsOfNames(std::span<const std::string_view> names) const;
  DispatchIds GetIDsOfNames(std::initializer_list<std::string_view> names) const {
    return GetIDsOfNames(std::span<const std::string_view>(names.begin(), names.size()));
  }

  // Calls the member with the identifier as one of `kinds`, its arguments in
  // order. More than two arguments, or a count the member does not take:
  // DISP_E_BADPARAMCOUNT; an identifier no row has for those kinds:
  // DISP_E_MEMBERNOTFOUND; an argument no text is made of:
  // DISP_E_TYPEMISMATCH. A member's own status is passed on.
  DispatchResult Invoke(DispId id, DispatchKinds kinds, std::span<const DispatchArgument> arguments);

  // The "Go" dialog: shown with a starting address, it gives the address
  // the user confirmed, or none when cancelled. Empty: always cancelled.
  std::function<std::optional<std::string>(const std::string& startAddress)> goDialog;

  // --- the members ---
  HResult loadURL(const std::string& newURL);
  std::string getVersion() const;
  std::string getTitle() const;
  std::string getSRC() const;
  HResult putSRC(const std::string& value);
  // The address the user confirmed, or "" when the dialog was cancelled.
  std::string Go(const std::string& newURL);
  void putIgnoreVersion(const std::string& newVal);
  std::string getIgnoreVersion() const;

 private:
  COVOnline& control_;
  InstallationSettingsHooks settings_;
};

}  // namespace orvessa::host
