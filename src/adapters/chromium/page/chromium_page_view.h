#pragma once
// The hidden page view: one page target of a ChromiumBrowser.
//
// Events (DocumentComplete, BeforeNavigate2, CommandStateChange) are raised
// from the browser's event loop, one per handler run:
// - BeforeNavigate2 when a navigation of the page or of one of its frames
//   starts;
// - DocumentComplete when a frame's document has loaded (its load event;
//   frames before the page), and for the page itself after its load event;
//   each frame has a BrowserId of its own, the page's is topLevelBrowser();
// - CommandStateChange for forward (1) and back (2) after every navigation
//   of the page, with the state of the navigation history.
// A DocumentComplete of the page that was queued before the latest
// navigate() (or belongs to another load started before that navigation's
// own) is dropped: it is not the page asked for.
// A page loaded from a local file may read what lies in its own folder and
// below (its frames, pictures, style sheets); every other file: address it
// or its frames reach fails (as access denied), and a page of any other
// address reaches none. An address the browser would download fails its
// navigation with an error that says so.
// Navigation calls return at once; failures of the browser are not thrown
// but make document() and drawPage() give nothing.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/snapshot/snapshot_builder.h"
#include "platform/browser.h"
#include "platform/page_view.h"

namespace orvessa::platform::chromium {

class ChromiumPageView : public PageTarget {
 public:
  ~ChromiumPageView() override;  // closes the page target

  BrowserId topLevelBrowser() const override { return topLevel_; }
  // Flag kNavNoReadFromCache: the page and its parts are fetched anew. Such
  // a navigation to the address shown, asked for right after refresh() (no
  // event read in between), is that reload: the page loads once.
  void navigate(const std::string& url, std::int32_t flags = 0) override;
  void goBack() override;
  void goForward() override;
  void goHome() override;
  // Reloads, bypassing the cache.
  void refresh() override;
  void stop() override;
  std::string locationUrl() const override { return location_; }

  // A snapshot of the page as laid out now, with its frames; null when the
  // browser fails. Its reads never reach the browser; it stays valid (and
  // unchanged) for as long as the caller keeps it.
  std::shared_ptr<Document> document() override;
  void resize(int width, int height) override;
  void beginDrawPage(int pictureWidth, int pictureHeight, int boundsWidth, int boundsHeight) override;
  std::optional<EncodedPicture> takeDrawnPage() override;
  std::optional<EncodedPicture> drawPage(int pictureWidth, int pictureHeight, int boundsWidth,
                                         int boundsHeight) override;
  // A clipped screenshot at scale 1; beyond the view the browser lays the
  // page out at its full size for the shot.
  std::optional<EncodedPicture> drawPageArea(int left, int top, int width, int height) override;

  // Why the last navigation (navigate(), back, forward, a reload) could not
  // load its address (the browser's error text, such as
  // "net::ERR_NAME_NOT_RESOLVED"); absent when it loaded or is still
  // loading. The browser then shows its error page, which raises no
  // DocumentComplete: it is no document of the address.
  const std::optional<std::string>& navigationError() const override { return *navigationError_; }
  void clearNavigationError() override { navigationError_->reset(); }
  // The address the last navigation went to, which navigationError() is about.
  const std::string& failedAddress() const { return *failedAddress_; }

  // Bounds every protocol call of document(), drawPage() and resize() (and
  // of the live calls of the documents made) by the time left to
  // `deadline`; absent: only the browser's command time-out.
  void setDeadline(std::optional<Clock::time_point> deadline) override { deadline_ = deadline; }

  // True once the page's renderer has crashed or been killed; the target
  // then shows nothing more and should be replaced by a fresh page view.
  bool crashed() const override { return crashed_; }
  // Whether the page's main script world answers within `timeout`: false
  // while a page script loops or the renderer is stuck in its own work.
  bool responsive(std::chrono::milliseconds timeout) override;
  // Asks the renderer to stop the page script running now (a loop); the
  // page's later scripts still run.
  void terminateScripts();
  // Whether the top document of the latest navigation has been parsed
  // (DOMContentLoaded), whether or not its load has finished.
  bool documentParsed() const override { return parsed_; }
  // Raises DocumentComplete for the top document when it has been parsed
  // but its load has not finished (a part that never arrives); false when
  // there is no parsed document of the latest navigation.
  bool completeParsedDocument() override;

  const std::string& targetId() const { return targetId_; }
  const std::string& sessionId() const { return sessionId_; }
  // The sessions of the page's frames that run in other processes.
  std::vector<std::string> frameSessionIds() const;
  int width() const { return width_; }
  int height() const { return height_; }

  // The frames the view holds an address or browser id for, counted in
  // both maps: no more than the frames of the page now (checks of long runs).
  std::size_t framesKnown() const { return frameBrowsers_.size() + frameUrls_.size(); }

 private:
  friend class ChromiumBrowser;
  ChromiumPageView(ChromiumBrowser& browser, const PageViewOptions& options);

  struct ChildTarget {
    std::string frameId;
    std::string parentSessionId;
  };

  void handle(const ProtocolEvent& event);
  void attach(const ProtocolEvent& event);
  void enableSession(const std::string& sessionId);
  BrowserId browserFor(const std::string& frameId);
  // Drops what is known of frames that are neither the top frame nor the
  // frame of an attached child: a new top document has none of them.
  void forgetFramesOfEarlierDocuments();
  void updateCommandStates();
  // Goes to a navigation history entry (Page.getNavigationHistory's form).
  void goToEntry(const nlohmann::json& entry);
  // The top frame's error page has loaded: its navigation failed, and says
  // why unless the navigation's answer did.
  void noteErrorPage();
  // The first history entry the user can go back to: the target's own first
  // blank page is not one.
  int firstEntry(const nlohmann::json& history) const;
  std::vector<ChildSession> childSessions(const std::string& sessionId) const;
  // The time for a call: `base`, cut to what is left before the deadline.
  std::chrono::milliseconds budget(std::chrono::milliseconds base) const;
  // Whether a top-frame lifecycle event belongs to the latest navigation.
  bool current(const ProtocolEvent& event) const;

  ChromiumBrowser& browser_;
  DevToolsConnection& connection_;
  std::string targetId_;
  std::string sessionId_;
  BrowserId topLevel_;
  std::string homeUrl_;
  int width_;
  int height_;
  bool viewportSized_ = false;  // the browser took width_ x height_
  std::string location_ = "about:blank";
  std::int64_t blankEntryId_ = -1;
  std::map<std::string, BrowserId> frameBrowsers_;  // frame id -> browser id
  std::map<std::string, std::string> frameUrls_;    // frame id -> address
  std::map<std::string, ChildTarget> children_;     // session id -> frame of another process
  ContextCache contexts_;
  // The screenshots of a beginDrawPage: one of the whole picture, or one
  // per piece of a picture drawn larger than it is kept. They are asked for
  // one at a time: screenshots in flight together change the view's
  // emulated clip under each other, and come back as copies of one piece.
  struct Shot {
    int request = -1;  // -1: not asked for yet
    nlohmann::json parameters;
    EncodedPiece place;  // in the picture
  };
  struct PendingDrawing {
    int width = 0;
    int height = 0;
    bool inPieces = false;
    std::vector<Shot> shots;
  };
  std::optional<PendingDrawing> pendingDrawing_;
  void abandonDrawing();
  // The page's laid-out size in CSS pixels; absent when the browser does not say.
  std::optional<std::pair<double, double>> contentSize();
  // The folder of the local page navigated to; absent for other pages.
  // Shared with the browser's FileAccessGuard for this view's sessions.
  std::shared_ptr<std::optional<std::filesystem::path>> localRoot_ =
      std::make_shared<std::optional<std::filesystem::path>>();
  std::optional<Clock::time_point> deadline_;
  bool crashed_ = false;
  bool errorPage_ = false;  // the top frame shows the browser's error page
  // Events read when refresh() asked for its reload; none when no reload waits.
  std::optional<std::uint64_t> reloadAsked_;
  bool parsed_ = false;
  bool loaded_ = false;
  std::uint64_t navigatedAfter_ = 0;  // events read when navigate() was called
  // The loader of the latest navigate(), from its answer, until its load.
  std::shared_ptr<std::string> expectedLoader_ = std::make_shared<std::string>();
  // Counts navigate() calls: the late answer of an earlier one changes nothing.
  std::shared_ptr<std::uint64_t> navigations_ = std::make_shared<std::uint64_t>(0);
  // Shared with the pending answer of Page.navigate, which may arrive after
  // this view is gone.
  std::shared_ptr<std::optional<std::string>> navigationError_ = std::make_shared<std::optional<std::string>>();
  std::shared_ptr<std::string> failedAddress_ = std::make_shared<std::string>();
  // Whether the latest navigation has failed, told or not.
  std::shared_ptr<bool> navigationFailed_ = std::make_shared<bool>(false);
};

}  // namespace orvessa::platform::chromium
