/*
 * Builds the form body that stores a page's dropped objects as a VRML scene of its own.
 * BuildSpaceUpload fetches the objects' text from WriteDroppedNodes, SpaceUploadBody puts it
 * between a fixed head and tail, and the result is copied out as bytes. The head ends inside the
 * open "droppedNodes" list and the tail begins by closing it, so the three texts form a scene only
 * in that order. Nothing is kept between calls.
 */
#include "space/space_upload.h"

#include <array>
#include <new>
#include <string_view>

#include "scene/scene_text.h"
#include "space/form_text.h"
#include "space/scene_nodes.h"

namespace orvessa::space {

namespace {

// The head's pieces; ObjectHost and UrnDomain go where the marks are.
constexpr std::string_view kObjectHostMark = "{ObjectHost}";
constexpr std::string_view kUrnDomainMark = "{UrnDomain}";

// Declares WSMover, rayLoader and protoLoader up front because WriteDroppedNodes writes nodes of
// these types without a declaration. A VRML browser tries the addresses of a list in order, so
// their order is a preference. The array size has to follow the pieces: a size too large adds
// empty pieces, one too small does not compile.
constexpr std::array<std::string_view, 43> kSceneHead = {
    scene::kVrmlHeader,
    "\nEXTERNPROTO WSMover",
    "\n[",
    "\n\tfield MFString url",
    "\n\tfield SFString name",
    "\n\texposedField SFString mode",
    "\n\texposedField SFVec3f translation",
    "\n\texposedField SFRotation rotation",
    "\n\texposedField SFVec3f scale",
    "\n]",
    "\n[",
    "\n\t\"{ObjectHost}/WSMover.wrl#WSMover\"",
    "\n\t\"urn:inet:{UrnDomain}:browser:../protos/WSMover.wrl#WSMover\"",
    "\n]",
    "\nEXTERNPROTO rayLoader",
    "\n[",
    "\n\tfield SFVec3f start",
    "\n\tfield SFVec3f end",
    "\n\tfield SFString file",
    "\n\texposedField SFBool reduntant",
    "\n]",
    "\n[",
    "\n\t\"urn:inet:{UrnDomain}:browser:../protos/rayLoader.wrl#rayLoader\"",
    "\n\t\"{ObjectHost}/rayLoader.wrl#rayLoader\"",
    "\n]",
    "\nEXTERNPROTO protoLoader\n",
    "[\n",
    "\tfield SFString protoUrl\n",
    "]\n",
    "\n[",
    "\"urn:inet:{UrnDomain}:browser:../protos/protoLoader.wrl#protoLoader\"\n",
    "\"{ObjectHost}/protoLoader.wrl#protoLoader\"\n",
    "\n]",
    "\nDEF Time TimeSensor",
    "\n{",
    "\nenabled\tFALSE",
    "\n\tcycleInterval\t2",
    "\nloop TRUE",
    "\n}",
    "\nDEF Scr Script",
    "\n{",
    "\n\tfield MFNode droppedNodes",
    "\n\t[\n",
};

// Uses the names Time and Scr that the head defines. The script sits in a double-quoted VRML
// string, so its own strings take single quotes. Time loops, and reloadProtos switches it off
// first so that the reload does not repeat with every cycle.
constexpr std::array<std::string_view, 28> kSceneTail = {
    "\n\t]",
    "\nfield\tSFInt32\ti 0",
    "\nfield\tSFNode Time USE Time",
    "\neventIn\tSFTime reloadProtos",
    "\nfield\tSFNode world NULL",
    "\nurl\t\"javascript:",
    "\nfunction initialize()",
    "\n{",
    "\n\tworld = Browser.getWorld();",
    "\n\tfor (i=0; i<world.children.length; i++)",
    "\n\t{",
    "\n\t\tif (world.children[i].getType()=='WSDropHandler')",
    "\n\t\t{",
    "\n\t\t\tworld.children[i].addChildren = droppedNodes;",
    "\n\t\t\tbreak;",
    "\n\t\t}",
    "\n\t}",
    "\nTime.enabled = true;",
    "\nworld = null;",
    "\n}",
    "\nfunction reloadProtos(value, ts)",
    "\n{",
    "\nTime.enabled = false;",
    "\nBrowser.reloadProtos();",
    "\n}",
    "\n\"",
    "\n}",
    "\nROUTE\tTime.cycleTime TO\tScr.reloadProtos",
};

// Reserved-encoded, then escaped as a URL (the platform's parse step).
std::string escaped(std::string text, bool escapePercent) {
  ReservedEncode(text);
  return UrlEscape(text, escapePercent);
}

}  // namespace

std::string SpaceSceneHead(const std::string& objectHost, const std::string& urnDomain) {
  std::string head;
  // The marks are filled after joining, so one replacement per setting reaches all three
  // declarations.
  for (std::string_view piece : kSceneHead) head += piece;
  // The settings stand inside scene strings.
  ReplaceAll(head, kObjectHostMark, scene::InSceneString(objectHost));
  ReplaceAll(head, kUrnDomainMark, scene::InSceneString(urnDomain));
  return head;
}

std::string SpaceSceneTail() {
  std::string tail;
  for (std::string_view piece : kSceneTail) tail += piece;
  return tail;
}

std::string SpaceUploadBody(const std::string& pageAddress, const std::string& objectText,
                            const std::string& objectHost, const std::string& urnDomain) {
  // The field names, "&" and ".wrl" stay outside the escaping, as they separate the form's parts.
  // An empty `objectText` still gives a complete scene with an empty list.
  return "ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=" + escaped(pageAddress, true) + ".wrl&CONT=" +
         escaped(SpaceSceneHead(objectHost, urnDomain), false) + escaped(objectText, false) +
         escaped(SpaceSceneTail(), false) + "\n";
}

std::int32_t BuildSpaceUpload(platform::SceneView* scene, const std::string& pageAddress,
                              const std::string& objectHost, const std::string& urnDomain,
                              std::optional<std::vector<unsigned char>>* postData) {
  // Without a scene the upload is still built, with no objects in it.
  const std::string objects = scene ? WriteDroppedNodes(*scene) : std::string();
  const std::string body = SpaceUploadBody(pageAddress, objects, objectHost, urnDomain);
  if (!postData) return kNoPlaceForResult;
  try {
    *postData = std::vector<unsigned char>(body.begin(), body.end());
  } catch (const std::bad_alloc&) {
    // Clears bytes left from an earlier call, so a failure cannot pass for a result.
    postData->reset();
    return kOutOfMemory;
  }
  return kUploadBuilt;
}

}  // namespace orvessa::space
