#pragma once
// DecorationSet: the user's movable objects ("WSMover" nodes below the
// dropped-objects root) as the content text of one upload, and the two
// uploads of that text to the script server: the decoration set of a page
// (posted here, the reply written back into the scene) and a gift (handed to
// the page browser, whose answer opens in a new window).
//
// Content text: one block per changed object, each ending with an empty line,
// then at most one deletion block:
//   setwsid ID\n VALUE LINES \n          an object the server knows
//   url ["URL"]\n VALUE LINES \n          a new object
//   DEL[ID ID]\n                          objects the user deleted
// A value line is "name value\n", SFString values in quotes, MFString values
// in [" "].

#include <memory>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "platform/new_window.h"
#include "platform/scene_node.h"
#include "space/http_client.h"

namespace orvessa::space {

// The script server as the uploads reach it: ScriptHost split once.
struct ScriptServer {
  platform::HttpPlatform* http = nullptr;  // none: every decoration upload fails
  std::string hostName;
  int port = kHttpPort;
  std::string path{};  // ScriptHost's own path, "" or "/below", no final "/"
  // "http://" + host name (+ ":" + port unless 80) + path + "/" + page.
  std::string address(const std::string& page) const;
};

inline constexpr const char* kDecorationPage = "addDecoration.php";
inline constexpr const char* kGiftPage = "addGift.php";
inline constexpr const char* kUploadAgent = "saveAgent";
inline constexpr const char* kFormContentType = "Content-Type: application/x-www-form-urlencoded";

class DecorationSet {
 public:
  DecorationSet() = default;
  DecorationSet(const DecorationSet&) = delete;
  DecorationSet& operator=(const DecorationSet&) = delete;

  // Rewrites the content text from the children of `root`, adds the movers
  // written without an identifier to newMovers(), and sets the "changed"
  // field of each mover it reads to FALSE on the way. For a gift, movers
  // with an identifier are read (and reset) but not written. The deletion
  // block lists the controller's "DeleteIDs". False when `root` is none.
  bool collectMovers(const platform::SceneNodeRef& root, bool forGift);
  // Writes `ids` into the new movers' "WSMoverId" fields in order and
  // empties the list; false (nothing written) when the counts differ.
  bool assignMoverIds(const std::vector<std::string>& ids);

  // The decoration upload of the page's changed objects: collects, posts the
  // form to the script server's addDecoration.php with the cookie, and on a
  // reply that stored the set (ERROR=FALSE) writes SETID into the
  // controller's "siteID" and SETWSID into the new movers. The decoded URL of
  // any reply with a non-empty ERROR is appended to `result`. 0 when the set
  // was stored, 1 otherwise.
  int uploadDecorations(const ScriptServer& server, const std::string& pageAddress, const std::string& cookie,
                        platform::SceneNodeRef decorationsController, platform::SceneNodeRef droppedObjectsRoot,
                        std::string& result);
  // The gift upload of the changed objects without identifiers: the same
  // form, posted by `pageBrowser` to `scriptHost` + "/addGift.php" into a new
  // window. 0 when handed over (or there is no page browser), 1 when
  // collecting failed.
  int uploadGift(const std::string& scriptHost, const std::string& pageAddress,
                 platform::SceneNodeRef decorationsController, platform::SceneNodeRef droppedObjectsRoot,
                 platform::NewWindowNavigator* pageBrowser);

  // The three-field form of the collected set: SET_ID (the controller's
  // "siteID", unencoded), NAM and CONT (both form-encoded).
  std::string formBody() const;

  const std::string& content() const { return content_; }
  // Why the last decoration upload stored nothing, for the user; empty
  // after one that stored the set.
  const std::string& failure() const { return failure_; }
  const std::vector<platform::SceneNodeRef>& newMovers() const { return newMovers_; }
  const platform::SceneNodeRef& controller() const { return controller_; }

 private:
  platform::SceneNodeRef controller_;
  std::unique_ptr<HttpClient> client_;
  std::vector<platform::SceneNodeRef> newMovers_;
  std::string pageAddress_;
  std::string cookie_;
  std::string content_;
  std::string failure_;
};

// The value line of a field: "name" + by type " \"v\"", " [\"v\"]" or " v",
// and a line feed.
std::string ValueLine(const std::string& name, int type, const std::string& value);

}  // namespace orvessa::space
