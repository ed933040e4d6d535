#pragma once
// The rules of scene text written in memory rather than streamed from a page
// (the drop store, the space upload, the built-in server's space scenes): the
// header line, how a value goes inside a string, and how line ends are
// stored. Scene files streamed from pages follow the same rules
// (text_values.h, scene_stream.h).

#include <string>
#include <string_view>

namespace orvessa::scene {

// The first line of every VRML 2.0 scene this program writes.
inline constexpr std::string_view kVrmlHeader = "#VRML V2.0 utf8";

// A value (a setting, a stored name) inside a scene string: its quotes and
// backslashes escaped, its line ends dropped, so that no value ends the
// string early or starts a line of its own.
std::string InSceneString(std::string_view text);

// The value as a whole string: in quotes, as InSceneString.
std::string QuotedSceneString(std::string_view text);

// Appends `text` with every line feed stored as CR LF, as scene files keep
// them on disk.
void AppendWithStoredLineEnds(std::string& out, std::string_view text);

}  // namespace orvessa::scene
