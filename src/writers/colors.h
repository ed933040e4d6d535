#pragma once
// CSS colour text to the VRML colour triple text.

#include <string>

#include "platform/value.h"

namespace orvessa::writers {

// "#rrggbb", "#rgb" or a colour keyword to three numbers from 0 to 1
// separated by single blanks; anything else gives the neutral grey
// "0.501961 0.501961 0.501961". Never fails.
std::string ColorTriple(platform::TextView colour);

}  // namespace orvessa::writers
