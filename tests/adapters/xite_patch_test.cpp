// X_ITE as setup.sh patches it (patches/x_ite+15.0.1.patch), in the scene
// view page in real headless Chromium: one test for each fix that no other
// test file holds (the patch's labels name every fix's test). Each checks what
// the fix keeps of X_ITE's behaviour and what it changes: no
// FinalizationRegistry for what X_ITE keeps weakly, ids never handed on,
// proxies that leave X_ITE's own properties to their fields, line counting
// without an array of matches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "adapters/xite/xite_scene_view.h"
#include "support/xite_view_fixture.h"

namespace orvessa::platform::xite {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Page helpers: counted(work) runs work and gives how many
// FinalizationRegistry objects it made and how many objects it registered
// with one.
constexpr const char* kCounting = R"(
  const counted = (work) => {
    const Registry = window.FinalizationRegistry, register = Registry.prototype.register;
    const counts = { made: 0, registered: 0 };
    window.FinalizationRegistry = class extends Registry {
      constructor(...args) { super(...args); ++counts.made; }
    };
    Registry.prototype.register = function (...args) { ++counts.registered; return register.apply(this, args); };
    try { work(); } finally {
      window.FinalizationRegistry = Registry;
      Registry.prototype.register = register;
    }
    return counts;
  };
)";

class XitePatchTest : public orvessa::testing::XiteViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XiteViewFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openView());
  }
  json run(const std::string& body) { return view_->evaluate("(() => {" + std::string(kCounting) + body + "})()"); }

  // A full garbage collection of the page, and its finalizers run: a
  // registry of the page's own sees an object of its own go.
  void collectGarbage() {
    view_->evaluate("window.orvessaFinalized = false; window.orvessaRegistry = new FinalizationRegistry(() => "
                    "{ window.orvessaFinalized = true; }); window.orvessaRegistry.register({}, 0); true");
    browser().connection().call("HeapProfiler.collectGarbage", json::object(), view_->sessionId());
    ASSERT_TRUE(waitUntilTrue("window.orvessaFinalized")) << "the page's finalizers never ran";
  }
};

// Fix 2: an IterableWeakSet (every field's parents, references, routes)
// keeps one object inline and more in a map, with no FinalizationRegistry.
TEST_F(XitePatchTest, IterableWeakSetsKeepTheirObjectsWithoutAFinalizationRegistry) {
  const json seen = run(R"(
    const IterableWeakSet = new X3D.SFInt32().getParents().constructor;
    const a = new X3D.SFInt32(), b = new X3D.SFInt32(), c = new X3D.SFInt32();
    const names = (set) => Array.from(set, (o) => (o === a ? "a" : o === b ? "b" : o === c ? "c" : "?")).join("");
    const out = {};
    out.counts = counted(() => {
      const set = new IterableWeakSet();
      out.empty = [set.size, names(set)];
      set.add(a);
      set.add(a);
      out.one = [set.size, set.has(a), set.has(b), names(set)];
      // One object is iterated as a snapshot: what is added meanwhile waits.
      const during = [];
      for (const object of set) { during.push(object === a); set.add(b); }
      out.snapshot = during;
      set.add(c);
      out.three = [set.size, names(set), set.has(b)];
      set.delete(b);
      set.delete(new X3D.SFInt32());
      out.deleted = [set.size, names(set), set.has(b)];
      out.keys = [names(set.keys()), Array.from(set.entries(), ([k, v]) => k === v).join()];
      let each = 0;
      set.forEach(() => ++each);
      out.each = each;
      set.clear();
      out.cleared = [set.size, set.has(a), names(set)];
      out.given = names(new IterableWeakSet([c, a]));
    });
    return out;
  )");
  EXPECT_EQ(seen["empty"], json::parse(R"([0, ""])"));
  EXPECT_EQ(seen["one"], json::parse(R"([1, true, false, "a"])"));
  EXPECT_EQ(seen["snapshot"], json::parse("[true]"));
  EXPECT_EQ(seen["three"], json::parse(R"([3, "abc", true])"));
  EXPECT_EQ(seen["deleted"], json::parse(R"([2, "ac", false])"));
  EXPECT_EQ(seen["keys"], json::parse(R"(["ac", "true,true"])"));
  EXPECT_EQ(seen["each"], 2);
  EXPECT_EQ(seen["cleared"], json::parse(R"([0, false, ""])"));
  EXPECT_EQ(seen["given"], "ca");
  EXPECT_EQ(seen["counts"], json::parse(R"({"made": 0, "registered": 0})"));
}

// Fix 3: an id is never handed on to another object once its own has died,
// and getting one registers nothing.
TEST_F(XitePatchTest, IdsOfDeadObjectsAreNotHandedOn) {
  const json counts = run(R"(
    window.orvessaIds = [];
    return counted(() => { for (let i = 0; i < 1000; ++i) orvessaIds.push(new X3D.SFInt32().getId()); });
  )");
  EXPECT_EQ(counts, json::parse(R"({"made": 0, "registered": 0})"));
  ASSERT_NO_FATAL_FAILURE(collectGarbage());
  const json later = run(R"(
    const highest = Math.max(...orvessaIds), ids = [];
    for (let i = 0; i < 1000; ++i) ids.push(new X3D.SFInt32().getId());
    return { handedOn: ids.filter((id) => id <= highest || orvessaIds.includes(id)).length, distinct: new Set(ids).size };
  )");
  EXPECT_EQ(later, json::parse(R"({"handedOn": 0, "distinct": 1000})"));
}

// Fix 5: the interests of objects that died are not called and are dropped
// once the interests have doubled; adding them makes and registers nothing.
TEST_F(XitePatchTest, InterestsOfDeadObjectsAreDroppedWithoutAFinalizationRegistry) {
  const json counts = run(R"(
    window.orvessaField = new X3D.SFInt32();
    window.orvessaCalls = { live: 0, dead: 0 };
    window.orvessaLive = [];
    return counted(() => {
      for (let i = 0; i < 3; ++i) {
        const live = { run() { ++orvessaCalls.live; } };
        orvessaLive.push(live);
        orvessaField.addInterest("run", live);
      }
      for (let i = 0; i < 20; ++i) orvessaField.addInterest("run", { run() { ++orvessaCalls.dead; } });
    });
  )");
  EXPECT_EQ(counts, json::parse(R"({"made": 0, "registered": 0})"));
  EXPECT_EQ(view_->evaluate("orvessaField.getInterests().size"), 23);
  ASSERT_NO_FATAL_FAILURE(collectGarbage());
  const json after = run(R"(
    for (let i = 0; i < 12; ++i) {
      const live = { run() { ++orvessaCalls.live; } };
      orvessaLive.push(live);
      orvessaField.addInterest("run", live);
    }
    orvessaField.processEvent();
    return { size: orvessaField.getInterests().size, calls: orvessaCalls };
  )");
  EXPECT_EQ(after, json::parse(R"({"size": 15, "calls": {"live": 15, "dead": 0}})"));
}

// Fix 6: the proxies of fields and arrays take X_ITE's own (symbol-keyed)
// properties on the field itself: setting one asks the proxy for nothing.
TEST_F(XitePatchTest, FieldProxiesSetSymbolKeysOnTheFieldItself) {
  const json seen = run(R"(
    const OriginalProxy = Proxy, made = [];
    window.Proxy = new OriginalProxy(OriginalProxy, {
      construct(target, args, newTarget) {
        const proxy = Reflect.construct(target, args, newTarget);
        made.push({ proxy, target: args[0], handler: args[1] });
        return proxy;
      },
    });
    let fields;
    try {
      fields = { X3DInfoArray: new X3D.FieldDefinitionArray(), SFNode: new X3D.SFNode(),
                 X3DObjectArrayField: new X3D.MFNode(), X3DTypedArrayField: new X3D.MFVec3f() };
    } finally {
      window.Proxy = OriginalProxy;
    }
    const out = {};
    for (const [name, field] of Object.entries(fields)) {
      const found = made.find((entry) => entry.proxy === field);
      if (!found) { out[name] = "no proxy"; continue; }
      const key = Symbol("orvessa");
      let asked = 0;
      const receiver = new OriginalProxy(found.target, {
        getOwnPropertyDescriptor(target, k) { ++asked; return Reflect.getOwnPropertyDescriptor(target, k); },
        defineProperty(target, k, descriptor) { ++asked; return Reflect.defineProperty(target, k, descriptor); },
      });
      const set = found.handler.set(found.target, key, 5, receiver);
      out[name] = [set, asked, Object.getOwnPropertyDescriptor(found.target, key)?.value,
                   found.handler.get(found.target, key, receiver)];
    }
    // X_ITE's own use of them: naming a field.
    const field = new X3D.MFNode();
    field.setName("children");
    out.named = field.getName();
    return out;
  )");
  for (const char* type : {"X3DInfoArray", "SFNode", "X3DObjectArrayField", "X3DTypedArrayField"})
    EXPECT_EQ(seen[type], json::parse("[true, 0, 5, 5]")) << type;
  EXPECT_EQ(seen["named"], "children");
}

// Fix 8: the parser counts the lines of white space and strings without an
// array of matches, and its errors still name their line (CR LF counted once).
TEST_F(XitePatchTest, ParserCountsLinesWithoutAnArrayOfMatches) {
  const json seen = view_->evaluate(R"((async () => {
    const text = ["#VRML V2.0 utf8", "# a comment", "", "DEF A Transform {", "  children Shape { }", "}",
                  "DEF S Script { url \"javascript:", "function initialize () { }", "\" }", "",
                  "Transform { children [ Shape { } ] ] }"].join("\r\n");
    const match = String.prototype.match;
    let lineMatches = 0, message = "";
    String.prototype.match = function (pattern) {
      if (pattern instanceof RegExp && pattern.global && pattern.source === "\\n") ++lineMatches;
      return match.apply(this, arguments);
    };
    try {
      await orvessaSceneView.layers.scene.createX3DFromString(text);
    } catch (error) {
      message = String(error && error.message ? error.message : error);
    } finally {
      String.prototype.match = match;
    }
    return { line: (/Parser error at line (\d+)/.exec(message) || [null, message])[1], lineMatches };
  })())");
  EXPECT_EQ(seen, json::parse(R"({"line": "11", "lineMatches": 0})"));
}

// Fix 10: names of methods and properties are looked up without patterns or
// number conversions: only set_NAME and NAME_changed are matched against
// fields, and only a key that can be an index is converted; both still work.
TEST_F(XitePatchTest, PlainNamesAreLookedUpWithoutPatternsOrNumberConversions) {
  const json seen = view_->evaluate(R"((async () => {
    const scene = await orvessaSceneView.layers.scene.createX3DFromString(
      "#VRML V2.0 utf8\nPROTO P [ exposedField SFString note \"n\" ] { Group { } }\n" +
      "DEF T Transform { children Shape { } }\nDEF I P { }\n");
    const transform = scene.getNamedNode("T"), instance = scene.getNamedNode("I");
    const definitions = new X3D.FieldDefinitionArray(), children = transform.children;
    const match = String.prototype.match, isInteger = Number.isInteger;
    const counts = { patterns: 0, conversions: 0 };
    String.prototype.match = function () { ++counts.patterns; return match.apply(this, arguments); };
    Number.isInteger = function () { ++counts.conversions; return isInteger.apply(this, arguments); };
    let plain, named;
    try {
      for (let i = 0; i < 10; ++i) {
        transform.getNodeTypeName(); instance.getNodeName(); instance.getValue().getField("note");
        definitions.size; definitions.get("note"); children.length; children.getValue();
      }
      plain = { ...counts };
      named = [transform.getValue().getField("set_translation").getName(),
               transform.getValue().getField("translation_changed").getName(),
               instance.getValue().getField("set_note").getName(), instance.getValue().getField("note_changed").getName(),
               children[0].getNodeTypeName(), children.length];
      try { transform.getValue().getField("set_nothing"); named.push("found"); } catch { named.push("none"); }
    } finally {
      String.prototype.match = match;
      Number.isInteger = isInteger;
    }
    return { plain, named, later: counts.patterns > 0 && counts.conversions > 0 };
  })())");
  EXPECT_EQ(seen, json::parse(R"({"plain": {"patterns": 0, "conversions": 0},
                                  "named": ["translation", "translation", "note", "note", "Shape", 1, "none"],
                                  "later": true})"));
}

// Fix 11: the parser reads runs of white space by hand and tries the comment
// pattern only where a comment starts; comments are skipped, commas and tabs
// separate values, and errors name their line as before.
TEST_F(XitePatchTest, ParserReadsWhiteSpaceByHandAndTriesCommentsOnlyAtTheirMark) {
  const json seen = view_->evaluate(R"((async () => {
    const lines = ["#VRML V2.0 utf8", "# a comment", "DEF A Transform { # after a brace",
                   "  translation 1,2,\t3 #/* a block */#", "  children [ Shape { } ]", "}"];
    const exec = RegExp.prototype.exec, counts = { whiteSpace: 0, comment: 0 };
    RegExp.prototype.exec = function () {
      if (this.source === "[\\x20\\n,\\t\\r]+") ++counts.whiteSpace;
      if (this.source.startsWith("#\\/\\*")) ++counts.comment;
      return exec.apply(this, arguments);
    };
    let translation, message = "";
    try {
      const scene = await orvessaSceneView.layers.scene.createX3DFromString(lines.join("\n"));
      translation = scene.getNamedNode("A").translation.toString();
      await orvessaSceneView.layers.scene.createX3DFromString(lines.concat(["", "Transform { ] }"]).join("\r\n"));
    } catch (error) {
      message = String(error && error.message ? error.message : error);
    } finally {
      RegExp.prototype.exec = exec;
    }
    return { counts, translation, line: (/Parser error at line (\d+)/.exec(message) || [null, message])[1] };
  })())");
  EXPECT_EQ(seen, json::parse(R"({"counts": {"whiteSpace": 0, "comment": 6}, "translation": "1 2 3", "line": "8"})"));
}

}  // namespace
}  // namespace orvessa::platform::xite
