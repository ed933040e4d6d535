#pragma once
// The declaration section of a scene file: one EXTERNPROTO per node type the
// file's nodes may use, the local BlaxxunZone prototype and its SharedZone
// instance.

#include <string_view>

#include "scene/scene_writer.h"
#include "platform/settings.h"

namespace orvessa::scene {

// Writes the whole section. Only the standard url lists depend on the page:
// each names, in order, placesBase + N (when placesBase is not empty), the
// category folder under TemplateHost (when siteCategory is not empty) and
// the common folder TemplateHost + "/3ss/".
void WriteNodeDeclarations(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                           std::string_view placesBase);

// Writes the standard url list of one node type.
void WriteProtoUrls(SceneWriter& out, const platform::Settings& settings, std::string_view siteCategory,
                    std::string_view placesBase, std::string_view nodeName);

}  // namespace orvessa::scene
