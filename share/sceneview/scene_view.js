// The scene view page: one X_ITE browser for the scene, one drawn over it for
// the overlay scene, and a progress line. The host drives it through
// window.orvessaSceneView and hears back through the binding
// window.orvessaSceneViewReport (one JSON text per report):
//   {kind: "ready"}                                 X_ITE has started
//   {kind: "loaded", layer, url, ok, error}         a scene finished loading (or failed)
//   {kind: "event", url}                            a scene called loadURL with "OnEvent(...)"
//                                                   or an Anchor to it was followed
//   {kind: "navigate", url}                         a scene leads to a page (not a scene):
//                                                   the host's "gotourl"
//
// Addresses: "urn:inet:" + domain + ":browser:" + path is a file of browser/ here,
// ":basepath_proto:" + path one of protos/; file: URLs are local files, which the
// page's server serves under the same path; other sites are fetched through the
// page's server (/.orvessa/web/SCHEME/HOST/PATH), which gives scene content only.
// The page's query names the domain. The page itself never navigates away.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const urnDomain = (params.get("domain") || "orvessa").toLowerCase();
  const ownFiles = new URL("./", location.href);
  const urnFolders = { browser: new URL("browser/", ownFiles), basepath_proto: new URL("protos/", ownFiles) };
  const onEventPrefix = "OnEvent(";
  const relayPrefix = "/.orvessa/web/";
  const leavePrefix = "/.orvessa/leave/";
  // The window.open target of a url already handed on: nothing more to do.
  const handedOn = "orvessa-handed-on";
  const fetchOriginal = window.fetch;
  // Set while a scene script's Browser.loadURL runs.
  let scriptLoading = false;

  function report(message) {
    const text = JSON.stringify(message);
    if (typeof window.orvessaSceneViewReport === "function") window.orvessaSceneViewReport(text);
    else console.log("orvessa:", text);
  }

  // The address X_ITE fetches for a url of a scene or of the host.
  function served(url) {
    const text = String(url);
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
    if ((address.protocol === "http:" || address.protocol === "https:") && address.origin !== location.origin)
      return location.origin + relayPrefix + address.protocol.slice(0, -1) + "/" + address.host + address.pathname +
        address.search;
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
    window.fetch = function (input, init) {
      if (typeof input === "string" || input instanceof URL) input = fetched(input);
      else if (input instanceof Request) input = new Request(fetched(input.url), input);
      return fetchOriginal.call(this, input, init);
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
  // raised at the host; before a scene of another site replaces its layer's
  // scene, the layer's local folders go; a page goes to the host as
  // "gotourl" (X_ITE would replace this page by it).
  function guardNavigation(X3D, layerOf) {
    const createX3DFromURL = X3D.FileLoader.prototype.createX3DFromURL;
    X3D.FileLoader.prototype.createX3DFromURL = function (url, parameter, callback, bindViewpoint, foreign) {
      if (typeof foreign !== "function") return createX3DFromURL.apply(this, arguments);
      const first = url && url.length ? String(url[0]) : "";
      if (first.startsWith(onEventPrefix)) {
        report({ kind: "event", url: first });
        return foreign(first, handedOn);
      }
      const fromScene = scriptLoading || this.node?.getTypeName?.() === "Anchor";
      const layer = layerOf(this.browser);
      let target = null;
      try {
        target = new URL(served(first), this.getBaseURL());
      } catch {}
      // Pages by their ending X_ITE hands on at once (below, as "navigate").
      if (!fromScene || !layer || !target || target.origin === location.origin || target.protocol === "data:" ||
          /\.(?:html|htm|xhtml)$/.test(target.href))
        return createX3DFromURL.apply(this, arguments);
      const args = arguments;
      fetchOriginal(leavePrefix + layer).catch(() => {}).finally(() => createX3DFromURL.apply(this, args));
    };
    window.open = function (url, target) {
      if (target !== handedOn && url !== undefined && String(url) !== "")
        report({ kind: "navigate", url: hostAddress(url) });
      return null;
    };
    // X_ITE follows a page link with location = url; scripts may too.
    window.navigation?.addEventListener("navigate", (event) => {
      if (!event.cancelable || event.hashChange || event.navigationType === "traverse") return;
      event.preventDefault();
      report({ kind: "navigate", url: hostAddress(event.destination.url) });
    });
  }

  // Scene scripts reach the host by loading "OnEvent(command,argument)":
  // such a url never reaches X_ITE. Scripts see the browser through a
  // proxy that reads the instance, so an own property takes the call.
  function takeOnEvent(browser, loadURL) {
    browser.loadURL = function (url, parameter) {
      const first = url && url.length ? String(url[0]) : "";
      if (first.startsWith(onEventPrefix)) {
        report({ kind: "event", url: first });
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

  X3D(function () {
    const X3D = window.X3D;
    resolveAddresses(X3D);
    const loadURL = X3D.X3DBrowser.prototype.loadURL;
    const layers = { scene: X3D.getBrowser("#scene"), overlay: X3D.getBrowser("#overlay") };
    guardNavigation(X3D, (browser) => Object.keys(layers).find((name) => layers[name] === browser));
    for (const browser of Object.values(layers)) takeOnEvent(browser, loadURL);
    const progress = document.getElementById("progress");
    const loads = { scene: 0, overlay: 0 };

    async function load(layer, url) {
      const turn = ++loads[layer];
      let ok = true, error = "";
      try {
        await loadURL.call(layers[layer], new X3D.MFString(url));
      } catch (failure) {
        ok = false;
        error = String(failure && failure.message ? failure.message : failure);
      }
      if (layer === "scene" && turn === loads.scene) progress.hidden = true;
      report({ kind: "loaded", layer, url, ok, error });
    }

    function showProgress(address) {
      progress.textContent = "Converting " + address;
      progress.hidden = false;
    }

    // Replies to scenes (element pictures, saves), kept until scenes take them.
    const replies = [];

    // The registered messages of the host, by name.
    const messages = {
      // The scene in place of the current one.
      SetOVBrowserURL: (url) => load("scene", url),
      // A page conversion has started: shown until the next scene has loaded.
      NotifyTransmogStart: showProgress,
      HTMLElementImageURL: (text) => replies.push({ message: "HTMLElementImageURL", text }),
      SavePageURL: (text) => replies.push({ message: "SavePageURL", text }),
    };

    window.orvessaSceneView = {
      layers,
      served,
      fetched,
      hostAddress,
      replies,
      receive: (name, text) => messages[name]?.(text),
      // The scene drawn over every scene.
      loadOverlay: (url) => load("overlay", url),
    };
    report({ kind: "ready" });
  }, function (error) {
    report({ kind: "failed", error: String(error) });
  });
})();
