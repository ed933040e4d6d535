#pragma once
// The control's settings: server base addresses, the browser and time-outs.
//
// Threads: a value; once made it is read from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace orvessa::platform {

// Every setting has a built-in default (the values below). A setting is
// "set" when the user gave it a value that is not empty, in the settings
// file, the environment or on the command line: `given` names those. A host
// setting that is not set is where the program's built-in server may stand
// in (TemplateHost today): its default value is only what code that runs
// without the program's settings (tests, benchmarks) writes.
struct Settings {
  std::string objectHost = "http://objects.orvessa.net";
  std::string templateHost = "http://templates.orvessa.net";
  std::string textureHost = "http://textures.orvessa.net";
  std::string scriptHost = "http://scripts.orvessa.net";
  std::string communityHost = "http://community.orvessa.net";
  std::string printHost = "http://print.orvessa.net";
  std::string bookmarkHost = "http://bookmarks.orvessa.net";
  std::string searchEndpoint = "http://api.google.com/search/beta2";
  std::string searchKey;  // secret: never printed or logged
  std::string urnDomain = "orvessa";
  // Where the "home" command goes; empty: the start scene
  // ("urn:inet:" + urnDomain + ":browser:OrvessaBrowser.wrl").
  std::string homePage;

  std::string browserPath;  // empty: "chromium" found on PATH
  std::chrono::milliseconds pageTimeout{30000};
  std::chrono::milliseconds networkTimeout{15000};
  // The most bytes of scene text a page may have injected (and the longest
  // places base it may name); longer text is left out.
  std::size_t injectLimit = 4 * 1024 * 1024;

  // The names ("TemplateHost", as the settings file spells them) of the
  // settings the user set.
  std::set<std::string, std::less<>> given;
  bool isSet(std::string_view name) const { return given.find(name) != given.end(); }
};

}  // namespace orvessa::platform
