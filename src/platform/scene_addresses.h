#pragma once
// How the addresses scenes name are told apart, by the host and the scene
// view alike: local files, the program's own files and the rest.

#include <array>
#include <string_view>

namespace orvessa::platform {

// The folders of the node set below the built-in server's templates
// address ("urn:inet:DOMAIN:templates:" + PATH); anything else there (the
// sets and spaces users stored) was uploaded.
inline constexpr std::array<std::string_view, 3> kNodeSetFolders = {"/3ss/", "/places/", "/categories/"};

// Whether the address begins with a URL scheme ("http:", "urn:", "file:").
bool HasUrlScheme(std::string_view address);

// Whether the address names a local file: a file: URL, or a path (any text
// without a scheme).
bool IsLocalAddress(std::string_view address);

// Whether a templates address's path lies in the node set (no ".." in it).
bool IsNodeSetPath(std::string_view path);

// The program's own addresses: its shipped scene files ("urn:inet:DOMAIN:"
// + "browser:" or "basepath_proto:") and its node set (":templates:" below
// kNodeSetFolders); names compared without regard to ASCII case.
bool IsOwnSceneAddress(std::string_view address, std::string_view urnDomain);

}  // namespace orvessa::platform
