#pragma once
// The scene view on X_ITE: the project's scene view page (share/sceneview/)
// in a page target of a ChromiumBrowser, driven over the browser's DevTools
// connection, the page and X_ITE served by a ScenePageServer of its own.
//
//   auto opened = XiteSceneView::open(browser, hostWindow, options);
//   windows.setReceiver(display, [&](RegisteredMessage m, const std::string& text) {
//     opened.view->receive(m, text);
//   });
//   opened.view->onEvent = ...;
//
// One thread: everything the page reports (X_ITE ready, a scene loaded, an
// OnEvent call) is raised from the browser's event loop, one report per
// handler run. Calls made before X_ITE has started in the page wait for it and
// then run in order.
//
// Addresses the view takes (SetOVBrowserURL, setUI_URL): a local file path
// (absolute, or relative to the current folder) or file: URL; "urn:inet:" +
// urnDomain + ":browser:" + path, a file of the page folder's browser/, or
// ":basepath_proto:" + path, one of protos/ (also inside scenes and in media
// urls); any other URL as X_ITE loads it, scenes of other sites through the
// page's server (web_relay.h).
//
// Each scene runs in a document of its own: a scene given after another
// loads the page anew (the overlay with it), so that nothing of the scene
// before (its scripts, timers, requests, workers) outlives it. Popups are
// refused to the page (it is sandboxed), and a page's waiting replies go on
// to the next document.
//
// Whose content a scene is (ContentSource) is what the host names for it
// (setSceneSource), else what its address says: the program's own files are
// its own, a local file the user's, anything else the web's; a document that
// has been given content of another site (through the relay, a stored set)
// is web content from then on.
//
// What scenes may read of the machine: a scene loaded from a local file
// outside the cache its own folder and below, unless it is web content; a
// scene of the cache (a converted page) only its own files there (the
// scene, its picture and its element pictures: the names that begin with its
// own); a scene from the web no local file (its file: urls are refused).
//
// Addresses a scene leads to (an Anchor, Browser.loadURL, a page) do not
// replace the scene in place: they reach the host as OnEvent("'gotourl'",
// "'ADDRESS'"), local files as file: URLs, and only those the scene may read;
// an Anchor to "OnEvent(...)" raises that OnEvent.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapters/chromium/browser/chromium_browser.h"
#include "platform/scene_view.h"
#include "adapters/xite/scene_page_server.h"
#include "adapters/xite/xite_scene_node.h"

namespace orvessa::platform::xite {

struct XiteSceneViewOptions {
  SceneViewFiles files{};
  std::string urnDomain = "orvessa";  // the UrnDomain setting
  // The cache folder ($dataFolder/cache/VisitedSites/), whose scenes read
  // their own files there and nothing else; empty: none.
  std::string cacheFolder{};
  int width = 1024;
  int height = 768;
  // How long one call on a scene node (getNode, a value, an item) may take.
  std::chrono::milliseconds nodeCallTimeout = std::chrono::seconds(10);
  // Where the built-in server serves the node set this run
  // ("http://127.0.0.1:PORT/t-KEY"): scenes' addresses "urn:inet:" +
  // urnDomain + ":templates:" + PATH load from there + PATH, through the
  // page's server (the page never sees this address). Empty: such
  // addresses name nothing.
  std::string builtInTemplates{};
  // An offline run: scene content of other sites is fetched from loopback
  // addresses only.
  bool loopbackOnly = false;
  // A page target that a window of its own shows (a browser started with
  // --app): the view takes it over and follows that window's size. Empty: a
  // new target of width x height.
  std::string windowTarget{};
  // A picture of each first frame is taken as it comes on view (and again
  // once the overlay has loaded over it), for capturePng to give when the
  // page cannot draw later (X_ITE building a big scene holds the page's
  // thread): for a single picture of the view.
  bool keepFirstFrame = false;
};

// The command and argument texts of a scene's "OnEvent(command,argument)"
// url, as they stand (quotes kept): split at the first comma outside quotes,
// the closing parenthesis dropped; no comma: the whole text is the command and
// the argument is empty. None when the url does not begin with "OnEvent(".
std::optional<std::pair<std::string, std::string>> SplitOnEventUrl(const std::string& url);

// The OnEvent a scene's navigation to the page `address` raises: "'gotourl'"
// and the address in apostrophes, as a scene quotes it; an apostrophe of the
// address is sent as %27, which the dispatcher would otherwise drop.
std::pair<std::string, std::string> GotoUrlEvent(const std::string& address);

// How the browser's Target.targetCrashed tells a renderer's end (its
// `status` and `errorCode`), as words after "the renderer": "crashed
// (signal 5, Trace/breakpoint trap)", "ran out of memory", "was killed
// (signal 9, Killed)".
std::string RendererDeathWords(const std::string& status, int errorCode);

class XiteSceneView : public SceneView {
 public:
  // A scene report of the page.
  struct SceneLoad {
    std::string layer;  // "scene" or "overlay"
    std::string url;    // the address X_ITE was given
    bool ok = false;
    std::string error;  // X_ITE's reason when it failed
    // The EXTERNPROTOs of a scene that loaded that none of their addresses gave.
    std::vector<std::string> failedPrototypes;
    // A scene layer's load of the latest "SetOVBrowserURL" (not one it replaced).
    bool current = false;
  };

  // Starts the page's server and opens the page in a new target of
  // `browser`, which is borrowed and must outlive the view. `hostWindow` is
  // the window the host finds the display window under. Fails when the page
  // or X_ITE is not installed, no port can be bound, or the browser cannot
  // open a target.
  static Result<std::unique_ptr<XiteSceneView>> open(chromium::ChromiumBrowser& browser, WindowHandle hostWindow,
                                                     const XiteSceneViewOptions& options);
  ~XiteSceneView() override;  // closes the target and stops the server

  // "setUI_URL": the overlay scene, drawn over every scene. Any other name
  // cannot be resolved (false).
  bool invoke(const std::string& name, const std::string& argument) override;
  WindowHandle hostWindow() const override { return hostWindow_; }
  void setSceneSource(const std::string& sceneAddress, ContentSource source) override;
  ContentSource eventSource() const override;
  bool mayRead(const std::string& address) const override;
  // The node DEF'd `name` in the scene, else in the overlay scene, read and
  // changed in the page through blocking calls (xite_scene_node.h); none
  // before X_ITE is ready, for an unknown name and when the page fails.
  SceneNodeRef getNode(const std::string& name) override;

  // Takes in a registered message that the window system delivered to the
  // display window: "SetOVBrowserURL" loads that scene in place of the
  // current one; "NotifyTransmogStart" shows that the page is being converted
  // until the next scene has loaded; "HTMLElementImageURL" and "SavePageURL"
  // are replies to scenes: the page sets the SFString field of the message's
  // name on the node DEF'd "OrvessaReplies" of the scene and of the overlay
  // scene, where there is one; else the reply waits (the last 16 replies) for
  // the next scene of either layer that has that node and field, and is set
  // once that scene has loaded.
  void receive(RegisteredMessage message, const std::string& text);

  // Local files in `folder` and below may also be read by the next scene
  // the view loads in the main layer ("SetOVBrowserURL"), while it is
  // current, when that scene is a local file that is not web content (a
  // page converted into the cache that shows its own folder's images). Each
  // call replaces the folder of the call before.
  void allowFolderForNextScene(const std::string& folder);

  // Whether X_ITE has started in the page.
  bool ready() const { return ready_; }
  // Why the page's renderer died, the last time it did ("the scene view
  // page's renderer crashed (signal 5, ...)"); empty while it has not. The
  // death is reported at once as a failed load of the current scene
  // (onSceneLoaded), and the page is loaded anew in a renderer of its own,
  // without the scene, showing that line; a renderer that dies again before
  // a scene is given leaves pageFailure() set instead.
  const std::string& rendererDeath() const { return rendererDeath_; }
  // Why the last capturePng() gave nothing; empty after one that worked.
  const std::string& captureFailure() const { return captureFailure_; }
  // Why the page could not start X_ITE; empty while it has not failed.
  const std::string& pageFailure() const { return pageFailure_; }
  // The address of the last "SetOVBrowserURL" taken in; empty before it.
  const std::string& currentScene() const { return currentScene_; }
  // How many times the page has been loaded (once at the start, and once for
  // every scene after the first).
  unsigned documentsLoaded() const { return documents_; }
  // Raised when a scene of either layer has loaded or failed.
  std::function<void(const SceneLoad&)> onSceneLoaded;
  // Raised when the first frame of the current scene is on the view: the
  // page's model beside a converted page's scene, drawn while the scene
  // itself loads (the address X_ITE was given).
  std::function<void(const std::string& url)> onFirstFrame;
  // Whether the current scene's first frame has been shown.
  bool firstFrameShown() const { return firstFrameShown_; }

  // A call of the page's ZEVOvozer object, as one JSON request line in the
  // form of local automation's ({"id", "call", "args"}); gives the answer
  // line, which goes back to the page's promise. Raised only for calls of
  // the page's own document (not a frame, not a document of another origin)
  // while no web content has been in the view: none given to a layer from
  // the web, the cache (converted pages are their sites' content) or a
  // server's stored sets, none fetched through the relay. Once such content
  // has been there, calls are refused with E_ACCESSDENIED for the rest of the
  // view's life.
  std::function<std::string(const std::string& request)> onScriptCall;
  // Content of another site is about to be given to the page (a converted
  // page of the cache): calls are refused from now on.
  void noteForeignContent() { foreignContent_ = true; }
  // Whether content of another site has been in the page (calls are refused).
  bool foreignContentShown() const { return foreignContent_; }

  // The text of the page's title, which a window showing the page shows.
  void setTitle(const std::string& text);
  // Shows a short line on the view saying what failed, until the next scene
  // is given (the page shows one itself for a scene that failed to load).
  void showFailure(const std::string& text);
  // A PNG of the view as drawn now, after two more animation frames (what
  // has just loaded is on screen); none when the browser fails. With
  // keepFirstFrame, where the page gives no picture, the current scene's
  // first frame as it came on view (capturedFirstFrame() tells).
  std::optional<std::vector<unsigned char>> capturePng();
  // Whether the last capturePng() gave the kept first frame, and why the
  // view itself gave none then.
  bool capturedFirstFrame() const { return capturedFirstFrame_; }
  // How long a picture waits for the page to draw a frame.
  static constexpr std::chrono::milliseconds kFrameWait{5000};

  // Evaluates a JavaScript expression in the page, awaiting it when it is a
  // promise, and gives its value. Throws chromium::ProtocolError when the
  // browser fails or the expression throws. For inspection and tests.
  nlohmann::json evaluate(const std::string& expression,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
  const std::string& sessionId() const { return sessionId_; }
  // The page server's "http://127.0.0.1:PORT".
  std::string origin() const { return server_->origin(); }

  // A kind of report the view takes from the page: the fields its handler
  // is given, each with its type ("string", "boolean", "number", "array"),
  // and whether any document of the page may send it (else only the page's
  // own). share/sceneview/reports.json lists the same; a test holds them
  // together.
  struct ReportKind {
    std::string kind;
    std::map<std::string, std::string> fields;  // name: type
    bool anyDocument = false;
  };
  // The view's report table, one entry a kind.
  static std::vector<ReportKind> reportKinds();

 private:
  XiteSceneView(chromium::ChromiumBrowser& browser, WindowHandle hostWindow, const XiteSceneViewOptions& options);
  void handle(const chromium::ProtocolEvent& event);
  // The page's reports, by kind: a row gives its handler the report's fields
  // of its kind, and drops a report whose fields are not of their types.
  struct ReportRow;
  static const std::vector<ReportRow>& reportRows();
  void takeDrawing(const nlohmann::json& fields, std::int64_t contextId);
  void takeReady(const nlohmann::json& fields, std::int64_t contextId);
  void takeFailed(const nlohmann::json& fields, std::int64_t contextId);
  void takeLoaded(const nlohmann::json& fields, std::int64_t contextId);
  void takeEvent(const nlohmann::json& fields, std::int64_t contextId);
  void takeNavigate(const nlohmann::json& fields, std::int64_t contextId);
  void takeReplaced(const nlohmann::json& fields, std::int64_t contextId);
  void answerScriptCall(const nlohmann::json& fields, std::int64_t contextId);
  void takeForeign(const nlohmann::json& fields, std::int64_t contextId);
  void takeShown(const nlohmann::json& fields, std::int64_t contextId);
  // The browser's word that a target's renderer died.
  void takeTargetCrash(const chromium::ProtocolEvent& event);
  void trackContexts(const chromium::ProtocolEvent& event);
  // A call of the page's window.orvessaSceneView.
  struct PageCall {
    std::string method;
    std::vector<std::string> arguments;
  };
  static std::string pageCall(const PageCall& call);
  // Runs a call of the page's window.orvessaSceneView once X_ITE is ready.
  void callPage(const std::string& method, const std::vector<std::string>& arguments);
  void runInPage(const std::string& expression);
  // Has the page draw the current scene's first frame before X_ITE has
  // started (the page's own layer needs none of it).
  void showFirstFrameEarly();
  // A table of the page's nodes for the current document.
  std::shared_ptr<ScenePageNodes> newNodeTable();
  // Loads the page anew for the next scene: the document before goes with
  // everything it runs; its waiting replies are handed to the new one.
  void loadDocument();
  // The address X_ITE is given for a host address, with what the scene may
  // read of the machine and whose content it is.
  struct SceneAddress {
    std::string given;
    LocalGrant grant;
    ContentSource source = ContentSource::Web;
  };
  SceneAddress pageAddress(const std::string& address, const std::string& layer);

  chromium::ChromiumBrowser& browser_;
  chromium::DevToolsConnection& connection_;
  WindowHandle hostWindow_;
  XiteSceneViewOptions options_;
  std::unique_ptr<ScenePageServer> server_;
  std::string targetId_;
  std::string sessionId_;
  std::string browserSessionId_;  // the browser target's, for its targets' crashes
  bool ready_ = false;
  bool drawing_ = false;  // the page's script runs and draws first frames; X_ITE may not yet
  std::string rendererDeath_;
  std::string captureFailure_;
  std::string pageFailure_;
  std::vector<PageCall> waiting_;  // page calls made before X_ITE was ready
  // What the layers may read once the document that shows their scenes is ready.
  std::map<std::string, LocalGrant> grants_;
  unsigned documents_ = 0;
  std::string document_;  // the name of the page's current load
  std::string title_;     // setTitle, for every document
  bool sceneInDocument_ = false;  // a scene has been given to this document
  ContentSource documentSource_ = ContentSource::Own;
  ContentSource overlaySource_ = ContentSource::Own;
  bool documentForeign_ = false;  // the page said it fetches content of another site
  std::map<std::string, ContentSource> sceneSources_;  // setSceneSource, by address
  std::string overlayAddress_;                           // the overlay's address as X_ITE is given it
  LocalGrant overlayGrant_;
  std::deque<std::pair<std::string, std::string>> replies_;  // the latest replies sent (message, text)
  std::string currentScene_;
  std::shared_ptr<ScenePageNodes> nodes_;
  std::string nextSceneFolder_;  // allowFolderForNextScene
  std::string currentPageUrl_;  // currentScene_ as X_ITE was given it
  bool firstFrameShown_ = false;  // of the current scene
  std::optional<std::vector<unsigned char>> firstFramePicture_;  // keepFirstFrame: the current scene's
  bool capturedFirstFrame_ = false;
  // Page.captureScreenshot, or why not.
  std::optional<std::vector<unsigned char>> screenshot(std::chrono::milliseconds timeout);
  std::int64_t ownContext_ = 0;   // the page document's script context; 0: none now
  bool foreignContent_ = false;
};

}  // namespace orvessa::platform::xite
