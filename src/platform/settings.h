#pragma once
// The control's settings: server base addresses, the browser and time-outs.

#include <chrono>
#include <cstddef>
#include <string>

namespace orvessa::platform {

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

  std::string browserPath;  // empty: "chromium" found on PATH
  std::chrono::milliseconds pageTimeout{30000};
  std::chrono::milliseconds networkTimeout{15000};
  // The most bytes of scene text a page may have injected (and the longest
  // places base it may name); longer text is left out.
  std::size_t injectLimit = 4 * 1024 * 1024;
};

}  // namespace orvessa::platform
