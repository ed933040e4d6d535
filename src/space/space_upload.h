#pragma once
// The space upload: the user's whole personal space of a page as the form
// of the community server's print page, a scene that re-creates the objects
// below "WSDropObjectsRoot" when the server later serves it.
//
//   ac=updfile&SID=&TPL=A_custom/updfileWS&NAM=<page>.wrl&CONT=<scene>\n
//
// The scene declares WSMover, rayLoader and protoLoader, holds the objects
// in a Script's "droppedNodes", hands them to the first top-level
// "WSDropHandler" when it starts and reloads the prototypes two seconds
// later.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene_view.h"

namespace orvessa::space {

// Status codes of BuildSpaceUpload.
inline constexpr std::int32_t kUploadBuilt = 0;
inline constexpr std::int32_t kNoPlaceForResult = static_cast<std::int32_t>(0x80004003);  // E_POINTER
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000E);       // E_OUTOFMEMORY

// The scene's head (up to the opening of "droppedNodes") and tail.
std::string SpaceSceneHead(const std::string& objectHost, const std::string& urnDomain);
std::string SpaceSceneTail();

// The body for `pageAddress` with `objectText` (WriteDroppedNodes): the
// address reserved-encoded then escaped with "%" too, the head, objects and
// tail reserved-encoded then URL-escaped, ending with a line feed.
std::string SpaceUploadBody(const std::string& pageAddress, const std::string& objectText,
                            const std::string& objectHost, const std::string& urnDomain);

// Reads the scene afresh (WriteDroppedNodes of `scene`) and puts the body's
// bytes, without a terminating zero, in `postData`. kNoPlaceForResult when
// `postData` is null, kOutOfMemory when the bytes could not be had (the
// post data then stays empty).
std::int32_t BuildSpaceUpload(platform::SceneView* scene, const std::string& pageAddress,
                              const std::string& objectHost, const std::string& urnDomain,
                              std::optional<std::vector<unsigned char>>* postData);

}  // namespace orvessa::space
