#pragma once
// The scene view page's own HTTP server, on 127.0.0.1 and a free port, from a
// thread of its own, so that the scene loads while the host's thread works
// (a conversion's protocol calls do not hold it up).
//
//   /.orvessa/sceneview/...  the page, its script and the scene browser's own
//                            files (share/sceneview/)
//   /.orvessa/x_ite/...      the installed X_ITE module (node_modules/x_ite/dist/)
//   /.orvessa/web/...        scene content of other sites, fetched by the
//                            server (web_relay.h)
//   /.orvessa/templates/...  the built-in server's node set and stored sets,
//                            fetched by the server, so that the page never
//                            learns the built-in server's secret prefix
//   /PATH                    the local file PATH, when the current scene of a
//                            layer may read it (setLayerGrant)
//
// Local files keep their own paths, so a scene's bare file paths and relative
// addresses resolve as they would on disk. Only the page holds the key: the
// host sets it as a cookie (HttpOnly, SameSite=Strict) before the page
// loads, so that no address of the page carries it; any request without it is
// refused, so other processes of the machine read nothing. Only GET and HEAD
// are answered; folders are never listed; a service worker's script is never
// served (it would outlive the scene that registered it).
//
// The server notes when it has handed the page content of another site (the
// relay, a stored set): the host then treats the page as web content.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvessa::platform::xite {

// Where the page and X_ITE are on disk.
struct SceneViewFiles {
  std::string pageFolder;  // share/sceneview: index.html, scene_view.js, browser/, protos/
  std::string xiteFolder;  // node_modules/x_ite/dist: x_ite.js (patched by setup.sh) and its assets/

  // The folders of a checkout or install at `root`.
  static SceneViewFiles Under(const std::string& root);
  // The folders under the nearest of `start` and its parents that holds the
  // page; empty folders when none does.
  static SceneViewFiles Near(const std::string& start);
  // What is missing, as a message that says how to get it; empty when both
  // folders hold what the page needs.
  std::string missing() const;
};

// Whether the file at `path` lies in `folder` or below, both with their
// links resolved.
bool LiesInFolder(const std::string& path, const std::string& folder);

// `text` with every byte but the unreserved ones (letters, digits, "-._~")
// and those of `keep` percent-encoded.
std::string PercentEncoded(std::string_view text, std::string_view keep = {});

// What the current scene of a layer may read of the machine.
struct LocalGrant {
  std::vector<std::string> folders;  // these folders and below
  std::vector<std::string> files;    // these files
  // Files of one folder whose names begin with a stem ("/c/page." gives
  // "/c/page.wrl", "/c/page.jpg", "/c/page._logo.jpg", not "/c/page~2.wrl").
  std::vector<std::string> stems;
};

class ScenePageServer {
 public:
  explicit ScenePageServer(SceneViewFiles files);
  ~ScenePageServer();  // stops the server and joins its thread
  ScenePageServer(const ScenePageServer&) = delete;
  ScenePageServer& operator=(const ScenePageServer&) = delete;

  // Binds and starts serving; false when no port can be bound.
  bool start();
  // "http://127.0.0.1:PORT".
  std::string origin() const;
  // The page's address, with the urn domain it resolves; `document` tells
  // each load of the page from the one before.
  std::string pageUrl(const std::string& urnDomain, const std::string& document) const;
  // The cookie the page's requests must carry (name and value).
  static constexpr const char* kKeyCookie = "orvessa-scene-key";
  const std::string& key() const;

  // Where the built-in server serves the node set this run
  // ("http://127.0.0.1:PORT/t-KEY"); empty: /.orvessa/templates/ names nothing.
  void setTemplates(const std::string& base);
  // Web requests (the relay) reach loopback addresses only.
  void setLoopbackOnly(bool loopbackOnly);

  // What the current scene of `layer` ("scene", "overlay") may read, in place
  // of what the scene before it might; safe from any thread.
  void setLayerGrant(const std::string& layer, LocalGrant grant);
  // No layer may read local files from now on.
  void revokeAll();
  // Whether a local file may be read now.
  bool serves(const std::string& path) const;

  // Whether content of another site has been served since the last call of
  // resetForeign().
  bool foreignServed() const;
  void resetForeign();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvessa::platform::xite
