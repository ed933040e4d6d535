#include "adapters/chromium/snapshot/page_walk_script.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "adapters/chromium/snapshot/legacy_forms.h"

namespace orvessa::platform::chromium {

namespace {

// Nodes that innerText reads may visit in all, per document.
constexpr int kInnerTextBudget = 2000000;
// Ancestors that computed styles of elements without layout may resolve in
// all, per document: the browser resolves such a style through its
// ancestors without layout, once per property read, so a deep hidden chain
// would cost the square of its depth.
constexpr int kStyleBudget = 20000;

// Iterative throughout: pages nest elements far deeper than a call stack.
constexpr const char* kWalk = R"JS((function (cfg) {
  const doc = document, win = window;
  const ids = win.__orvessaIds || (win.__orvessaIds = new WeakMap());
  if (!win.__orvessaNext) win.__orvessaNext = 1;
  const ctors = cfg.ctors.map(c => [typeof win[c[0]] === 'function' ? win[c[0]] : null, c[1]]);
  const out = {n: 0, types: [], el: [], props: [], frames: [],
               title: null, url: doc.URL, html: false, body: -1, root: -1};
  const index = new Map(), interfacesOf = new Map();
  // For the styles that follow the walk: every node.
  const walked = [];
  // innerText reads its whole subtree: those reads wait until subtree sizes
  // are known and stop at a budget, so that deeply nested text elements do
  // not cost the square of their depth.
  const deferred = [], subtreeEnd = new Map();
  let budget = cfg.innerTextBudget;
  // Properties grouped by position, in walk order (deferred ones came last).
  const sortedProps = (flat) => {
    const order = [];
    for (let k = 0; k < flat.length; k += 3) order.push(k);
    order.sort((a, b) => flat[a] - flat[b] || a - b);
    const sorted = [];
    for (const k of order) sorted.push(flat[k], flat[k + 1], flat[k + 2]);
    return sorted;
  };
  const pushValue = (i, id, v) => {
    const t = typeof v;
    if (v !== null && (t === 'string' || t === 'number' || t === 'boolean')) out.props.push(i, id, v);
  };
  // Sources come by name and are turned into the small numbers read()
  // switches on once per walk; an unknown name fails the walk.
  const sources = {Property: 1, Url: 2, AttributeNumber: 3, Flag: 4, InnerText: 5, TextContent: 6, BaseUrl: 7,
                   ScrollSize: 8};
  const numbered = list => list.map(p => {
    const source = sources[p[1]];
    if (source === undefined) throw new Error('unknown property source ' + p[1]);
    return [p[0], source, p[2]];
  });
  const all = numbered(cfg.all), byTag = {};
  for (const tag in cfg.props) byTag[tag] = numbered(cfg.props[tag]);
  const read = (el, i, p) => {
    const id = p[0], source = p[1], from = p[2];
    switch (source) {
      case 1: if (from in el) pushValue(i, id, el[from]); break;  // Property
      case 2: if (el.hasAttribute(from)) pushValue(i, id, (from in el) ? el[from] : el.getAttribute(from)); break;  // Url
      case 3: {  // AttributeNumber
        const a = el.getAttribute(from);
        if (a !== null) pushValue(i, id, /^\s*[-+]?\d+\s*$/.test(a) ? parseInt(a, 10) : a);
        break;
      }
      case 4: pushValue(i, id, (from in el) ? !!el[from] : el.hasAttribute(from)); break;  // Flag
      case 5: deferred.push([el, i, id]); break;  // InnerText
      case 6: pushValue(i, id, el.textContent); break;  // TextContent
      case 7: pushValue(i, id, doc.baseURI); break;  // BaseUrl
      case 8: pushValue(i, id, (doc.scrollingElement || el)[from]); break;  // ScrollSize
    }
  };
  let node = doc, i = 0;
  while (node) {
    const type = node.nodeType;
    out.types.push(type);
    walked.push(node);
    if (type === 1) {
      index.set(node, i);
      let uid = ids.get(node);
      if (!uid) { uid = win.__orvessaNext++; ids.set(node, uid); }
      const laid = 'offsetTop' in node;
      const parent = laid && node.offsetParent ? index.get(node.offsetParent) : undefined;
      // Elements of one class share their interfaces: test each class once.
      const proto = Object.getPrototypeOf(node);
      let bits = interfacesOf.get(proto);
      if (!bits) {
        let lo = 0, hi = 0;
        for (const c of ctors) {
          if (c[0] && node instanceof c[0]) {
            if (c[1] < 32) lo = (lo | (1 << c[1])) >>> 0; else hi = (hi | (1 << (c[1] - 32))) >>> 0;
          }
        }
        bits = [lo, hi];
        interfacesOf.set(proto, bits);
      }
      const lo = bits[0], hi = bits[1];
      out.el.push(i, laid ? node.offsetTop : 0, laid ? node.offsetLeft : 0, laid ? node.offsetWidth : 0,
                  laid ? node.offsetHeight : 0, parent === undefined ? -1 : parent, uid, lo, hi);
      const tag = node.tagName.toUpperCase();
      for (const p of all) read(node, i, p);
      const own = byTag[tag];
      if (own) for (const p of own) read(node, i, p);
      if (tag === 'FRAME' || tag === 'IFRAME') {
        let reachable = 0;
        try { reachable = node.contentDocument ? 1 : 0; } catch (e) { reachable = 0; }
        out.frames.push(i, reachable, node.contentWindow ? 1 : 0);
      }
    }
    if (node.firstChild) {
      node = node.firstChild;
    } else {
      if (type === 1) subtreeEnd.set(node, i);
      while (node !== doc && !node.nextSibling) {
        node = node.parentNode;
        if (node.nodeType === 1) subtreeEnd.set(node, i);
      }
      node = node === doc ? null : node.nextSibling;
    }
    ++i;
  }
  out.n = i;
  // Small subtrees first: a huge wrapper loses its text before many small ones do.
  for (const d of deferred) d.push((subtreeEnd.has(d[0]) ? subtreeEnd.get(d[0]) : d[1]) - d[1] + 1);
  deferred.sort((a, b) => a[3] - b[3] || a[1] - b[1]);
  for (const [el, at, id, size] of deferred) {
    if (size > budget) break;
    budget -= size;
    pushValue(at, id, el.innerText);
  }
  out.props = sortedProps(out.props);
  out.title = typeof doc.title === 'string' ? doc.title : null;
  out.html = (typeof HTMLDocument === 'function' && doc instanceof HTMLDocument) ||
             (!!doc.documentElement && doc.documentElement.namespaceURI === 'http://www.w3.org/1999/xhtml');
  out.body = doc.body && index.has(doc.body) ? index.get(doc.body) : -1;
  out.root = doc.documentElement && index.has(doc.documentElement) ? index.get(doc.documentElement) : -1;
  win.__orvessaWalked = {nodes: walked};
  return out;
}))JS";

// Each element costs one read per property, and reads of elements without
// layout are the slow kind: where the properties' shorthand lists them (one
// to four sides, one or two axes), the shorthand is read once instead and
// split, falling back to the longhands when its text is not such a list.
// Elements of a page share few styles: each distinct one is sent once.
constexpr const char* kStyles = R"JS((function (cfg) {
  const win = window, walked = win.__orvessaWalked, out = {rows: [], at: []};
  delete win.__orvessaWalked;
  if (!walked) return out;
  const slot = new Map(cfg.css.map((name, k) => [name, k]));
  const shorthands = [], covered = new Set();
  for (const [name, parts] of cfg.shorthands) {
    if (!parts.every(p => slot.has(p))) continue;
    shorthands.push([name, parts.map(p => slot.get(p))]);
    for (const p of parts) covered.add(p);
  }
  const longhands = cfg.css.map((name, k) => [name, k]).filter(([name]) => !covered.has(name));
  // Which token each part takes, by part count and then token count.
  const spread = {2: [[0, 0], [0, 1]], 4: [[0, 0, 0, 0], [0, 1, 0, 1], [0, 1, 2, 1], [0, 1, 2, 3]]};
  const tokens = text => {
    const list = [];
    let depth = 0, start = 0;
    for (let k = 0; k < text.length; ++k) {
      const c = text[k];
      if (c === '(') ++depth;
      else if (c === ')') --depth;
      else if (depth === 0 && c === ',') return null;
      else if (depth === 0 && c === ' ') { list.push(text.slice(start, k)); start = k + 1; }
    }
    list.push(text.slice(start));
    return list.every(t => t.length) ? list : null;
  };
  const rowOf = new Map();
  // The browser resolves such a style from the nearest ancestor that has
  // one, and again for every property read: an element costs its distance
  // from that ancestor. Parents come before their children here.
  const distance = new Map();
  let budget = cfg.styleBudget;
  for (const i of cfg.noLayout) {
    const node = walked.nodes[i];
    if (!node || node.nodeType !== 1) continue;
    const cost = (distance.get(node.parentNode) || 0) + 1;
    distance.set(node, cost);
    if (cost > budget) continue;
    budget -= cost;
    const cs = win.getComputedStyle(node);
    const values = new Array(cfg.css.length).fill('');
    if (cs) {
      for (const [name, k] of longhands) values[k] = cs.getPropertyValue(name);
      for (const [name, slots] of shorthands) {
        const list = tokens(cs.getPropertyValue(name));
        const ways = spread[slots.length];
        const way = ways && list && list.length <= ways.length ? ways[list.length - 1] : null;
        if (way) slots.forEach((k, n) => { values[k] = list[way[n]]; });
        else for (const k of slots) values[k] = cs.getPropertyValue(cfg.css[k]);
      }
    }
    const key = JSON.stringify(values);
    let row = rowOf.get(key);
    if (row === undefined) {
      row = out.rows.length;
      out.rows.push(values);
      rowOf.set(key, row);
    }
    out.at.push(i, row);
  }
  return out;
}))JS";

// Shorthands whose computed text lists their longhands' computed texts:
// sides top, right, bottom, left; axes x, y.
struct ShorthandRead {
  std::string_view shorthand;
  std::vector<std::string_view> parts;
};
const std::vector<ShorthandRead>& shorthandReads() {
  static const std::vector<ShorthandRead> reads = {
      {"margin", {"margin-top", "margin-right", "margin-bottom", "margin-left"}},
      {"padding", {"padding-top", "padding-right", "padding-bottom", "padding-left"}},
      {"border-width", {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"}},
      {"border-style", {"border-top-style", "border-right-style", "border-bottom-style", "border-left-style"}},
      {"border-color", {"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"}},
      {"inset", {"top", "right", "bottom", "left"}},
      {"overflow", {"overflow-x", "overflow-y"}},
  };
  return reads;
}

nlohmann::json cssNames() {
  nlohmann::json css = nlohmann::json::array();
  for (std::string_view name : cssProperties()) css.push_back(name);
  return css;
}

// The name the walk script reads each source by: its meaning, whatever the
// enum's order.
std::string_view sourceName(PropertySource source) {
  switch (source) {
    case PropertySource::Attribute: return "Attribute";
    case PropertySource::Property: return "Property";
    case PropertySource::Url: return "Url";
    case PropertySource::AttributeNumber: return "AttributeNumber";
    case PropertySource::Flag: return "Flag";
    case PropertySource::InnerText: return "InnerText";
    case PropertySource::TextContent: return "TextContent";
    case PropertySource::BaseUrl: return "BaseUrl";
    case PropertySource::ScrollSize: return "ScrollSize";
  }
  return {};
}

nlohmann::json walkConfiguration() {
  nlohmann::json all = nlohmann::json::array();
  nlohmann::json byTag = nlohmann::json::object();
  for (const TagProperty& property : tagProperties()) {
    // Attribute texts come with the snapshot.
    if (property.source == PropertySource::Attribute) continue;
    const nlohmann::json entry = {propertyId(property.name), sourceName(property.source), property.from};
    if (property.tags.holdsEveryElement()) all.push_back(entry);
    property.tags.forEach([&](Tag tag) { byTag[std::string(TagName(tag))].push_back(entry); });
  }
  nlohmann::json constructors = nlohmann::json::array();
  for (const InterfaceSource& source : interfaceSources())
    if (!source.constructorName.empty())
      constructors.push_back({source.constructorName, static_cast<int>(source.iface)});
  return {{"all", all}, {"props", byTag}, {"ctors", constructors}, {"innerTextBudget", kInnerTextBudget}};
}

}  // namespace

const std::string& pageWalkExpression() {
  static const std::string expression = "JSON.stringify(" + std::string(kWalk) + "(" + walkConfiguration().dump() + "))";
  return expression;
}

std::string pageStylesExpression(const std::vector<int>& noLayout) {
  static const std::string head = [] {
    nlohmann::json shorthands = nlohmann::json::array();
    for (const ShorthandRead& read : shorthandReads()) shorthands.push_back({read.shorthand, read.parts});
    nlohmann::json config = {{"css", cssNames()}, {"shorthands", shorthands}, {"styleBudget", kStyleBudget}};
    std::string dumped = config.dump();
    dumped.pop_back();  // the closing brace: noLayout follows
    return std::string(kStyles) + "(" + dumped + ",\"noLayout\":";
  }();
  return head + nlohmann::json(noLayout).dump() + "})";
}

const std::string& pageWalkReleaseExpression() {
  static const std::string expression = "delete window.__orvessaWalked";
  return expression;
}

}  // namespace orvessa::platform::chromium
