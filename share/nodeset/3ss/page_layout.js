// The page layout: the script of DOCUMENT.wrl's PageLayout Script node, which
// X_ITE loads by its url (beside DOCUMENT.wrl) and runs with the node's fields
// as globals (documentWidth, geometry, placed_changed, ...) and X_ITE's
// Browser. It lays the page out once after load: it walks every PAGE root node
// of the scene (and the frames inside), adds up each element's offsets through
// its ancestors and builds a few merged shapes: the fronts of every element
// that draws something (textured with the page picture, so the front view is
// the picture), their sides (the element's colours), images, form fields, text
// when the picture is too small to read, the author's 3D content, and one
// touch sensor for every link and image-map area. Element instances
// themselves hold fields only.
// Units: one page pixel is one unit; page x is scene x, page y down is scene
// -y; each element that draws stands DEPTH_STEP units in front of the nearest
// drawing ancestor. See share/nodeset/README.md.
// tests/js/page_layout.test.js runs the parts that need no X_ITE in Node, with
// plain objects for nodes.

var DEPTH_STEP = 3;            // units between an element and its drawing ancestor
var SLAB_DEPTH = 6;            // extra depth of a form field
var PICTURE_LIMIT = 2048;      // the page picture's longer side at most
var TEXT_BELOW_SCALE = 0.99;   // text drawn when the picture shows the page smaller than this
var TRANSPARENT_GREY = 0.501961; // a computed 'transparent' background, as written
// The font atlas (3ss/images/font512emb.png, made with tools/make_font_atlas.js):
// 16 x 16 cells of 32 px holding the code points 32 to 287 in 24 px type, each
// glyph's origin GLYPH_LEFT px into its cell and its baseline GLYPH_BASELINE
// px down; the advances in em.
var ATLAS_FIRST = 32, ATLAS_GLYPHS = 256, ATLAS_COLUMNS = 16, ATLAS_CELL = 32, ATLAS_PIXELS = 512, ATLAS_TYPE = 24;
var GLYPH_LEFT = 4, GLYPH_BASELINE = 25;
var GLYPH_ADVANCES = [0.318,0.402,0.46,0.838,0.636,0.95,0.89,0.275,0.39,0.39,0.5,0.838,0.318,0.338,0.318,0.337,0.636,0.636,0.636,0.636,0.636,0.636,0.636,0.636,0.636,0.636,0.337,0.337,0.838,0.838,0.838,0.536,1,0.722,0.735,0.765,0.802,0.73,0.694,0.799,0.872,0.395,0.401,0.747,0.664,1.024,0.875,0.82,0.673,0.82,0.753,0.685,0.667,0.843,0.722,1.028,0.712,0.66,0.695,0.39,0.337,0.39,0.838,0.5,0.5,0.596,0.64,0.56,0.64,0.592,0.37,0.64,0.644,0.32,0.31,0.606,0.32,0.948,0.644,0.602,0.64,0.64,0.478,0.513,0.402,0.644,0.565,0.856,0.564,0.565,0.527,0.636,0.337,0.636,0.838,0.6,0.39,0.39,0.317,0.317,0.276,0.276,0.509,0.509,0.41,0.41,0.234,0.234,0.334,0.334,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.6,0.318,0.402,0.636,0.636,0.636,0.636,0.337,0.5,0.5,1,0.475,0.612,0.838,0,1,0.5,0.5,0.838,0.401,0.401,0.5,0.65,0.636,0.318,0.5,0.401,0.47,0.612,0.969,0.969,0.969,0.536,0.722,0.722,0.722,0.722,0.722,0.722,1.001,0.765,0.73,0.73,0.73,0.73,0.395,0.395,0.395,0.395,0.807,0.875,0.82,0.82,0.82,0.82,0.82,0.838,0.82,0.843,0.843,0.843,0.843,0.66,0.676,0.668,0.596,0.596,0.596,0.596,0.596,0.596,0.94,0.56,0.592,0.592,0.592,0.592,0.32,0.32,0.32,0.32,0.602,0.644,0.602,0.602,0.602,0.602,0.602,0.838,0.602,0.644,0.644,0.644,0.644,0.565,0.64,0.565,0.722,0.596,0.722,0.596,0.722,0.596,0.765,0.56,0.765,0.56,0.765,0.56,0.765,0.56,0.802,0.64,0.807,0.64,0.73,0.592,0.73,0.592,0.73,0.592,0.73,0.592,0.73,0.592,0.799,0.64,0.799,0.64];
var TEXT_BAND = 1024;          // text is built in bands this tall, as the viewer comes near
var FIRST_SCREEN_MIDDLE = 288; // page y of the start view's middle: its text bands are built with the page
// Text that is markup: what a NOSCRIPT holds while scripts run, not shown.
var MARKUP = /^\s*<[A-Za-z!/][^>]*>/;

// Every kind of element the layout tells apart, one row each; a kind without
// a row is a box, which draws a front where its style gives it a background
// colour or a visible border. Columns:
//   hidden     never shown, nor anything inside it
//   flow       'text': its text flows through its parent's box; 'break': a line break
//   draws      'page': the whole page picture (a frame's page draws nothing of
//              its own); 'author': the author's 3D content at its place;
//              'field': a form field's slab; 'image': its own image, where it
//              has a url; 'front': a front even without colours
//   inside     its children's offsets start inside its border
//   touch      'link': a click on it follows its href; 'area': an image-map area
//   transform  the author's transform around the author content inside it
var KINDS = {
  PAGE: { draws: 'page' },
  HEAD: { hidden: true }, SCRIPT: { hidden: true }, META: { hidden: true }, LINK: { hidden: true },
  TITLE: { hidden: true }, COMMENT: { hidden: true }, BASE: { hidden: true }, BASEFONT: { hidden: true },
  PARAM: { hidden: true }, NOSCRIPT: { hidden: true }, OFFSET: { hidden: true },
  CURRENTSTYLE: { hidden: true }, LOCATION: { hidden: true }, OPTION: { hidden: true },
  TEXT: { flow: 'text' },
  BR: { flow: 'break' },
  INPUT: { draws: 'field' }, TEXTAREA: { draws: 'field' }, SELECT: { draws: 'field' }, BUTTON: { draws: 'field' },
  IMG: { draws: 'image' },
  HR: { draws: 'front' }, FRAME: { draws: 'front' }, IFRAME: { draws: 'front' },
  TD: { inside: true }, TABLE: { inside: true },
  A: { touch: 'link' },
  AREA: { touch: 'area' },
  X3DINLINE: { draws: 'author' }, X3DSTRING: { draws: 'author' },
  X3DTRANSFORM: { transform: true },
};
var BOX = { };

// How far what an element draws stands out of its nearest drawing ancestor;
// the author's content stands at its own depth and adds none.
var DEPTHS = { page: DEPTH_STEP, front: DEPTH_STEP, image: DEPTH_STEP, slab: DEPTH_STEP + SLAB_DEPTH, author: 0 };

function kindOf (type)
{
  return Object .prototype .hasOwnProperty .call (KINDS, type) ? KINDS [type] : BOX;
}

// The built page, which the pointer and the viewer's moves work on: its links
// and the text bands not built yet.
var page = null;
// The link under the pointer.
var current = null;

function initialize ()
{
  try { layoutPage (); }
  catch (error) { layoutError_changed = String (error) + ' ' + error .stack; }
}

// What a layout gathers before it builds: the page's size, whether text is
// drawn, the fronts, sides, texts and images of what draws, the author's
// content, the links and how many elements were placed and drew.
function newLayout (documentWidth, documentHeight)
{
  var width = documentWidth > 0 ? documentWidth : 1024;
  var height = documentHeight > 0 ? documentHeight : 768;
  var longer = Math .max (width, height);
  return {
    width: width, height: height,
    text: PICTURE_LIMIT / longer < TEXT_BELOW_SCALE,
    fronts: [ ], sides: [ ], texts: [ ], images: [ ], nodes: [ ], links: [ ], textBands: [ ], elements: [ ], blanks: [ ],
    lastImage: null, placed: 0, drawn: 0,
  };
}

function layoutPage ()
{
  makePlainShaders ();
  var scene = topScene ();
  var roots = scene .rootNodes;
  var layout = page = newLayout (documentWidth, documentHeight);
  if (!pictureTexture)
    pictureTexture = scene .getNamedNode ('PageImagePreview');
  for (var i = 0; i < roots .length; ++ i)
  {
    var root = roots [i];
    if (root && root .getNodeTypeName () === 'PAGE')
      walk (root, 0, 0, 0, layout);
  }
  build (layout);
  placed_changed = layout .placed;
  drawn_changed = layout .drawn;
  geometry_changed = geometry;
}

// The scene the page lives in: this script runs in the body of the DOCUMENT
// instance, whose own context is that scene.
function topScene ()
{
  var context = Browser .currentScene;
  try
  {
    while (context .getOuterNode && context .getOuterNode ())
      context = context .getOuterNode () .getExecutionContext ();
  }
  catch (error) { }
  return context;
}

// Whether the file set a field (an unset one holds the prototype's default);
// a value that is no node's field is set.
function isSet (node, name)
{
  try { return node .getValue () .getField (name) .getModificationTime () >= 0; }
  catch (error) { return true; }
}

function px (text)
{
  var value = parseFloat (text);
  return isFinite (value) ? value : 0;
}

function has (node, name)
{
  try { return name in node; } catch (error) { return false; }
}

// An element's box relative to its parent element.
function offsets (node, type)
{
  if (type === 'PAGE')
    return { left: 0, top: 0, width: node .offsetWidth, height: node .offsetHeight };
  if (has (node, 'offsetNode'))
  {
    var o = node .offsetNode;
    if (o)
      return { left: o .offsetLeft, top: o .offsetTop, width: o .offsetWidth, height: o .offsetHeight };
  }
  if (has (node, 'offsetWidth'))
    return { left: node .offsetLeft, top: node .offsetTop, width: node .offsetWidth, height: node .offsetHeight };
  return { left: 0, top: 0, width: 0, height: 0 };
}

function colorText (color)
{
  return color .r .toFixed (3) + ' ' + color .g .toFixed (3) + ' ' + color .b .toFixed (3);
}

// A url as a VRML string; its quotes become apostrophes and its backslashes
// slashes, which no url needs as they are.
function quoted (text)
{
  return '"' + String (text) .split ('"') .join ("'") .split ('\\') .join ('/') + '"';
}

function styleOf (node)
{
  return has (node, 'currentStyle') ? node .currentStyle : null;
}

// How an element is displayed: the scene file leaves 'inline', the most
// common, to the prototype's default, which is empty.
function displayOf (style)
{
  return style && style .display ? String (style .display) : 'inline';
}

// Whether an element is shown: not of a hidden kind, nor hidden by its style.
function shown (kind, style)
{
  return !kind .hidden && !(style && (style .display === 'none' || style .visibility === 'hidden'));
}

// What an element draws of its own: 'page', 'author', 'slab', 'image',
// 'front' or null for nothing. A frame's PAGE (inFlow) draws nothing: the
// frame element drew it.
function drawing (node, type, kind, style, box, inFlow)
{
  if (kind .draws === 'page')
    return inFlow ? null : 'page';
  if (kind .draws === 'author')
    return 'author';
  if (box .width <= 0 || box .height <= 0)
    return null;
  if (kind .draws === 'field')
    return type === 'INPUT' && node .type === 'hidden' ? null : 'slab';
  if (kind .draws === 'image' && node .url .length && node .url [0])
    return 'image';
  if (!style)
    return null;
  if (kind .draws === 'front' || backgroundOf (style) || borderColor (style))
    return 'front';
  return null;
}

// What the layout does with one element of a shown kind: what it draws and
// the depth that adds, whether it takes clicks, whether it is the author's
// transform, and whether its children's offsets start inside its border.
function decide (node, type, style, box, inFlow)
{
  var kind = kindOf (type);
  var draws = drawing (node, type, kind, style, box, inFlow);
  var touch = kind .touch || null;
  if (touch === 'link' && !(node .href .length && node .href [0]))
    touch = null;
  return {
    draws: draws,
    depth: draws ? DEPTHS [draws] : 0,
    touch: touch,
    transform: !!kind .transform,
    inside: !!(style && (kind .inside || (style .position && style .position !== 'static'))),
  };
}

// Walks the tree from an explicit stack: pages nest thousands deep.
function walk (root, x, y, z, layout)
{
  var stack = [ { node: root, x: x, y: y, z: z, flow: null, link: null, author: null } ];
  while (stack .length)
  {
    var item = stack .pop ();
    var node = item .node;
    if (!node)
      continue;
    var type = node .getNodeTypeName ();
    var kind = kindOf (type);
    if (kind .hidden)
      continue;
    if (kind .flow === 'text')
    {
      if (item .flow)
        flowText (node, item .flow, layout);
      continue;
    }
    var style = styleOf (node);
    if (!shown (kind, style))
      continue;
    var box = offsets (node, type);
    var ax = item .x + box .left, ay = item .y + box .top, az = item .z;
    var element = decide (node, type, style, box, !!item .flow);
    // A frame whose page did not load holds the browser's error page: the
    // frame is shown blank, without that page's text.
    var failedFrame = type === 'IFRAME' && has (node, 'url') && /^chrome-error:/i .test (String (node .url));
    // An inline element's text runs on in its parent's lines.
    var sharesFlow = !!item .flow && !kind .draws && !kind .flow && !!style && displayOf (style) === 'inline';
    layout .placed ++;
    if (box .width > 0 && box .height > 0)
      layout .elements .push ({ node: node, type: type, x: ax, y: ay, w: box .width, h: box .height, level: item .level || 0 });
    if (item .flow && kind .flow === 'break')
    {
      item .flow .x = item .flow .left;
      item .flow .y += item .flow .lineHeight || 16;
    }
    else if (sharesFlow)
      startInline (item .flow, ax, ay, box);
    else if (item .flow)
    {
      fitLastText (item .flow, ax, ay);
      afterInline (item .flow, ax, ay, box);
    }
    if (kind .draws === 'image')
      layout .lastImage = { x: ax, y: ay };
    if (type === 'LI' && layout .text)
      listMarker (style, item .ordinal || 1, ax, ay, az, layout);
    if (failedFrame)
    {
      blank (layout, ax, ay, box .width, box .height, az + DEPTH_STEP, FAILED_FRAME);
      layout .drawn ++;
      continue;
    }
    if (element .draws)
      draw (element .draws, node, type, style, ax, ay, az, box, item, layout);
    if (element .depth)
    {
      layout .drawn ++;
      az += element .depth;
    }
    var link = item .link;
    if (element .touch === 'link')
    {
      link = { href: node .href [0] };
      addLink (layout, link, ax, ay, box .width, box .height, az);
    }
    else if (element .touch === 'area')
      addArea (layout, node, az);
    var author = item .author;
    if (element .transform)
      author = authorTransform (node, ax, ay, az, author, layout);
    if (!has (node, 'children'))
      continue;
    var children = node .children;
    if (!children .length)
      continue;
    var flow = sharesFlow ? inlineFlow (item .flow, style, az, link, box .height) : {
      x: ax + padding (style, 'Left'), y: ay + padding (style, 'Top'),
      left: ax + padding (style, 'Left'), right: ax + Math .max (box .width, 1) - padding (style, 'Right'),
      z: az, style: style || (item .flow ? item .flow .style : null), link: link, lineHeight: 0, height: box .height,
    };
    if (!sharesFlow && flow .right <= flow .left + 8 && item .flow)
    {
      flow .left = item .flow .left;
      flow .right = item .flow .right;
    }
    // The offsets of the children of an offset parent start inside its border.
    var cx = ax, cy = ay;
    if (element .inside)
    {
      cx += px (style .borderLeftWidth);
      cy += px (style .borderTopWidth);
    }
    // A list item's number: its place among the items of its list.
    var ordinals = [ ], items = 0;
    for (var c = 0; c < children .length; ++ c)
      ordinals .push (children [c] && children [c] .getNodeTypeName () === 'LI' ? ++ items : 0);
    // Children are taken in document order: the stack takes them reversed.
    for (var c = children .length - 1; c >= 0; -- c)
      stack .push ({ node: children [c], x: cx, y: cy, z: az, flow: flow, link: link, author: author, level: (item .level || 0) + 1,
                     ordinal: ordinals [c] });
  }
}

function padding (style, side)
{
  if (!style)
    return 0;
  return px (style ['padding' + side]) + px (style ['border' + side + 'Width']);
}

// An inline element that the page laid out where the text before it would
// still run (the atlas face is wider than the page's) narrows that text's
// last line to end where the element starts, so that the two do not print
// over each other.
function fitLastText (flow, x, y)
{
  var last = flow .lastText;
  flow .lastText = null;
  if (!last || Math .abs (y - last .y) >= (flow .lineHeight || 16) || x >= flow .x || x <= last .x)
    return;
  var room = x - last .x, width = flow .x - last .x;
  last .run .lastSqueeze = Math .max (room / width, 0.5);
  flow .x = last .x + width * last .run .lastSqueeze;
}

// The flow of an inline element's children: its own style, depth and link,
// the place in the lines its parent's (shared, so that the parent's text
// goes on where the element's ended, and a link that wraps wraps at the
// parent's edges).
var SHARED_FLOW = [ 'x', 'y', 'left', 'right', 'lineHeight', 'lastText', 'spaced' ];

function inlineFlow (parent, style, z, link, height)
{
  var flow = { style: style || parent .style, z: z, link: link, height: height };
  SHARED_FLOW .forEach (function (name)
  {
    Object .defineProperty (flow, name, { get: function () { return parent [name]; },
                                          set: function (value) { parent [name] = value; }, enumerable: true });
  });
  return flow;
}

// Where an inline element starts, the page's offsets put the flow right:
// the text before it ends there (narrowed if it ran on), and on another
// line the flow moves to it. A raised or lowered element on the same line
// (sup, sub) leaves the line where it is.
function startInline (flow, x, y, box)
{
  if (box .width <= 0 && box .height <= 0)
    return;
  fitLastText (flow, x, y);
  if (Math .abs (y - flow .y) >= (flow .lineHeight || 16) * 0.8)
    flow .y = y;
  flow .x = x;
  // The text inside starts where the page put it: no blank added or taken.
  flow .spaced = 'placed';
}

// After an inline element, text of its parent goes on behind it.
function afterInline (flow, x, y, box)
{
  if (box .width <= 0 && box .height <= 0)
    return;
  var line = flow .lineHeight || 16;
  flow .spaced = false;
  if (box .height <= line * 1.6)
  {
    flow .x = x + box .width;
    flow .y = y;
  }
  else
  {
    flow .x = flow .left;
    flow .y = y + box .height;
  }
}

// A character's cell in the atlas, or -1 for one it does not hold.
function glyphOf (code)
{
  var cell = code - ATLAS_FIRST;
  return cell >= 0 && cell < ATLAS_GLYPHS ? cell : -1;
}

function advanceOf (code)
{
  var cell = glyphOf (code);
  return cell >= 0 && GLYPH_ADVANCES .length ? GLYPH_ADVANCES [cell] : 0.5;
}

// Punctuation of Latin text the atlas draws as its plain look-alike, so that
// a line with a dash or curly quotes keeps to the atlas.
var FOLDS = {
  0x2018: "'", 0x2019: "'", 0x201a: "'", 0x201b: "'", 0x2032: "'", 0x2035: "'",
  0x201c: '"', 0x201d: '"', 0x201e: '"', 0x201f: '"', 0x2033: '"',
  0x2010: '-', 0x2011: '-', 0x2012: '-', 0x2013: '-', 0x2014: '-', 0x2015: '-', 0x2212: '-',
  0x2026: '...', 0x2022: '\u00b7', 0x2027: '\u00b7', 0x2219: '\u00b7', 0x25aa: '\u00b7', 0x25cf: '\u00b7',
  0x2002: ' ', 0x2003: ' ', 0x2007: ' ', 0x2009: ' ', 0x200a: ' ', 0x202f: ' ', 0x205f: ' ',
  0x200b: '', 0x200c: '', 0x200d: '', 0x200e: '', 0x200f: '', 0x2060: '', 0xfeff: '',
};

function folded (text)
{
  return text .replace (/[\u2000-\u206f\u2212\u2219\u25aa\u25cf\ufeff]/g, function (c)
  {
    var to = FOLDS [c .charCodeAt (0)];
    return to === undefined ? c : to;
  });
}

// Whether the atlas draws every character of a text.
function inAtlas (text)
{
  for (var i = 0; i < text .length; ++ i)
    if (glyphOf (text .charCodeAt (i)) < 0)
      return false;
  return true;
}

// Characters an em wide and with no spaces between words: ideographs, kana,
// Hangul and full-width forms.
var WIDE = /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/;

// Whether a style's text is bold or underlined.
function lookOf (style)
{
  return {
    bold: !!style && /^(bold|bolder|[6-9]00)$/i .test (String (style .fontWeight || '')),
    underline: !!style && /underline/i .test (String (style .textDecoration || '')),
  };
}

// The CSS font of a text's style, for the page's fonts to draw it.
function fontOf (style, size)
{
  var family = style && style .fontFamily ? String (style .fontFamily) : '';
  var italic = style && /italic|oblique/i .test (String (style .fontStyle || '')) ? 'italic ' : '';
  var weight = style ? String (style .fontWeight || '') : '';
  weight = /^(bold|bolder|[5-9]00)$/i .test (weight) ? 'bold ' : '';
  // No generic family after the page's own: where none of them is found the
  // browser's standard font draws, as it does on the page.
  return italic + weight + size + 'px ' + (family || 'serif');
}

// A 2D canvas context of the browser the layout runs in (null in a plain
// script host): it measures and draws text the atlas has no glyphs for.
var canvasContext;
function textCanvas ()
{
  if (canvasContext === undefined)
  {
    canvasContext = null;
    try
    {
      if (typeof document !== 'undefined' && document .createElement)
        canvasContext = document .createElement ('canvas') .getContext ('2d') || null;
    }
    catch (error) { }
  }
  return canvasContext;
}

// The width of a text in page pixels as the page's fonts set it, so that
// lines break where the page broke them (the atlas's letters are then fitted
// to that width); where no canvas measures, the atlas's advances (wide
// characters an em each).
function textWidth (text, size, font)
{
  var context = font ? textCanvas () : null;
  if (context)
  {
    context .font = font;
    return context .measureText (text) .width;
  }
  return atlasWidth (text, size);
}

function atlasWidth (text, size)
{
  var width = 0;
  for (var i = 0; i < text .length; ++ i)
    width += WIDE .test (text .charAt (i)) ? 1 : advanceOf (text .charCodeAt (i));
  return width * size;
}

// The pieces a text may break between: its words, and inside a word wider
// than a line (Chinese, Japanese, Thai run on without spaces) its segments
// as the browser's word breaker finds them, else its characters. Each piece
// says whether a space stood before it.
function pieces (text, size, font, room)
{
  var words = text .split (' '), out = [ ];
  for (var w = 0; w < words .length; ++ w)
  {
    var word = words [w];
    if (!word)
      continue;
    if (textWidth (word, size, font) <= room || word .length < 2)
    {
      out .push ({ text: word, space: out .length > 0 });
      continue;
    }
    var parts = segments (word);
    for (var p = 0; p < parts .length; ++ p)
      out .push ({ text: parts [p], space: p === 0 && out .length > 0 });
  }
  return out;
}

function segments (word)
{
  try
  {
    if (typeof Intl !== 'undefined' && Intl .Segmenter)
    {
      var found = [ ], it = new Intl .Segmenter (undefined, { granularity: 'word' }) .segment (word);
      for (var s of it)
        found .push (s .segment);
      if (found .length > 1)
        return found;
    }
  }
  catch (error) { }
  return Array .from (word);
}

// The height of a line whose line height is 'normal', as the page's font
// gives it (its ascent and descent); 1.2 em where no canvas measures.
var normalLines = { };
function normalLineHeight (font, size)
{
  if (Object .prototype .hasOwnProperty .call (normalLines, font))
    return normalLines [font];
  var line = size * 1.2, context = textCanvas ();
  if (context)
  {
    context .font = font;
    var metrics = context .measureText ('Hg');
    var height = (metrics .fontBoundingBoxAscent || 0) + (metrics .fontBoundingBoxDescent || 0);
    if (height > size * 0.8 && height < size * 3)
      line = height;
  }
  return normalLines [font] = line;
}

function fontSize (style)
{
  var size = style ? px (style .fontSize) : 0;
  return size > 0 ? size : 16;
}

// Gathers what an element draws (drawing () named it) at its page place.
function draw (what, node, type, style, x, y, z, box, item, layout)
{
  var w = box .width, h = box .height;
  switch (what)
  {
    case 'page':
      front (layout, 0, 0, layout .width, layout .height, z, pageBackground (style), style);
      break;
    case 'author':
      authorNode (node, type, x, y, z, w, h, item .author, layout);
      break;
    case 'slab':
      slab (node, type, style, x, y, z, w, h, layout);
      break;
    case 'image':
      layout .images .push ({ url: node .url [0], x: x, y: y, z: z + DEPTH_STEP, w: w, h: h,
                              alt: has (node, 'description') ? String (node .description) : '', style: style });
      sides (layout, x, y, w, h, z, z + DEPTH_STEP, style && isSet (style, 'borderColor') ? style .borderColor : null);
      break;
    case 'front':
      var background = backgroundOf (style);
      var border = borderColor (style);
      front (layout, x, y, w, h, z + DEPTH_STEP, opaque (background), style);
      sides (layout, x, y, w, h, z, z + DEPTH_STEP, border || background || style .color);
      break;
  }
}

// The marker of a list item, outside its box to the left as the page draws
// it: a bullet, or its number for the numbered kinds; none for 'none' or a
// marker inside the box (the item's text holds it).
var NUMBERED = /^(decimal|decimal-leading-zero|lower-alpha|lower-latin|upper-alpha|upper-latin|lower-roman|upper-roman)$/;

function listMarker (style, ordinal, x, y, z, layout)
{
  var type = style ? String (style .listStyleType || '') : '';
  if (type === 'none' || (style && style .listStylePosition === 'inside') || (style && style .display && style .display !== 'list-item'))
    return;
  var marker = NUMBERED .test (type) ? markerNumber (type, ordinal) + '.' : '\u00b7';
  var size = fontSize (style);
  var width = textWidth (marker, size);
  layout .texts .push ({ lines: [ marker ], x: x - width - size * 0.4, y: y, z: z + 0.5, size: size, spacing: 1.2,
                         color: style ? style .color : null, bold: marker === '\u00b7' });
}

function markerNumber (type, n)
{
  if (/alpha|latin/ .test (type))
  {
    var letters = '';
    for (var m = n; m > 0; m = Math .floor ((m - 1) / 26))
      letters = String .fromCharCode (97 + (m - 1) % 26) + letters;
    return type .indexOf ('upper') === 0 ? letters .toUpperCase () : letters;
  }
  if (/roman/ .test (type))
  {
    var numerals = [ [1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'], [50, 'l'], [40, 'xl'], [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i'] ];
    var roman = '';
    for (var i = 0, rest = n; i < numerals .length; ++ i)
      for (; rest >= numerals [i] [0]; rest -= numerals [i] [0])
        roman += numerals [i] [1];
    return type .indexOf ('upper') === 0 ? roman .toUpperCase () : roman;
  }
  return type === 'decimal-leading-zero' && n < 10 ? '0' + n : String (n);
}

// The background colour the file gave a style, or null.
function backgroundOf (style)
{
  return isSet (style, 'backgroundColor') ? style .backgroundColor : null;
}

function borderColor (style)
{
  var sidesOf = [ 'Top', 'Right', 'Bottom', 'Left' ];
  for (var i = 0; i < 4; ++ i)
  {
    var s = sidesOf [i];
    var kind = style ['border' + s + 'Style'];
    if (px (style ['border' + s + 'Width']) > 0 && kind !== 'none' && kind !== 'hidden')
      return style ['border' + s + 'Color'];
  }
  return null;
}

// A rectangle facing the viewer, textured with the page picture where the page
// has it. Where text is drawn the picture is too small to show anything but a
// blur behind the letters: the front then has its background colour, and a
// front without one is left out (its ancestor's shows through).
function front (layout, x, y, w, h, z, color, style)
{
  if (!layout .text)
    layout .fronts .push (x, y, w, h, z);
  else if (color)
    layout .fronts .push (x, y, w, h, z, color .r, color .g, color .b);
}

// A background colour, or null for the neutral grey that stands for
// 'transparent' in the scene file.
function opaque (color)
{
  if (!color || (Math .abs (color .r - TRANSPARENT_GREY) < 0.002 && color .g === color .r && color .b === color .r))
    return null;
  return color;
}

// The page's own background: its style's, else the document's, else the
// browser's white.
function pageBackground (style)
{
  var own = style && isSet (style, 'backgroundColor') ? opaque (style .backgroundColor) : null;
  if (own)
    return own;
  var parts = String (documentBackground) .split (' ');
  if (parts .length === 3 && isFinite (parseFloat (parts [0])))
    own = opaque ({ r: px (parts [0]), g: px (parts [1]), b: px (parts [2]) });
  return own || { r: 1, g: 1, b: 1 };
}

// The colour a frame whose page did not load is shown in.
var FAILED_FRAME = { r: 0.95, g: 0.95, b: 0.95 };

// A rectangle of one colour over whatever the picture shows there.
function blank (layout, x, y, w, h, z, color)
{
  if (w > 0 && h > 0)
    layout .blanks .push (x, y, w, h, z, color .r, color .g, color .b);
}

// The four sides of a box from depth z0 to z1, in one colour.
function sides (layout, x, y, w, h, z0, z1, color)
{
  var c = color ? color : { r: 0.6, g: 0.6, b: 0.6 };
  layout .sides .push (x, y, w, h, z0, z1, c .r, c .g, c .b);
}

// A form field: a slab standing out of its parent with its value on it.
function slab (node, type, style, x, y, z, w, h, layout)
{
  var z1 = z + DEPTH_STEP + SLAB_DEPTH;
  var background = style && isSet (style, 'backgroundColor') ? style .backgroundColor : { r: 0.94, g: 0.94, b: 0.94 };
  front (layout, x, y, w, h, z1, background, style);
  sides (layout, x, y, w, h, z, z1, background);
  var value = has (node, 'value') ? node .value : '';
  if (type === 'INPUT' && (node .type === 'checkbox' || node .type === 'radio'))
    value = node .checked ? 'x' : '';
  if (type === 'INPUT' && node .type === 'password')
    value = value .replace (/./g, '*');
  if (value && layout .text)
  {
    var size = fontSize (style);
    layout .texts .push ({ lines: [ folded (value .replace (/\s+/g, ' ')) .slice (0, 200) ], x: x + 3, y: y + Math .max (0, (h - size) / 2),
                           z: z1 + 0.5, size: size, spacing: 1.2, color: style ? style .color : null, font: fontOf (style, size) });
  }
}

// The text of a TEXT node, flowed through its parent's box.
function flowText (node, flow, layout)
{
  var html = node .innerHtml;
  var text = html .length ? html .join (' ') : '';
  if (!/\S/ .test (text) || MARKUP .test (text))
    return;
  var size = fontSize (flow .style);
  var font = fontOf (flow .style, size);
  var line = flow .style && px (flow .style .lineHeight) > 0 ? px (flow .style .lineHeight) : normalLineHeight (font, size);
  flow .lineHeight = line;
  var advance = size * 0.5;
  // The file keeps no blanks at the ends of a text: one before it parts it
  // from an element before it on its line, unless it opens with punctuation.
  // Text ends with the room of a blank behind it (spaced).
  if (flow .x > flow .left && flow .spaced !== 'placed')
  {
    var punctuation = /^[.,;:!?)\]}'"\u2019\u201d%]/ .test (text .trim ());
    if (punctuation && flow .spaced)
      flow .x -= textWidth (' ', size, font);
    else if (!punctuation && !flow .spaced)
      flow .x += textWidth (' ', size, font);
  }
  text = folded (text .replace (/\s+/g, ' ')) .trim ();
  var lines = [ ], startY = flow .y, current = '';
  var room = Math .max (flow .right - flow .x, advance * 4);
  var firstX = flow .x, squeeze = 1;
  var parts;
  // A box the page laid out as one line keeps its text on one line, narrowed
  // where the atlas face runs wider than the page's.
  if (flow .height > 0 && flow .height <= line * 1.6)
  {
    var width = textWidth (text, size, font);
    if (width > room)
      squeeze = Math .max (room / width, 0.5);
    parts = [ { text: text, space: false } ];
  }
  else
  {
    parts = pieces (text, size, font, Math .max (flow .right - flow .left, advance * 4));
    // A first word that does not fit where the line has got to (behind an
    // element that ended near the right edge) starts the next line.
    if (parts .length && firstX > flow .left && firstX + textWidth (parts [0] .text, size, font) > flow .right)
    {
      firstX = flow .left;
      startY += line;
      room = Math .max (flow .right - flow .left, advance * 4);
    }
  }
  for (var i = 0; i < parts .length; ++ i)
  {
    var candidate = current ? current + (parts [i] .space ? ' ' : '') + parts [i] .text : parts [i] .text;
    if (textWidth (candidate, size, font) > room && current)
    {
      lines .push (current);
      current = parts [i] .text;
      room = Math .max (flow .right - flow .left, advance * 4);
    }
    else
      current = candidate;
  }
  lines .push (current);
  var endX = (lines .length === 1 ? firstX : flow .left) + textWidth (current + ' ', size, font) * squeeze;
  flow .x = endX;
  flow .y = startY + (lines .length - 1) * line;
  flow .spaced = true;
  flow .lastText = null;
  if (!layout .text)
    return;
  var color = flow .style ? flow .style .color : null;
  var look = lookOf (flow .style);
  // Right-to-left text (Arabic, Hebrew) ends its lines at the right edge.
  var right = flow .style && flow .style .direction === 'rtl' ? flow .right : null;
  if (lines .length === 1 || firstX === flow .left)
    layout .texts .push ({ lines: lines, x: firstX, y: startY, z: flow .z + 0.5, size: size, spacing: line / size, color: color, squeeze: squeeze, font: font,
                           right: firstX === flow .left ? right : null });
  else
  {
    layout .texts .push ({ lines: [ lines [0] ], x: firstX, y: startY, z: flow .z + 0.5, size: size, spacing: line / size, color: color, font: font });
    layout .texts .push ({ lines: lines .slice (1), x: flow .left, y: startY + line, z: flow .z + 0.5, size: size, spacing: line / size, color: color, font: font,
                           right: right });
  }
  for (var r = layout .texts .length - (lines .length === 1 || firstX === flow .left ? 1 : 2); r < layout .texts .length; ++ r)
  {
    layout .texts [r] .bold = look .bold;
    layout .texts [r] .underline = look .underline;
  }
  var run = layout .texts [layout .texts .length - 1];
  if (run .right == null)
    flow .lastText = { run: run, x: lines .length === 1 ? firstX : flow .left, y: flow .y };
}

function addLink (layout, link, x, y, w, h, z)
{
  if (w <= 0 || h <= 0)
    return;
  layout .links .push ({ href: link .href, x: x, y: y, w: w, h: h, z: z + 1 });
}

// An image-map area, placed on the image that comes before its map.
function addArea (layout, node, z)
{
  var lastImage = layout .lastImage;
  if (!lastImage || node .nohref || !node .href .length)
    return;
  var c = node .coords, xs = [ ], ys = [ ];
  var shape = String (node .shape) .toLowerCase ();
  if (shape .indexOf ('circ') === 0 && c .length >= 3)
  {
    xs = [ c [0] - c [2], c [0] + c [2] ];
    ys = [ c [1] - c [2], c [1] + c [2] ];
  }
  else
    for (var i = 0; i + 1 < c .length; i += 2)
    {
      xs .push (c [i]);
      ys .push (c [i + 1]);
    }
  if (!xs .length)
    return;
  var x0 = Math .min .apply (null, xs), x1 = Math .max .apply (null, xs);
  var y0 = Math .min .apply (null, ys), y1 = Math .max .apply (null, ys);
  layout .links .push ({ href: node .href [0], x: lastImage .x + x0, y: lastImage .y + y0, w: x1 - x0, h: y1 - y0, z: z + DEPTH_STEP + 1 });
}

// The author's own transform: its children's author content goes inside it.
function authorTransform (node, x, y, z, outer, layout)
{
  var group = { x: x, y: y, z: z, parts: [ ], transform: node };
  if (outer)
    outer .parts .push ({ group: group });
  else
    layout .nodes .push (group);
  return group;
}

function authorNode (node, type, x, y, z, w, h, author, layout)
{
  var body;
  if (type === 'X3DINLINE')
  {
    if (!node .url .length || !node .url [0])
      return;
    var urls = [ ];
    for (var i = 0; i < node .url .length; ++ i)
      urls .push (quoted (node .url [i]));
    body = 'Inline { url [ ' + urls .join (', ') + ' ] }';
  }
  else
  {
    if (!node .string)
      return;
    body = 'Group { children [ ' + node .string + ' ] }';
  }
  // The content's origin is the middle of its element.
  var part = { x: x + Math .max (w, 0) / 2, y: y + Math .max (h, 0) / 2, z: z + DEPTH_STEP, text: body };
  if (author)
    author .parts .push (part);
  else
    layout .nodes .push ({ x: 0, y: 0, z: 0, parts: [ part ], transform: null });
}

// What the layout builds draws plainly: the fronts and blanks unlit, the
// letters in one colour, the links' hit areas not at all. X_ITE's general
// shader still runs every pixel through texture transforms, coordinate
// generators, lights and tone mapping, and on a renderer without a GPU that
// made a turning page two to three times slower than these, which draw
// the same pixels (pictures' rows stored top down, as X_ITE loads them).
// They are X3D nodes, made apart from this VRML scene; until they are made,
// or where they cannot be, the shapes keep the general shader.
var PLAIN_VERTEX = '#version 300 es\n' +
  'precision highp float;\n' +
  'uniform mat4 x3d_ProjectionMatrix; uniform mat4 x3d_ModelViewMatrix;\n' +
  'in vec4 x3d_Vertex; in vec4 x3d_TexCoord0; in vec4 x3d_Color;\n' +
  'out vec2 uv; out vec3 colour;\n' +
  'void main () { uv = vec2 (x3d_TexCoord0 .s, 1.0 - x3d_TexCoord0 .t); colour = x3d_Color .rgb;\n' +
  '  gl_Position = x3d_ProjectionMatrix * x3d_ModelViewMatrix * x3d_Vertex; }\n';
var PLAIN_FRAGMENTS = {
  // the page's picture on its fronts
  PlainPicture: 'uniform sampler2D x3d_Texture2D [1];\n' +
                'void main () { x3d_FragColor = vec4 (texture (x3d_Texture2D [0], uv) .rgb, 1.0); }\n',
  // fronts and blanks in their colours
  PlainColour:  'void main () { x3d_FragColor = vec4 (colour, 1.0); }\n',
  // the atlas's letters in their material's colour, as X_ITE modulates it
  PlainText:    'uniform sampler2D x3d_Texture2D [1]; uniform x3d_MaterialParameters x3d_Material;\n' +
                'void main () { vec4 letter = texture (x3d_Texture2D [0], uv);\n' +
                '  x3d_FragColor = vec4 (x3d_Material .emissiveColor * letter .rgb, letter .a * (1.0 - x3d_Material .transparency)); }\n',
  // lines the page's fonts drew, as pictures
  PlainLetters: 'uniform sampler2D x3d_Texture2D [1];\n' +
                'void main () { x3d_FragColor = texture (x3d_Texture2D [0], uv); }\n',
  // the links' hit areas: there to be pointed at
  PlainHidden:  'void main () { x3d_FragColor = vec4 (colour, 0.0); discard; }\n',
};
var plainShaders = { made: null, waiting: [ ] };

function plainShaderText (name)
{
  var fragment = '#version 300 es\nprecision mediump float;\nin vec2 uv; in vec3 colour; out vec4 x3d_FragColor;\n' + PLAIN_FRAGMENTS [name];
  return 'DEF ' + name + ' ComposedShader { language "GLSL" parts [ ' +
         'ShaderPart { type "VERTEX" url ' + quoted ('data:x-shader/x-vertex,' + PLAIN_VERTEX) + ' } ' +
         'ShaderPart { type "FRAGMENT" url ' + quoted ('data:x-shader/x-fragment,' + fragment) + ' } ] }';
}

function makePlainShaders ()
{
  if (plainShaders .made || typeof Browser .createX3DFromString !== 'function')
    return;
  plainShaders .made = { };
  var text = '#X3D V4.0 utf8\nPROFILE Interchange\nCOMPONENT Shaders:1\n';
  for (var name in PLAIN_FRAGMENTS)
    text += plainShaderText (name) + '\n';
  Browser .createX3DFromString (text) .then (function (scene)
  {
    for (var name in PLAIN_FRAGMENTS)
      plainShaders .made [name] = scene .getNamedNode (name);
    var waiting = plainShaders .waiting;
    plainShaders .waiting = [ ];
    for (var i = 0; i < waiting .length; ++ i)
      usePlainShader (waiting [i] .shape, waiting [i] .kind);
  },
  function () { plainShaders .waiting = [ ]; });
}

// A shape the layout built gets its plain shader, now or once it is made.
function usePlainShader (shape, kind)
{
  if (!plainShaders .made)
    return;
  var shader = plainShaders .made [kind];
  if (shader)
    shape .appearance .shaders = new MFNode (shader);
  else
    plainShaders .waiting .push ({ shape: shape, kind: kind });
}

// The VRML of the page's fronts, sides and images, in that order.
function pageShapes (layout)
{
  var out = [ ];
  var W = layout .width, H = layout .height;
  var f = layout .fronts;
  if (f .length && layout .text)
  {
    var points = [ ], colors = [ ], index = [ ];
    for (var i = 0, n = 0; i < f .length; i += 8, n += 4)
    {
      var x = f [i], y = f [i + 1], w = f [i + 2], h = f [i + 3], z = f [i + 4];
      points .push (x + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y - h) + ' ' + z, x + ' ' + (-y - h) + ' ' + z);
      colors .push (f [i + 5] .toFixed (3) + ' ' + f [i + 6] .toFixed (3) + ' ' + f [i + 7] .toFixed (3));
      index .push (n + ' ' + (n + 3) + ' ' + (n + 2) + ' ' + (n + 1) + ' -1');
    }
    // No material: unlit, the colours as they are.
    out .push ('DEF PageFronts Shape { appearance Appearance { } geometry IndexedFaceSet { solid FALSE colorPerVertex FALSE ' +
               'coord Coordinate { point [ ' + points .join (', ') + ' ] } color Color { color [ ' + colors .join (', ') + ' ] } ' +
               'coordIndex [ ' + index .join (' ') + ' ] } }');
  }
  else if (f .length)
  {
    var points = [ ], tex = [ ], index = [ ];
    for (var i = 0, n = 0; i < f .length; i += 5, n += 4)
    {
      var x = f [i], y = f [i + 1], w = f [i + 2], h = f [i + 3], z = f [i + 4];
      points .push (x + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y - h) + ' ' + z, x + ' ' + (-y - h) + ' ' + z);
      tex .push ((x / W) .toFixed (5) + ' ' + (1 - y / H) .toFixed (5), ((x + w) / W) .toFixed (5) + ' ' + (1 - y / H) .toFixed (5),
                 ((x + w) / W) .toFixed (5) + ' ' + (1 - (y + h) / H) .toFixed (5), (x / W) .toFixed (5) + ' ' + (1 - (y + h) / H) .toFixed (5));
      index .push (n + ' ' + (n + 3) + ' ' + (n + 2) + ' ' + (n + 1) + ' -1');
    }
    out .push ('DEF PageFronts Shape { appearance Appearance { } geometry IndexedFaceSet { solid FALSE ' +
               'coord Coordinate { point [ ' + points .join (', ') + ' ] } texCoord TextureCoordinate { point [ ' + tex .join (', ') + ' ] } ' +
               'coordIndex [ ' + index .join (' ') + ' ] } }');
  }
  var s = layout .sides;
  if (s .length)
  {
    var points = [ ], colors = [ ], index = [ ];
    for (var i = 0, n = 0; i < s .length; i += 9, n += 8)
    {
      var x = s [i], y = -s [i + 1], w = s [i + 2], h = s [i + 3], z0 = s [i + 4], z1 = s [i + 5];
      points .push (x + ' ' + y + ' ' + z0, (x + w) + ' ' + y + ' ' + z0, (x + w) + ' ' + (y - h) + ' ' + z0, x + ' ' + (y - h) + ' ' + z0,
                    x + ' ' + y + ' ' + z1, (x + w) + ' ' + y + ' ' + z1, (x + w) + ' ' + (y - h) + ' ' + z1, x + ' ' + (y - h) + ' ' + z1);
      var color = s [i + 6] .toFixed (3) + ' ' + s [i + 7] .toFixed (3) + ' ' + s [i + 8] .toFixed (3);
      colors .push (color, color, color, color);
      index .push (n + ' ' + (n + 1) + ' ' + (n + 5) + ' ' + (n + 4) + ' -1',
                   (n + 1) + ' ' + (n + 2) + ' ' + (n + 6) + ' ' + (n + 5) + ' -1',
                   (n + 2) + ' ' + (n + 3) + ' ' + (n + 7) + ' ' + (n + 6) + ' -1',
                   (n + 3) + ' ' + n + ' ' + (n + 4) + ' ' + (n + 7) + ' -1');
    }
    out .push ('Shape { appearance Appearance { material Material { emissiveColor 0.35 0.35 0.35 } } geometry IndexedFaceSet { solid FALSE colorPerVertex FALSE ' +
               'coord Coordinate { point [ ' + points .join (', ') + ' ] } color Color { color [ ' + colors .join (', ') + ' ] } ' +
               'coordIndex [ ' + index .join (' ') + ' ] } }');
  }
  var b = layout .blanks;
  if (b .length)
  {
    var points = [ ], colors = [ ], index = [ ];
    for (var i = 0, n = 0; i < b .length; i += 8, n += 4)
    {
      var x = b [i], y = b [i + 1], w = b [i + 2], h = b [i + 3], z = b [i + 4];
      points .push (x + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y) + ' ' + z, (x + w) + ' ' + (-y - h) + ' ' + z, x + ' ' + (-y - h) + ' ' + z);
      colors .push (b [i + 5] .toFixed (3) + ' ' + b [i + 6] .toFixed (3) + ' ' + b [i + 7] .toFixed (3));
      index .push (n + ' ' + (n + 3) + ' ' + (n + 2) + ' ' + (n + 1) + ' -1');
    }
    out .push ('DEF PageBlanks Shape { appearance Appearance { } geometry IndexedFaceSet { solid FALSE colorPerVertex FALSE ' +
               'coord Coordinate { point [ ' + points .join (', ') + ' ] } color Color { color [ ' + colors .join (', ') + ' ] } ' +
               'coordIndex [ ' + index .join (' ') + ' ] } }');
  }
  for (var i = 0; i < layout .images .length; ++ i)
  {
    var m = layout .images [i];
    out .push ('Transform { translation ' + (m .x + m .w / 2) + ' ' + (-m .y - m .h / 2) + ' ' + m .z + ' children Shape { ' +
               'appearance Appearance { texture ImageTexture { url ' + quoted (m .url) + ' repeatS FALSE repeatT FALSE } } ' +
               'geometry IndexedFaceSet { solid FALSE coord Coordinate { point [ ' + (-m .w / 2) + ' ' + (-m .h / 2) + ' 0, ' + (m .w / 2) + ' ' + (-m .h / 2) + ' 0, ' +
               (m .w / 2) + ' ' + (m .h / 2) + ' 0, ' + (-m .w / 2) + ' ' + (m .h / 2) + ' 0 ] } texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } ' +
               'coordIndex [ 0 1 2 3 -1 ] } } }');
  }
  return out;
}

// The VRML of the links' hit areas, one transparent shape; none without links.
function linkShapeText (links)
{
  var hits = [ ];
  for (var i = 0; i < links .length; ++ i)
  {
    var k = links [i];
    hits .push (k .x + ' ' + (-k .y) + ' ' + k .z, (k .x + k .w) + ' ' + (-k .y) + ' ' + k .z, (k .x + k .w) + ' ' + (-k .y - k .h) + ' ' + k .z, k .x + ' ' + (-k .y - k .h) + ' ' + k .z);
  }
  if (!hits .length)
    return null;
  var index = [ ];
  for (var n = 0; n < hits .length; n += 4)
    index .push (n + ' ' + (n + 1) + ' ' + (n + 2) + ' ' + (n + 3) + ' -1');
  return 'Shape { appearance Appearance { material Material { transparency 1 } } geometry IndexedFaceSet { solid FALSE ' +
         'coord Coordinate { point [ ' + hits .join (', ') + ' ] } coordIndex [ ' + index .join (' ') + ' ] } }';
}

// The text runs by band of page height, built as the viewer comes near.
function bandTexts (texts, bands)
{
  for (var i = 0; i < texts .length; ++ i)
  {
    var band = Math .max (0, Math .floor (texts [i] .y / TEXT_BAND));
    (bands [band] = bands [band] || [ ]) .push (texts [i]);
  }
}

function build (layout)
{
  var out = pageShapes (layout);
  bandTexts (layout .texts, layout .textBands);
  add (geometry, out, function (nodes)
  {
    for (var i = 0; i < nodes .length; ++ i)
    {
      var name = nodes [i] .getNodeName ();
      if (name === 'PageFronts')
      {
        if (pictureTexture && !layout .text)
          nodes [i] .appearance .texture = pictureTexture;
        usePlainShader (nodes [i], layout .text ? 'PlainColour' : 'PlainPicture');
      }
      else if (name === 'PageBlanks')
        usePlainShader (nodes [i], 'PlainColour');
    }
    // The images are the last shapes, in order.
    var first = nodes .length - layout .images .length;
    for (var i = 0; i < layout .images .length; ++ i)
      if (first + i >= 0)
        watchImage (nodes [first + i], layout .images [i], layout);
  });
  showTextNear (FIRST_SCREEN_MIDDLE);
  var authored = [ ];
  for (var i = 0; i < layout .nodes .length; ++ i)
    authored .push (authorText (layout .nodes [i], 0, 0, 0));
  add (author, authored);
  var hits = linkShapeText (layout .links);
  if (hits)
    add (linkShapes, [ hits ], function (nodes) { usePlainShader (nodes [0], 'PlainHidden'); });
}

// An image that does not load is not drawn (an empty frame over the page):
// the page picture shows what the page showed instead, and where the view
// draws the text, the image's alt text is drawn in its box.
function watchImage (shape, image, layout)
{
  try
  {
    var state = shape .children [0] .appearance .texture .getValue () .getLoadState ();
    var done = false;
    var check = function ()
    {
      if (done || state .getValue () !== X3DConstants .FAILED_STATE)
        return;
      done = true;
      imageFailed (shape, image, layout);
    };
    state .addFieldCallback ('orvessaImage', check);
    check ();
  }
  catch (error) { }
}

function imageFailed (shape, image, layout)
{
  shape .scale = new SFVec3f (0, 0, 0);
  var alt = altTexts (image, layout .text);
  if (alt .length)
    add (geometry, textNodes (alt, 0), withFontAtlas);
}

// The alt text of an image flowed in its box, as text runs; none where the
// page picture shows it.
function altTexts (image, drawText)
{
  if (!drawText || !/\S/ .test (image .alt))
    return [ ];
  var flow = { x: image .x, y: image .y, left: image .x, right: image .x + image .w, z: image .z,
               style: image .style, link: null, lineHeight: 0, height: image .h };
  var gathered = { text: true, texts: [ ] };
  flowText ({ innerHtml: [ image .alt ] }, flow, gathered);
  return gathered .texts;
}

// The bands around page height y whose text is not built yet, each given
// once (taken out of bands).
function bandsNear (bands, y)
{
  var band = Math .floor (y / TEXT_BAND), near = [ ];
  for (var b = Math .max (0, band - 1); b <= band + 1; ++ b)
  {
    var texts = bands [b];
    if (!texts)
      continue;
    bands [b] = null;
    near .push ({ band: b, texts: texts });
  }
  return near;
}

// Builds the text of the bands around page height y, once each.
function showTextNear (y)
{
  if (!page)
    return;
  var near = bandsNear (page .textBands, y);
  for (var i = 0; i < near .length; ++ i)
    add (geometry, textNodes (near [i] .texts, near [i] .band), withFontAtlas);
}

function withFontAtlas (nodes)
{
  if (!fontAtlas)
    fontAtlas = makeFontAtlas ();
  // Lines the page's fonts drew carry their own pictures.
  for (var i = 0; i < nodes .length; ++ i)
  {
    usePlainShader (nodes [i], nodes [i] .appearance .texture ? 'PlainLetters' : 'PlainText');
    if (!nodes [i] .appearance .texture)
      nodes [i] .appearance .texture = fontAtlas;
  }
}

// The atlas beside this prototype's file: the scene's urls of DOCUMENT name it.
function makeFontAtlas ()
{
  var urls = [ ];
  try
  {
    var protos = topScene () .externprotos;
    for (var i = 0; i < protos .length; ++ i)
      if (protos [i] .name === 'DOCUMENT')
        for (var u = 0; u < protos [i] .urls .length; ++ u)
        {
          var url = String (protos [i] .urls [u]), at = url .lastIndexOf ('/3ss/DOCUMENT.wrl');
          if (at >= 0)
            urls .push (quoted (url .slice (0, at) + '/3ss/images/font512emb.png'));
        }
  }
  catch (error) { }
  urls .push (quoted ('images/font512emb.png'));
  return Browser .createVrmlFromString ('ImageTexture { url [ ' + urls .join (', ') + ' ] repeatS FALSE repeatT FALSE }') [0];
}

// Where the viewer stands and looks, and whether it moved while a link was
// pressed: a press that turned the view is a drag, not a click.
var viewer = { position: null, orientation: null, pressed: false, moved: false };

function set_viewerPosition (position, time)
{
  viewerMoved ('position', position);
  showTextNear (-position .y);
}

function set_viewerOrientation (orientation, time)
{
  viewerMoved ('orientation', orientation);
  spreadDepth ();
}

// From the front the page is the page; turned, its nesting stands out: each
// level's depth grows with the turn to depthSpread times its own, full at
// FULL_SPREAD_ANGLE radians (about 20 degrees) and more.
var FULL_SPREAD_ANGLE = 0.35;

function depthScale (angle, spread)
{
  var turn = Math .min (1, Math .abs (angle) / FULL_SPREAD_ANGLE);
  return 1 + (Math .max (spread, 1) - 1) * turn;
}

function spreadDepth ()
{
  if (!pageDepth || !viewer .orientation)
    return;
  var o = viewer .orientation, angle = o [3];
  // The turn away from the front: the angle of the view direction (-z)
  // rotated by the orientation against -z.
  var c = Math .cos (angle), axisZ = o [2];
  var length = Math .sqrt (o [0] * o [0] + o [1] * o [1] + o [2] * o [2]) || 1;
  var z = axisZ / length, cosTurn = c + z * z * (1 - c);
  var scale = depthScale (Math .acos (Math .max (-1, Math .min (1, cosTurn))), depthSpread);
  pageDepth .scale = new SFVec3f (1, 1, scale);
}

function set_depthSpread (value, time)
{
  spreadDepth ();
}

// What the scene carries about the element under a page point: the deepest
// placed element whose box holds it (the smallest of equals), or null.
function elementAt (elements, x, y)
{
  var found = null;
  for (var i = 0; i < elements .length; ++ i)
  {
    var e = elements [i];
    if (x < e .x || x > e .x + e .w || y < e .y || y > e .y + e .h)
      continue;
    if (!found || e .level > found .level || (e .level === found .level && e .w * e .h < found .w * found .h))
      found = e;
  }
  return found;
}

function fieldText (node, name)
{
  try
  {
    var value = node [name];
    return value === undefined || value === null ? '' : String (value);
  }
  catch (error) { return ''; }
}

// The element as the inspector shows it: tag, id, classes, its box on the
// page, its nesting level and the style fields the scene file set.
function describeElement (e)
{
  var described = { tag: e .type, id: fieldText (e .node, 'id'), classes: fieldText (e .node, 'className'),
                    box: { x: e .x, y: e .y, width: e .w, height: e .h }, level: e .level, style: { } };
  var style = styleOf (e .node);
  if (style)
  {
    var definitions = [ ];
    try { definitions = style .getFieldDefinitions (); } catch (error) { }
    for (var i = 0; i < definitions .length; ++ i)
    {
      var name = definitions [i] .name;
      if (isSet (style, name))
      {
        var value = style [name];
        described .style [name] = value && value .r !== undefined ? colorText (value) : fieldText (style, name);
      }
    }
  }
  return described;
}

var pickPoint = null;

function set_pickPoint (point, time)
{
  pickPoint = point;
}

function set_pickTime (value, time)
{
  pick (pickPoint);
}

function pick (point)
{
  if (!page || !point || viewer .moved)
    return;
  var found = elementAt (page .elements, point .x, -point .y);
  picked_changed = found ? JSON .stringify (describeElement (found)) : '';
}

function viewerMoved (what, value)
{
  var before = viewer [what], now = [ value .x, value .y, value .z, value .angle || 0 ];
  viewer [what] = now;
  if (!viewer .pressed || !before)
    return;
  for (var i = 0; i < 4; ++ i)
    if (Math .abs (now [i] - before [i]) > 1e-3)
      viewer .moved = true;
}

function set_isActive (active, time)
{
  if (active)
  {
    viewer .pressed = true;
    viewer .moved = false;
  }
  else
    viewer .pressed = false;
}

// The text of some runs as quads cut from the font atlas: one shape per
// colour, four vertices a letter (a Text node tessellates every glyph into
// some hundred, too many to turn a long page smoothly). A line with a
// character the atlas lacks (Arabic, Chinese, ...) is drawn whole by the
// page's fonts instead (lineNodes), which also shape and order it.
function textNodes (texts, band)
{
  var shapes = { }, colors = [ ], drawnLines = [ ];
  for (var i = 0; i < texts .length; ++ i)
  {
    var t = texts [i];
    var color = t .color ? colorText (t .color) : '0 0 0';
    var shape = shapes [color];
    if (!shape)
    {
      shape = shapes [color] = { points: [ ], tex: [ ], index: [ ], n: 0 };
      colors .push (color);
    }
    var k = t .size / ATLAS_TYPE, quad = ATLAS_CELL * k;
    for (var l = 0; l < t .lines .length; ++ l)
    {
      var squeeze = (t .squeeze || 1) * (l === t .lines .length - 1 && t .lastSqueeze ? t .lastSqueeze : 1);
      var line = t .lines [l], penX = t .x, baseline = t .y + t .size * 0.9 + l * t .size * t .spacing;
      // The atlas's letters take the width the page's fonts give the line.
      var fit = 1;
      if (t .font && textCanvas () && inAtlas (line))
      {
        var atlas = atlasWidth (line, t .size);
        if (atlas > 0)
          fit = Math .max (0.5, Math .min (2, textWidth (line, t .size, t .font) / atlas));
      }
      if (!inAtlas (line) && textCanvas ())
      {
        drawnLines .push ({ text: line, x: t .x, right: t .right, baseline: baseline, z: t .z, size: t .size, squeeze: squeeze,
                            font: t .font || fontOf (null, t .size), color: t .color });
        continue;
      }
      // Bold letters are drawn twice, the second a little to the right.
      var strokes = t .bold ? [ 0, Math .max (0.6, t .size * 0.05) ] : [ 0 ];
      for (var c = 0; c < line .length; ++ c)
      {
        var code = line .charCodeAt (c), cell = glyphOf (code);
        if (cell > 0 && code !== 160)
          for (var b = 0; b < strokes .length; ++ b)
            atlasQuad (shape, cell, penX - GLYPH_LEFT * k * squeeze * fit + strokes [b], -(baseline - GLYPH_BASELINE * k), quad * squeeze * fit, quad, 0, 1, t .z);
        penX += advanceOf (code) * t .size * squeeze * fit;
      }
      // An underline: the middle of the underscore's cell, stretched under the line.
      if (t .underline && penX > t .x)
        atlasQuad (shape, UNDERSCORE - ATLAS_FIRST, t .x, -(baseline - GLYPH_BASELINE * k), penX - t .x, quad, 0.4, 0.6, t .z);
    }
  }
  var out = [ ];
  for (var i = 0; i < colors .length; ++ i)
  {
    var shape = shapes [colors [i]];
    if (!shape .n)
      continue;
    out .push ('Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor ' + colors [i] + ' } } ' +
               'geometry IndexedFaceSet { solid FALSE coord Coordinate { point [ ' + shape .points .join (', ') + ' ] } ' +
               'texCoord TextureCoordinate { point [ ' + shape .tex .join (', ') + ' ] } coordIndex [ ' + shape .index .join (' ') + ' ] } }');
  }
  return out .concat (lineNodes (drawnLines));
}

var UNDERSCORE = 95;

// One quad of an atlas cell at (x0, y0) (its top left, scene units), w x h,
// taking the cell's columns from u0 to u1 (0 to 1 for the whole cell).
function atlasQuad (shape, cell, x0, y0, w, h, u0, u1, z)
{
  var cellSize = ATLAS_CELL / ATLAS_PIXELS;
  var left = (cell % ATLAS_COLUMNS) * cellSize, v1 = 1 - Math .floor (cell / ATLAS_COLUMNS) * cellSize;
  var a = left + u0 * cellSize, b = left + u1 * cellSize;
  shape .points .push (x0 .toFixed (2) + ' ' + (y0 - h) .toFixed (2) + ' ' + z, (x0 + w) .toFixed (2) + ' ' + (y0 - h) .toFixed (2) + ' ' + z,
                       (x0 + w) .toFixed (2) + ' ' + y0 .toFixed (2) + ' ' + z, x0 .toFixed (2) + ' ' + y0 .toFixed (2) + ' ' + z);
  shape .tex .push (a .toFixed (5) + ' ' + (v1 - cellSize) .toFixed (5), b .toFixed (5) + ' ' + (v1 - cellSize) .toFixed (5),
                    b .toFixed (5) + ' ' + v1 .toFixed (5), a .toFixed (5) + ' ' + v1 .toFixed (5));
  var n = shape .n;
  shape .index .push (n + ' ' + (n + 1) + ' ' + (n + 2) + ' ' + (n + 3) + ' -1');
  shape .n += 4;
}

// Lines drawn by the page's fonts go into pictures of their own, packed in
// rows (each line RUN_SCALE times its size, so that it stays sharp close
// up), one shape of quads a picture, unlit, in the lines' own colours.
var RUN_SCALE = 2, RUN_PICTURE = 2048, RUN_ABOVE = 1.05, RUN_BELOW = 0.4;

function lineNodes (lines)
{
  var out = [ ], context = textCanvas ();
  if (!lines .length || !context)
    return out;
  var picture = null;
  function finish ()
  {
    if (!picture || !picture .quads .length)
      return;
    out .push (linePicture (picture));
  }
  for (var i = 0; i < lines .length; ++ i)
  {
    var line = lines [i];
    context .font = line .font;
    context .direction = line .right != null ? 'rtl' : 'ltr';
    var width = Math .max (1, context .measureText (line .text) .width);
    if (line .right != null)
      line .x = line .right - width * line .squeeze;
    var scale = Math .min (RUN_SCALE, (RUN_PICTURE - 4) / width);
    var w = Math .ceil (width * scale) + 2, h = Math .ceil (line .size * (RUN_ABOVE + RUN_BELOW) * scale) + 2;
    if (picture && picture .x + w > RUN_PICTURE)
    {
      picture .x = 0;
      picture .y += picture .row;
      picture .row = 0;
    }
    if (!picture || picture .y + h > RUN_PICTURE)
    {
      finish ();
      picture = { x: 0, y: 0, row: 0, quads: [ ] };
    }
    picture .quads .push ({ line: line, scale: scale, width: width, px: picture .x, py: picture .y, pw: w, ph: h });
    picture .x += w;
    picture .row = Math .max (picture .row, h);
  }
  finish ();
  return out;
}

// One picture of lines, drawn on a canvas, and its shape.
function linePicture (picture)
{
  var height = picture .y + picture .row;
  var canvas = document .createElement ('canvas');
  canvas .width = RUN_PICTURE;
  canvas .height = height;
  var context = canvas .getContext ('2d');
  context .textBaseline = 'alphabetic';
  var points = [ ], tex = [ ], index = [ ];
  for (var i = 0, n = 0; i < picture .quads .length; ++ i, n += 4)
  {
    var q = picture .quads [i], line = q .line, c = line .color;
    context .save ();
    context .translate (q .px + 1, q .py + 1 + line .size * RUN_ABOVE * q .scale);
    context .scale (q .scale, q .scale);
    context .font = line .font;
    // The line's own direction orders its words; it is drawn from its left end.
    context .direction = line .right != null ? 'rtl' : 'ltr';
    context .textAlign = 'left';
    context .fillStyle = c ? 'rgb(' + Math .round (c .r * 255) + ',' + Math .round (c .g * 255) + ',' + Math .round (c .b * 255) + ')' : 'black';
    context .fillText (line .text, 0, 0);
    context .restore ();
    // The quad covers the picture's cell, one page pixel per scale texels.
    var x0 = line .x - 1 / q .scale, x1 = x0 + (q .pw / q .scale) * line .squeeze;
    var top = -(line .baseline - line .size * RUN_ABOVE - 1 / q .scale), bottom = top - q .ph / q .scale;
    points .push (x0 .toFixed (2) + ' ' + bottom .toFixed (2) + ' ' + line .z, x1 .toFixed (2) + ' ' + bottom .toFixed (2) + ' ' + line .z,
                  x1 .toFixed (2) + ' ' + top .toFixed (2) + ' ' + line .z, x0 .toFixed (2) + ' ' + top .toFixed (2) + ' ' + line .z);
    var u0 = q .px / RUN_PICTURE, u1 = (q .px + q .pw) / RUN_PICTURE;
    var v0 = 1 - (q .py + q .ph) / height, v1 = 1 - q .py / height;
    tex .push (u0 .toFixed (5) + ' ' + v0 .toFixed (5), u1 .toFixed (5) + ' ' + v0 .toFixed (5),
               u1 .toFixed (5) + ' ' + v1 .toFixed (5), u0 .toFixed (5) + ' ' + v1 .toFixed (5));
    index .push (n + ' ' + (n + 1) + ' ' + (n + 2) + ' ' + (n + 3) + ' -1');
  }
  return 'Shape { appearance Appearance { texture ImageTexture { url ' + quoted (canvas .toDataURL ('image/png')) + ' repeatS FALSE repeatT FALSE } } ' +
         'geometry IndexedFaceSet { solid FALSE coord Coordinate { point [ ' + points .join (', ') + ' ] } ' +
         'texCoord TextureCoordinate { point [ ' + tex .join (', ') + ' ] } coordIndex [ ' + index .join (' ') + ' ] } }';
}

// Author content inside its transforms, each at its page place relative to
// the place (ox, oy, oz) of the transform around it.
function authorText (group, ox, oy, oz)
{
  var inner = [ ];
  for (var i = 0; i < group .parts .length; ++ i)
  {
    var p = group .parts [i];
    if (p .group)
      inner .push (authorText (p .group, group .x, group .y, group .z));
    else
      inner .push ('Transform { translation ' + (p .x - group .x) + ' ' + (group .y - p .y) + ' ' + (p .z - group .z) + ' children ' + p .text + ' }');
  }
  var place = 'translation ' + (group .x - ox) + ' ' + (oy - group .y) + ' ' + (group .z - oz);
  if (!group .transform)
    return 'Transform { ' + place + ' children [ ' + inner .join (' ') + ' ] }';
  // Fields the author left out keep a transform's defaults.
  var t = group .transform;
  var move = isSet (t, 'translation') ? t .translation : new SFVec3f (0, 0, 0);
  var r = isSet (t, 'rotation') ? t .rotation : new SFRotation (0, 0, 1, 0);
  var size = isSet (t, 'scale') ? t .scale : new SFVec3f (1, 1, 1);
  return 'Transform { ' + place + ' children Transform { ' +
         'translation ' + move .x + ' ' + move .y + ' ' + move .z +
         ' rotation ' + r .x + ' ' + r .y + ' ' + r .z + ' ' + r .angle +
         ' scale ' + size .x + ' ' + size .y + ' ' + size .z + ' children [ ' + inner .join (' ') + ' ] } }';
}

// Builds the texts' nodes and adds them to the target group; the nodes.
function add (target, texts, prepare)
{
  if (!texts .length)
    return;
  try
  {
    var nodes = Browser .createVrmlFromString (texts .join (' '));
    if (prepare)
      prepare (nodes);
    // Appended to the children, not sent as addChildren: of two addChildren
    // events in one cascade only the last arrives, so the text built right
    // after the page's shapes used to replace them.
    var children = target .children;
    for (var i = 0; i < nodes .length; ++ i)
      children [children .length] = nodes [i];
    target .children = children;
  }
  catch (error)
  {
    layoutError_changed = 'page layout: ' + error;
  }
}

// The smallest link whose area holds a point of the scene, or null.
function linkAt (links, point)
{
  var x = point .x, y = -point .y, found = null;
  for (var i = 0; i < links .length; ++ i)
  {
    var k = links [i];
    if (x >= k .x && x <= k .x + k .w && y >= k .y && y <= k .y + k .h && (!found || k .w * k .h <= found .w * found .h))
      found = k;
  }
  return found;
}

function set_hitPoint (point, time)
{
  pickPoint = point;
  current = linkAt (page ? page .links : [ ], point);
  if (current)
  {
    highlight .translation = new SFVec3f (current .x + current .w / 2, -current .y - current .h / 2, current .z);
    highlight .scale = new SFVec3f (current .w + 4, current .h + 4, 1);
  }
  else
    highlight .scale = new SFVec3f (0, 0, 0);
}

function set_isOver (over, time)
{
  if (!over)
  {
    current = null;
    highlight .scale = new SFVec3f (0, 0, 0);
  }
}

function set_touchTime (value, time)
{
  // While inspecting, a click on a link shows the element instead.
  if (inspecting)
    return pick (pickPoint);
  if (!current || viewer .moved)
    return;
  Browser .loadURL (new MFString ("OnEvent('gotourl','" + current .href + "')"), new MFString ());
}
