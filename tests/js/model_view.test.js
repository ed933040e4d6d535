// The first frame's reading of a binary glTF file (share/sceneview/model_view.js):
// the two chunks of a well-formed file, and a clear refusal of a broken one
// (the page then shows the scene as it loads, without a first frame).
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { test } = require("node:test");

const file = path.join(__dirname, "../../share/sceneview/model_view.js");
const page = { TextDecoder, Uint8Array, DataView, JSON, Math, Float32Array };
page.window = page;
vm.runInNewContext(fs.readFileSync(file, "utf8"), page, { filename: file });
const { readGlb } = page.OrvessaModelView;

// A .glb of the JSON text and binary bytes given, each chunk padded to 4 bytes.
function glb(jsonText, bin, { magic = 0x46546c67, version = 2, cut = 0, jsonType = 0x4e4f534a } = {}) {
  const pad = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, fill)]);
  const chunk = (type, bytes) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(bytes.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, bytes]);
  };
  const body = Buffer.concat([chunk(jsonType, pad(Buffer.from(jsonText), 0x20)),
                              ...(bin ? [chunk(0x004e4942, pad(Buffer.from(bin), 0))] : [])]);
  const head = Buffer.alloc(12);
  head.writeUInt32LE(magic, 0);
  head.writeUInt32LE(version, 4);
  head.writeUInt32LE(12 + body.length, 8);
  const whole = Buffer.concat([head, body]).subarray(0, 12 + body.length - cut);
  return whole.buffer.slice(whole.byteOffset, whole.byteOffset + whole.length);
}

test("reads the JSON and the binary chunk", () => {
  const read = readGlb(glb('{"asset":{"version":"2.0"}}', [1, 2, 3, 4, 5]));
  assert.equal(read.json.asset.version, "2.0");
  assert.deepEqual(Array.from(read.bin), [1, 2, 3, 4, 5, 0, 0, 0]);
  assert.equal(readGlb(glb('{"nodes":[]}', null)).bin.length, 0, "a file without a binary chunk");
});

test("refuses what is not a whole binary glTF 2.0 file", () => {
  const cases = [
    ["another file", glb("{}", null, { magic: 0x12345678 }), /not a binary glTF 2.0 file/],
    ["glTF 1", glb("{}", null, { version: 1 }), /not a binary glTF 2.0 file/],
    ["too short", new ArrayBuffer(8), /not a binary glTF 2.0 file/],
    ["cut short", glb('{"asset":{}}', [1, 2, 3, 4], { cut: 2 }), /runs past the end/],
    ["no JSON", glb('{"asset":{}}', [1, 2, 3, 4], { jsonType: 0x004e4942 }), /no JSON chunk/],
    ["broken JSON", glb("{not json", null), /JSON/],
  ];
  for (const [name, bytes, error] of cases) assert.throws(() => readGlb(bytes), error, name);
});
