#pragma once
// A page view for unit tests: records navigation and stops, serves the
// document the test gives it and fires the events on request. It draws at
// once: beginDrawPage() keeps the sizes, takeDrawnPage() draws with them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/page_view.h"

namespace orvessa::fakes {

// The fake on any interface that extends PageView (FakePageTarget builds on it).
template <typename Interface>
class FakePageViewOf : public Interface {
 public:
  static constexpr platform::BrowserId kTopLevel = 1;
  static constexpr platform::BrowserId kFrame = 2;

  struct Navigation {
    std::string url;
    std::int32_t flags;
    bool operator==(const Navigation&) const = default;
  };

  platform::BrowserId topLevelBrowser() const override { return kTopLevel; }
  void navigate(const std::string& url, std::int32_t flags) override { navigations.push_back({url, flags}); }
  void goBack() override { ++backs; }
  void goForward() override { ++forwards; }
  void goHome() override { ++homes; }
  void refresh() override { ++refreshes; }
  void stop() override { ++stops; }
  std::string locationUrl() const override { return location; }
  std::shared_ptr<platform::Document> document() override { return pageDocument; }
  void resize(int width, int height) override { sizes.emplace_back(width, height); }
  std::optional<platform::EncodedPicture> drawPage(int pictureWidth, int pictureHeight, int, int) override {
    if (!picture) return std::nullopt;
    platform::EncodedPicture drawn = *picture;
    drawn.width = pictureWidth;
    drawn.height = pictureHeight;
    return drawn;
  }
  std::optional<platform::EncodedPicture> drawPageArea(int left, int top, int width, int height) override {
    areasDrawn.push_back({left, top, width, height});
    if (!picture || width <= 0 || height <= 0) return std::nullopt;
    platform::EncodedPicture drawn = *picture;
    drawn.width = width;
    drawn.height = height;
    return drawn;
  }
  void beginDrawPage(int pictureWidth, int pictureHeight, int boundsWidth, int boundsHeight) override {
    pendingDraw_ = {pictureWidth, pictureHeight, boundsWidth, boundsHeight};
  }
  std::optional<platform::EncodedPicture> takeDrawnPage() override {
    if (!pendingDraw_) return std::nullopt;
    const std::array<int, 4> draw = *pendingDraw_;
    pendingDraw_.reset();
    return this->drawPage(draw[0], draw[1], draw[2], draw[3]);
  }

  // Raises DocumentComplete for the top-level page or for a frame.
  void complete(std::optional<std::string> url, platform::BrowserId browser = kTopLevel) {
    if (this->onDocumentComplete) this->onDocumentComplete({browser, std::move(url)});
  }

  std::vector<Navigation> navigations;
  int backs = 0, forwards = 0, homes = 0, refreshes = 0, stops = 0;
  std::string location;
  std::shared_ptr<platform::Document> pageDocument;
  std::optional<platform::EncodedPicture> picture;  // what drawPage gives; absent: drawing fails
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::array<int, 4>> areasDrawn;  // left, top, width, height

 private:
  std::optional<std::array<int, 4>> pendingDraw_;
};

using FakePageView = FakePageViewOf<platform::PageView>;

}  // namespace orvessa::fakes
