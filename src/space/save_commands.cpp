/*
 * Gathers what an upload needs from the host (page address, cookie, scene nodes) and hands it to
 * the upload builders. NewSave and GiftSave need the decorations controller and the
 * dropped-objects root, give up silently when either is missing, and hold the controller's lock
 * while they work. Save takes no lock and leaves the scene to BuildSpaceUpload, then posts the
 * outcome to the print page in a new window.
 */
#include "space/save_commands.h"

#include "space/scene_nodes.h"
#include "space/space_upload.h"

namespace orvessa::space {

using platform::SceneNodeRef;

namespace {

// The decorations controller and the dropped-objects root, found below
// their parents; each none when missing.
struct SpaceNodes {
  SceneNodeRef contact, bookmarks, controller, root;
};

// With one parent missing, neither child is looked up, so the callers test all four nodes before
// using any.
SpaceNodes FindSpaceNodes(platform::SceneView& scene) {
  SpaceNodes nodes;
  nodes.contact = scene.getNode("_CONTACT_UI");
  nodes.bookmarks = scene.getNode("BookmarkingNodes");
  if (nodes.contact && nodes.bookmarks) {
    nodes.controller = FindChildNode(nodes.contact, "theDecorationsController");
    nodes.root = FindChildNode(nodes.bookmarks, "WSDropObjectsRoot");
  }
  return nodes;
}

// The controller's "lock" while an upload runs; none without the field.
class SceneLock {
 public:
  // The controller must not be null, which the callers check first. Without a usable "lock" field
  // the object does nothing and the upload still runs.
  explicit SceneLock(const SceneNodeRef& controller) {
    if (const platform::SceneFieldRef field = controller->getField("lock")) lock_ = field->asSFBool();
    if (lock_) lock_->setBool(true);
  }
  // Releasing in the destructor frees the controller on every way out of the scope, an exception
  // included. It writes false whatever the field held before.
  ~SceneLock() {
    if (lock_) lock_->setBool(false);
  }
  SceneLock(const SceneLock&) = delete;
  SceneLock& operator=(const SceneLock&) = delete;

 private:
  std::shared_ptr<platform::SFBoolView> lock_;
};

}  // namespace

std::string PageAddress(const SpaceHost& host) {
  // A SRC text that is not empty wins; the shown page's address is only the fallback, and without
  // a page view the result is empty.
  if (std::string src = host.SRC ? host.SRC() : std::string(); !src.empty()) return src;
  return host.pageView ? host.pageView->locationUrl() : std::string();
}

// A missing callback, document or cookie all come out as the empty text, so callers cannot tell
// them apart.
std::string CommunityCookie(const SpaceHost& host) {
  const std::shared_ptr<platform::Document> document = host.messengerDocument ? host.messengerDocument() : nullptr;
  const platform::TextView cookie = document ? document->cookie() : std::nullopt;
  return cookie ? std::string(*cookie) : std::string();
}

std::string PrintAddress(const std::string& printHost) { return printHost + "/csbin/community/print"; }

void NewSave(SpaceHost& host) {
  const std::string cookie = CommunityCookie(host);
  const std::string address = PageAddress(host);
  if (!host.scene) return;
  const SpaceNodes nodes = FindSpaceNodes(*host.scene);
  // This node is optional: its absence does not stop the save and only changes the HASBUT flag
  // below.
  const SceneNodeRef inlineNode = host.scene->getNode("theX3DINLINE");
  if (!nodes.contact || !nodes.bookmarks || !nodes.controller || !nodes.root) return;
  std::string result;
  {
    // The lock lasts to the end of this block, so it is still held while postSavePageURL runs.
    const SceneLock lock(nodes.controller);
    DecorationSet set;
    set.uploadDecorations(host.script, address, cookie, nodes.controller, nodes.root, result);
    // An empty result means there is nothing to post, and the flag must not turn it into a text
    // that looks like one.
    if (!result.empty()) {
      result += inlineNode ? "&HASBUT=1" : "&HASBUT=0";
      if (host.postSavePageURL) host.postSavePageURL(result);
    }
  }
}

void GiftSave(SpaceHost& host) {
  const std::string address = PageAddress(host);
  if (!host.scene) return;
  const SpaceNodes nodes = FindSpaceNodes(*host.scene);
  if (!nodes.contact || !nodes.bookmarks || !nodes.controller || !nodes.root) return;
  const SceneLock lock(nodes.controller);
  DecorationSet set;
  // The lock is released only when the function returns, after uploadGift is done with the window.
  set.uploadGift(host.scriptHost, address, nodes.controller, nodes.root, host.newWindow);
}

void Save(SpaceHost& host) {
  // The reverse order of the other uploads: the page shown, else SRC.
  std::string address = host.pageView ? host.pageView->locationUrl() : std::string();
  if (address.empty() && host.SRC) address = host.SRC();
  std::optional<std::vector<unsigned char>> postData;
  // The scene is passed on unchecked, even when there is none. The status goes to setLastResult
  // but does not decide the navigation: the window opens with whatever postData holds, possibly
  // none.
  const std::int32_t status = BuildSpaceUpload(host.scene, address, host.objectHost, host.urnDomain, &postData);
  if (host.setLastResult) host.setLastResult(status);
  if (host.newWindow)
    host.newWindow->navigate2({.url = PrintAddress(host.printHost),
                               .postData = std::move(postData),
                               .headers = kSpaceUploadHeaders,
                               .targetFrame = "_blank"});
}

}  // namespace orvessa::space
