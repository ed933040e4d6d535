#pragma once
// New windows without a screen: the navigation is made with libcurl (the
// form posted, redirects followed, http and https only) and the address the
// answer ended at is handed to `onAnswer`, for the user to open. With a
// display a browser window can take its place.

#include <chrono>
#include <functional>
#include <string>

#include "platform/new_window.h"

namespace orvessa::platform::curl {

class CurlNewWindow : public NewWindowNavigator {
 public:
  struct Options {
    std::chrono::milliseconds timeout{15000};
    // Offline runs: only loopback addresses are connected to, with no proxy.
    bool loopbackOnly = false;
    // Told of each answer: its final address and HTTP status (0: none came,
    // `failure` then says why).
    std::function<void(const std::string& address, long status, const std::string& failure)> onAnswer;
  };
  explicit CurlNewWindow(Options options) : options_(std::move(options)) {}

  // Blocks until the answer is in or the time-out has passed.
  void navigate2(const NewWindowNavigation& navigation) override;

 private:
  Options options_;
};

}  // namespace orvessa::platform::curl
