/*
 * Turns one request line into one answer line: the text is checked for length, emptiness and
 * nesting, then parsed, and its "call" is compared with the automation's own names before it is
 * looked up in the scripting interface. Both ways fill the same reply object, which is written out
 * once at the end. A refused request is still answered, with "error" and without "status" unless a
 * call was carried out or a member looked up. The host's callbacks run inside answer(), before the
 * line is handed back.
 */
#include "host/automation_requests.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "platform/json_nesting.h"

namespace orvessa::host {

namespace {

using Json = nlohmann::ordered_json;  // "id" first, as it was asked

// Indent -1 keeps the answer on one line. The replace handler writes U+FFFD for bytes that are not
// UTF-8, where the default handler would throw.
std::string Line(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

DispatchArgument ArgumentOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // The parser stores non-negative whole numbers as unsigned, so a plain 5 comes this way and
      // goes on as a signed 5. 9223372036854775807 still fits; one more becomes a double, since
      // the cast would turn it negative.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(number);
      return static_cast<double>(number);
    }
    case Json::value_t::number_float: return value.get<double>();
    default: return Unconvertible{};  // null, a list, an object
  }
}

// Folds ASCII letters only, whatever the locale: "LOADurl" equals "loadURL", while bytes above 127
// must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string AutomationRequests::answer(const platform::RequestLine& request) {
  Json reply = Json::object();
  // What became of a load: the scene shown, or E_FAIL and why.
  const auto loadAnswer = [&](const AutomationLoad& loaded) {
    if (!loaded.shown) {
      reply["status"] = E_FAIL;
      reply["error"] = loaded.error;
    } else {
      reply["status"] = S_OK;
      reply["result"] = loaded.scene;
    }
    return Line(reply);
  };
  const auto fail = [&](const std::string& error) {
    reply["error"] = error;
    return Line(reply);
  };
  if (request.tooLong)
    return fail("the request line is longer than " + std::to_string(platform::kMostRequestLineBytes) +
                " bytes; it was dropped");
  if (request.text.find_first_not_of(" \t") == std::string_view::npos) return fail("the request line is empty");
  // The parser recurses once per level: a deep line would end the program.
  if (!platform::JsonNestingWithin(request.text, kDeepestRequestNesting))
    return fail("the request nests deeper than " + std::to_string(kDeepestRequestNesting) + " levels");
  Json parsed = Json::parse(request.text, nullptr, false);
  if (parsed.is_discarded()) return fail("the request is not JSON");
  if (!parsed.is_object()) return fail("the request is not a JSON object");
  // Copied before the checks below, so that their errors carry the id; the refusals above come too
  // early to have one.
  if (const auto id = parsed.find("id"); id != parsed.end()) reply["id"] = *id;
  const auto call = parsed.find("call");
  if (call == parsed.end() || !call->is_string()) return fail("the request has no \"call\" text");
  const std::string name = call->get<std::string>();
  std::vector<DispatchArgument> arguments;
  // Without "args" the call has no arguments, but "args":null is present and not a list, so it is
  // refused.
  if (const auto args = parsed.find("args"); args != parsed.end()) {
    if (!args->is_array()) return fail("\"args\" is not a list");
    for (const Json& value : *args) arguments.push_back(ArgumentOf(value));
  }

  // The automation's own calls come before the interface's members.
  if (!membersOnly && SameWord(name, "quit")) {
    if (!arguments.empty()) return fail("quit takes no arguments");
    reply["status"] = S_OK;
    // Runs before the caller has the answer line: a callback that ended the process on the spot
    // would lose the answer.
    if (onQuit) onQuit();
    return Line(reply);
  }
  if (!membersOnly && SameWord(name, "saveProperties")) {
    if (!arguments.empty()) return fail("saveProperties takes no arguments");
    if (!saveProperties) return fail("no properties file was given (--properties FILE)");
    const std::string error = saveProperties();
    if (!error.empty()) {
      reply["status"] = E_FAIL;
      return fail(error);
    }
    reply["status"] = S_OK;
    return Line(reply);
  }

  if (!membersOnly && SameWord(name, "load")) {
    if (arguments.size() != 1 || !std::holds_alternative<std::string>(arguments[0]))
      return fail("load takes one address");
    if (!load) return fail("load is not offered here");
    return loadAnswer(load(std::get<std::string>(arguments[0])));
  }

  if (!membersOnly && SameWord(name, "waitForLoad")) {
    if (!arguments.empty()) return fail("waitForLoad takes no arguments");
    if (!waitForLoad) return fail("waitForLoad is not offered here");
    return loadAnswer(waitForLoad());
  }

  // Only one name is looked up, so its id is the first of the list.
  const std::string_view names[] = {name};
  const DispatchIds ids = script_.GetIDsOfNames(names);
  if (Failed(ids.status)) {
    reply["status"] = ids.status;
    return fail(StatusName(ids.status) + ": no member is named " + name);
  }
  const DispatchResult result = script_.Invoke(ids.ids[0], kDispatchAnyKind, arguments);
  reply["status"] = result.status;
  if (Failed(result.status))
    return fail(StatusName(result.status) + (result.error.empty() ? "" : ": " + result.error));
  reply["result"] = result.value ? Json(*result.value) : Json(nullptr);
  // Only calls that succeeded get here. SRC with one argument is a write and starts a load,
  // without arguments it is a read; Go counts only when it returned a non-empty text.
  const bool started = SameWord(name, "loadURL") || (SameWord(name, "SRC") && arguments.size() == 1) ||
                       (SameWord(name, "Go") && result.value && !result.value->empty());
  if (started && onLoadStarted) onLoadStarted();
  return Line(reply);
}

}  // namespace orvessa::host
