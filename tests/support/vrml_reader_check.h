#pragma once
// Reads a scene text with a real VRML reader (tovrmlx3d, of view3dscene), as
// a scene browser would, and reports what it could not read. Test support
// for unit and system tests alike; no fake.

#include <string>
#include <vector>

namespace orvessa::support {

// The error lines the reader gave for the scene text (empty: read without
// error). Warnings that an external prototype cannot be downloaded are not
// errors. When the tool cannot be run, one line says so. The node name META,
// which the tool takes for a header keyword, is renamed before reading.
std::vector<std::string> VrmlReaderErrors(const std::string& sceneText);

}  // namespace orvessa::support
