#pragma once
// The script that walks one document of the page in the browser and reports,
// in flat arrays, what the browser's DOM snapshot lacks.

#include <string>
#include <vector>

namespace orvessa::platform::chromium {

// The expression to evaluate in the document's frame. `noLayout` lists the
// walk positions of the elements whose computed style the snapshot lacks.
//
// The answer (returnByValue) is an object:
//   n       number of nodes walked (document first, firstChild/nextSibling
//           pre-order, no shadow trees)
//   types   nodeType per node
//   el      per element, 9 numbers: position, offsetTop, offsetLeft,
//           offsetWidth, offsetHeight, offsetParent position (-1 none),
//           uniqueNumber, interface bits 0-31, interface bits 32-63
//   props   per property present, 3 entries: position, property id, value,
//           by position (innerText only while the nodes it reads stay
//           within a budget per document)
//   styles  per element of noLayout: position and one text per CSS property
//   frames  per FRAME/IFRAME: position, document reachable (0/1), has a window (0/1)
//   title, url, html (offers the HTML document interface), body, root
std::string pageWalkExpression(const std::vector<int>& noLayout);

}  // namespace orvessa::platform::chromium
