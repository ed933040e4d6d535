#pragma once
// Reads a scene text with the tovrmlx3d tool, as a scene browser would, and
// reports what it could not read.

#include <string>
#include <vector>

namespace orvessa::fakes {

// The error lines the reader gave for the scene text (empty: read without
// error). Warnings that an external prototype cannot be downloaded are not
// errors. When the tool cannot be run, one line says so. The node name META,
// which the tool takes for a header keyword, is renamed before reading.
std::vector<std::string> VrmlErrors(const std::string& sceneText);

}  // namespace orvessa::fakes
