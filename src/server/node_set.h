#pragma once
// The node set: scene files implementing the node types that converted
// scenes declare, laid out as under TemplateHost ("3ss/DIV.wrl",
// "3ss/protos/column.wrl", "places/SITE/...", "categories/CATEGORY/..."),
// served read-only by the built-in server as TemplateHost's tree.
//
// Scenes do not name this run's server (its port and prefix change on every
// start, and a scene file outlives the run that wrote it): where TemplateHost
// is not set, they name the stable address BuiltInTemplateHost(UrnDomain),
// "urn:inet:orvessa:templates:", so that their urls read
// "urn:inet:orvessa:templates:/3ss/DIV.wrl#DIV"; the scene view maps that
// prefix onto the built-in server it runs with.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/builtin_server.h"

namespace orvessa::server {

// The TemplateHost that names the built-in server's node set in scenes:
// "urn:inet:" + urnDomain + ":templates:".
std::string BuiltInTemplateHost(std::string_view urnDomain);

// The node set folder of the checkout or install nearest `start`: the first
// of `start` and its parents that holds share/nodeset/; empty when none does.
std::string NodeSetFolderNear(const std::string& start);

// The file a request path below the prefix ("/3ss/DIV.wrl") names in the
// node set whose canonical folder is `root`, when it may be served: a
// regular file that is, once every link is followed, inside `root`. No
// folder (nothing is listed), no name beginning with "." (no "..", no hidden
// file), no NUL.
std::optional<std::filesystem::path> NodeSetFile(const std::filesystem::path& root, std::string_view path);

// The Content-Type of a node set file, by its ending: "model/vrml" for .wrl
// and .wrz (a gzip-compressed file is sent as it is, without
// Content-Encoding, as scene browsers read it), the scene, image, sound and
// script types scenes use, else "application/octet-stream".
std::string NodeSetContentType(const std::filesystem::path& file);

// Adds the routes that serve `folder` (read with GET and HEAD) as the tree
// below the prefix; a catch-all, so it goes after the routes of other rooms.
// False when the folder does not exist.
bool AddNodeSetRoutes(BuiltInServer& server, const std::string& folder);

}  // namespace orvessa::server
