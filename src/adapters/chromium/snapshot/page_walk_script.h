#pragma once
// The script that walks one document of the page in the browser and reports,
// in flat arrays, what the browser's DOM snapshot lacks.

#include <string>
#include <vector>

namespace orvessa::platform::chromium {

// The expression to evaluate in the document's frame: the walk. It keeps
// the walked nodes in the frame's script world for one pageStylesExpression()
// evaluated after it.
//
// The answer is the JSON text (the browser hands over one long string far
// faster than a tree of values) of an object:
//   n       number of nodes walked (document first, firstChild/nextSibling
//           pre-order, no shadow trees)
//   types   nodeType per node
//   el      per element, 9 numbers: position, offsetTop, offsetLeft,
//           offsetWidth, offsetHeight, offsetParent position (-1 none),
//           uniqueNumber, interface bits 0-31, interface bits 32-63
//   props   per property present, 3 entries: position, property id, value,
//           by position (innerText only while the nodes it reads stay
//           within a budget per document)
//   frames  per FRAME/IFRAME: position, document reachable (0/1), has a window (0/1)
//   title, url, html (offers the HTML document interface), body, root
const std::string& pageWalkExpression();

// The computed styles of the walked elements at the walk positions
// `noLayout` (those the snapshot lacks), while the ancestors they cost stay
// within a budget: an object of "rows", the distinct styles (each one text
// per CSS property), and "at", per element its position and its row.
// Releases the nodes the walk kept.
std::string pageStylesExpression(const std::vector<int>& noLayout);

// Releases the nodes the walk kept, when no styles are wanted.
const std::string& pageWalkReleaseExpression();

}  // namespace orvessa::platform::chromium
