// The class registration: what Register writes, what replaced keys lose and
// what Unregister leaves behind.

#include "host/registration.h"

#include <gtest/gtest.h>

#include "fakes/fake_registry.h"

namespace orvessa::host {
namespace {

using platform::RegistryHive;
using platform::RegistryValue;

// Register writes this path as the InprocServer32 value, and again with ", 1" after it as the
// ToolboxBitmap32 value.
constexpr const char* kModule = "/opt/orvessa/bin/ovonline";
// A std::string rather than a char pointer, so that the subkeys below can be appended with +.
const std::string kClassKey = "CLSID\\{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}";

// Checks both directions: every listed value must be there with its exact text, and the total
// count must match, so an extra value fails the test as much as a missing one.
TEST(Register, WritesEveryListedValueAsText) {
  fakes::FakeRegistry registry;
  ASSERT_TRUE(Register(registry, kModule));
  // An empty name stands for the key's default value, as in the registry itself. InprocServer32
  // appears twice because it has a default value and a named one.
  struct Expected {
    std::string key, name, text;
  } expected[] = {
      {"OVOnlineOCX.OVOnline.1", "", "COVOnline Object"},
      {"OVOnlineOCX.OVOnline.1\\CLSID", "", "{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}"},
      {"OVOnlineOCX.OVOnline", "", "COVOnline Object"},
      {"OVOnlineOCX.OVOnline\\CLSID", "", "{5E31A7C2-94B8-4F0D-8C61-2AD7F05B93E4}"},
      {"OVOnlineOCX.OVOnline\\CurVer", "", "OVOnlineOCX.OVOnline.1"},
      {kClassKey, "", "COVOnline Object"},
      {kClassKey, "AppID", "{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}"},
      {kClassKey + "\\ProgID", "", "OVOnlineOCX.OVOnline.1"},
      {kClassKey + "\\VersionIndependentProgID", "", "OVOnlineOCX.OVOnline"},
      {kClassKey + "\\InprocServer32", "", kModule},
      {kClassKey + "\\InprocServer32", "ThreadingModel", "apartment"},
      {kClassKey + "\\ToolboxBitmap32", "", std::string(kModule) + ", 1"},
      {kClassKey + "\\MiscStatus", "", "0"},
      {kClassKey + "\\MiscStatus\\1", "", "131473"},
      {kClassKey + "\\TypeLib", "", "{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}"},
      {kClassKey + "\\Version", "", "1.0"},
      {"AppID\\{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}", "", "OVOnlineOCX"},
      {"AppID\\OVOnlineOCX.DLL", "AppID", "{B27E0C49-3D6A-4E85-9F12-C4A8D61E70B3}"},
  };
  std::size_t values = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key + " " + e.name);
    const auto* value = registry.value(RegistryHive::ClassesRoot, e.key, e.name);
    // An assertion, because the next line dereferences the pointer.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, RegistryValue::String(e.text));
  }
  // Counts over all keys of the fake, not just the listed ones, and checks that nothing went to
  // another hive.
  for (const auto& [id, key] : registry.keys) {
    EXPECT_EQ(id.first, RegistryHive::ClassesRoot);
    values += key.values.size();
  }
  // The rows are distinct and each was found above, so equal totals (18 here) leave no room for an
  // unlisted value.
  EXPECT_EQ(values, std::size(expected)) << "no value beyond the listed ones";
  // The key without a value exists all the same.
  EXPECT_NE(registry.find(RegistryHive::ClassesRoot, kClassKey + "\\Control"), nullptr);
  // This key holds only its named AppID value; the key named by the identifier is the one with a
  // default text.
  EXPECT_TRUE(registry.find(RegistryHive::ClassesRoot, "AppID\\OVOnlineOCX.DLL")->values.size() == 1);
}

// Two old keys are put below the class key and one below the version-independent name. Register
// clears the class key before filling it, so the first two go, while the name's key is only added
// to and keeps Shell.
TEST(Register, ReplacedKeysLoseWhatWasBelowThemOthersKeepIt) {
  fakes::FakeRegistry registry;
  ASSERT_TRUE(registry.createKey(RegistryHive::ClassesRoot, kClassKey + "\\Implemented Categories\\{X}"));
  ASSERT_TRUE(registry.createKey(RegistryHive::ClassesRoot, kClassKey + "\\Control\\Stale"));
  ASSERT_TRUE(registry.createKey(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline\\Shell"));
  ASSERT_TRUE(Register(registry, kModule));
  EXPECT_EQ(registry.find(RegistryHive::ClassesRoot, kClassKey + "\\Implemented Categories"), nullptr);
  EXPECT_EQ(registry.find(RegistryHive::ClassesRoot, kClassKey + "\\Control\\Stale"), nullptr);
  EXPECT_NE(registry.find(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline\\Shell"), nullptr);
  // Registering twice gives the same entries.
  const auto once = registry.keys.size();
  // The comparison is by number of keys: a second run may neither add a key nor lose one.
  ASSERT_TRUE(Register(registry, kModule));
  EXPECT_EQ(registry.keys.size(), once);
}

TEST(Unregister, LeavesOnlyTheKeptKeys) {
  fakes::FakeRegistry registry;
  ASSERT_TRUE(Register(registry, kModule));
  ASSERT_TRUE(Unregister(registry));
  std::vector<std::string> left;
  for (const auto& [id, key] : registry.keys) {
    left.push_back(id.second);
    EXPECT_TRUE(key.values.empty()) << id.second;
  }
  // The fake keeps key names in lower case and in sorted order, which is why the parents used as
  // CLSID and AppID appear like this. They stay because other classes register under them, but
  // they hold no values.
  EXPECT_EQ(left, (std::vector<std::string>{"appid", "clsid"}));
  // Nothing left to remove is no error.
  EXPECT_TRUE(Unregister(registry));
}

TEST(Unregister, KeepsWhatOthersPutBesideOurEntries) {
  fakes::FakeRegistry registry;
  ASSERT_TRUE(registry.createKey(RegistryHive::ClassesRoot, "CLSID\\{OTHER}"));
  ASSERT_TRUE(Register(registry, kModule));
  // Added after registering, so this stands for another program's key that Unregister meets below
  // one of our own.
  ASSERT_TRUE(registry.createKey(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline\\Shell"));
  ASSERT_TRUE(Unregister(registry));
  EXPECT_NE(registry.find(RegistryHive::ClassesRoot, "CLSID\\{OTHER}"), nullptr);
  // A key with a foreign subkey cannot be removed whole: it stays for Shell's sake, but loses its
  // values and our CLSID subkey. The assertion guards the dereference below.
  ASSERT_NE(registry.find(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline\\Shell"), nullptr);
  // Our values in the kept key are gone all the same.
  EXPECT_TRUE(registry.find(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline")->values.empty());
  EXPECT_EQ(registry.find(RegistryHive::ClassesRoot, "OVOnlineOCX.OVOnline\\CLSID"), nullptr);
  EXPECT_EQ(registry.find(RegistryHive::ClassesRoot, kClassKey), nullptr);
}

// With every write failing, the status must carry the registry's own code and reason unchanged,
// and no key may be left behind.
TEST(Register, FirstFailureEndsItAndIsReturned) {
  fakes::FakeRegistry registry;
  registry.failWrites = true;
  const platform::Status registered = Register(registry, kModule);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.code(), platform::StatusCode::Failed);
  EXPECT_EQ(registered.reason(), "fake: write failed");
  EXPECT_TRUE(registry.keys.empty());
}

}  // namespace
}  // namespace orvessa::host
