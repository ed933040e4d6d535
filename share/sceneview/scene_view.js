// The scene view page: one X_ITE browser for the scene, one drawn over it for
// the overlay scene, and a progress line. The host drives it through
// window.orvessaSceneView and hears back through the binding
// window.orvessaSceneViewReport (one JSON text per report):
//   {kind: "ready"}                                 X_ITE has started
//   {kind: "loaded", layer, url, ok, error}         a scene finished loading (or failed)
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
    const fetchOriginal = window.fetch;
    window.fetch = function (input, init) {
      if (typeof input === "string" || input instanceof URL) input = served(input);
      return fetchOriginal.call(this, input, init);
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
      const loaded = { kind: "loaded", layer, url, ok, error };
      if (turn === loads[layer]) showFailure(loaded);
      report(loaded);
    }

    // A line over the view naming what did not load: a scene, or the
    // prototypes of one that did (named in the report too, when the load
    // did not name them); hidden again by a load that fully worked. The
    // scene line wins over the overlay's.
    const failure = document.getElementById("failure");
    const failed = { scene: "", overlay: "" };
    function showFailure(loaded) {
      if (!Array.isArray(loaded.failedPrototypes))
        loaded.failedPrototypes = loaded.ok ? failedExternProtos(layers[loaded.layer]) : [];
      const prototypes = loaded.failedPrototypes;
      let text = "";
      if (!loaded.ok) text = "Could not load " + loaded.url + (loaded.error ? ": " + loaded.error : "");
      else if (prototypes.length) text = "Not every part loaded (" + prototypes.length + " prototype" +
          (prototypes.length > 1 ? "s" : "") + " missing): " + prototypes.join(", ");
      failed[loaded.layer] = text;
      if (loaded.layer === "overlay") document.getElementById("overlay").classList.toggle("loaded", loaded.ok);
      // A scene given after the host's failure has loaded: that failure is over.
      if (hostFailure && loads.scene > hostFailure.turn) hostFailure = null;
      showFailures();
    }
    // What the host saw fail (a page that did not load, a scene that took too
    // long), with the scene load that was the latest then.
    let hostFailure = null;
    function showHostFailure(text) {
      hostFailure = { text: String(text), turn: loads.scene };
      showFailures();
    }
    function showFailures() {
      showFailureText(failed.scene || (hostFailure && hostFailure.text) || (failed.overlay && "Overlay: " + failed.overlay));
    }
    // The names of the scene's EXTERNPROTOs that none of their addresses gave.
    function failedExternProtos(browser) {
      try {
        return Array.from(browser.currentScene.externprotos)
          .filter((proto) => proto.checkLoadState() === X3D.X3DConstants.FAILED_STATE)
          .map((proto) => proto.getName());
      } catch (error) {
        return [];
      }
    }
    function showFailureText(text) {
      failure.textContent = text;
      failure.hidden = !text;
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
      // A failure the host saw (a scene that never finished loading).
      showFailure: showHostFailure,
    };
    // The scene takes the keyboard (X_ITE has made its canvas focusable by now).
    document.getElementById("scene").focus();
    report({ kind: "ready" });
  }, function (error) {
    report({ kind: "failed", error: String(error) });
  });
})();
