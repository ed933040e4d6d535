// The scene view page: one X_ITE browser for the scene, one drawn over it for
// the overlay scene, and a progress line. The host drives it through
// window.orvessaSceneView and hears back through the binding
// window.orvessaSceneViewReport (one JSON text per report):
//   {kind: "ready"}                                 X_ITE has started
//   {kind: "loaded", layer, url, ok, error, failedPrototypes}
//                                                   a scene finished loading (or failed); the
//                                                   names of its EXTERNPROTOs that no url gave
//   {kind: "event", url}                            a scene called loadURL with "OnEvent(...)"
//
// Addresses: "urn:inet:" + domain + ":browser:" + path is a file of browser/ here,
// ":basepath_proto:" + path one of protos/; file: URLs are local files, which the
// page's server serves under the same path. The page's query names the domain.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const urnDomain = (params.get("domain") || "orvessa").toLowerCase();
  const ownFiles = new URL("./", location.href);
  const urnFolders = { browser: new URL("browser/", ownFiles), basepath_proto: new URL("protos/", ownFiles) };
  const onEventPrefix = "OnEvent(";
  // How long a request may wait for its answer (the headers; not the body).
  const answerTimeoutMs = Number(params.get("answerTimeout")) || 15000;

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

  // Scenes, prototypes and inlines all load through X_ITE's FileLoader;
  // other media through fetch.
  function resolveAddresses(X3D) {
    const loadDocumentAsync = X3D.FileLoader.prototype.loadDocumentAsync;
    X3D.FileLoader.prototype.loadDocumentAsync = function (url) {
      return loadDocumentAsync.call(this, served(url));
    };
    // A server that takes a request and never answers would hold X_ITE's
    // load forever (its fetches have no time-out): without an answer in
    // time a request is given up, and its scene loads without that file.
    const fetchOriginal = window.fetch;
    window.fetch = function (input, init) {
      if (typeof input === "string" || input instanceof URL) input = served(input);
      const giveUp = new AbortController();
      const signals = init?.signal ? [init.signal, giveUp.signal] : [giveUp.signal];
      const timer = setTimeout(() => giveUp.abort(new Error("No answer in " + answerTimeoutMs / 1000 + " s")), answerTimeoutMs);
      return fetchOriginal.call(this, input, { ...init, signal: AbortSignal.any(signals) })
        .finally(() => clearTimeout(timer));
    };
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
      return parameter === undefined ? loadURL.call(this, url) : loadURL.call(this, url, parameter);
    };
  }

  X3D(function () {
    const X3D = window.X3D;
    resolveAddresses(X3D);
    const loadURL = X3D.X3DBrowser.prototype.loadURL;
    const layers = { scene: X3D.getBrowser("#scene"), overlay: X3D.getBrowser("#overlay") };
    for (const browser of Object.values(layers)) takeOnEvent(browser, loadURL);
    const progress = document.getElementById("progress");
    const loads = { scene: 0, overlay: 0 };

    // The external prototypes of a scene none of whose urls could be loaded.
    function failedPrototypes(scene) {
      const failed = [];
      for (const declaration of scene?.externprotos ?? []) {
        if (declaration.checkLoadState() === X3D.X3DConstants.FAILED_STATE) failed.push(declaration.name);
      }
      return failed;
    }

    async function load(layer, url) {
      const turn = ++loads[layer];
      let ok = true, error = "", failed = [];
      try {
        await loadURL.call(layers[layer], new X3D.MFString(url));
        failed = failedPrototypes(layers[layer].currentScene);
      } catch (failure) {
        ok = false;
        error = String(failure && failure.message ? failure.message : failure);
      }
      if (layer === "scene" && turn === loads.scene) progress.hidden = true;
      report({ kind: "loaded", layer, url, ok, error, failedPrototypes: failed });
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
