#pragma once
// Look-ups and text of the running scene's nodes that the personal-space
// commands share: a named child of a node, and the objects below
// "WSDropObjectsRoot" as VRML text for the space upload.

#include <cstddef>
#include <string>

#include "platform/scene_node.h"
#include "platform/scene_view.h"

namespace orvessa::space {

// The most characters WriteDroppedNodes gives; the rest is dropped.
inline constexpr std::size_t kDroppedNodesLimit = 20479;

// The first node of `parent`'s "children" field (an MFNode) whose DEF name is
// `childName` (byte for byte); only direct children. None when the parent is
// none, has no such field or view, or no child has that name.
platform::SceneNodeRef FindChildNode(const platform::SceneNodeRef& parent, const std::string& childName);

// The children of the node "WSDropObjectsRoot" of `view`'s scene as VRML
// text, each node anonymous, at most kDroppedNodesLimit characters:
// - a "protoLoader" child is written as a node, and its "protoUrl" value
//   becomes the address of the declarations that follow it;
// - a child of any other type than "WSMover" and "rayLoader" (exact) is
//   preceded by an EXTERNPROTO declaration of its whole interface, at the
//   last protoLoader's address ("" before any protoLoader);
// - each node lists its field and exposedfield values that are present and
//   not empty (SFString in quotes, MFString in [" "]).
// Empty when the scene has no such node or it has no "children" MFNode.
// Kind and type codes outside the tables are written "unknown".
std::string WriteDroppedNodes(platform::SceneView& view);

}  // namespace orvessa::space
