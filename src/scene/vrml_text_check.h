#pragma once
// Whether text from elsewhere reads as complete VRML nodes, so that copying
// it into a scene cannot end or break the nodes around it.

#include <optional>
#include <string>
#include <string_view>

namespace orvessa::scene {

// Absent when every string is closed and every brace and bracket is closed
// in order; otherwise why not, in a few words of ASCII with no text of the
// input in it. '#' starts a comment up to the end of the line outside a
// string; inside a string a backslash takes the next character as it is.
std::optional<std::string> VrmlTextProblem(std::string_view text);

}  // namespace orvessa::scene
