#pragma once
// The drop store's header as a scene expects it, written out by hand (LF
// line ends, no byte-order mark): what the store's tests compare against and
// what the scene view's test loads.

#include <string>
#include <string_view>

namespace orvessa::support {

// `objectHost` is the ObjectHost setting the store names its loaders' second
// address by, without a final "/".
inline std::string DropStoreHeaderText(std::string_view objectHost) {
  return R"(#VRML V2.0 utf8

EXTERNPROTO customFile
[
	field SFString path
	field SFBool custom
	field SFVec3f translation
	field SFRotation rotation
	field SFVec3f scale
]
["urn:inet:orvessa:browser:../protos/persistentItemProto.wrl#customFile"]

EXTERNPROTO OV20050221_Item
[
	exposedField SFBool custom
	field SFString path
	exposedField SFVec3f translation
	exposedField SFRotation rotation
	exposedField SFVec3f scale
	exposedField SFString displayName
	exposedField SFString geometry
	exposedField SFBool fixed
	exposedField SFColor textColor
	exposedField SFBool inLayed3D
	exposedField MFString defaultLayout
	exposedField SFNode parent
	exposedField SFInt32 displayMode
	exposedField MFString texture
	eventIn SFBool deleteMe
	eventIn MFString copyTo
	eventIn MFString moveTo
	field SFVec3f ViewpointPosition
	field SFRotation ViewpointRotation
	exposedField MFNode children
	eventIn MFNode addChildren
	eventIn MFNode removeChildren
	eventOut MFNode binContents
]
["urn:inet:orvessa:browser:../protos/persistentItemProto.wrl#OV20050221_Item"]

EXTERNPROTO rayLoader
[
	field SFVec3f start
	field SFVec3f end
	field SFString file
]
["urn:inet:orvessa:browser:../protos/rayLoader.wrl#rayLoader"

")" + std::string(objectHost) + R"(/rayLoader.wrl#rayLoader"]


EXTERNPROTO Mover
[
	exposedField MFNode children
	eventIn MFNode addChildren
	eventIn MFNode removeChildren
	field SFString name
	field SFVec3f translation
	field SFRotation rotation
]
["urn:inet:orvessa:browser:../protos/moverProto.wrl#Mover"]


EXTERNPROTO protoLoader
[
	field SFString protoUrl
]
[
"urn:inet:orvessa:browser:../protos/protoLoader.wrl#protoLoader"

")" + std::string(objectHost) + R"(/protoLoader.wrl#protoLoader"

]
)";
}

}  // namespace orvessa::support
