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
//   /.orvessa/leave/LAYER    drops the local folders of a layer's scene (the
//                            page asks before a scene leads to another site)
//   /PATH                    the local file PATH, when it lies in a folder
//                            served always (the cache) or one of a layer's
//                            current local scene
//
// Local files keep their own paths, so a scene's bare file paths and relative
// addresses resolve as they would on disk. Only the page holds the key: the
// page address carries it once and the answer sets it as a cookie (HttpOnly,
// SameSite=Strict); any request without it is refused, so other processes of
// the machine read nothing. Only GET and HEAD are answered; folders are never
// listed.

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

// `text` with every byte but the unreserved ones (letters, digits, "-._~")
// and those of `keep` percent-encoded.
std::string PercentEncoded(std::string_view text, std::string_view keep = {});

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
  // The page's address, with the key and the urn domain it resolves.
  std::string pageUrl(const std::string& urnDomain) const;
  // Local files in `folder` and below are served from now on, for every
  // scene (the cache folder). Safe from any thread.
  void serveAlways(const std::string& folder);
  // The local folders of the current scene of `layer` ("scene", "overlay"),
  // in place of those of the scene before; empty: none. Safe from any thread.
  void setLayerFolders(const std::string& layer, std::vector<std::string> folders);
  // Whether a local file would be served now, and whether for every scene.
  bool serves(const std::string& path) const;
  bool servesAlways(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvessa::platform::xite
