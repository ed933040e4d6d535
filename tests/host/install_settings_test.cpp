// The installation settings: what each call returns and prints for each
// state of the key.

#include "host/install_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fakes/fake_registry.h"

namespace orvessa::host {
namespace {

using platform::RegistryHive;
using platform::RegistryValue;

enum class Call { GetVersion, GetIgnoreVersion, PutIgnoreVersion };
// The loops turn these into set-up: Missing creates no key, OpenRefused has a key with failOpen
// set, and WritesFail has one that opens and reads but takes no writes.
enum class KeyState { Missing, Present, OpenRefused, WritesFail };

TEST(InstallSettings, ResultsAndStandardOutputLines) {
  const std::string needs(kNeedsInstallLine), writeError(kWriteErrorLine);
  // Printing and returning are separate. A key that cannot be opened prints the needs-install
  // line, while an open key whose value is absent, empty or not text gives an empty result and
  // prints nothing. A failed store prints the write error and leaves the old value in place. A
  // store over a number turns the value into text.
  struct Case {
    const char* name;
    KeyState state;
    std::optional<RegistryValue> version, ignoreVersion;  // stored before the call
    Call call;
    const char* argument;
    std::string result;  // of a read
    std::string output;
    std::optional<RegistryValue> storedIgnoreVersion;  // after the call
  } cases[] = {
      {"version text", KeyState::Present, RegistryValue::String("1.2.3"), {}, Call::GetVersion, "", "1.2.3", "", {}},
      {"version as a number", KeyState::Present, RegistryValue::Number(123), {}, Call::GetVersion, "", "", "", {}},
      {"no version value", KeyState::Present, {}, {}, Call::GetVersion, "", "", "", {}},
      {"empty version", KeyState::Present, RegistryValue::String(""), {}, Call::GetVersion, "", "", "", {}},
      {"version, not installed", KeyState::Missing, {}, {}, Call::GetVersion, "", "", needs, {}},
      {"version, open refused", KeyState::OpenRefused, RegistryValue::String("1.2.3"), {}, Call::GetVersion, "", "", needs, {}},
      {"version while writes fail", KeyState::WritesFail, RegistryValue::String("2.0"), {}, Call::GetVersion, "", "2.0", "", {}},
      {"ignore version text", KeyState::Present, RegistryValue::String("1.2.3"), RegistryValue::String("0.9"),
       Call::GetIgnoreVersion, "", "0.9", "", RegistryValue::String("0.9")},
      {"ignore version as a number", KeyState::Present, {}, RegistryValue::Number(9), Call::GetIgnoreVersion, "", "",
       "", RegistryValue::Number(9)},
      {"ignore version, not installed", KeyState::Missing, {}, {}, Call::GetIgnoreVersion, "", "", needs, {}},
      {"store", KeyState::Present, {}, {}, Call::PutIgnoreVersion, "1.2.3", "", "", RegistryValue::String("1.2.3")},
      {"store over a number", KeyState::Present, {}, RegistryValue::Number(1), Call::PutIgnoreVersion, "x", "", "",
       RegistryValue::String("x")},
      {"store empty", KeyState::Present, {}, RegistryValue::String("old"), Call::PutIgnoreVersion, "", "", "",
       RegistryValue::String("")},
      {"store UTF-8", KeyState::Present, {}, {}, Call::PutIgnoreVersion, "\xc3\xa9t\xc3\xa9", "", "",
       RegistryValue::String("\xc3\xa9t\xc3\xa9")},
      {"store, not installed", KeyState::Missing, {}, {}, Call::PutIgnoreVersion, "1.2.3", "", needs, {}},
      {"store, open refused", KeyState::OpenRefused, {}, {}, Call::PutIgnoreVersion, "1.2.3", "", needs, {}},
      {"store fails", KeyState::WritesFail, {}, RegistryValue::String("old"), Call::PutIgnoreVersion, "1.2.3", "",
       writeError, RegistryValue::String("old")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeRegistry registry;
    if (c.state != KeyState::Missing) {
      ASSERT_TRUE(registry.createKey(RegistryHive::LocalMachine, kInstallKey));
      auto& key = *registry.find(RegistryHive::LocalMachine, kInstallKey);
      // Values are put straight into the key and not through a registry write, so the set-up does
      // not depend on the code under test.
      if (c.version) key.values.emplace_back("Version", *c.version);
      if (c.ignoreVersion) key.values.emplace_back("IgnoreVersion", *c.ignoreVersion);
    }
    // Set after the seeding, so that the set-up itself meets no refusal.
    registry.failOpen = c.state == KeyState::OpenRefused;
    registry.failWrites = c.state == KeyState::WritesFail;

    std::ostringstream out;
    std::string result;
    // A store returns nothing, so result stays empty, which is what the store rows expect.
    switch (c.call) {
      case Call::GetVersion: result = getVersion(registry, out); break;
      case Call::GetIgnoreVersion: result = getIgnoreVersion(registry, out); break;
      case Call::PutIgnoreVersion: putIgnoreVersion(registry, c.argument, out); break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.str(), c.output);
    // A null pointer means that no such value is stored; it becomes nullopt so that one comparison
    // covers absence, type and content.
    const auto* stored = registry.value(RegistryHive::LocalMachine, kInstallKey, "IgnoreVersion");
    EXPECT_EQ(stored ? std::optional(*stored) : std::nullopt, c.storedIgnoreVersion);
    // A failure to open creates nothing.
    if (c.state == KeyState::Missing) {
      EXPECT_TRUE(registry.keys.empty());
    }
  }
}

TEST(InstallSettings, StoredIgnoreVersionIsReadBackAndNothingIsCached) {
  fakes::FakeRegistry registry;
  // putIgnoreVersion does not make the key itself, so without this the store would end with the
  // needs-install line.
  ASSERT_TRUE(registry.createKey(RegistryHive::LocalMachine, kInstallKey));
  std::ostringstream out;
  // The key had no values before, so IgnoreVersion is at index 0, where the change below
  // overwrites it directly.
  putIgnoreVersion(registry, "1.2.3", out);
  EXPECT_EQ(getIgnoreVersion(registry, out), "1.2.3");
  // Another process changes it: the next read sees the change.
  registry.find(RegistryHive::LocalMachine, kInstallKey)->values.at(0).second = RegistryValue::String("2.0");
  EXPECT_EQ(getIgnoreVersion(registry, out), "2.0");
  EXPECT_EQ(out.str(), "");
  // One open for the store and one for each of the two reads. A value kept from the first read
  // would leave this at 2.
  EXPECT_EQ(registry.opened, 3);
}

// The program's own answers: its built version where none is stored, and an
// IgnoreVersion kept before any install.
TEST(InstallSettings, TheProgramAnswersItsOwnVersionAndKeepsIgnoreVersionBeforeInstall) {
  // The built version 9.9.9 is the answer when no version can be read as text: no key, a number, a
  // refused open or no value. The store differs from putIgnoreVersion in that a missing key is
  // made and nothing is printed for it, but a refused open and a failed write still print their
  // line and store nothing.
  const struct {
    const char* name;
    KeyState state;
    std::optional<RegistryValue> version;
    std::string expectedVersion;
    std::optional<RegistryValue> storedIgnoreVersion;
    std::string output;
  } cases[] = {
      {"not installed", KeyState::Missing, {}, "9.9.9", RegistryValue::String("1.2.3"), ""},
      {"installed", KeyState::Present, RegistryValue::String("1.0"), "1.0", RegistryValue::String("1.2.3"), ""},
      {"version as a number", KeyState::Present, RegistryValue::Number(3), "9.9.9", RegistryValue::String("1.2.3"), ""},
      {"open refused", KeyState::OpenRefused, RegistryValue::String("1.0"), "9.9.9", std::nullopt,
       std::string(kNeedsInstallLine)},
      {"writes fail", KeyState::WritesFail, {}, "9.9.9", std::nullopt, std::string(kWriteErrorLine)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeRegistry registry;
    if (c.state != KeyState::Missing) {
      ASSERT_TRUE(registry.createKey(RegistryHive::LocalMachine, kInstallKey));
      if (c.version) registry.find(RegistryHive::LocalMachine, kInstallKey)->values.emplace_back("Version", *c.version);
    }
    registry.failOpen = c.state == KeyState::OpenRefused;
    registry.failWrites = c.state == KeyState::WritesFail;
    // Takes no stream, and out is made afterwards, so the output compared below comes from the
    // store alone.
    EXPECT_EQ(getVersionOrBuilt(registry, "9.9.9"), c.expectedVersion);
    std::ostringstream out;
    putIgnoreVersionMakingKey(registry, "1.2.3", out);
    EXPECT_EQ(out.str(), c.output);
    // The refusal is lifted before looking at what was stored, so that the check itself cannot
    // meet it.
    registry.failOpen = false;
    const auto* stored = registry.value(RegistryHive::LocalMachine, kInstallKey, "IgnoreVersion");
    EXPECT_EQ(stored ? std::optional(*stored) : std::nullopt, c.storedIgnoreVersion);
  }
}

TEST(InstallVersion, CreatesTheKeyAndStoresVersionAsText) {
  fakes::FakeRegistry registry;
  // Starts from an empty registry, so this shows that the key is made as well. Reading back
  // through getVersion proves the type too, as it gives an empty string for a number.
  ASSERT_TRUE(InstallVersion(registry, "0.4.0"));
  std::ostringstream out;
  EXPECT_EQ(getVersion(registry, out), "0.4.0");
  EXPECT_EQ(out.str(), "");
  // The failed write comes back as a status whose reason is the registry's own text.
  registry.failWrites = true;
  const platform::Status installed = InstallVersion(registry, "0.5.0");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.code(), platform::StatusCode::Failed);
  EXPECT_EQ(installed.reason(), "fake: write failed");
}

}  // namespace
}  // namespace orvessa::host
