// The users and guests of the built-in server, on a database in a temporary
// folder: which names may be picked, names that differ by case only, and
// who a request's cookies name.

#include "server/user_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orvessa::server {
namespace {

using orvessa::testing::TempFolder;

using ::testing::HasSubstr;

// Each row pairs a name with a fragment of the expected refusal. The reserved words match in
// either case, and "guest" is refused both whole and before a hyphen, while "guesthouse" and
// "sysadmin" pass because they merely contain a reserved word. The two rows built from
// kLongestUserName sit on either side of the limit; the text "longer than 64" is fixed, so a new
// limit needs that row changed too.
TEST(NameRefusal, TellsWhyANameCannotBePicked) {
  const struct {
    std::string name;
    const char* why;  // empty: the name may be picked
  } cases[] = {
      {"alice", ""},
      {"Bob_the-2nd", ""},
      {"guesthouse", ""},
      {"sysadmin", ""},
      {std::string(kLongestUserName, 'x'), ""},
      {"", "empty"},
      {std::string(kLongestUserName + 1, 'x'), "longer than 64"},
      {"a b", "only letters"},
      {"<b>", "only letters"},
      {"caf\xC3\xA9", "only letters"},
      {"ann;OVTOKEN=1", "only letters"},
      {"guest", "reserved"},
      {"Guest", "reserved"},
      {"guest-4f00aa", "reserved"},
      {"GUEST-x", "reserved"},
      {"admin", "reserved"},
      {"Administrator", "reserved"},
      {"system", "reserved"},
      {"root", "reserved"},
      {"nobody", "reserved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> why = NameRefusal(c.name);
    // Tests the first character of the expected text, so "" selects the branch for names that may
    // be picked.
    if (!*c.why) {
      // The streamed *why is evaluated only when the expectation fails, which is when there is a
      // reason to dereference.
      EXPECT_FALSE(why) << *why;
    } else {
      // Has to be an ASSERT, since the next line dereferences the optional; a failure ends the
      // whole test, later rows included.
      ASSERT_TRUE(why);
      EXPECT_THAT(*why, HasSubstr(c.why));
    }
  }
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and database,
// and "alice" can be added afresh.
class UserDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Result<std::shared_ptr<UserDirectory>> opened =
        UserDirectory::Open((folder_.path() / "users.sqlite").string());
    // A fatal failure here keeps the test body from running with a null users_.
    ASSERT_TRUE(opened) << opened.reason();
    users_ = std::move(*opened);
  }
  static httplib::Request WithCookie(const std::string& cookie) {
    httplib::Request request;
    // An empty string stands for a request with no Cookie header at all, not for a header with an
    // empty value.
    if (!cookie.empty()) request.headers.emplace("Cookie", cookie);
    return request;
  }
  // Declared before users_ so that it is destroyed after it: the fixture lets go of the directory
  // before the folder goes.
  TempFolder folder_{"orvessa-users"};
  std::shared_ptr<UserDirectory> users_;
};

TEST_F(UserDirectoryTest, NamesCompareWithoutCase) {
  const UserDirectory::Added alice = users_->add("alice");
  ASSERT_EQ(alice.status, 200) << alice.why;
  EXPECT_THAT(alice.token, ::testing::MatchesRegex("[0-9a-f]{64}"));
  for (const char* again : {"alice", "Alice", "ALICE"}) {
    SCOPED_TRACE(again);
    const UserDirectory::Added taken = users_->add(again);
    EXPECT_EQ(taken.status, 409);
    EXPECT_THAT(taken.why, HasSubstr("taken"));
  }
  // A name that breaks the naming rules gives 400, apart from the 409 of a valid name already
  // held.
  EXPECT_EQ(users_->add("guest").status, 400);
  EXPECT_EQ(users_->add("a b").status, 400);
  // The answer is the spelling that was registered, not the one asked for.
  EXPECT_EQ(users_->holderOf("ALICE"), "alice");
  EXPECT_FALSE(users_->holderOf("bob"));
  EXPECT_EQ(users_->userOf("Alice", alice.token), "alice");
  EXPECT_FALSE(users_->userOf("alice", std::string(64, '0')));
  // A valid token counts only together with the name it was issued for.
  EXPECT_FALSE(users_->userOf("bob", alice.token));
}

TEST_F(UserDirectoryTest, TheCookiesNameAUserAGuestOrNoOne) {
  const std::string token = users_->add("alice").token;
  const std::string guest = NewGuestToken(), otherGuest = NewGuestToken();
  ASSERT_NE(guest, otherGuest);
  const struct {
    const char* name;
    std::string cookie;
    bool named;  // false: the cookie names no one
    // Rows that name no one leave this as {}, and the loop moves on before comparing it.
    Visitor::Kind kind;
    // MatchesRegex has to match the whole string, so "" demands an empty shown name.
    const char* shown;  // a regular expression
  } cases[] = {
      {"a user", "OVUSER=alice; OVTOKEN=" + token, true, Visitor::Kind::User, "alice"},
      {"a user beside its guest cookie", "OVGUEST=" + guest + "; OVUSER=alice; OVTOKEN=" + token, true,
       Visitor::Kind::User, "alice"},
      {"a guest", "OVGUEST=" + guest, true, Visitor::Kind::Guest, "guest-[0-9a-f]{6}"},
      {"no cookie", "", true, Visitor::Kind::Anonymous, ""},
      {"other cookies only", "theme=dark", true, Visitor::Kind::Anonymous, ""},
      {"a wrong token", "OVUSER=alice; OVTOKEN=" + std::string(64, '0'), false, {}, ""},
      {"a user without a token", "OVUSER=alice", false, {}, ""},
      {"a token without a user", "OVTOKEN=" + token, false, {}, ""},
      {"a wrong token beside a guest cookie", "OVGUEST=" + guest + "; OVUSER=alice; OVTOKEN=0", false, {}, ""},
      {"a guest token too short", "OVGUEST=" + guest.substr(1), false, {}, ""},
      {"a guest token not hex", "OVGUEST=" + std::string(32, 'z'), false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Visitor> visitor = VisitorOf(WithCookie(c.cookie), users_.get());
    // Having no cookies still yields a visitor, an anonymous one, whereas bad credentials yield
    // none, even beside a good guest cookie.
    ASSERT_EQ(visitor.has_value(), c.named);
    if (!visitor) continue;
    EXPECT_EQ(visitor->kind, c.kind);
    EXPECT_THAT(visitor->shownName, ::testing::MatchesRegex(c.shown));
  }
  // A guest is the same guest on every request, and no other guest; each
  // request without a cookie is somebody new.
  const auto owner = [&](const std::string& cookie) { return VisitorOf(WithCookie(cookie), users_.get())->owner; };
  // The owner lambda dereferences the visitor unchecked, so pass it only cookies that name someone
  // or are empty.
  EXPECT_EQ(owner("OVGUEST=" + guest), owner("OVGUEST=" + guest));
  EXPECT_NE(owner("OVGUEST=" + guest), owner("OVGUEST=" + otherGuest));
  // npos means the guest's token appears nowhere inside the owner key.
  EXPECT_EQ(owner("OVGUEST=" + guest).find(guest), std::string::npos) << "the guest's secret is its key";
  EXPECT_NE(owner(""), owner(""));
  EXPECT_TRUE(IsGuestOwner(owner("OVGUEST=" + guest)));
  // Anonymous visitors count as guest owners too, although their kind differs.
  EXPECT_TRUE(IsGuestOwner(owner("")));
  EXPECT_FALSE(IsGuestOwner(owner("OVUSER=alice; OVTOKEN=" + token)));
  // Without users, a user's cookie names no one.
  EXPECT_FALSE(VisitorOf(WithCookie("OVUSER=alice; OVTOKEN=" + token), nullptr));
}

}  // namespace
}  // namespace orvessa::server
