// The scene view page's reports (share/sceneview/scene_view.js) against the
// table of report kinds (share/sceneview/reports.json): the page sends only
// kinds of the table, each with exactly its fields, and every kind of the
// table is sent somewhere.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { test } = require("node:test");

const pageFolder = path.join(__dirname, "../../share/sceneview");
const pageFile = path.join(pageFolder, "scene_view.js");
const pageSource = fs.readFileSync(pageFile, "utf8");
const table = JSON.parse(fs.readFileSync(path.join(pageFolder, "reports.json"), "utf8")).reports;

const types = {
  string: (value) => typeof value === "string",
  boolean: (value) => typeof value === "boolean",
  number: (value) => typeof value === "number",
  array: (value) => Array.isArray(value),
};

// The index of the quote that closes the string opening at `i`.
function stringEnd(text, i) {
  const quote = text[i];
  for (++i; i < text.length && text[i] !== quote; ++i) if (text[i] === "\\") ++i;
  return i;
}

// Where the bracket at `open` closes, past strings and comments.
function closing(source, open) {
  let depth = 0;
  for (let i = open; i < source.length; ++i) {
    const c = source[i];
    if (c === '"' || c === "'" || c === "`") i = stringEnd(source, i);
    else if (c === "/" && source[i + 1] === "/") i = source.indexOf("\n", i);
    else if (c === "/" && source[i + 1] === "*") i = source.indexOf("*/", i) + 1;
    else if ("([{".includes(c)) ++depth;
    else if (")]}".includes(c) && --depth === 0) return i;
    if (i < 0) break;
  }
  throw new Error("no closing bracket for the one at " + open);
}

// A text split at its commas outside brackets and strings.
function topLevelParts(text) {
  const parts = [];
  let start = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if ("([{".includes(c)) i = closing(text, i);
    else if (c === '"' || c === "'" || c === "`") i = stringEnd(text, i);
    else if (c === ",") {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  const last = text.slice(start).trim();
  if (last) parts.push(last);
  return parts;
}

// The source with its comments blanked out (line breaks kept).
function withoutComments(source) {
  let out = "";
  for (let i = 0; i < source.length; ++i) {
    const c = source[i];
    if (c === '"' || c === "'" || c === "`") {
      const end = stringEnd(source, i);
      out += source.slice(i, end + 1);
      i = end;
    } else if (c === "/" && (source[i + 1] === "/" || source[i + 1] === "*")) {
      const end = source[i + 1] === "/" ? source.indexOf("\n", i) : source.indexOf("*/", i) + 2;
      const stop = end < 0 || end < i ? source.length : end;
      out += source.slice(i, stop).replace(/[^\n]/g, " ");
      i = stop - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// Every call of report(...) in the page: its line, kind and field names, or
// why it is not of the form report("kind", { field, name: value, ... }).
function reportCalls(text) {
  const source = withoutComments(text);
  const calls = [];
  for (const match of source.matchAll(/(?<![\w$.])report\s*\(/g)) {
    if (/function\s+$/.test(source.slice(Math.max(0, match.index - 12), match.index))) continue;
    const open = match.index + match[0].length - 1;
    const line = source.slice(0, match.index).split("\n").length;
    const args = topLevelParts(source.slice(open + 1, closing(source, open)));
    const kind = args[0]?.match(/^"(\w+)"$/)?.[1];
    const fields = args.length === 2 && /^\{[\s\S]*\}$/.test(args[1]) ? topLevelParts(args[1].slice(1, -1)) : null;
    if (!kind || !fields) {
      calls.push({ line, error: "not report(\"kind\", { fields }): report(" + args.join(", ") + ")" });
      continue;
    }
    const names = fields.map((field) => field.match(/^(?:(\w+)|"(\w+)"\s*:[\s\S]*|(\w+)\s*:[\s\S]*)$/));
    if (names.some((name) => !name)) {
      calls.push({ line, error: "a field without its name: " + args[1] });
      continue;
    }
    calls.push({ line, kind, fields: names.map((name) => name[1] ?? name[2] ?? name[3]) });
  }
  return calls;
}

test("the table gives every kind its meaning and fields of known types", () => {
  assert.ok(Object.keys(table).length >= 8);
  for (const [kind, row] of Object.entries(table)) {
    assert.equal(typeof row.means, "string", kind);
    assert.equal(typeof row.fields, "object", kind);
    for (const [field, type] of Object.entries(row.fields)) assert.ok(type in types, `${kind}.${field}: ${type}`);
    assert.ok(row.anyDocument === undefined || typeof row.anyDocument === "boolean", kind);
    for (const key of Object.keys(row)) assert.ok(["means", "fields", "anyDocument"].includes(key), `${kind}: ${key}`);
  }
});

test("the page sends only kinds of the table, each with exactly its fields", () => {
  const calls = reportCalls(pageSource);
  assert.ok(calls.length >= Object.keys(table).length, "reports found: " + calls.length);
  for (const call of calls) {
    assert.equal(call.error, undefined, `line ${call.line}: ${call.error}`);
    assert.ok(call.kind in table, `line ${call.line}: "${call.kind}" is no kind of reports.json`);
    assert.deepEqual(call.fields.slice().sort(), Object.keys(table[call.kind].fields).sort(), `line ${call.line}: ${call.kind}`);
  }
  const sent = new Set(calls.map((call) => call.kind));
  for (const kind of Object.keys(table)) assert.ok(sent.has(kind), `the page never sends "${kind}"`);
});

test("reports reach the host only through report()", () => {
  assert.equal(pageSource.match(/orvessaSceneViewReport\s*\(/g)?.length, 1);
});

test("the checker finds reports that break the table", () => {
  const calls = reportCalls([
    'report("loaded", { layer, url: "u" });',
    "report({ kind: \"ready\" });",
    'report("ready", fields);',
    'report("call", { ...rest });',
    'function report(kind, fields) { }',
    'reportX("ready", {}); // report("ready", { document })',
  ].join("\n"));
  assert.deepEqual(calls.map((call) => call.kind ?? call.error.slice(0, 16)),
                   ["loaded", "not report(\"kind", "not report(\"kind", "a field without "]);
  assert.deepEqual(calls[0].fields, ["layer", "url"]);
});

test("what the page sends is {kind, ...fields}, of the table's types", async () => {
  const sent = [];
  const page = {
    location: {
      search: "?domain=orvessa&document=7-ab",
      href: "http://127.0.0.1:9/.orvessa/sceneview/index.html?domain=orvessa&document=7-ab",
      origin: "http://127.0.0.1:9",
    },
    URL,
    URLSearchParams,
    console,
    fetch: () => Promise.reject(new Error("no network here")),
    // X_ITE cannot start here: the page says why.
    X3D: (ready, failed) => failed(new Error("no WebGL")),
    orvessaSceneViewReport: (text) => sent.push(JSON.parse(text)),
    addEventListener: () => {},
    setTimeout: () => 0,
    // The first frame's drawing, which needs WebGL.
    OrvessaModelView: { create: () => ({ release() {}, setView() {}, camera: () => ({}), links: () => 0 }) },
  };
  // The page's elements; the scripts it adds, which the test loads.
  const scripts = [];
  const element = () => ({ classList: { add() {}, remove() {}, contains: () => false }, style: {},
                           addEventListener() {} });
  page.document = {
    getElementById: element,
    createElement: () => ({}),
    head: { appendChild: (script) => scripts.push(script) },
  };
  page.window = page;
  vm.runInNewContext(pageSource, page, { filename: pageFile });
  assert.deepEqual(sent, [{ kind: "drawing", document: "7-ab" }], "the first frame can be drawn before X_ITE runs");
  // No first frame to draw: X_ITE is loaded.
  page.orvessaFirstFrame.none();
  assert.equal(scripts.length, 1);
  assert.match(scripts[0].src, /x_ite\.js$/);
  scripts[0].onload();
  const answer = page.ZEVOvozer.getTitle(1, "two");
  page.orvessaSceneViewAnswer(JSON.stringify({ id: sent.at(-1).id, status: 0, result: "Home" }));
  assert.deepEqual(JSON.parse(JSON.stringify(await answer)), { status: 0, result: "Home" });
  assert.deepEqual(sent, [
    { kind: "drawing", document: "7-ab" },
    { kind: "failed", error: "Error: no WebGL" },
    { kind: "call", id: 1, call: "getTitle", args: [1, "two"] },
  ]);
  for (const { kind, ...fields } of sent) {
    assert.deepEqual(Object.keys(fields).sort(), Object.keys(table[kind].fields).sort(), kind);
    for (const [field, value] of Object.entries(fields)) assert.ok(types[table[kind].fields[field]](value), `${kind}.${field}`);
  }
});
