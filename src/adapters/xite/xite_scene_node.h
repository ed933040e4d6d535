#pragma once
// Scene nodes of the X_ITE scene view: the nodes live in the page, which keeps
// a table of the ones handed to the host (window.orvessaSceneView.nodes,
// share/sceneview/scene_view.js); a host node is a handle into that table.
//
// What a node is (type name, DEF name, its interface of kinds, types and
// names) is read once, when it is handed out; values, items and writes go to
// the page each time, one blocking call each. A handle is released when the
// host drops its last reference to the node (and its fields and views), and
// all of a layer's handles when its scene is replaced. A stale node (its
// scene replaced) gives no field, and what was already taken from it reads
// as none and refuses writes; so does everything once the view has gone.
//
// X_ITE's types and access types map onto the tables of scene_node.h by
// name: a type whose name is in the table gets its code (SFBool 1 ...
// MFTime 25), X3D's other types (SFDouble, SFVec3d, MFBool, ...) are 0;
// initializeOnly is a field (1), inputOutput an exposedField (2), inputOnly an
// eventIn (3), outputOnly an eventOut (4).
//
// Value texts are those of scene_node.h, written by X_ITE's VRML encoder in
// its compact style: floats with X_ITE's precision (7 significant digits),
// more than one MF value as "[ a, b ]".

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene_node.h"

namespace orvessa::platform::xite {

// The host's side of the page's node table, shared by the view and the nodes
// it handed out; it outlives the view when nodes do.
class ScenePageNodes : public std::enable_shared_from_this<ScenePageNodes> {
 public:
  // Runs an expression in the page and gives its value; throws on a failure
  // or a time-out.
  using Evaluate = std::function<nlohmann::json(const std::string& expression)>;
  // Runs an expression in the page without waiting for it.
  using Post = std::function<void(const std::string& expression)>;

  ScenePageNodes(Evaluate evaluate, Post post);

  // The node DEF'd `name` in the scene, else in the overlay; none when there
  // is none or the page does not answer.
  SceneNodeRef getNode(const std::string& name);

  // The page reported that a layer's scene of that era (the page counts
  // each layer's scenes from 0) is going: its nodes and older ones are stale.
  void layerReplaced(const std::string& layer, unsigned era);
  // The view is going: every node reads as none from now on.
  void detach();

  // For the nodes: one call of window.orvessaSceneView.nodes.METHOD; none
  // when the page fails, is detached or answers null.
  std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& arguments);
  void release(long long handle);
  // A node of the page's description ({handle, layer, era, type, name,
  // fields}); none for anything else.
  SceneNodeRef nodeOf(const nlohmann::json& description);
  // Whether the layer's scene of that era has been replaced.
  bool replaced(const std::string& layer, unsigned era) const;

 private:
  Evaluate evaluate_;
  Post post_;
  std::map<std::string, unsigned> endedEras_;  // per layer: how many of its scenes have gone
};

}  // namespace orvessa::platform::xite
