#pragma once
// The scene text a page names in its first X3D-STYLESHEET element ("inject"),
// fetched before its conversion: from a page, so bounded in size and time
// and reached under the run's host rules.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/document.h"
#include "platform/web_client.h"

namespace orvessa::convert {

// The "htmlnodes" and "inject" attributes of the page's first X3D-STYLESHEET
// element; empty when there is none or the value is not a text.
struct StylesheetSettings {
  std::string htmlNodes;
  std::string inject;
};
StylesheetSettings ReadStylesheetSettings(const platform::Document& document);

struct InjectedText {
  // The address answered 1xx or 2xx: the body is the page's text for the
  // scene, unless `problem` says why it is left out.
  bool answered = false;
  std::string body;
  // Why the text is left out (too long, not complete, an address this run
  // may not reach); a few words with no text of the page in them.
  std::optional<std::string> problem;
};

struct InjectLimits {
  std::size_t bytes = 0;
  std::chrono::milliseconds time{0};
};

// Fetches the text with the legacy engine's agent name, stopping once it is
// longer than `limits.bytes` or `limits.time` has passed, or when `stop`
// (may be empty) says so. Safe on any thread the web client is.
InjectedText FetchInjectedText(platform::WebClient& web, const std::string& url, const InjectLimits& limits,
                               const std::function<bool()>& stop = {});

}  // namespace orvessa::convert
