/*
 * Drives the control the way a script host does: GetIDsOfNames turns a member's name into an
 * identifier, and Invoke checks argument count, kind, identifier and types before it runs the
 * member. ScriptFixture puts a ZEVOvozer over an initialised control, so the effect of a call can
 * be read back from the control, from the fake page view's navigations or from the stored
 * settings. Most behaviour is tested by name; the error cases pass bare identifiers, some of which
 * no name leads to. The member table is walked at the end, so its rows are held to the same rules.
 */
#include "host/scripting.h"

#include <gtest/gtest.h>

#include <map>

#include "host/control_fixture.h"

namespace orvessa::host {
namespace {

using fakes::FakePageView;
using Navigation = FakePageView::Navigation;
using Args = std::vector<DispatchArgument>;

// A control after its initialisation, its dispatch table, and settings kept
// in memory as the installation would keep them.
struct ScriptFixture {
  // The script object is built on the control before onInitDialog runs, and the navigations of
  // that start-up are dropped so that tests see only their own.
  ScriptFixture() : script(*f.control, Hooks()) {
    f.control->onInitDialog();
    f.page.navigations.clear();
  }
  // The hooks capture the fixture and look into stored when called, so a test can change an entry
  // at any time. An entry never set reads as empty text. Version has no setter, so tests write it
  // into the map themselves.
  InstallationSettingsHooks Hooks() {
    return {.getVersion = [this] { return stored["Version"]; },
            .getIgnoreVersion = [this] { return stored["IgnoreVersion"]; },
            .setIgnoreVersion = [this](const std::string& text) { stored["IgnoreVersion"] = text; }};
  }
  // An unknown name does not throw here: GetIDsOfNames still gives one identifier for it,
  // kDispIdUnknown, which Invoke then has to refuse.
  DispId Id(std::string_view name) const { return script.GetIDsOfNames({name}).ids.at(0); }
  // With any kind allowed, the number of arguments decides between reading and writing:
  // Call("src") reads the property, and Call("SRC", {text}) writes it.
  DispatchResult Call(std::string_view name, Args args = {}, DispatchKinds kinds = kDispatchAnyKind) {
    return script.Invoke(Id(name), kinds, args);
  }

  // The order counts: script refers to the control inside f and its hooks to stored, so both must
  // be built before it and destroyed after it.
  ControlFixture f;
  std::map<std::string, std::string> stored;
  ZEVOvozer script;
};

TEST(GetIDsOfNames, MembersAndParametersWithoutRegardToCase) {
  // The first name is a member and the others are its parameters, which are numbered by position
  // from 0: Go, NEWURL, Url gives 5, 0, 1. One bad name makes the status an error, yet the names
  // that were found keep their identifiers.
  static const struct {
    std::vector<std::string_view> names;
    HResult status;
    std::vector<DispId> ids;
  } cases[] = {
      {{"loadURL"}, S_OK, {1}},
      {{"LOADURL"}, S_OK, {1}},
      {{"getversion"}, S_OK, {2}},
      {{"GETTITLE"}, S_OK, {3}},
      {{"src"}, S_OK, {4}},
      {{"Src", "PVAL"}, S_OK, {4, 0}},
      {{"go"}, S_OK, {5}},
      {{"Go", "NEWURL", "Url"}, S_OK, {5, 0, 1}},
      {{"ignoreversion", "newval"}, S_OK, {6, 0}},
      {{"GetIgnoreVersion", "ignoreVERSION"}, S_OK, {7, 0}},
      {{"getTitle", "currentTitle"}, S_OK, {3, 0}},
      {{"getVersion", "CurrentVersion"}, S_OK, {2, 0}},
      // Unknown members, and parameters of another member.
      {{"getTitl"}, DISP_E_UNKNOWNNAME, {kDispIdUnknown}},
      {{"quit"}, DISP_E_UNKNOWNNAME, {kDispIdUnknown}},
      {{""}, DISP_E_UNKNOWNNAME, {kDispIdUnknown}},
      {{"pVal"}, DISP_E_UNKNOWNNAME, {kDispIdUnknown}},
      {{"loadURL", "pVal"}, DISP_E_UNKNOWNNAME, {1, kDispIdUnknown}},
      {{"Go", "newUrl", "nope"}, DISP_E_UNKNOWNNAME, {5, 0, kDispIdUnknown}},
  };
  // Looking names up changes nothing in the script object, so one fixture serves all rows.
  ScriptFixture s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0]);
    const DispatchIds found = s.script.GetIDsOfNames(c.names);
    EXPECT_EQ(found.status, c.status);
    EXPECT_EQ(found.ids, c.ids);
  }
}

TEST(Invoke, CountKindIdentifierAndTypeChecks) {
  // The rows also fix the order of the checks. Three arguments are more than any member takes and
  // fail by count even for the unknown identifier 99, which without arguments gives
  // DISP_E_MEMBERNOTFOUND. IgnoreVersion can only be written, so reading it with any kind allowed
  // fails by count, but calling it as a method with the right count fails by kind.
  static const struct {
    const char* label;
    DispId id;
    DispatchKinds kinds;
    Args args;
    HResult status;
  } cases[] = {
      {"getVersion with one argument", 2, kDispatchMethod, {std::string("x")}, DISP_E_BADPARAMCOUNT},
      {"getTitle with one argument", 3, kDispatchAnyKind, {std::int64_t{1}}, DISP_E_BADPARAMCOUNT},
      {"loadURL without its argument", 1, kDispatchMethod, {}, DISP_E_BADPARAMCOUNT},
      {"loadURL with two arguments", 1, kDispatchMethod, {std::string("a"), std::string("b")}, DISP_E_BADPARAMCOUNT},
      {"three arguments", 3, kDispatchMethod, {std::string("a"), std::string("b"), std::string("c")},
       DISP_E_BADPARAMCOUNT},
      {"three arguments to an unknown id", 99, kDispatchMethod, {std::monostate{}, std::monostate{}, std::monostate{}},
       DISP_E_BADPARAMCOUNT},
      {"IgnoreVersion read (write only)", 6, kDispatchAnyKind, {}, DISP_E_BADPARAMCOUNT},
      {"unknown id", 99, kDispatchMethod, {}, DISP_E_MEMBERNOTFOUND},
      {"id zero", 0, kDispatchAnyKind, {}, DISP_E_MEMBERNOTFOUND},
      {"getTitle as a property write", 3, kDispatchPropertyPut, {std::string("x")}, DISP_E_MEMBERNOTFOUND},
      {"IgnoreVersion as a method", 6, kDispatchMethod, {std::string("x")}, DISP_E_MEMBERNOTFOUND},
      {"loadURL of a null", 1, kDispatchMethod, {Unconvertible{}}, DISP_E_TYPEMISMATCH},
      {"SRC written with a list", 4, kDispatchPropertyPut, {Unconvertible{}}, DISP_E_TYPEMISMATCH},
      {"SRC read as a property", 4, kDispatchPropertyGet, {}, S_OK},
      {"loadURL of empty", 1, kDispatchMethod, {std::monostate{}}, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fixture for each row, because the rows that succeed do load an address.
    ScriptFixture s;
    const DispatchResult result = s.script.Invoke(c.id, c.kinds, c.args);
    EXPECT_EQ(result.status, c.status) << StatusName(result.status);
    // A failure must come with an error text and without a value, so a caller cannot take a
    // leftover for a result.
    if (Failed(c.status)) {
      EXPECT_FALSE(result.value);
      EXPECT_FALSE(result.error.empty());
    }
  }
}

// The argument is turned into text the way a script would expect: true becomes True, numbers
// become plain decimals, and an empty argument becomes empty text rather than a type error.
TEST(Invoke, LoadUrlConvertsItsArgumentToText) {
  static const struct {
    DispatchArgument argument;
    const char* address;
  } cases[] = {
      {std::int64_t{42}, "42"},
      {std::int64_t{-7}, "-7"},
      {1.5, "1.5"},
      {true, "True"},
      {std::string("http://example.com/a.wrl"), "http://example.com/a.wrl"},
      {std::monostate{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ScriptFixture s;
    const DispatchResult result = s.Call("loadurl", {c.argument});
    EXPECT_EQ(result.status, S_OK);
    EXPECT_FALSE(result.value);
    EXPECT_EQ(s.f.control->SRC(), c.address);
    // Holds for the empty address too: it is passed on to the page view and not swallowed.
    ASSERT_FALSE(s.f.page.navigations.empty());
  }
}

// S_FALSE is a success code, so the script sees no error although there was no page view to load
// into. The address is kept as SRC all the same.
TEST(Invoke, LoadUrlWithoutPageViewPassesSFalseOn) {
  ControlFixture f({.pageView = false});
  ZEVOvozer script(*f.control);
  const Args args = {std::string("http://example.com/")};
  EXPECT_EQ(script.Invoke(1, kDispatchMethod, args).status, S_FALSE);
  EXPECT_EQ(f.control->SRC(), "http://example.com/");
}

TEST(Invoke, SrcReadAndWrite) {
  ScriptFixture s;
  s.f.control->loadURL("http://before/");
  // The first load's navigation is dropped, so the list checked below holds only what the write
  // did.
  s.f.page.navigations.clear();
  EXPECT_EQ(s.Call("src").value, "http://before/");

  const DispatchResult written = s.Call("SRC", {std::string("http://h/world.WRL")});
  EXPECT_EQ(written.status, S_OK);
  EXPECT_FALSE(written.value);
  EXPECT_EQ(s.f.control->SRC(), "http://h/world.WRL");
  EXPECT_TRUE(s.f.control->sceneDirect());  // written through loadURL
  // A scene address is shown directly, so the page view is sent to about:blank instead of to the
  // file. The capitals in .WRL make no difference.
  EXPECT_EQ(s.f.page.navigations, (std::vector<Navigation>{{"about:blank", 0}}));
  EXPECT_EQ(s.Call("Src", {}, kDispatchPropertyGet).value, "http://h/world.WRL");
}

TEST(Invoke, SrcWriteSucceedsWithoutPageView) {
  ControlFixture f({.pageView = false});
  ZEVOvozer script(*f.control);
  const Args args = {std::string("http://example.com/")};
  // The same missing page view makes loadURL answer S_FALSE; a property write does not pass that
  // on and gives S_OK.
  EXPECT_EQ(script.Invoke(4, kDispatchPropertyPut, args).status, S_OK);
  EXPECT_EQ(f.control->SRC(), "http://example.com/");
}

TEST(Invoke, TitleBeforeAndAfterAConversion) {
  ScriptFixture s;
  // Before anything has set a title the call succeeds with empty text, not without a value.
  EXPECT_EQ(s.Call("GETTITLE").value, "");
  s.f.control->setTitle(platform::TextView("Home"));
  EXPECT_EQ(s.Call("getTitle").value, "Home");
}

TEST(Invoke, SettingsGoThroughTheInstallationHooks) {
  ScriptFixture s;
  s.stored["Version"] = "1.2.3";
  EXPECT_EQ(s.Call("getVersion").value, "1.2.3");
  EXPECT_EQ(s.Call("getIgnoreVersion").value, "");
  // Writing and reading are separate members, IgnoreVersion (6) and GetIgnoreVersion (7), which
  // must meet in the same stored entry.
  EXPECT_EQ(s.Call("IgnoreVersion", {std::string("1.2.3")}).status, S_OK);
  EXPECT_EQ(s.stored["IgnoreVersion"], "1.2.3");
  EXPECT_EQ(s.Call("getignoreversion").value, "1.2.3");
}

// Built without hooks, the object must not call an empty function: reads give empty text, and the
// write is accepted without effect.
TEST(Invoke, SettingsWithoutHooksAreEmptyAndSucceed) {
  ControlFixture f;
  ZEVOvozer script(*f.control);
  const Args none;
  const Args text = {std::string("9")};
  EXPECT_EQ(script.Invoke(2, kDispatchMethod, none).value, "");
  EXPECT_EQ(script.Invoke(6, kDispatchPropertyPut, text).status, S_OK);
  EXPECT_EQ(script.Invoke(7, kDispatchMethod, none).value, "");
}

TEST(Invoke, GoStartsFromThePageShownAndLoadsWhatIsConfirmed) {
  ScriptFixture s;
  s.f.page.location = "http://shown/page.html";
  std::vector<std::string> started;
  std::optional<std::string> answer = "http://confirmed/";
  // Stands in for the dialog: it notes the address offered and gives back answer, where no value
  // means cancelled. Both are captured by reference, so the reset below changes the next reply.
  s.script.goDialog = [&](const std::string& start) {
    started.push_back(start);
    return answer;
  };
  // An empty argument makes the dialog start from the page view's location. The confirmed address,
  // not the offered one, is then loaded and returned.
  EXPECT_EQ(s.Call("go", {std::string()}).value, "http://confirmed/");
  EXPECT_EQ(s.f.control->SRC(), "http://confirmed/");
  EXPECT_EQ(s.f.page.navigations, (std::vector<Navigation>{{"http://confirmed/", 0}}));

  answer.reset();
  s.f.page.navigations.clear();
  const DispatchResult cancelled = s.Call("Go", {std::string("http://given/")});
  // Cancelling is no error: the status is S_OK, the value is empty text and nothing is loaded,
  // although an address was given.
  EXPECT_EQ(cancelled.status, S_OK);
  EXPECT_EQ(cancelled.value, "");
  EXPECT_TRUE(s.f.page.navigations.empty());
  // The second call shows that a given address takes precedence over the page shown.
  EXPECT_EQ(started, (std::vector<std::string>{"http://shown/page.html", "http://given/"}));
}

// Holds the table to what Invoke does, so a row added with a wrong identifier, kind, argument
// count or returnsValue fails here. No goDialog is set, so Go has to succeed without one as well.
TEST(DispatchMembers, EveryRowIsFoundByItsNameAndCalledByItsIdentifier) {
  ScriptFixture s;
  for (const DispatchMember& row : DispatchMembers()) {
    SCOPED_TRACE(std::string(row.name) + " " + std::string(row.helpText));
    EXPECT_EQ(s.Id(row.name), row.id);
    // As many copies of one text as the row says it takes, none for a member without arguments.
    Args args(row.inArguments, DispatchArgument(std::string("http://h/x.wrl")));
    const DispatchResult result = s.script.Invoke(row.id, row.kind, args);
    // Asks for no failure rather than for S_OK, since S_FALSE is a valid answer too.
    EXPECT_FALSE(Failed(result.status)) << StatusName(result.status);
    EXPECT_EQ(result.value.has_value(), row.returnsValue);
  }
}

TEST(StatusName, NamesAndHexadecimal) {
  EXPECT_EQ(StatusName(DISP_E_BADPARAMCOUNT), "DISP_E_BADPARAMCOUNT");
  // The literals are unsigned, so they are cast to HResult to compare equal types. Scripts see
  // these numbers, so they have to keep the standard COM values.
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, static_cast<HResult>(0x8002000Eu));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, static_cast<HResult>(0x80020006u));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, static_cast<HResult>(0x80020003u));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, static_cast<HResult>(0x80020005u));
  // A code without a name of its own is written as 0x and eight hexadecimal digits.
  EXPECT_EQ(StatusName(static_cast<HResult>(0x80070005u)), "0x80070005");
}

}  // namespace
}  // namespace orvessa::host
