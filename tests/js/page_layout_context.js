// page_layout.js as X_ITE runs it, for the tests: its top-level functions and
// variables become globals of a context of its own, beside the Script node's
// fields (plain values here) and stand-ins for X_ITE's Browser and field types.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const nodeSetFolder = path.join(__dirname, "../../share/nodeset/3ss");
const layoutFile = path.join(nodeSetFolder, "page_layout.js");
const layoutSource = fs.readFileSync(layoutFile, "utf8");

// A node as the layout reads it: its type name, its fields, and which of
// them the scene file set (all given ones unless `unset` names some).
function element(type, fields = {}, { unset = [] } = {}) {
  const node = { ...fields };
  Object.defineProperty(node, "getNodeTypeName", { value: () => type });
  Object.defineProperty(node, "getValue", {
    value: () => ({
      getField: (name) => ({ getModificationTime: () => (name in fields && !unset.includes(name) ? 1 : -1) }),
    }),
  });
  return node;
}

const style = (fields = {}, options) => element("CURRENTSTYLE", fields, options);

// A fresh layout context. `fields` are the Script node's fields; what the
// layout builds through Browser.createVrmlFromString is kept in `built`.
function loadLayout(fields = {}) {
  const built = [];
  const group = () => ({ children: [] });
  const context = vm.createContext({
    geometry: group(),
    author: group(),
    linkShapes: group(),
    highlight: {},
    pageDepth: {},
    depthSpread: 8,
    inspecting: false,
    picked_changed: "",
    pictureTexture: null,
    fontAtlas: null,
    documentWidth: 0,
    documentHeight: 0,
    documentBackground: "",
    placed_changed: 0,
    drawn_changed: 0,
    layoutError_changed: "",
    geometry_changed: null,
    SFVec3f: function SFVec3f(x, y, z) { Object.assign(this, { x, y, z }); },
    SFRotation: function SFRotation(x, y, z, angle) { Object.assign(this, { x, y, z, angle }); },
    MFString: function MFString(...items) { return items; },
    Browser: {
      currentScene: { rootNodes: [], getNamedNode: () => null, externprotos: [] },
      createVrmlFromString(text) {
        built.push(text);
        return [{ getNodeName: () => (text.startsWith("DEF PageFronts") ? "PageFronts" : ""), appearance: {} }];
      },
      loadURL(urls) { built.push("loadURL " + urls[0]); },
    },
    ...fields,
  });
  vm.runInContext(layoutSource, context, { filename: layoutFile });
  context.built = built;
  return context;
}

// Plain copies of values made in the layout's context, for deepStrictEqual.
const plain = (value) => JSON.parse(JSON.stringify(value));

module.exports = { element, style, loadLayout, plain, nodeSetFolder };
