#pragma once
// The hidden web page browser that loads and lays out pages.
//
// Threads: one page view, its events and the documents it makes are used
// from one thread, the one whose loop drives its browser.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/document.h"
#include "platform/encoded_picture.h"

namespace orvessa::platform {

// Navigation flag: do not read the page from the cache.
inline constexpr std::int32_t kNavNoReadFromCache = 4;

// Identifies the browser object an event is about: the top-level page or one
// of its frames. The page view's own top-level browser is topLevelBrowser().
using BrowserId = std::int64_t;

struct DocumentCompleteEvent {
  BrowserId browser = 0;
  std::optional<std::string> url;
};

struct BeforeNavigateEvent {
  BrowserId browser = 0;
  std::optional<std::string> url;
};

struct CommandStateChangeEvent {
  std::int32_t command = 0;  // 1 forward, 2 back
  bool enabled = false;
};

class PageView {
 public:
  PageView() = default;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  virtual ~PageView() = default;

  virtual BrowserId topLevelBrowser() const = 0;

  virtual void navigate(const std::string& url, std::int32_t flags = 0) = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual void goHome() = 0;
  virtual void refresh() = 0;
  virtual void stop() = 0;
  virtual std::string locationUrl() const = 0;

  // The loaded page's document, laid out at the view's current size; null
  // when there is none. What it reads is taken when it is made: it stays
  // valid, and unchanged, for as long as the caller keeps it, whatever the
  // page does after.
  virtual std::shared_ptr<Document> document() = 0;

  // The view's layout size in pixels.
  virtual void resize(int width, int height) = 0;

  // Draws the page, laid out at the view's current size, into a picture of
  // pictureWidth x pictureHeight pixels: the whole page is drawn into the
  // rectangle (0, 0, boundsWidth, boundsHeight), so it is scaled when the
  // bounds differ from the layout size and clipped at the picture's edges.
  // Absent when drawing failed.
  virtual std::optional<EncodedPicture> drawPage(int pictureWidth, int pictureHeight,
                                                 int boundsWidth, int boundsHeight) = 0;

  // Draws the rectangle (left, top, width, height) of the page, in page
  // pixels from the page's top left corner, at its own size (one picture
  // pixel per page pixel), also where it lies beyond the view. Absent when
  // the rectangle is empty or drawing failed.
  virtual std::optional<EncodedPicture> drawPageArea(int left, int top, int width, int height) = 0;

  // The same in two halves, so that other work runs while the browser draws:
  // beginDrawPage() asks for the picture of the page as it is laid out now
  // and returns at once; takeDrawnPage() waits for it. A page view that
  // cannot draw in the background keeps the sizes and draws in
  // takeDrawnPage(). Each begin gives one picture; a second begin replaces
  // the first; takeDrawnPage() without a begin gives nothing.
  virtual void beginDrawPage(int pictureWidth, int pictureHeight, int boundsWidth, int boundsHeight) = 0;
  virtual std::optional<EncodedPicture> takeDrawnPage() = 0;

  // Event handlers; the host sets them once.
  std::function<void(const DocumentCompleteEvent&)> onDocumentComplete;
  std::function<void(const BeforeNavigateEvent&)> onBeforeNavigate;
  std::function<void(const CommandStateChangeEvent&)> onCommandStateChange;
};

}  // namespace orvessa::platform
