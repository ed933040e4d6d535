/*
 * Translates field kind and type codes to their names, and type names back to codes, through the
 * header's tables.
 */
#include "platform/scene_node.h"

namespace orvessa::platform {

namespace {

template <std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, int code) {
  // For kinds, 2 gives "exposedfield"; 5 or -1 gives "unknown".
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : names[0];
}

}  // namespace

std::string_view FieldKindName(int kind) { return nameOf(kFieldKindNames, kind); }
std::string_view FieldTypeName(int type) { return nameOf(kFieldTypeNames, type); }

int FieldTypeCode(std::string_view typeName) {
  // Entry 0 needs no test, since "unknown" ends at the same 0 as an unlisted name.
  for (std::size_t code = 1; code < kFieldTypeNames.size(); ++code)
    if (kFieldTypeNames[code] == typeName) return static_cast<int>(code);
  return kTypeUnknown;
}

}  // namespace orvessa::platform
