#pragma once
// A bound on how deeply a JSON text nests, checked before it is parsed: the
// parser and the values it builds recurse once per level, so a line of a
// few hundred kilobytes of "[" would otherwise end the process.

#include <string_view>

namespace orvessa::platform {

// True when no point of `text` lies inside more than `deepest` lists and
// objects together. Counts "[" and "{" outside strings (a "\" in a string
// escapes the character after it); a "]" or "}" closes one level, never
// below the top. Text that is not JSON is measured the same way, so a
// parser that is given only texts this accepts never nests deeper.
bool JsonNestingWithin(std::string_view text, int deepest);

}  // namespace orvessa::platform
