/*
 * Checks how platform calls report failure: a Status carries a code and the system's text, and a
 * Result carries either a value or such a Status.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace orvessa::platform {
namespace {

TEST(Status, SystemErrorsKeepTheSystemsWordsAndTheirKind) {
  struct Case {
    int errnoValue;
    StatusCode code;
  } const cases[] = {
      {ENOENT, StatusCode::NotFound}, {ENOTDIR, StatusCode::NotFound}, {EACCES, StatusCode::Refused},
      {EPERM, StatusCode::Refused},   {EROFS, StatusCode::Refused},    {ENOSPC, StatusCode::Failed},
  };
  // Several errno values share one code, so callers can branch on the kind while the reason keeps
  // the exact strerror text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnoValue);
    const Status status = Status::SystemError(c.errnoValue);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.reason(), std::strerror(c.errnoValue));
  }
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status().reason().empty());
}

TEST(Result, HoldsAValueOrWhyThereIsNone) {
  const Result<std::string> text = std::string("scene");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "scene");
  EXPECT_EQ(text, "scene");
  EXPECT_TRUE(text.status().ok());

  const Result<std::string> missing = Status::SystemError(ENOENT);
  EXPECT_FALSE(missing);
  // Comparing a failed Result with a value gives false instead of reading a value that is not
  // there.
  EXPECT_FALSE(missing == "scene");
  EXPECT_EQ(missing.status().code(), StatusCode::NotFound);
  EXPECT_EQ(missing.reason(), std::strerror(ENOENT));
  EXPECT_EQ(missing.value_or("none"), "none");

  struct Base {
    virtual ~Base() = default;
  };
  struct Derived : Base {};
  // A unique_ptr can only be moved, so this needs a Result that converts to the base pointer and
  // takes ownership without copying.
  Result<std::unique_ptr<Base>> made = std::make_unique<Derived>();
  ASSERT_TRUE(made);
  EXPECT_NE(*made, nullptr);
}

}  // namespace
}  // namespace orvessa::platform
