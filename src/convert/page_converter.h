#pragma once
// Converts one loaded page into one VRML 2.0 scene file (and a JPEG picture
// of the page) during its construction.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "convert/injected_text.h"
#include "platform/document.h"
#include "platform/file_system.h"
#include "platform/page_view.h"
#include "platform/picture_store.h"
#include "platform/settings.h"
#include "platform/web_client.h"
#include "platform/window_system.h"
#include "scene/scene_stream.h"
#include "scene/scene_writer.h"
#include "writers/writer_context.h"

namespace orvessa::convert {

// What the owning control gives the converter.
class ConverterHost {
 public:
  virtual ~ConverterHost() = default;
  virtual int pageWidth() const = 0;
  virtual int pageHeight() const = 0;
  virtual void setTitle(platform::TextView title) = 0;
};

// The site category of a server name, from the related-site search; absent
// when the search gives nothing.
using SiteCategorySearch = std::function<std::optional<std::string>(platform::TextView serverName)>;

// The platform services a conversion uses; all borrowed.
// The steps of one page's conversion that take long on a long page, told as
// each begins so that a user can follow them.
enum class ConversionStep {
  ReadingPage,      // the document is read from the browser
  WritingScene,     // the scene file is written while the browser draws
  FinishingPicture, // the walk is over; the picture is awaited and saved
};

struct ConversionServices {
  const platform::Settings& settings;
  platform::FileSystem& files;
  platform::WebClient& web;
  platform::PictureStore& pictures;
  platform::WindowSystem& windows;
  platform::PageView* pageView = nullptr;  // resized and drawn; may be absent
  SiteCategorySearch siteCategory;         // may be empty: no category
  std::string cacheFolder;                 // ends with "/"
  std::string cacheNameSuffix = {};        // before the picture's extension (WithNameSuffix)
  // The text fetched for the page's "inject" address before the conversion;
  // null: none was fetched, nothing is injected. The converter itself never
  // downloads.
  const InjectedText* injected = nullptr;
  // Told of what was left out of the scene, a line for the user.
  std::function<void(const std::string& line)> notice = {};
  // Told as each step begins, with the nodes walked so far.
  std::function<void(ConversionStep step, std::size_t nodesWalked)> step = {};
};

// What a conversion left behind, for the callers that report it.
struct ConversionReport {
  bool sceneOpened = false;   // the scene file could be opened
  bool sceneComplete = false; // every byte of it reached the disk
  platform::Status sceneStatus;    // why not, with the system's reason
  bool pictureSaved = false;
  platform::Status pictureStatus;  // why the picture was not saved, when it was drawn
  std::string picturePath;
  std::chrono::nanoseconds writingTime{0};
  std::chrono::nanoseconds pictureTime{0};
};

class PageConverter {
 public:
  // Runs the whole conversion; when it returns the scene file is complete and
  // closed. The document and the page URL are borrowed for the construction.
  PageConverter(platform::Document& document, std::string_view pageUrl,
                const ConversionServices& services, const std::string& scenePath,
                ConverterHost& control);
  // Converts into a memory stream with no page view, picture or downloads
  // beyond what the services allow (tests, benchmarks).
  PageConverter(platform::Document& document, std::string_view pageUrl,
                const ConversionServices& services, scene::SceneStream& stream, ConverterHost& control);
  PageConverter(const PageConverter&) = delete;
  PageConverter& operator=(const PageConverter&) = delete;
  ~PageConverter();

  const ConversionReport& report() const { return report_; }

  // The scene text and what the writers share while they write it (the
  // page colours and size among it).
  scene::SceneWriter& out() { return writer_; }
  writers::WriterContext& writerContext() { return context_; }
  const writers::WriterContext& writerContext() const { return context_; }

 private:
  void convert();
  void writeHeader();
  // Copies the fetched text when it reads as complete nodes; otherwise a
  // comment line says it was left out.
  void injectText(const InjectedText& text);
  void tell(const std::string& line) const;
  void writeDocument();
  void enlargePageView();
  // Asks the page view for the picture; false without a page view.
  bool beginPicture();
  // Waits for the picture and stores it; false when drawing failed.
  bool savePicture();
  void removePlugins(platform::NodeId root);

  platform::Document& document_;
  std::string_view pageUrl_;
  const ConversionServices& services_;
  ConverterHost& control_;
  std::unique_ptr<scene::SceneStream> ownStream_;
  scene::SceneStream& stream_;
  scene::SceneWriter writer_;
  writers::WriterContext context_;
  ConversionReport report_;
};

// The picture size for a page of width x height on the given URL: the
// 2048-pixel rule and the social-network rule. `boundsWidth` and
// `boundsHeight` receive the size the page is drawn at.
struct PictureSize {
  int width = 0, height = 0;
  int boundsWidth = 0, boundsHeight = 0;
  bool operator==(const PictureSize&) const = default;
};
PictureSize ComputePictureSize(std::string_view pageUrl, int pageWidth, int pageHeight);

}  // namespace orvessa::convert
