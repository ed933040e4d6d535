/*
 * Turns the control's SpaceHost into three uploads and reports how they went through its
 * callbacks. NewSave and GiftSave take the same path: page address, scene nodes, the controller's
 * lock, then a fresh DecorationSet that does the sending. Save needs no scene nodes or lock; it
 * builds one form body, hands it to a new window and judges the answer by its HTTP status. The
 * only state kept from one command to the next is the host's SavedSpace, which Save compares with
 * and updates.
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

SpaceNodes FindSpaceNodes(platform::SceneView& scene) {
  SpaceNodes nodes;
  nodes.contact = scene.getNode("_CONTACT_UI");
  nodes.bookmarks = scene.getNode("BookmarkingNodes");
  // The children are looked up only when both parents exist, so a missing parent leaves controller
  // and root none as well.
  if (nodes.contact && nodes.bookmarks) {
    nodes.controller = FindChildNode(nodes.contact, "theDecorationsController");
    nodes.root = FindChildNode(nodes.bookmarks, "WSDropObjectsRoot");
  }
  return nodes;
}

// The controller's "lock" while an upload runs; none without the field.
class SceneLock {
 public:
  // The controller must not be null: it is used unchecked, so callers test their nodes first.
  explicit SceneLock(const SceneNodeRef& controller) {
    if (const platform::SceneFieldRef field = controller->getField("lock")) lock_ = field->asSFBool();
    if (lock_) lock_->setBool(true);
  }
  // Runs on every way out of the scope, early returns included. It writes false whatever the field
  // held before the upload.
  ~SceneLock() {
    if (lock_) lock_->setBool(false);
  }
  // A copy's destructor would set the field to false while the upload was still running.
  SceneLock(const SceneLock&) = delete;
  SceneLock& operator=(const SceneLock&) = delete;

 private:
  std::shared_ptr<platform::SFBoolView> lock_;
};

}  // namespace

std::string PageAddress(const SpaceHost& host) {
  if (std::string src = host.SRC ? host.SRC() : std::string(); !src.empty()) return src;
  return host.pageView ? host.pageView->locationUrl() : std::string();
}

std::string CommunityCookie(const SpaceHost& host) {
  const std::shared_ptr<platform::Document> document = host.messengerDocument ? host.messengerDocument() : nullptr;
  const platform::TextView cookie = document ? document->cookie() : std::nullopt;
  return cookie ? std::string(*cookie) : std::string();
}

std::string PrintAddress(const std::string& printHost) { return printHost + "/csbin/community/print"; }

// The reverse order of PageAddress: here the page view wins and SRC is the fallback.
std::string SpacePageAddress(const SpaceHost& host) {
  std::string address = host.pageView ? host.pageView->locationUrl() : std::string();
  if ((address.empty() || address == "about:blank") && host.SRC) address = host.SRC();
  return address;
}

namespace {

// Calling an empty std::function throws, so a host without `tell` is skipped here once for all
// callers.
void Tell(const SpaceHost& host, const std::string& text) {
  if (host.tell) host.tell(text);
}

// The messenger's cookie where the print host is the room's own server
// (the built-in one): the space is then the user's, as its decorations are.
// Another server never gets it.
std::string PrintCookieHeader(const SpaceHost& host) {
  const std::shared_ptr<platform::Document> document = host.messengerDocument ? host.messengerDocument() : nullptr;
  if (!document || host.printHost.empty()) return {};
  const platform::TextView url = document->url();
  const platform::TextView cookie = document->cookie();
  // The added "/" makes the host match whole: with printHost "H", "H/room" matches but "Hx/room"
  // does not.
  if (!url || !cookie || cookie->empty() || !url->starts_with(host.printHost + "/")) return {};
  return "Cookie: " + std::string(*cookie) + "\n";
}

}  // namespace

// The four nodes are required, while "theX3DINLINE" may be missing and only changes the HASBUT
// value.
void NewSave(SpaceHost& host) {
  const std::string cookie = CommunityCookie(host);
  const std::string address = PageAddress(host);
  if (!host.scene) return;
  const SpaceNodes nodes = FindSpaceNodes(*host.scene);
  const SceneNodeRef inlineNode = host.scene->getNode("theX3DINLINE");
  if (!nodes.contact || !nodes.bookmarks || !nodes.controller || !nodes.root) return;
  std::string result;
  {
    // Held to the end of this block, so the answers below are posted while the scene still reads
    // as locked.
    const SceneLock lock(nodes.controller);
    DecorationSet set;
    const int stored = set.uploadDecorations(host.script, address, cookie, nodes.controller, nodes.root, result);
    if (stored != 0) Tell(host, "The decorations of " + address + " were not saved: " + set.failure());
    // A refusal's address goes first, as it always did; the reason follows it.
    if (!result.empty()) {
      // Appended only to a result that is not empty, so the scene never gets a bare "&HASBUT="
      // text.
      result += inlineNode ? "&HASBUT=1" : "&HASBUT=0";
      if (host.postSavePageURL) host.postSavePageURL(result);
    }
    if (stored != 0 && host.postSavePageError) host.postSavePageError(set.failure());
  }
}

void GiftSave(SpaceHost& host) {
  const std::string address = PageAddress(host);
  if (!host.scene) return;
  const SpaceNodes nodes = FindSpaceNodes(*host.scene);
  if (!nodes.contact || !nodes.bookmarks || !nodes.controller || !nodes.root) return;
  const SceneLock lock(nodes.controller);
  DecorationSet set;
  set.uploadGift(host.scriptHost, address, nodes.controller, nodes.root, host.newWindow);
}

void Save(SpaceHost& host) {
  const std::string address = SpacePageAddress(host);
  std::optional<std::vector<unsigned char>> postData;
  const std::int32_t status = BuildSpaceUpload(host.scene, address, host.objectHost, host.urnDomain, &postData);
  // Reported before the window check, so the status is set even when nothing can be sent.
  if (host.setLastResult) host.setLastResult(status);
  if (!host.newWindow) return;
  // Copied because postData is moved into the navigation below, while the bytes are still needed
  // for SavedSpace. No post data counts as an empty body.
  const std::vector<unsigned char> body = postData.value_or(std::vector<unsigned char>());
  SavedSpace* saved = host.savedSpace;
  // Page and body must both match. An empty stored address means nothing is remembered, so the
  // space is sent.
  if (saved && !saved->address.empty() && saved->page == address && saved->body == body) {
    Tell(host, "The space of " + address + " is saved already, unchanged: " + saved->address);
    return;
  }
  host.newWindow->navigate2({.url = PrintAddress(host.printHost),
                             .postData = std::move(postData),
                             .headers = kSpaceUploadHeaders + PrintCookieHeader(host),
                             .targetFrame = "_blank"});
  // Asked only after navigate2, since it concerns that navigation. With no answer the outcome is
  // unknown: the user is told nothing and SavedSpace stays as it was, so a repeat is sent again.
  const std::optional<NewWindowAnswer> answer = host.newWindowAnswer ? host.newWindowAnswer() : std::nullopt;
  if (!answer) return;
  // Only 200 to 299 counts as stored and is remembered: 204 does, while 304 or 404 falls through
  // to the refusal and can be retried.
  if (answer->status >= 200 && answer->status < 300) {
    Tell(host, "The space of " + address + " is saved: " + answer->address);
    if (saved) *saved = {address, body, answer->address};
  } else if (answer->status == 0) {
    Tell(host, "The space of " + address + " was not saved: the server did not answer (" + answer->failure + ")");
  } else {
    Tell(host, "The space of " + address + " was not saved: the server refused it (HTTP " +
                   std::to_string(answer->status) + ")");
  }
}

}  // namespace orvessa::space
