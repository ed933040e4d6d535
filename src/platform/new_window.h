#pragma once
// A navigation into a new browser window ("_blank"), with a form posted to
// the address: how the page browser shows a server's answer to an upload.

#include <optional>
#include <string>
#include <vector>

namespace orvessa::platform {

struct NewWindowNavigation {
  std::string url;
  // The body posted; none: a plain GET (also when building it failed).
  std::optional<std::vector<unsigned char>> postData;
  // Header lines as given, each ended by "\n" or not.
  std::string headers;
  std::string targetFrame = "_blank";
};

class NewWindowNavigator {
 public:
  NewWindowNavigator() = default;
  NewWindowNavigator(const NewWindowNavigator&) = delete;
  NewWindowNavigator& operator=(const NewWindowNavigator&) = delete;
  virtual ~NewWindowNavigator() = default;

  // Takes the navigation; the answer opens in a window of its own, later or
  // at once. Nothing comes back.
  virtual void navigate2(const NewWindowNavigation& navigation) = 0;
};

}  // namespace orvessa::platform
