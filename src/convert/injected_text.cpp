/*
 * Reads two attributes of a page's stylesheet element and, separately, downloads a text into
 * memory. The download's callbacks fill the result as data arrives; the outcome then decides
 * whether a problem is recorded.
 */
#include "convert/injected_text.h"

#include "model/tag_names.h"

namespace orvessa::convert {
namespace {

constexpr std::string_view kInjectAgent = "Microsoft Internet Explorer";

// An absent attribute and an empty one both come back as "", so callers cannot tell them apart.
std::string TextOrEmpty(platform::TextView text) { return text ? std::string(*text) : std::string(); }

}  // namespace

StylesheetSettings ReadStylesheetSettings(const platform::Document& document) {
  const std::vector<platform::NodeId> sheets =
      document.elementsByTagName(model::TagName(model::Tag::X3DStylesheet));
  // front() below needs at least one element.
  if (sheets.empty()) return {};
  return {TextOrEmpty(document.attribute(sheets.front(), "htmlnodes")),
          TextOrEmpty(document.attribute(sheets.front(), "inject"))};
}

InjectedText FetchInjectedText(platform::WebClient& web, const std::string& url, const InjectLimits& limits,
                               const std::function<bool()>& stop) {
  InjectedText text;
  bool tooLong = false;
  // The callbacks hold references to locals, so they must not be used after this function returns.
  platform::WebClient::Receiver receiver;
  receiver.onStatus = [&](std::string_view status) {
    text.answered = !status.empty() && (status.front() == '1' || status.front() == '2');
    return text.answered;
  };
  receiver.onBlock = [&](std::string_view block) {
    // The body never exceeds the limit, so this unsigned subtraction cannot wrap. With a limit of
    // 10 and 8 bytes held, a 3-byte block is refused whole.
    if (block.size() > limits.bytes - text.body.size()) {
      tooLong = true;
      return false;
    }
    text.body += block;
    return true;
  };
  receiver.stop = stop;
  const platform::WebClient::Outcome outcome =
      web.get({url, std::string(kInjectAgent), limits.time}, receiver);
  switch (outcome) {
    case platform::WebClient::Outcome::Refused:
      text.problem = "its address is not reached in this run";
      break;
    case platform::WebClient::Outcome::BrokenOff:
      // An answer that is not the text was not wanted whole.
      if (text.answered || !tooLong)
        text.problem = tooLong ? "longer than InjectLimit (" + std::to_string(limits.bytes) + " bytes)"
                               : "not complete within " + std::to_string(limits.time.count()) + " ms";
      break;
    case platform::WebClient::Outcome::NotMade:
    case platform::WebClient::Outcome::Complete:
      break;
  }
  // Drops a partly received body, so a recorded problem always comes with empty text.
  if (text.problem) text.body.clear();
  return text;
}

}  // namespace orvessa::convert
