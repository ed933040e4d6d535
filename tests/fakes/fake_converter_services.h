#pragma once
// Everything a PageConverter needs, in memory: the services bundle and the
// owning control. A test sets what it needs and calls services().

#include <optional>
#include <string>
#include <vector>

#include "convert/page_converter.h"
#include "fakes/fake_files.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_picture_store.h"
#include "fakes/fake_web_client.h"
#include "fakes/fake_window_system.h"

namespace orvessa::fakes {

// The control as the converter sees it: a page size and the title it is given.
class FakeConverterHost : public convert::ConverterHost {
 public:
  int pageWidth() const override { return width; }
  int pageHeight() const override { return height; }
  void setTitle(platform::TextView title) override {
    titles.push_back(title ? std::optional<std::string>(*title) : std::nullopt);
  }

  int width = 1024;
  int height = 768;
  std::vector<std::optional<std::string>> titles;
};

// Scroll bars 17 pixels wide and high, as on a common desktop.
class ConverterWindowSystem : public FakeWindowSystem {
 public:
  int horizontalScrollBarHeight() const override { return 17; }
  int verticalScrollBarWidth() const override { return 17; }
};

// A page view that also records how each picture was asked for.
class RecordingPageView : public FakePageView {
 public:
  struct Draw {
    int width, height, boundsWidth, boundsHeight;
    bool operator==(const Draw&) const = default;
  };
  RecordingPageView() { picture = platform::EncodedPicture{{0x89, 'P', 'N', 'G'}, 0, 0, {}}; }
  std::optional<platform::EncodedPicture> drawPage(int pictureWidth, int pictureHeight, int boundsWidth,
                                                   int boundsHeight) override {
    draws.push_back({pictureWidth, pictureHeight, boundsWidth, boundsHeight});
    return FakePageView::drawPage(pictureWidth, pictureHeight, boundsWidth, boundsHeight);
  }
  std::vector<Draw> draws;
};

// A web client that also records the agent name of each request.
class ConverterWebClient : public FakeWebClient {
 public:
  Outcome get(const Request& request, const Receiver& receiver) override {
    agents.push_back(request.agent);
    return FakeWebClient::get(request, receiver);
  }
  std::vector<std::string> agents;
};

struct FakeConverterServices {
  FakeConverterServices();

  // The bundle; it refers to the members, so keep this object alive.
  convert::ConversionServices services();

  platform::Settings settings;
  FakeFileSystem files;
  ConverterWebClient web;
  FakePictureStore pictures;
  ConverterWindowSystem windows;
  RecordingPageView page;
  bool withPageView = true;
  convert::SiteCategorySearch siteCategory;
  std::vector<std::string> categoryQueries;  // server names asked about, when siteCategory is set by category()
  std::string cacheFolder = "/home/u/.local/share/Orvessa/cache/VisitedSites/";
  FakeConverterHost control;
  // The text the host fetched for the page's inject address, if any.
  std::optional<convert::InjectedText> injected;
  std::vector<std::string> notices;  // what the converter told

  // Makes the search answer `category` (absent: nothing) and record its queries.
  void category(std::optional<std::string> answer);
};

}  // namespace orvessa::fakes
