// The scene view page: one X_ITE browser for the scene, one drawn over it for
// the overlay scene, and a progress line. The host drives it through
// window.orvessaSceneView and hears back through the binding
// window.orvessaSceneViewReport, one JSON text a report: {kind, ...fields},
// each kind with the fields reports.json (beside this file) lists for it, made
// by report(kind, fields) alone (tests/js/scene_view_reports.test.js checks
// every report of this file against that table).
//
// window.ZEVOvozer is the control's scripting interface for the page's scripts:
// every member is called by its name (in any case) with its arguments, SRC()
// reads and SRC(text) writes the property, and each call gives a Promise of the
// host's answer {status, result}, with error (a line) when status is a failure:
//   await ZEVOvozer.getTitle()   -> {status: 0, result: "Home"}
//   await ZEVOvozer.getVersion(1) -> {status: -2147352562, error: "DISP_E_BADPARAMCOUNT: ..."}
// The host takes calls only of this page's own document, and only while no
// content of another site has been in the page.
//
// The host reads and changes scene nodes through window.orvessaSceneView.nodes
// (sceneNodes below), by handles that this page keeps. Scene scripts get
// Browser.getWorld() and Browser.reloadProtos() (scriptBrowser below). Replies
// to scenes ("HTMLElementImageURL", "SavePageURL", "SavePageError") set the field of that name of
// the node DEF'd "OrvessaReplies" (replyDelivery below).
//
// Addresses: "urn:inet:" + domain + ":browser:" + path is a file of browser/ here,
// ":basepath_proto:" + path one of protos/; file: URLs are local files, which the
// page's server serves under the same path; other sites are fetched through the
// page's server (/.orvessa/web/SCHEME/HOST/PATH), which gives scene content only.
// "urn:inet:" + domain + ":templates:" + path is a file of the program's built-in
// server, which the page's server fetches (/.orvessa/templates/PATH). The page's
// query names the domain. The page itself never navigates away: the host loads
// it anew for every scene, so that nothing of a scene outlives it.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const urnDomain = (params.get("domain") || "orvessa").toLowerCase();
  const ownFiles = new URL("./", location.href);
  const urnFolders = { browser: new URL("browser/", ownFiles), basepath_proto: new URL("protos/", ownFiles) };
  const onEventPrefix = "OnEvent(";
  // How long a request may wait for its answer (the headers; not the body).
  const answerTimeoutMs = Number(params.get("answerTimeout")) || 15000;
  const relayPrefix = "/.orvessa/web/";
  const templatesPrefix = "/.orvessa/templates";
  // The window.open target of a url already handed on: nothing more to do.
  const handedOn = "orvessa-handed-on";
  const fetchOriginal = window.fetch;
  // Set while a scene script's Browser.loadURL runs.
  let scriptLoading = false;

  // A report to the host: a kind of reports.json with its fields; gives the fields.
  function report(kind, fields) {
    const text = JSON.stringify({ kind, ...fields });
    if (typeof window.orvessaSceneViewReport === "function") window.orvessaSceneViewReport(text);
    else console.log("orvessa:", text);
    return fields;
  }

  // The scripting interface; answers come back by the id of their call.
  const waitingCalls = new Map();
  let nextCall = 1;
  function callHost(name, args) {
    return new Promise((resolve) => {
      const id = nextCall++;
      waitingCalls.set(id, resolve);
      report("call", { id, call: name, args });
    });
  }
  window.orvessaSceneViewAnswer = function (text) {
    const answer = JSON.parse(text);
    const resolve = waitingCalls.get(answer.id);
    if (!resolve) return;
    waitingCalls.delete(answer.id);
    delete answer.id;
    resolve(answer);
  };
  // Any name is a call, as the interface matches names without regard to
  // case; "then" is not, so that the object is not taken for a promise.
  window.ZEVOvozer = new Proxy(Object.freeze(Object.create(null)), {
    get(target, key) {
      if (typeof key !== "string" || key === "then") return undefined;
      return (...args) => callHost(key, args);
    },
  });

  // Scenes name the built-in server's node set by an address that outlives
  // the run that wrote them; the page's server knows where it is this run.
  const builtInTemplates = location.origin + templatesPrefix;
  function builtInTemplate(text) {
    const urn = text.match(/^\s*urn:inet:([^:]*):templates:(\/.*)$/is);
    if (!urn || urn[1].toLowerCase() !== urnDomain) return null;
    return builtInTemplates + urn[2];
  }

  // The address X_ITE fetches for a url of a scene or of the host.
  function served(url) {
    const text = String(url);
    const template = builtInTemplate(text);
    if (template) return template;
    const urn = text.match(/^\s*urn:inet:([^:]*):(browser|basepath_proto):(.*)$/is);
    if (urn && urn[1].toLowerCase() === urnDomain) return new URL(urn[3], urnFolders[urn[2].toLowerCase()]).href;
    if (/^\s*file:/i.test(text)) {
      const file = new URL(text.trim());
      return location.origin + file.pathname + file.search + file.hash;
    }
    return text;
  }

  // The address the browser fetches: served(), and other sites through the
  // page's server. A scene keeps its own address as its base, so its relative
  // urls stay on its site.
  function fetched(url) {
    const text = served(url);
    let address;
    try {
      address = new URL(text, location.href);
    } catch {
      return text;
    }
    if ((address.protocol === "http:" || address.protocol === "https:") && address.origin !== location.origin) {
      report("foreign", {});
      return location.origin + relayPrefix + address.protocol.slice(0, -1) + "/" + address.host + address.pathname +
        address.search;
    }
    return text;
  }

  // The address the host knows for an address of this page: file: URLs for
  // local files, the site's address for the relay, urn: for the shipped files.
  function hostAddress(url) {
    let address;
    try {
      address = new URL(String(url), location.href);
    } catch {
      return String(url);
    }
    if (address.origin !== location.origin) return address.href;
    const path = address.pathname;
    if (path.startsWith(templatesPrefix + "/"))
      return "urn:inet:" + urnDomain + ":templates:" + path.slice(templatesPrefix.length) + address.search + address.hash;
    if (path.startsWith(relayPrefix)) {
      const rest = path.slice(relayPrefix.length);
      const slash = rest.indexOf("/");
      return rest.slice(0, slash) + "://" + rest.slice(slash + 1) + address.search + address.hash;
    }
    for (const [name, folder] of Object.entries(urnFolders))
      if (address.href.startsWith(folder.href))
        return "urn:inet:" + urnDomain + ":" + name + ":" + address.href.slice(folder.href.length);
    return "file://" + path + address.search + address.hash;
  }

  // Scenes, prototypes and inlines all load through X_ITE's FileLoader;
  // other media through fetch, XMLHttpRequest and the src of image, video
  // and audio elements, which every texture and sound node sets.
  function resolveAddresses(X3D) {
    const loadDocumentAsync = X3D.FileLoader.prototype.loadDocumentAsync;
    X3D.FileLoader.prototype.loadDocumentAsync = function (url) {
      return loadDocumentAsync.call(this, served(url));
    };
    // A server that takes a request and never answers would hold X_ITE's
    // load forever (its fetches have no time-out): without an answer in
    // time a request is given up, and its scene loads without that file.
    window.fetch = function (input, init) {
      if (typeof input === "string" || input instanceof URL) input = fetched(input);
      else if (input instanceof Request) input = new Request(fetched(input.url), input);
      const giveUp = new AbortController();
      const signals = init?.signal ? [init.signal, giveUp.signal] : [giveUp.signal];
      const timer = setTimeout(() => giveUp.abort(new Error("No answer in " + answerTimeoutMs / 1000 + " s")), answerTimeoutMs);
      return fetchOriginal.call(this, input, { ...init, signal: AbortSignal.any(signals) })
        .finally(() => clearTimeout(timer));
    };
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      return open.call(this, method, fetched(url), ...rest);
    };
    for (const type of [HTMLImageElement, HTMLMediaElement, HTMLSourceElement]) {
      const src = Object.getOwnPropertyDescriptor(type.prototype, "src");
      Object.defineProperty(type.prototype, "src", {
        ...src,
        set(url) {
          src.set.call(this, fetched(url));
        },
      });
    }
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name, value) {
      if (String(name).toLowerCase() === "src" &&
          (this instanceof HTMLImageElement || this instanceof HTMLMediaElement || this instanceof HTMLSourceElement))
        value = fetched(value);
      return setAttribute.call(this, name, value);
    };
  }

  // What scenes lead to (Anchor, Browser.loadURL): an "OnEvent(...)" url is
  // raised at the host; another scene or a page of the main layer goes to the
  // host as "gotourl", which loads it in a document of its own (X_ITE would
  // replace the scene in place, and a page would replace this page). The
  // overlay, the program's own, loads its scenes in place.
  function guardNavigation(X3D, layerOf) {
    const createX3DFromURL = X3D.FileLoader.prototype.createX3DFromURL;
    X3D.FileLoader.prototype.createX3DFromURL = function (url, parameter, callback, bindViewpoint, foreign) {
      if (typeof foreign !== "function") return createX3DFromURL.apply(this, arguments);
      const first = url && url.length ? String(url[0]) : "";
      if (first.startsWith(onEventPrefix)) {
        report("event", { url: first });
        return foreign(first, handedOn);
      }
      const fromScene = scriptLoading || this.node?.getTypeName?.() === "Anchor";
      const layer = layerOf(this.browser);
      let target = null;
      try {
        target = new URL(served(first), this.getBaseURL());
      } catch {}
      if (!fromScene || layer !== "scene" || !target || target.protocol === "data:")
        return createX3DFromURL.apply(this, arguments);
      report("navigate", { url: hostAddress(target.href) });
      return foreign(first, handedOn);
    };
    window.open = function (url, target) {
      if (target !== handedOn && url !== undefined && String(url) !== "")
        report("navigate", { url: hostAddress(url) });
      return null;
    };
    // X_ITE follows a page link with location = url; scripts may too.
    window.navigation?.addEventListener("navigate", (event) => {
      if (!event.cancelable || event.hashChange || event.navigationType === "traverse") return;
      event.preventDefault();
      report("navigate", { url: hostAddress(event.destination.url) });
    });
  }

  // Scene scripts reach the host by loading "OnEvent(command,argument)":
  // such a url never reaches X_ITE. Scripts see the browser through a
  // proxy that reads the instance, so an own property takes the call.
  function takeOnEvent(browser, loadURL) {
    browser.loadURL = function (url, parameter) {
      const first = url && url.length ? String(url[0]) : "";
      if (first.startsWith(onEventPrefix)) {
        report("event", { url: first });
        return Promise.resolve();
      }
      scriptLoading = true;
      try {
        return parameter === undefined ? loadURL.call(this, url) : loadURL.call(this, url, parameter);
      } finally {
        scriptLoading = false;
      }
    };
  }

  // Live nodes for the host, by handle. A handle belongs to the scene its layer
  // showed when it was handed out: once that scene has gone it is stale and
  // reads as null. Every call answers null (or false) rather than throw.
  function sceneNodes(X3D, layers) {
    const C = X3D.X3DConstants;
    const kinds = new Map([[C.initializeOnly, "initializeOnly"], [C.inputOutput, "inputOutput"],
                           [C.inputOnly, "inputOnly"], [C.outputOnly, "outputOnly"]]);
    const live = new Map();
    let nextHandle = 1;
    // Counts each layer's scenes, so that the host tells a node of a
    // replaced scene from one of the scene after it.
    const eras = { scene: 0, overlay: 0 };

    function handOut(node, layer) {
      if (!node) return null;
      const fields = [];
      const declared = declaredOnly(node);
      for (const definition of node.getFieldDefinitions()) {
        if (declared && !declared.has(definition.name)) continue;
        fields.push([kinds.get(definition.accessType) ?? "", node.getField(definition.name).getTypeName(),
                     definition.name]);
      }
      const handle = nextHandle++;
      live.set(handle, { node, layer, scene: layers[layer].currentScene });
      return { handle, layer, era: eras[layer], type: node.getNodeTypeName(), name: node.getNodeName(), fields };
    }
    // A prototype instance's interface is what its prototype declares: X_ITE
    // adds X3D's "metadata" to every instance.
    function declaredOnly(node) {
      if (!node.getNodeType().includes(C.X3DPrototypeInstance)) return null;
      const declared = node.getValue().getProtoNode().getUserDefinedFields();
      return new Set(Array.from(declared, (field) => field.getName()));
    }
    function entry(handle) {
      const found = live.get(handle);
      if (found && layers[found.layer].currentScene !== found.scene) {
        live.delete(handle);
        return null;
      }
      return found ?? null;
    }
    function field(handle, name) {
      return entry(handle)?.node.getField(name) ?? null;
    }
    // Guards every answer: a disposed node or a bad text throws inside X_ITE.
    function guarded(work, failed = null) {
      return function (...args) {
        try {
          return work(...args);
        } catch {
          return failed;
        }
      };
    }
    // A string as it stands between quotes in a scene file.
    const quoted = (text) => new X3D.SFString(text).toVRMLString().slice(1, -1);

    function valueText(f) {
      switch (f.getType()) {
        case C.SFNode:
        case C.MFNode:
          return null;
        case C.SFString:
          return quoted(f.getValue());
        case C.MFString:
          return Array.from(f, (item) => quoted(item)).join('", "');
        default:
          return f.toVRMLString({ style: "COMPACT" });
      }
    }
    function setValueText(f, text) {
      switch (f.getType()) {
        case C.SFNode:
        case C.MFNode:
          return false;
        case C.SFString:
          f.setValue(parsedString(text));
          return true;
        case C.MFString: {
          const parsed = new X3D.MFString();
          parsed.fromVRMLString(text === "" ? "[]" : '["' + text + '"]');
          f.setValue(parsed);
          return true;
        }
        default: {
          const parsed = f.create();
          parsed.fromVRMLString(text);
          f.setValue(parsed);
          return true;
        }
      }
    }
    function parsedString(text) {
      const parsed = new X3D.SFString();
      parsed.fromVRMLString('"' + text + '"');
      return parsed.getValue();
    }
    // Released when their scene goes, so that the table holds no old scene;
    // the era that ended.
    function forgetLayer(layer) {
      for (const [handle, found] of live) if (found.layer === layer) live.delete(handle);
      return eras[layer]++;
    }

    return {
      forgetLayer,
      size: () => live.size,
      getNode: guarded((name) => {
        for (const layer of ["scene", "overlay"]) {
          let node = null;
          try {
            node = layers[layer].currentScene.getNamedNode(name);
          } catch {
            continue;
          }
          if (node) return handOut(node, layer);
        }
        return null;
      }),
      release: (handle) => void live.delete(handle),
      value: guarded((handle, name) => {
        const f = field(handle, name);
        return f ? valueText(f) : null;
      }),
      setValue: guarded((handle, name, text) => {
        const f = field(handle, name);
        return f ? setValueText(f, String(text)) : false;
      }, false),
      setBool: guarded((handle, name, value) => {
        const f = field(handle, name);
        if (!f || f.getType() !== C.SFBool) return false;
        f.setValue(Boolean(value));
        return true;
      }, false),
      count: guarded((handle, name) => {
        const f = field(handle, name);
        return f && (f.getType() === C.MFNode || f.getType() === C.MFString) ? f.length : null;
      }),
      nodeItem: guarded((handle, name, index) => {
        const f = field(handle, name);
        if (!f || f.getType() !== C.MFNode || index < 0 || index >= f.length) return null;
        return handOut(f[index], entry(handle).layer);
      }),
      stringItem: guarded((handle, name, index) => {
        const f = field(handle, name);
        if (!f || f.getType() !== C.MFString || index < 0 || index >= f.length) return null;
        return f[index];
      }),
    };
  }

  // Scene scripts' Browser object gets the two operations of the legacy
  // script interface that this system's scenes call:
  //   getWorld()      an SFNode whose "children" are the scene's root nodes,
  //                   each of which answers getType() with its type name
  //                   (X_ITE's getType() gives a field type number);
  //   reloadProtos()  loads again every EXTERNPROTO of the scene that has not
  //                   loaded (not yet started or failed), fetching its files
  //                   anew; loaded ones and their instances stay as they are.
  // X_ITE uses getWorld() itself, so it cannot be an own property of the
  // browser: scripts get it from a Browser of their own, made when X_ITE makes
  // a script's global object. reloadProtos is an own property as well.
  function scriptBrowser(X3D, browsers) {
    const worlds = new WeakMap();

    function getWorld(browser) {
      const scene = browser.currentScene;
      let world = worlds.get(scene);
      if (!world) worlds.set(scene, (world = scene.createNode("Group")));
      world.children = scene.rootNodes;
      for (const node of scene.rootNodes) {
        if (!node) continue;
        const typeName = node.getNodeTypeName();
        Object.defineProperty(node, "getType", { value: () => typeName, configurable: true });
      }
      return world;
    }
    async function reloadProtos(browser) {
      // X_ITE keeps the outcome of every prototype file it fetched, a failure
      // too: failures are forgotten so that the files are fetched again.
      const cache = X3D.FileLoader.sceneCache;
      const unsettled = {};
      for (const [url, scene] of Array.from(cache)) {
        if ((await Promise.race([scene, unsettled])) === null) cache.delete(url);
      }
      for (const proto of browser.currentScene.externprotos) {
        if (proto.loadState === X3D.X3DConstants.COMPLETE_STATE) continue;
        proto.loadNow().catch(() => {});
      }
    }

    for (const browser of browsers) browser.reloadProtos = () => reloadProtos(browser);

    // A script's Browser is a proxy of X_ITE's browser; this one adds
    // getWorld over it. Methods run on X_ITE's proxy, so that its own calls
    // of getWorld reach its own.
    function wrap(inner) {
      const bound = new Map();
      return new Proxy(inner, {
        get(target, key) {
          if (key === "getWorld") return () => getWorld(inner.getBrowser());
          const value = Reflect.get(target, key);
          if (typeof value !== "function") return value;
          if (!bound.has(key)) bound.set(key, value.bind(target));
          return bound.get(key);
        },
        set(target, key, value) {
          return Reflect.set(target, key, value);
        },
      });
    }
    function patch(Script) {
      const createGlobalObject = Script.prototype.createGlobalObject;
      Script.prototype.createGlobalObject = function () {
        const global = createGlobalObject.call(this);
        const descriptors = Object.getOwnPropertyDescriptors(global);
        descriptors.Browser = { value: wrap(descriptors.Browser.value) };
        return Object.create(Object.getPrototypeOf(global), descriptors);
      };
    }
    // X_ITE loads its Script node with the scripting component, on demand,
    // and then names it in its namespace.
    if (X3D.Script) {
      patch(X3D.Script);
    } else {
      let Script;
      Object.defineProperty(X3D, "Script", {
        configurable: true,
        enumerable: true,
        get: () => Script,
        set: (value) => {
          Script = value;
          patch(value);
        },
      });
    }
  }

  // Replies of the host to scenes: each sets the SFString field of its name
  // on the node DEF'd "OrvessaReplies" of the scene and of the overlay,
  // where that node and field exist. When neither has it the reply waits
  // (the last few) and is handed to the next scene of either layer that has
  // it, once that scene has loaded.
  function replyDelivery(X3D, layers) {
    const waiting = [];
    const kept = 16;

    function deliverTo(layer, reply) {
      try {
        const node = layers[layer].currentScene.getNamedNode("OrvessaReplies");
        const field = node.getField(reply.message);
        if (field.getType() !== X3D.X3DConstants.SFString) return false;
        field.setValue(reply.text);
        return true;
      } catch {
        return false;
      }
    }
    function deliver(reply) {
      let taken = false;
      for (const layer of Object.keys(layers)) taken = deliverTo(layer, reply) || taken;
      return taken;
    }
    return {
      waiting,
      receive(message, text) {
        const reply = { message, text };
        if (deliver(reply)) return;
        waiting.push(reply);
        if (waiting.length > kept) waiting.splice(0, waiting.length - kept);
      },
      // A layer's scene has loaded: it takes what waits for it.
      loaded(layer) {
        for (let i = 0; i < waiting.length; ) {
          if (deliverTo(layer, waiting[i])) waiting.splice(i, 1);
          else ++i;
        }
      },
    };
  }

  // The overlay's canvas is never hit (pointer-events: none): mouse and touch
  // events arrive at the scene's. Each one is first shown to the overlay's
  // browser, and where the overlay draws a shape that a pointing device
  // sensor watches (a button) it goes to the overlay's surface instead, as a
  // copy; the rest stays the scene's. A press the overlay took is the
  // overlay's until its release, and the move that leaves a button goes to
  // the overlay too, so that the button sees the pointer leave. The keyboard
  // stays with the scene.
  function routePointer(overlay, overlayElement, sceneElement) {
    const copies = new WeakSet();
    let pressed = false; // the overlay holds a press of the first button
    let over = false; // the last move was over a button of the overlay
    let lastPress = false; // the latest press went to the overlay (its click follows it)

    function overButton(point) {
      if (!point || !overlayElement.classList.contains("loaded")) return false;
      try {
        const { x, y } = overlay.getPointerFromEvent(point);
        return overlay.touch(x, y) && overlay.getHit().sensors.size > 0;
      } catch {
        return false;
      }
    }
    function copyOf(event) {
      if (typeof TouchEvent !== "undefined" && event instanceof TouchEvent)
        return new TouchEvent(event.type, {
          ...pick(event, ["bubbles", "cancelable", "composed", "altKey", "ctrlKey", "metaKey", "shiftKey"]),
          touches: Array.from(event.touches),
          targetTouches: Array.from(event.targetTouches),
          changedTouches: Array.from(event.changedTouches),
        });
      return new event.constructor(event.type, event);
    }
    function pick(object, keys) {
      return Object.fromEntries(keys.map((key) => [key, object[key]]));
    }
    function handOver(event) {
      event.stopImmediatePropagation();
      event.preventDefault();
      const copy = copyOf(event);
      copies.add(copy);
      overlay.getSurface()[0].dispatchEvent(copy);
      // X_ITE focuses the canvas it is pressed on.
      if (document.activeElement !== sceneElement) sceneElement.focus({ preventScroll: true });
    }
    function toOverlay(event) {
      switch (event.type) {
        case "mousedown":
          lastPress = overButton(event);
          if (lastPress && event.button === 0) pressed = true;
          return lastPress;
        case "mousemove": {
          if (pressed) return true;
          // A drag the scene took stays the scene's over the buttons.
          if (!lastPress && event.buttons) return false;
          const now = overButton(event);
          const leaving = over && !now;
          over = now;
          return now || leaving;
        }
        case "mouseup":
          if (pressed && event.button === 0) {
            pressed = false;
            return true;
          }
          return lastPress;
        case "click":
        case "dblclick":
        case "auxclick":
        case "contextmenu":
          return lastPress;
        case "touchstart":
          if (event.touches.length === 1) lastPress = pressed = overButton(event.touches[0]);
          return pressed;
        case "touchmove":
          return pressed;
        case "touchend":
        case "touchcancel": {
          const held = pressed;
          if (event.touches.length === 0) pressed = false;
          return held;
        }
      }
      return false;
    }
    function route(event) {
      if (copies.has(event)) return;
      if (toOverlay(event)) handOver(event);
    }
    for (const type of ["mousedown", "mousemove", "mouseup", "click", "dblclick", "auxclick", "contextmenu",
                        "touchstart", "touchmove", "touchend", "touchcancel"])
      window.addEventListener(type, route, { capture: true, passive: false });
  }

  // A press on a touch sensor (a link of the page) is the sensor's alone in
  // X_ITE: it stops the event, and the view would not turn. The scene's
  // viewer gets that press as well, so that a drag from a link turns the
  // view (the page layout follows a link only when the view did not move
  // while it was pressed). Drag sensors keep their presses.
  function turnFromTouchSensors(X3D, browser, element) {
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      try {
        const { x, y } = browser.getPointerFromEvent(event);
        if (!browser.touch(x, y)) return;
        const sensors = Array.from(browser.getHit().sensors.keys());
        if (!sensors.length || sensors.some((node) => node.getType().includes(X3D.X3DConstants.X3DDragSensorNode))) return;
        browser.getViewer()?.mousedown?.(event);
      } catch {}
    }, { capture: true });
  }

  // The tools of a converted page (its DOCUMENT node, DEF'd ThisDocument):
  // a slider for how far its nesting stands out when the view is turned,
  // and the inspector, whose picks (JSON of the element under a click) are
  // shown as text. A scene with a personal space (a "WSDropObjectsRoot"
  // node) also gets the objects a user can add to it. Scenes with neither
  // hide the tools.
  function pageToolsOf(browser) {
    const tools = document.getElementById("tools");
    const spread = document.getElementById("depthSpread");
    const inspect = document.getElementById("inspect");
    const picked = document.getElementById("picked");
    const decorate = document.getElementById("decorate");
    const objectKind = document.getElementById("objectKind");
    let page = null;
    let dropRoot = null;
    let added = 0;  // objects added to this scene: each new one a little aside
    let fading = null;

    function documentNode() {
      try {
        return browser.currentScene.getNamedNode("ThisDocument");
      } catch {
        return null;
      }
    }
    function set(name, value) {
      try {
        if (page) page[name] = value;
      } catch {}
    }
    function namedNode(name) {
      try {
        return browser.currentScene.getNamedNode(name);
      } catch {
        return null;
      }
    }

    // An object added to the personal space is a WSMover of the saved
    // spaces' prototype, marked changed, so that the next "newsave" uploads
    // it as new; it shows the scene file of its url. The address of the
    // file and of the prototype are the program's own (urn:inet:...), the
    // same in every run, as a stored object's address must be.
    const own = (path) => "urn:inet:" + urnDomain + ":browser:../" + path;
    const moverDeclaration =
      "EXTERNPROTO WSMover [ exposedField SFString WSMoverId exposedField SFBool changed field MFString url " +
      "field SFString name exposedField SFString mode exposedField SFVec3f translation " +
      "exposedField SFRotation rotation exposedField SFVec3f scale ] [ \"" + own("protos/WSMover.wrl#WSMover") + "\" ]\n";
    // Where the view's line of sight meets the page's plane (z = 0), the
    // object standing in front of it; the middle of the first view where
    // the viewer looks past the page.
    function placeInView() {
      const standOut = 60;
      let place = [512, -288, standOut];
      try {
        const viewpoint = browser.getActiveViewpoint();
        const from = viewpoint.getUserPosition();
        const along = viewpoint.getUserOrientation().multVecRot(from.copy().set(0, 0, -1));
        if (along.z < -1e-3 && from.z > 0) {
          const t = -from.z / along.z;
          place = [from.x + along.x * t, from.y + along.y * t, standOut];
        }
      } catch {}
      const aside = (added % 6) * 40;
      return [place[0] + aside, place[1] - aside, place[2]].map((n) => Math.round(n * 100) / 100);
    }
    function addObject() {
      if (!dropRoot) return;
      const option = objectKind.selectedOptions[0];
      if (!option) return;
      const place = placeInView();
      const text = moverDeclaration + "WSMover { changed TRUE name " + JSON.stringify(option.textContent.trim()) +
                   " url \"" + own("objects/" + option.value) + "\" translation " + place.join(" ") + " }\n";
      try {
        const nodes = browser.createVrmlFromString(text);
        for (const node of nodes) dropRoot.children.push(node);
        ++added;
      } catch (error) {
        console.log("orvessa: the object could not be added:", error);
      }
    }
    document.getElementById("addObject").addEventListener("click", addObject);
    // The inspector's text: the element's tag, id and classes, its box and
    // nesting level, then the style fields the scene carries.
    function describe(text) {
      let element;
      try {
        element = JSON.parse(text);
      } catch {
        return "";
      }
      const lines = [element.tag + (element.id ? " #" + element.id : "") +
                     (element.classes ? " ." + element.classes.trim().split(/\s+/).join(".") : "")];
      const box = element.box || {};
      lines.push("box " + box.x + ", " + box.y + "  " + box.width + " x " + box.height + "  level " + element.level);
      for (const [name, value] of Object.entries(element.style || {})) lines.push("  " + name + ": " + value);
      return lines.join("\n");
    }
    function showPicked(text) {
      const described = text ? describe(String(text)) : "";
      picked.textContent = described;
      picked.hidden = !described;
    }
    picked.addEventListener("click", () => (picked.hidden = true));
    spread.addEventListener("input", () => set("depthSpread", Number(spread.value)));
    inspect.addEventListener("change", () => {
      set("inspect", inspect.checked);
      if (!inspect.checked) picked.hidden = true;
    });
    // Shown while the pointer moves, for a few seconds after; kept while
    // the pointer is over them. Seen as it arrives: X_ITE's canvas keeps
    // some moves from bubbling.
    window.addEventListener("mousemove", () => {
      if (tools.hidden) return;
      tools.classList.add("shown");
      clearTimeout(fading);
      fading = setTimeout(() => {
        if (!tools.matches(":hover")) tools.classList.remove("shown");
      }, 3000);
    }, { capture: true });
    tools.addEventListener("mouseleave", () => {
      clearTimeout(fading);
      fading = setTimeout(() => tools.classList.remove("shown"), 1500);
    });

    return {
      sceneLoaded() {
        page = documentNode();
        dropRoot = namedNode("WSDropObjectsRoot");
        added = 0;
        decorate.hidden = !dropRoot;
        document.getElementById("pageOnly").hidden = !page;
        tools.hidden = !page && !dropRoot;
        picked.hidden = true;
        if (!page) return;
        set("depthSpread", Number(spread.value));
        set("inspect", inspect.checked);
        try {
          page.getField("picked_changed").addFieldCallback("orvessaPicked", showPicked);
        } catch {}
      },
    };
  }

  // How the latest save went, over the view: the address of the saved set
  // ("SavePageURL", without its "&HASBUT=" flag), or why nothing was stored
  // ("SavePageError"). Stays until it is clicked or another scene is shown.
  // Only a save of the scene shown is told: replies carried over from the
  // document before arrive before this document's scene has loaded.
  function saveStatusOf(line) {
    let sceneShown = false;
    line.addEventListener("click", () => (line.hidden = true));
    function show(text, refused) {
      if (!sceneShown) return;
      line.textContent = text;
      line.classList.toggle("refused", refused);
      line.hidden = false;
    }
    return {
      saved: (text) => show("Saved: " + String(text).replace(/&HASBUT=[01]$/, ""), false),
      refused: (text) => show("Not saved: " + String(text), true),
      sceneLoaded: () => {
        sceneShown = true;
        line.hidden = true;
      },
    };
  }

  // The first frame of a converted page: the page's model beside its scene
  // (NAME.glb for NAME.wrl, written at conversion) drawn at once from the
  // scene's own start view in a canvas of its own over the scene (WebGL alone:
  // model_view.js), while X_ITE builds the scene's prototype instances; handed
  // over to the scene once it is laid out (its ThisDocument reports its
  // geometry), so that the view never shows the start scene or an empty page
  // meanwhile. While it stands, a drag turns it and a click on a link follows
  // the link as the scene's would; the scene takes over from where it was
  // turned to.
  function firstFrame(element) {
    const startView =
      'NavigationInfo { type [ "EXAMINE", "ANY" ] speed 200 avatarSize [ 8, 16, 8 ] headlight TRUE }\n' +
      'Viewpoint { description "Page" position 512 -288 927 centerOfRotation 512 -288 0 fieldOfView 0.785398 }\n';
    const numbers = (name) => startView.match(new RegExp(name + " ([-0-9. ]+?)(?= [a-zA-Z]| })"))[1].split(" ").map(Number);
    const start = { position: numbers("position"), centerOfRotation: numbers("centerOfRotation"),
                    fieldOfView: numbers("fieldOfView")[0] };
    const modelView = window.OrvessaModelView.create(element);
    const frames = (count) => new Promise((done) => {
      const step = () => (count-- > 0 ? requestAnimationFrame(step) : done());
      step();
    });
    // After the next rendering of the page (an animation frame, then a task
    // after its paint): what was drawn before is on the view.
    const drawn = () => new Promise((done) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }));
    // The url of the scene whose model is on view; null while none is.
    let shownFor = null;
    let turned = false;
    function modelOf(url) {
      const text = String(url);
      return /^\s*file:.*\.wrl$/is.test(text) ? text.trim().replace(/\.wrl$/i, ".glb") : null;
    }
    function clear() {
      element.classList.remove("shown");
      shownFor = null;
      element.style.cursor = "";
      modelView.release();
    }
    pointerOn(element);

    // A press and release that did not move is a click; a move with the
    // first button held turns the model.
    function pointerOn(canvas) {
      const still = 4;  // pixels a click may move
      let press = null;
      canvas.addEventListener("mousedown", (event) => {
        if (event.button !== 0 || !shownFor) return;
        press = { x: event.clientX, y: event.clientY, lastX: event.clientX, lastY: event.clientY, moved: false };
        event.preventDefault();
      });
      window.addEventListener("mousemove", (event) => {
        if (!shownFor) return;
        if (!press || !(event.buttons & 1)) {
          if (event.target === canvas) canvas.style.cursor = modelView.linkAt(event.clientX, event.clientY) ? "pointer" : "";
          press = event.buttons & 1 ? press : null;
          return;
        }
        if (Math.hypot(event.clientX - press.x, event.clientY - press.y) > still) press.moved = true;
        if (!press.moved) return;
        modelView.turn(event.clientX - press.lastX, event.clientY - press.lastY);
        turned = true;
        press.lastX = event.clientX;
        press.lastY = event.clientY;
      });
      window.addEventListener("mouseup", (event) => {
        if (event.button !== 0 || !press) return;
        const click = !press.moved;
        press = null;
        if (!click || !shownFor || event.target !== canvas) return;
        const href = modelView.linkAt(event.clientX, event.clientY);
        // As the page layout's link does: the host's page command.
        if (href) report("event", { url: "OnEvent('gotourl','" + href.split("'").join("%27") + "')" });
      });
    }

    // The scene's viewpoint where the first frame was turned to.
    function keepView(scene) {
      if (!turned) return;
      try {
        const browser = scene.getBrowser?.() ?? null;
        const viewpoint = (browser ?? window.orvessaSceneView.layers.scene).getActiveLayer().getViewpoint();
        const { position, orientation, centerOfRotation } = modelView.camera();
        const Vector = viewpoint.getUserPosition().constructor;
        const Rotation = viewpoint.getUserOrientation().constructor;
        viewpoint.setUserPosition(new Vector(...position));
        viewpoint.setUserOrientation(new Rotation(...orientation));
        viewpoint.setUserCenterOfRotation(new Vector(...centerOfRotation));
      } catch {}
    }

    return {
      // Shows the model of the scene at url when it has one; the report
      // "shown" tells the host the first frame is on the view.
      async show(url, current) {
        const address = modelOf(url);
        if (!address) return clear();
        try {
          const answer = await fetchOriginal(served(address));
          if (!answer.ok || !current()) return clear();
          const bytes = await answer.arrayBuffer();
          if (!current()) return;
          modelView.setView(start);
          turned = false;
          await modelView.load(bytes);
          if (!current()) return;
          shownFor = String(url);
          element.classList.add("shown");
          await drawn();
          performance.mark("first frame shown");
          if (current()) report("shown", { url: String(url) });
        } catch {
          clear();
        }
      },
      // The scene is loaded (null: it failed): once its page is laid out
      // the model gives way to it.
      async handOver(scene) {
        if (!element.classList.contains("shown")) return;
        if (scene) {
          let page = null;
          try {
            page = scene.getNamedNode("ThisDocument");
          } catch {}
          // Laid out once the layout reports what it placed, or its error;
          // a layout that never reports keeps the model no longer than this.
          const until = performance.now() + 5000;
          while (page && performance.now() < until) {
            let done = true;
            try {
              done = page.placed_changed > 0 || Boolean(page.layoutError_changed);
            } catch {}
            if (done) break;
            await frames(1);
          }
          keepView(scene);
          await frames(2);
        }
        clear();
      },
      // Makes the drawing ready (while the host answers "drawing").
      prepare: () => modelView.prepare?.(),
      // For inspection: where the first frame looks from, and its links.
      camera: () => modelView.camera(),
      links: () => modelView.links(),
    };
  }

  // Scene loads of each layer so far (the latest is the current one).
  const loads = { scene: 0, overlay: 0 };
  const model = firstFrame(document.getElementById("first"));
  // The first frame the host asked for before X_ITE started: the document's
  // first scene, whose load takes it over.
  let early = null;

  function startScenes() {
    const X3D = window.X3D;
    resolveAddresses(X3D);
    const loadURL = X3D.X3DBrowser.prototype.loadURL;
    const layers = { scene: X3D.getBrowser("#scene"), overlay: X3D.getBrowser("#overlay") };
    guardNavigation(X3D, (browser) => Object.keys(layers).find((name) => layers[name] === browser));
    for (const browser of Object.values(layers)) takeOnEvent(browser, loadURL);
    routePointer(layers.overlay, document.getElementById("overlay"), document.getElementById("scene"));
    turnFromTouchSensors(X3D, layers.scene, document.getElementById("scene"));
    const progress = document.getElementById("progress");

    // The external prototypes of a scene none of whose urls could be loaded.
    function failedPrototypes(scene) {
      const failed = [];
      for (const declaration of scene?.externprotos ?? []) {
        if (declaration.checkLoadState() === X3D.X3DConstants.FAILED_STATE) failed.push(declaration.name);
      }
      return failed;
    }

    // Whether the first frame stands on the view.
    const firstShown = () => document.getElementById("first").classList.contains("shown");

    async function load(layer, url) {
      const turn = ++loads[layer];
      let ok = true, error = "", failed = [];
      if (layer === "scene" && early && turn === 1 && early.url === String(url)) await early.shown;
      else if (layer === "scene") await model.show(url, () => turn === loads.scene);
      // The page now on view is this scene's: what failed before it is over.
      if (layer === "scene" && turn === loads.scene && firstShown()) endHostFailureBefore(turn);
      try {
        await loadURL.call(layers[layer], new X3D.MFString(url));
        failed = failedPrototypes(layers[layer].currentScene);
      } catch (failure) {
        ok = false;
        error = String(failure && failure.message ? failure.message : failure);
      }
      if (layer === "scene" && turn === loads.scene) await model.handOver(ok ? layers.scene.currentScene : null);
      if (layer === "scene" && turn === loads.scene) {
        progress.hidden = true;
        pageTools.sceneLoaded();
        saveStatus.sceneLoaded();
      }
      const loaded = report("loaded", { layer, url, ok, error, failedPrototypes: failed });
      if (turn === loads[layer]) showFailure(loaded);
    }

    // A line over the view naming what did not load: a scene, or the
    // prototypes of one that did; hidden again by a load that fully worked.
    // The scene line wins over the overlay's.
    const failure = document.getElementById("failure");
    const failed = { scene: "", overlay: "" };
    function showFailure(loaded) {
      const prototypes = loaded.failedPrototypes;
      let text = "";
      if (!loaded.ok) text = "Could not load " + loaded.url + (loaded.error ? ": " + loaded.error : "");
      else if (prototypes.length) text = "Not every part loaded (" + prototypes.length + " prototype" +
          (prototypes.length > 1 ? "s" : "") + " missing): " + prototypes.join(", ");
      failed[loaded.layer] = text;
      if (loaded.layer === "overlay") document.getElementById("overlay").classList.toggle("loaded", loaded.ok);
      // A scene given after the host's failure has loaded: that failure is over.
      endHostFailureBefore(loads.scene);
    }
    function endHostFailureBefore(turn) {
      if (hostFailure && turn > hostFailure.turn) hostFailure = null;
      showFailures();
    }
    // What the host saw fail (a page that did not load, a scene that took too
    // long), with the scene load that was the latest then.
    let hostFailure = null;
    function showHostFailure(text) {
      hostFailure = { text: String(text), turn: loads.scene };
      // Whatever was being converted has failed with it.
      progress.hidden = true;
      showFailures();
    }
    function showFailures() {
      showFailureText(failed.scene || (hostFailure && hostFailure.text) || (failed.overlay && "Overlay: " + failed.overlay));
    }
    function showFailureText(text) {
      failure.textContent = text;
      failure.hidden = !text;
    }

    function showProgress(address) {
      progress.textContent = "Converting " + address;
      progress.hidden = false;
    }

    const pageTools = pageToolsOf(layers.scene);
    const saveStatus = saveStatusOf(document.getElementById("saved"));
    const nodes = sceneNodes(X3D, layers);
    scriptBrowser(X3D, Object.values(layers));
    const replies = replyDelivery(X3D, layers);
    for (const [layer, browser] of Object.entries(layers)) {
      browser.addBrowserCallback(nodes, X3D.X3DConstants.SHUTDOWN_EVENT, () => {
        report("replaced", { layer, era: nodes.forgetLayer(layer) });
      });
      browser.addBrowserCallback(replies, X3D.X3DConstants.INITIALIZED_EVENT, () => replies.loaded(layer));
    }

    // The registered messages of the host, by name.
    const messages = {
      // The scene in place of the current one.
      SetOVBrowserURL: (url) => load("scene", url),
      // A page conversion has started: shown until the next scene has loaded.
      NotifyTransmogStart: showProgress,
      // Replies to the scene that asked (an element picture, a save).
      HTMLElementImageURL: (text) => replies.receive("HTMLElementImageURL", text),
      SavePageURL: (text) => {
        saveStatus.saved(text);
        replies.receive("SavePageURL", text);
      },
      // Why a save stored nothing (the server's refusal, no answer).
      SavePageError: (text) => {
        saveStatus.refused(text);
        replies.receive("SavePageError", text);
      },
    };

    window.orvessaSceneView = {
      layers,
      firstFrame: model,
      served,
      replies: replies.waiting,
      nodes,
      fetched,
      hostAddress,
      receive: (name, text) => messages[name]?.(text),
      // The scene drawn over every scene.
      loadOverlay: (url) => load("overlay", url),
      // A failure the host saw (a scene that never finished loading).
      showFailure: showHostFailure,
    };
    // The scene takes the keyboard (X_ITE has made its canvas focusable by now).
    document.getElementById("scene").focus();
    report("ready", { document: params.get("document") || "" });
  }

  // X_ITE starts once the first frame is on view (or the host has said there
  // is none): its start holds the page's thread for a while, which the first
  // frame need not wait for.
  let xiteLoading = false;
  function startXite() {
    if (xiteLoading) return;
    xiteLoading = true;
    const script = document.createElement("script");
    script.src = "../x_ite/x_ite.js";
    script.onload = () => window.X3D(startScenes, (error) => report("failed", { error: String(error) }));
    script.onerror = () => report("failed", { error: "X_ITE (x_ite.js) could not be loaded" });
    document.head.appendChild(script);
  }
  window.orvessaFirstFrame = {
    // The first frame of the scene the host will give this document.
    show(url) {
      if (early || loads.scene > 0) return;
      early = { url: String(url), shown: model.show(url, () => loads.scene <= 1).finally(startXite) };
    },
    none: startXite,
  };
  // Should the host never answer, X_ITE starts all the same.
  setTimeout(startXite, 3000);
  report("drawing", { document: params.get("document") || "" });
  model.prepare();
})();
