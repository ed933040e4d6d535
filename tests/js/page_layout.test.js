// The page layout's parts that need no X_ITE (share/nodeset/3ss/page_layout.js):
// the kinds table, what each element draws, the walk that places elements,
// text flow and letters, the shapes' VRML, links and image-map areas, the
// author's content and the text bands.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, test } = require("node:test");

const { element, style, loadLayout, plain, nodeSetFolder } = require("./page_layout_context.js");

const layout = loadLayout();

const white = { r: 1, g: 1, b: 1 };
const red = { r: 1, g: 0, b: 0 };
const grey = { r: 0.501961, g: 0.501961, b: 0.501961 };  // 'transparent' as the scene file writes it
const solidBorder = { borderTopWidth: "2px", borderTopStyle: "solid", borderTopColor: red };

describe("the kinds table", () => {
  const columns = {
    hidden: [true],
    flow: ["text", "break"],
    draws: ["page", "author", "field", "image", "front"],
    inside: [true],
    touch: ["link", "area"],
    transform: [true],
  };

  test("names only node types of the node set, with known columns and values", () => {
    for (const [type, row] of Object.entries(layout.KINDS)) {
      assert.ok(fs.existsSync(path.join(nodeSetFolder, type + ".wrl")), type + " has no prototype in the node set");
      for (const [column, value] of Object.entries(row)) {
        assert.ok(column in columns, type + ": unknown column " + column);
        assert.ok(columns[column].includes(value), type + ": " + column + " cannot be " + value);
      }
    }
  });

  test("a kind without a row is a box", () => {
    for (const type of ["DIV", "SPAN", "TR", "UNKNOWN", "constructor", "__proto__", "toString"])
      assert.deepEqual(plain(layout.kindOf(type)), {}, type);
  });

  test("hides what never shows, and what its style hides", () => {
    const hidden = Object.keys(layout.KINDS).filter((type) => !layout.shown(layout.kindOf(type), null));
    assert.deepEqual(hidden.sort(), ["BASE", "BASEFONT", "COMMENT", "CURRENTSTYLE", "HEAD", "LINK", "LOCATION", "META",
                                     "NOSCRIPT", "OFFSET", "OPTION", "PARAM", "SCRIPT", "TITLE"]);
    const cases = [
      [{ display: "none" }, false],
      [{ visibility: "hidden" }, false],
      [{ display: "block", visibility: "visible" }, true],
      [{ display: "inline" }, true],
    ];
    for (const [fields, shown] of cases)
      assert.equal(layout.shown(layout.kindOf("DIV"), style(fields)), shown, JSON.stringify(fields));
  });
});

describe("what an element draws", () => {
  const box = { left: 0, top: 0, width: 100, height: 50 };
  const none = { left: 0, top: 0, width: 0, height: 20 };
  const nothing = { draws: null, depth: 0, touch: null, transform: false, inside: false };
  // name, type, fields, style, box, inside a frame, what differs from nothing
  const cases = [
    ["the page", "PAGE", {}, null, box, false, { draws: "page", depth: 3 }],
    ["a frame's page (its frame drew it)", "PAGE", {}, null, box, true, {}],
    ["a box with a background", "DIV", {}, style({ backgroundColor: red }), box, false, { draws: "front", depth: 3 }],
    ["a box whose background is set transparent", "DIV", {}, style({ backgroundColor: grey }), box, false, { draws: "front", depth: 3 }],
    ["a box whose background is the default", "DIV", {}, style({ backgroundColor: red }, { unset: ["backgroundColor"] }), box, false, {}],
    ["a box with a visible border", "P", {}, style(solidBorder), box, false, { draws: "front", depth: 3 }],
    ["a box whose border is none", "P", {}, style({ ...solidBorder, borderTopStyle: "none" }), box, false, {}],
    ["a box whose border is hidden", "P", {}, style({ ...solidBorder, borderTopStyle: "hidden" }), box, false, {}],
    ["a box whose border is 0 wide", "P", {}, style({ ...solidBorder, borderTopWidth: "0px" }), box, false, {}],
    ["a box without a style", "DIV", {}, null, box, false, {}],
    ["a box of no width", "DIV", {}, style({ backgroundColor: red }), none, false, {}],
    ["a span without colours", "SPAN", {}, style({}), box, false, {}],
    ["a rule without colours", "HR", {}, style({}), box, false, { draws: "front", depth: 3 }],
    ["a frame without colours", "FRAME", {}, style({}), box, false, { draws: "front", depth: 3 }],
    ["an iframe without colours", "IFRAME", {}, style({}), box, false, { draws: "front", depth: 3 }],
    ["an iframe without a style", "IFRAME", {}, null, box, false, {}],
    ["a text field", "INPUT", { type: "text" }, null, box, false, { draws: "slab", depth: 9 }],
    ["a hidden input", "INPUT", { type: "hidden" }, style({ backgroundColor: red }), box, false, {}],
    ["a text area", "TEXTAREA", {}, null, box, false, { draws: "slab", depth: 9 }],
    ["a select of no width", "SELECT", {}, null, none, false, {}],
    ["a button", "BUTTON", {}, null, box, false, { draws: "slab", depth: 9 }],
    ["an image", "IMG", { url: ["a.png"] }, null, box, false, { draws: "image", depth: 3 }],
    ["an image without a url", "IMG", { url: [] }, null, box, false, {}],
    ["an image with an empty url and a background", "IMG", { url: [""] }, style({ backgroundColor: red }), box, false,
     { draws: "front", depth: 3 }],
    ["an image of no width", "IMG", { url: ["a.png"] }, null, none, false, {}],
    ["an inline, whatever its size", "X3DINLINE", { url: ["a.wrl"] }, null, none, false, { draws: "author" }],
    ["a string of VRML", "X3DSTRING", { string: "Group {}" }, null, box, false, { draws: "author" }],
    ["the author's transform", "X3DTRANSFORM", {}, null, box, false, { transform: true }],
    ["a link", "A", { href: ["https://example.com/"] }, style({}), box, false, { touch: "link" }],
    ["a link with a background", "A", { href: ["x.html"] }, style({ backgroundColor: red }), box, false,
     { draws: "front", depth: 3, touch: "link" }],
    ["an anchor without an href", "A", { href: [] }, style({}), box, false, {}],
    ["an anchor with an empty href", "A", { href: [""] }, style({}), box, false, {}],
    ["an image-map area", "AREA", { href: ["x.html"] }, null, none, false, { touch: "area" }],
    ["a table cell", "TD", {}, style({}), box, false, { inside: true }],
    ["a table", "TABLE", {}, style({}), box, false, { inside: true }],
    ["a table cell without a style", "TD", {}, null, box, false, {}],
    ["a positioned box", "DIV", {}, style({ position: "relative" }), box, false, { inside: true }],
    ["a box in the flow", "DIV", {}, style({ position: "static" }), box, false, {}],
  ];
  for (const [name, type, fields, elementStyle, elementBox, inFlow, differs] of cases)
    test(name, () => {
      const decided = layout.decide(element(type, fields), type, elementStyle, elementBox, inFlow);
      assert.deepEqual(plain(decided), { ...nothing, ...differs });
    });
});

// A page of plain nodes: PAGE 1024 x 768 holding `children`.
function page(children, fields = {}) {
  return element("PAGE", { offsetWidth: 1024, offsetHeight: 768, children, ...fields });
}
const at = (left, top, width, height) => ({ offsetLeft: left, offsetTop: top, offsetWidth: width, offsetHeight: height });
// The fronts a layout gathered: x, y, width, height, depth each.
function frontsOf(gathered) {
  const out = [];
  for (let i = 0; i < gathered.fronts.length; i += 5) out.push(gathered.fronts.slice(i, i + 5));
  return plain(out);
}

describe("the walk", () => {
  test("adds offsets up through ancestors, inside the borders of offset parents, each drawing a step out", () => {
    const inner = element("DIV", { ...at(5, 6, 50, 40), currentStyle: style({ backgroundColor: red }) });
    const positioned = element("DIV", {
      ...at(10, 20, 200, 100),
      currentStyle: style({ backgroundColor: white, position: "absolute", borderLeftWidth: "4px", borderTopWidth: "3px" }),
      children: [inner],
    });
    // A plain box adds its offset but no border, and no depth: it draws nothing.
    const plainBox = element("DIV", { ...at(300, 40, 100, 100), currentStyle: style({ borderLeftWidth: "9px" }),
                                      children: [element("DIV", { ...at(1, 2, 10, 10), currentStyle: style({ backgroundColor: red }) })] });
    // An element's OFFSET node wins over its own offset fields.
    const offsetNode = element("DIV", { ...at(0, 0, 1, 1), offsetNode: at(500, 500, 30, 30), currentStyle: style({ backgroundColor: red }) });
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([positioned, plainBox, offsetNode]), 0, 0, 0, gathered);
    assert.deepEqual(frontsOf(gathered), [
      [0, 0, 1024, 768, 0],
      [10, 20, 200, 100, 6],
      [19, 29, 50, 40, 9],
      [301, 42, 10, 10, 6],
      [500, 500, 30, 30, 6],
    ]);
    assert.equal(gathered.placed, 6);
    assert.equal(gathered.drawn, 5);
  });

  test("leaves out hidden kinds and hidden subtrees, and takes children in document order", () => {
    const drawn = (left) => element("DIV", { ...at(left, 0, 10, 10), currentStyle: style({ backgroundColor: red }) });
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([
      drawn(1),
      element("HEAD", { children: [drawn(100)] }),
      element("DIV", { ...at(0, 0, 50, 50), currentStyle: style({ display: "none" }), children: [drawn(200)] }),
      element("DIV", { ...at(0, 0, 50, 50), currentStyle: style({ visibility: "hidden" }), children: [drawn(300)] }),
      null,
      element("SPAN", { children: [drawn(2), drawn(3)] }),
      drawn(4),
    ]), 0, 0, 0, gathered);
    assert.deepEqual(frontsOf(gathered).map((front) => front[0]), [0, 1, 2, 3, 4]);
  });

  test("a frame's page stands in its frame and draws nothing of its own", () => {
    const framePage = page([element("DIV", { ...at(5, 5, 10, 10), currentStyle: style({ backgroundColor: red }) })],
                           { offsetWidth: 300, offsetHeight: 200 });
    const frame = element("IFRAME", { ...at(100, 100, 300, 200), currentStyle: style({}), children: [framePage] });
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([frame]), 0, 0, 0, gathered);
    assert.deepEqual(frontsOf(gathered), [[0, 0, 1024, 768, 0], [100, 100, 300, 200, 6], [105, 105, 10, 10, 9]]);
  });

  test("a form field is a slab standing out of its parent, with its value on it where text is drawn", () => {
    const field = (fields) => element("INPUT", { ...at(10, 10, 100, 20), ...fields });
    const gathered = layout.newLayout(1024, 9000);
    layout.walk(page([field({ type: "password", value: "abc" }), field({ type: "checkbox", checked: true, value: "on" }),
                      field({ type: "text", value: "two  words" }), field({ type: "hidden", value: "secret" })]), 0, 0, 0, gathered);
    // Where text is drawn a front is x, y, width, height, depth and its colour; the page's comes first.
    assert.deepEqual(plain(gathered.fronts.slice(8, 16)), [10, 10, 100, 20, 12, 0.94, 0.94, 0.94]);
    assert.deepEqual(plain(gathered.sides.slice(0, 6)), [10, 10, 100, 20, 3, 12]);
    assert.deepEqual(plain(gathered.texts.map((run) => run.lines[0])), ["***", "x", "two words"]);
    assert.equal(gathered.drawn, 4);
  });

  test("walks pages nested deeper than any call stack", () => {
    let node = element("DIV", { ...at(1, 1, 5, 5), currentStyle: style({ backgroundColor: red }) });
    for (let i = 0; i < 20000; ++i) node = element("SPAN", { ...at(0, 0, 0, 0), children: [node] });
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([node]), 0, 0, 0, gathered);
    assert.equal(gathered.placed, 20002);
    assert.deepEqual(frontsOf(gathered)[1], [1, 1, 5, 5, 6]);
  });

  test("gathers links where they stand, and image-map areas on the image before their map", () => {
    const link = element("A", { ...at(10, 700, 80, 20), href: ["https://example.com/a"], currentStyle: style({}) });
    const image = element("IMG", { ...at(200, 300, 100, 100), url: ["map.png"] });
    const rect = element("AREA", { href: ["rect.html"], shape: "rect", coords: [10, 20, 30, 60] });
    const circle = element("AREA", { href: ["circle.html"], shape: "circle", coords: [50, 50, 10] });
    const noHref = element("AREA", { href: ["none.html"], nohref: true, shape: "rect", coords: [0, 0, 5, 5] });
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([link, image, element("MAP", { children: [rect, circle, noHref] })]), 0, 0, 0, gathered);
    assert.deepEqual(plain(gathered.links), [
      { href: "https://example.com/a", x: 10, y: 700, w: 80, h: 20, z: 4 },
      { href: "rect.html", x: 210, y: 320, w: 20, h: 40, z: 7 },
      { href: "circle.html", x: 240, y: 340, w: 20, h: 20, z: 7 },
    ]);
  });

  test("an area without an image before it takes no clicks", () => {
    const gathered = layout.newLayout(1024, 768);
    layout.walk(page([element("AREA", { href: ["x.html"], shape: "rect", coords: [0, 0, 9, 9] })]), 0, 0, 0, gathered);
    assert.deepEqual(plain(gathered.links), []);
  });
});

describe("text", () => {
  test("is drawn only when the picture shows the page smaller than it is", () => {
    const cases = [[1024, 768, false], [1024, 2048, false], [1039, 2100, true], [3000, 500, true], [0, 0, false]];
    for (const [width, height, text] of cases) assert.equal(layout.newLayout(width, height).text, text, width + " x " + height);
    assert.deepEqual([layout.newLayout(0, -5).width, layout.newLayout(0, -5).height], [1024, 768]);
  });

  const flowIn = (width, height, fields = {}) => ({
    x: 10, y: 100, left: 10, right: 10 + width, z: 3, style: style({ fontSize: "20px", color: red, ...fields }),
    link: null, lineHeight: 0, height,
  });
  const textNode = (text) => element("TEXT", { innerHtml: [text] });

  test("breaks lines at its parent's width, each line within it", () => {
    const gathered = layout.newLayout(1024, 9000);
    const flow = flowIn(150, 500);
    layout.flowText(textNode("one two three four five six seven eight nine ten"), flow, gathered);
    assert.equal(gathered.texts.length, 1);
    const run = gathered.texts[0];
    assert.ok(run.lines.length > 2, run.lines.join("|"));
    assert.equal(run.lines.join(" "), "one two three four five six seven eight nine ten");
    for (const line of run.lines) assert.ok(layout.textWidth(line, 20) <= 150, line);
    assert.deepEqual([run.x, run.y, run.z, run.size, run.spacing], [10, 100, 3.5, 20, 1.2]);
    assert.equal(flow.y, 100 + (run.lines.length - 1) * 24);
  });

  test("keeps a box the page laid out as one line on one line, narrowed", () => {
    const gathered = layout.newLayout(1024, 9000);
    layout.flowText(textNode("a line far too wide for its little box"), flowIn(120, 24), gathered);
    const run = gathered.texts[0];
    assert.deepEqual(plain(run.lines), ["a line far too wide for its little box"]);
    assert.ok(run.squeeze < 1 && run.squeeze >= 0.5, String(run.squeeze));
  });

  test("is not drawn when it is markup or blank, and flows on without drawing when the picture shows it", () => {
    const gathered = layout.newLayout(1024, 9000);
    for (const text of ["<b>bold</b>", "  <!-- note -->", " \n\t "]) layout.flowText(textNode(text), flowIn(300, 500), gathered);
    assert.equal(gathered.texts.length, 0);
    const pictured = layout.newLayout(1024, 768);
    const flow = flowIn(300, 500);
    layout.flowText(textNode("words"), flow, pictured);
    assert.equal(pictured.texts.length, 0);
    assert.ok(flow.x > 10, "the flow goes on behind the text");
  });

  test("letters are quads of the font atlas, one shape per colour, blanks and unknown characters left out", () => {
    const runs = [
      { lines: ["Ab c\u00a0d"], x: 0, y: 0, z: 1, size: 24, spacing: 1.2, color: red },
      { lines: ["\u4e2d!"], x: 0, y: 30, z: 1, size: 24, spacing: 1.2, color: null },
    ];
    const shapes = layout.textNodes(runs, 0);
    assert.equal(shapes.length, 2);
    const points = (shape) => shape.match(/point \[ ([^\]]*) \]/)[1].split(", ").length;
    assert.equal(points(shapes[0]), 4 * 4, "A, b, c, d: the space and the no-break space draw nothing");
    assert.match(shapes[0], /emissiveColor 1\.000 0\.000 0\.000/);
    assert.equal(points(shapes[1]), 4, "only !: the atlas has no U+4E2D");
    assert.match(shapes[1], /emissiveColor 0 0 0/);
    // The no-break space and the unknown character still take their room.
    assert.ok(layout.textWidth("a\u00a0b", 24) > layout.textWidth("ab", 24));
    assert.equal(layout.advanceOf(0x4e2d), 0.5);
  });

  // A browser canvas as the layout uses it: text ten pixels a character,
  // what is drawn recorded.
  function canvasDocument() {
    const drawn = [];
    const context = {
      font: "", direction: "ltr", textAlign: "start", fillStyle: "",
      measureText: (text) => ({ width: Array.from(text).length * 10 }),
      fillText(text) { drawn.push({ text, font: this.font, direction: this.direction, fillStyle: this.fillStyle }); },
      save() {}, restore() {}, translate() {}, scale() {},
    };
    const canvas = { width: 0, height: 0, getContext: () => context, toDataURL: () => "data:image/png;base64,AAAA" };
    return { drawn, document: { createElement: () => canvas } };
  }

  test("a line with characters the atlas lacks is drawn whole by the page's fonts, in a picture of its own", () => {
    const { drawn, document } = canvasDocument();
    const withCanvas = loadLayout({ document });
    const runs = [
      { lines: ["Ab", "\u4e2d\u6587 ok"], x: 0, y: 0, z: 1, size: 20, spacing: 1.2, color: red, font: "bold 20px serif" },
      { lines: ["\u0645\u0631\u062d\u0628\u0627"], x: 0, y: 40, z: 1, size: 20, spacing: 1.2, color: null, right: 500 },
    ];
    const shapes = withCanvas.textNodes(runs, 0);
    assert.equal(shapes.length, 2, "the atlas's letters, then one picture of the two other lines");
    assert.match(shapes[1], /ImageTexture \{ url "data:image\/png;base64,AAAA"/);
    assert.doesNotMatch(shapes[1], /Material/, "unlit: the picture's own colours");
    assert.deepEqual(plain(drawn), [
      { text: "\u4e2d\u6587 ok", font: "bold 20px serif", direction: "ltr", fillStyle: "rgb(255,0,0)" },
      { text: "\u0645\u0631\u062d\u0628\u0627", font: "20px serif", direction: "rtl", fillStyle: "black" },
    ]);
    // The right-to-left line ends at its right edge: 5 characters of 10 px.
    const xs = shapes[1].match(/point \[ ([^\]]*) \]/)[1].split(", ").map((p) => Number(p.split(" ")[0]));
    assert.ok(Math.abs(Math.max(...xs.slice(4, 8)) - 500) < 3, String(xs));
  });

  test("breaks text without spaces where a line is full, and folds punctuation to the atlas", () => {
    const gathered = layout.newLayout(1024, 9000);
    layout.flowText(textNode("\u65e5\u672c\u7d4c\u6e08\u65b0\u805e\u306e\u8a18\u4e8b\u3067\u3059"), flowIn(100, 500), gathered);
    const run = gathered.texts[0];
    assert.ok(run.lines.length >= 2, run.lines.join("|"));
    assert.equal(run.lines.join(""), "\u65e5\u672c\u7d4c\u6e08\u65b0\u805e\u306e\u8a18\u4e8b\u3067\u3059");
    for (const line of run.lines) assert.ok(layout.textWidth(line, 20) <= 100, line);
    assert.equal(layout.folded("\u201cquoted\u201d \u2013 it\u2019s \u2032"), "\"quoted\" - it's '");
    assert.ok(layout.inAtlas(layout.folded("\u201cquoted\u201d \u2013 it\u2019s")));
  });

  // A page of one paragraph 300 wide: "aaaa bbbb", then an inline element
  // the page wrapped over two lines ("ccc" ends the first, "ddd" starts the
  // second), then "ee" behind it; ten pixels a character, lines 24 apart.
  function wrappedInline(inlineStyle) {
    const { document } = canvasDocument();
    const withCanvas = loadLayout({ document });
    const textStyle = (fields) => style({ fontSize: "16px", lineHeight: "24px", ...fields });
    const off = (left, top, width, height) => element("OFFSET", { offsetLeft: left, offsetTop: top, offsetWidth: width, offsetHeight: height });
    const node = (type, offsets, own, children) => element(type, { offsetNode: offsets, currentStyle: own, children });
    const paragraph = node("P", off(0, 0, 300, 48), textStyle({ display: "block" }), [
      textNode("aaaa bbbb aaaa bbbb aaaa"),
      node("I", off(250, 0, 300, 48), textStyle(inlineStyle), [textNode("ccc ddd")]),
      textNode("ee"),
    ]);
    const page = element("PAGE", { offsetWidth: 1024, offsetHeight: 9000, children: [paragraph] });
    const gathered = withCanvas.newLayout(1024, 9000);
    withCanvas.walk(page, 0, 0, 0, gathered);
    const runs = {};
    for (const run of gathered.texts) for (const [i, line] of run.lines.entries()) runs[line] = { x: run.x, y: run.y + i * 24 };
    return runs;
  }

  test("an inline element the file writes without its display runs on in its parent's lines, wrapped where the page wrapped it", () => {
    for (const inlineStyle of [{ display: "inline" }, {}]) {
      const runs = wrappedInline(inlineStyle);
      const label = JSON.stringify(inlineStyle);
      assert.deepEqual(runs["ccc"], { x: 250, y: 0 }, label + " " + JSON.stringify(runs));
      assert.deepEqual(runs["ddd"], { x: 0, y: 24 }, label);
      assert.equal(runs["ee"].y, 24, label + ": the text behind it goes on on its last line");
      assert.ok(runs["ee"].x >= 30, label + ": behind ddd");
    }
  });

  test("a first word that does not fit behind what ended near the right edge starts the next line", () => {
    const gathered = layout.newLayout(1024, 9000);
    const flow = flowIn(300, 500);
    flow.x = 290;  // an element before it ended 10 short of the edge
    layout.flowText(textNode("have aired. This includes"), flow, gathered);
    const run = gathered.texts[0];
    assert.deepEqual([run.x, run.y], [10, 124], JSON.stringify(plain(run)));
    assert.equal(run.lines[0].split(" ")[0], "have");
    // Where it fits it goes on on the same line.
    const other = layout.newLayout(1024, 9000);
    const near = flowIn(300, 500);
    near.x = 100;
    layout.flowText(textNode("have aired."), near, other);
    assert.equal(other.texts[0].y, 100);
    assert.ok(other.texts[0].x >= 100 && other.texts[0].x < 110, String(other.texts[0].x));
  });

  test("text that opens an inline element starts where the page put the element, punctuation too", () => {
    for (const text of ["'", "word"]) {
      const gathered = layout.newLayout(1024, 9000);
      const flow = flowIn(300, 500);
      layout.startInline(flow, 60, 100, { width: 100, height: 24 });
      layout.flowText(textNode(text), flow, gathered);
      assert.equal(gathered.texts[0].x, 60, text);
    }
  });

  test("a line whose height is normal is as high as the page's font makes it", () => {
    const { document } = canvasDocument();
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("2d");
    const measure = context.measureText;
    context.measureText = (text) => ({ ...measure(text), fontBoundingBoxAscent: 17, fontBoundingBoxDescent: 5 });
    const withCanvas = loadLayout({ document });
    const gathered = withCanvas.newLayout(1024, 9000);
    const flow = flowIn(100, 500, { lineHeight: "normal" });
    withCanvas.flowText(textNode("one two three four five six"), flow, gathered);
    assert.equal(gathered.texts[0].spacing, 22 / 20);
    assert.equal(flow.y, 100 + (gathered.texts[0].lines.length - 1) * 22);
  });

  test("text before an inline element the page placed earlier is narrowed to end where it starts", () => {
    const gathered = layout.newLayout(1024, 9000);
    const flow = flowIn(800, 500);
    layout.flowText(textNode("For other uses, see"), flow, gathered);
    const end = flow.x;
    layout.fitLastText(flow, end - 30, 100);
    const run = gathered.texts[0];
    assert.ok(run.lastSqueeze < 1, String(run.lastSqueeze));
    assert.ok(Math.abs(10 + (end - 10) * run.lastSqueeze - (end - 30)) < 1e-6);
    // An element on another line, or behind the text, leaves it as it is.
    const other = layout.newLayout(1024, 9000);
    const flow2 = flowIn(800, 500);
    layout.flowText(textNode("words"), flow2, other);
    layout.fitLastText(flow2, 12, 160);
    assert.equal(other.texts[0].lastSqueeze, undefined);
  });

  test("is built in bands of page height, each band once, those around the viewer", () => {
    const bands = [];
    layout.bandTexts([{ y: -5 }, { y: 10 }, { y: 1500 }, { y: 5000 }, { y: 2100 }], bands);
    assert.deepEqual(plain(bands.map((texts) => texts.map((t) => t.y))), [[-5, 10], [1500], [2100], null, [5000]]);
    assert.deepEqual(plain(layout.bandsNear(bands, 384)).map((near) => near.band), [0, 1]);
    assert.deepEqual(plain(layout.bandsNear(bands, 1100)).map((near) => near.band), [2]);
    assert.deepEqual(plain(layout.bandsNear(bands, 1100)), []);
    assert.deepEqual(plain(layout.bandsNear(bands, 4200)).map((near) => near.band), [4]);
  });
});

describe("content that did not load", () => {
  test("a frame holding the browser's error page is blank, and nothing inside it is placed", () => {
    const errorText = element("TEXT", { innerHtml: ["This site can't be reached"] });
    const inside = element("DIV", { ...at(0, 0, 300, 20), currentStyle: style({ backgroundColor: red }), children: [errorText] });
    const frame = element("IFRAME", { ...at(10, 20, 300, 150), url: "chrome-error://chromewebdata/", currentStyle: style(),
                                      children: [page([inside])] });
    const gathered = layout.newLayout(1024, 9000);
    layout.walk(page([frame]), 0, 0, 0, gathered);
    assert.deepEqual(plain(gathered.blanks), [10, 20, 300, 150, 6, 0.95, 0.95, 0.95]);
    assert.equal(gathered.texts.length, 0, "none of the error page's text");
    assert.equal(gathered.fronts.length, 8, "the page's own front alone");
    const blank = layout.pageShapes(gathered).find((shape) => shape.includes("0.950 0.950 0.950"));
    assert.match(blank, /point \[ 10 -20 6, 310 -20 6, 310 -170 6, 10 -170 6 \]/);
    assert.doesNotMatch(blank, /TextureCoordinate/, "over the picture, not of it");
  });

  test("an image that did not load gives its alt text in its box where text is drawn, and none where the picture shows it", () => {
    const image = { url: "missing.png", x: 20, y: 40, z: 6, w: 120, h: 200, alt: "A map of the islands of the south", style: style({ fontSize: "16px" }) };
    const runs = layout.altTexts(image, true);
    assert.ok(runs.length >= 1);
    assert.deepEqual(plain([runs[0].x, runs[0].y]), [20, 40]);
    assert.ok(runs.flatMap((run) => run.lines).length > 1, "wrapped to the image's width");
    for (const run of runs) for (const line of run.lines) assert.ok(layout.textWidth(line, 16) <= 120, line);
    assert.deepEqual(plain(layout.altTexts(image, false)), []);
    assert.deepEqual(plain(layout.altTexts({ ...image, alt: "  " }, true)), []);
  });
});

describe("the shapes' VRML", () => {
  test("fronts take the page picture at their page rectangle, or their colours where text is drawn", () => {
    const pictured = layout.newLayout(1000, 500);
    layout.front(pictured, 100, 50, 200, 100, 3, red);
    const [fronts] = layout.pageShapes(pictured);
    assert.match(fronts, /^DEF PageFronts Shape/);
    assert.match(fronts, /point \[ 100 -50 3, 300 -50 3, 300 -150 3, 100 -150 3 \]/);
    assert.match(fronts, /TextureCoordinate \{ point \[ 0\.10000 0\.90000, 0\.30000 0\.90000, 0\.30000 0\.70000, 0\.10000 0\.70000 \]/);

    const withText = layout.newLayout(1000, 5000);
    layout.front(withText, 0, 0, 10, 10, 3, red);
    layout.front(withText, 0, 0, 10, 10, 6, null);  // no colour: left out
    const [coloured] = layout.pageShapes(withText);
    assert.match(coloured, /color Color \{ color \[ 1\.000 0\.000 0\.000 \] \}/);
    assert.doesNotMatch(coloured, /TextureCoordinate/);
    assert.equal(coloured.match(/coordIndex \[ ([^\]]*) \]/)[1], "0 3 2 1 -1");
  });

  test("sides run from the ancestor's depth to the element's, and images are quads of their own url", () => {
    const gathered = layout.newLayout(1024, 768);
    layout.sides(gathered, 10, 20, 30, 40, 3, 6, null);
    gathered.images.push({ url: 'a "b"\\c.png', x: 0, y: 0, z: 3, w: 20, h: 10 });
    const [sides, image] = layout.pageShapes(gathered);
    assert.match(sides, /point \[ 10 -20 3, 40 -20 3, 40 -60 3, 10 -60 3, 10 -20 6, 40 -20 6, 40 -60 6, 10 -60 6 \]/);
    assert.match(sides, /color \[ (0\.600 0\.600 0\.600(, | )){4}\]/, "one colour for the four faces");
    assert.match(image, /^Transform \{ translation 10 -5 3 /);
    assert.match(image, /url "a 'b'\/c\.png"/);
  });

  test("links are one transparent shape, and none without links", () => {
    assert.equal(layout.linkShapeText([]), null);
    const text = layout.linkShapeText([{ x: 1, y: 2, w: 3, h: 4, z: 5 }, { x: 0, y: 0, w: 1, h: 1, z: 1 }]);
    assert.match(text, /transparency 1/);
    assert.match(text, /coordIndex \[ 0 1 2 3 -1 4 5 6 7 -1 \]/);
  });

  test("the page's background is its own, else the document's, else white", () => {
    const cases = [
      [style({ backgroundColor: red }), "0 0 1", red],
      [style({ backgroundColor: grey }), "0 0 1", { r: 0, g: 0, b: 1 }],
      [null, "0.2 0.4 0.6", { r: 0.2, g: 0.4, b: 0.6 }],
      [null, "0.501961 0.501961 0.501961", white],
      [null, "", white],
      [null, "not a colour", white],
    ];
    for (const [pageStyle, documentBackground, expected] of cases) {
      const context = loadLayout({ documentBackground });
      assert.deepEqual(plain(context.pageBackground(pageStyle)), expected, documentBackground);
    }
  });

  test("author content stands at its place inside the author's transforms, unset fields taking their defaults", () => {
    const transform = element("X3DTRANSFORM", { translation: { x: 0, y: 0, z: 0 }, scale: { x: 2, y: 2, z: 2 } },
                              { unset: ["translation"] });
    const gathered = layout.newLayout(1024, 768);
    const group = layout.authorTransform(transform, 100, 200, 3, null, gathered);
    layout.authorNode(element("X3DSTRING", { string: "Shape {}" }), "X3DSTRING", 110, 220, 3, 20, 10, group, gathered);
    layout.authorNode(element("X3DINLINE", { url: ['b"x.wrl', "c.wrl"] }), "X3DINLINE", 0, 0, 0, 10, 10, null, gathered);
    layout.authorNode(element("X3DINLINE", { url: [] }), "X3DINLINE", 0, 0, 0, 10, 10, null, gathered);
    const texts = gathered.nodes.map((node) => layout.authorText(node, 0, 0, 0));
    assert.deepEqual(plain(texts), [
      "Transform { translation 100 -200 3 children Transform { translation 0 0 0 rotation 0 0 1 0 scale 2 2 2 children " +
        "[ Transform { translation 20 -25 3 children Group { children [ Shape {} ] } } ] } }",
      "Transform { translation 0 0 0 children [ Transform { translation 5 -5 3 children Inline { url [ \"b'x.wrl\", \"c.wrl\" ] } } ] }",
    ]);
  });
});

describe("the pointer", () => {
  const links = [
    { href: "big", x: 0, y: 0, w: 500, h: 500, z: 4 },
    { href: "small", x: 100, y: 100, w: 20, h: 10, z: 7 },
  ];
  test("finds the smallest link under it, and none beside them", () => {
    const cases = [[{ x: 105, y: -105 }, "small"], [{ x: 300, y: -300 }, "big"], [{ x: 600, y: -10 }, null], [{ x: 10, y: 10 }, null]];
    for (const [point, href] of cases) assert.equal(layout.linkAt(links, point)?.href ?? null, href, JSON.stringify(point));
  });

  test("a click on a link raises gotourl with its address", () => {
    const context = loadLayout({ documentWidth: 1024, documentHeight: 768 });
    context.Browser.currentScene.rootNodes = [page([element("A", { ...at(10, 10, 100, 20), href: ["https://example.com/x"] })])];
    context.initialize();
    assert.equal(context.layoutError_changed, "");
    context.set_hitPoint({ x: 50, y: -20 });
    assert.deepEqual(plain(context.highlight), { translation: { x: 60, y: -20, z: 4 }, scale: { x: 104, y: 24, z: 1 } });
    context.set_touchTime(1);
    assert.equal(context.built.at(-1), "loadURL OnEvent('gotourl','https://example.com/x')");
    context.set_isOver(false);
    context.set_touchTime(2);
    assert.equal(context.built.filter((text) => text.startsWith("loadURL")).length, 1, "nothing under the pointer");
  });

  test("a press on a link that turned the view is a drag: the link is not followed", () => {
    const context = loadLayout({ documentWidth: 1024, documentHeight: 768 });
    context.Browser.currentScene.rootNodes = [page([element("A", { ...at(10, 10, 100, 20), href: ["https://example.com/x"] })])];
    context.initialize();
    const follows = () => context.built.filter((text) => text.startsWith("loadURL")).length;
    context.set_viewerPosition({ x: 512, y: -288, z: 927 });
    context.set_viewerOrientation({ x: 0, y: 0, z: 1, angle: 0 });
    const cases = [
      ["still", () => {}, 1],
      ["moved", () => context.set_viewerPosition({ x: 530, y: -288, z: 920 }), 0],
      ["turned", () => context.set_viewerOrientation({ x: 0, y: 1, z: 0, angle: 0.3 }), 0],
    ];
    for (const [name, during, followed] of cases) {
      const before = follows();
      context.set_hitPoint({ x: 50, y: -20 });
      context.set_isActive(true);
      during();
      context.set_isActive(false);
      context.set_touchTime(1);
      assert.equal(follows() - before, followed, name);
    }
  });
});
