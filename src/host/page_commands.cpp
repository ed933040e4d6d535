#include "host/page_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

#include "convert/url_utilities.h"
#include "host/content_sources.h"
#include "host/ov_online.h"

namespace orvessa::host {
namespace {

using platform::kNoNode;
using platform::NodeId;

constexpr std::string_view kNotFound = "|error:notfound";
constexpr std::string_view kOpener = "xdg-open";
// Longer addresses are no page address a scene means.
constexpr std::size_t kLongestAddress = 32 * 1024;
// The offsetParent chain of a real page ends long before this.
constexpr int kLongestChain = 1 << 16;

struct Scheme {
  std::string_view name;
  bool page;  // a local file: only pages are opened
};
// Both this table and the extensions below are compared with lower-cased text, so new entries must
// be lower case.
constexpr std::array<Scheme, 3> kOpenedSchemes = {{{"http", false}, {"https", false}, {"file", true}}};
constexpr std::array<std::string_view, 3> kPageExtensions = {".html", ".htm", ".xhtml"};

// A property that is missing or holds no integer counts as 0, so it shifts nothing in the sums
// below.
int offset(const platform::Document& document, NodeId node, std::string_view name) {
  return document.property(node, name).asInteger().value_or(0);
}

bool positionIs(const platform::Document& document, NodeId node, std::string_view position) {
  return document.hasCurrentStyle(node) &&
         document.currentStyle(node, model::StyleProperty::position).text() == platform::TextView(position);
}

// Offsets are summed in 64 bits and narrowed here once. The longest chain, 65536 steps of 32-bit
// values, stays near 2^47, far from overflow.
int clamped(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The first element in document order whose id attribute is `id`, as
// getElementById finds it; the walk keeps its own stack however deep the page.
NodeId elementById(const platform::Document& document, std::string_view id) {
  std::vector<NodeId> pending;
  if (document.documentElement() != kNoNode) pending.push_back(document.documentElement());
  while (!pending.empty()) {
    const NodeId node = pending.back();
    pending.pop_back();
    // The sibling is pushed before the child, so the child is popped first, which gives document
    // order. It is also pushed before the type test, because an element may follow a text node or
    // comment.
    if (const NodeId next = document.nextSibling(node); next != kNoNode) pending.push_back(next);
    if (document.nodeType(node) != platform::kElementNode) continue;
    if (document.attribute(node, "id") == platform::TextView(id)) return node;
    if (const NodeId first = document.firstChild(node); first != kNoNode) pending.push_back(first);
  }
  return kNoNode;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "%" is in the set, so escapes already in an address pass through instead of becoming "%25".
bool belongsInAddress(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isHex(char c) { return hexValue(c) >= 0; }

// Whether every "%" starts an escape of two hexadecimal digits: the opener
// turns each escape into a printf "\xHH", and printf would take any other
// "%" for a conversion (".../x.desktop%.html" opens ".../x.desktop").
bool escapesAreWhole(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
    if (at + 2 >= text.size() || !isHex(text[at + 1]) || !isHex(text[at + 2])) return false;
  return true;
}

// What an escape may not stand for in the path of a file address: decoders
// disagree on them, so the file the check sees might not be the one opened.
// A backslash (always escaped by then) would reach the opener's shell echo,
// which takes "\c" for the end of the path.
struct EncodedByteRule {
  bool (*matches)(unsigned char byte);
  std::string_view refusal;
};
constexpr std::array<EncodedByteRule, 4> kRefusedEncodedBytes = {{
    {[](unsigned char b) { return b == 0; }, "the file address holds an encoded NUL"},
    {[](unsigned char b) { return b == '/'; }, "the file address holds an encoded \"/\""},
    {[](unsigned char b) { return b < 0x20 || b == 0x7F; }, "the file address holds a control character"},
    {[](unsigned char b) { return b == '\\'; }, "the file address holds a backslash"},
}};

struct DecodedPath {
  std::string path;
  std::string_view refusal;  // empty when the path is taken
};

// The path as the opener decodes it (every escape is whole by now), or why
// it is refused.
DecodedPath decodedFilePath(std::string_view encoded) {
  DecodedPath out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out.path += encoded[i];
      continue;
    }
    const auto byte = static_cast<unsigned char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
    for (const EncodedByteRule& rule : kRefusedEncodedBytes)
      if (rule.matches(byte)) return {{}, rule.refusal};
    out.path += static_cast<char>(byte);
    i += 2;
  }
  // "." and ".." segments, plain or encoded, are resolved by some openers
  // and not by others.
  for (std::size_t start = 0; start <= out.path.size();) {
    const std::size_t end = std::min(out.path.find('/', start), out.path.size());
    const std::string_view segment = std::string_view(out.path).substr(start, end - start);
    if (segment == "." || segment == "..") return {{}, "the file address holds a \".\" or \"..\" segment"};
    start = end + 1;
  }
  return out;
}

}  // namespace

ElementOffsets ElementPosition(const platform::Document& document, NodeId element) {
  std::int64_t top = offset(document, element, "offsetTop");
  std::int64_t left = offset(document, element, "offsetLeft");
  int steps = 0;
  if (positionIs(document, element, "absolute")) {
    // The walk starts at the parent element and only then follows offsetParent. With an offsetTop
    // of 50, a parent at 30 and the next at 40, top goes 50, 20, 0; because of the floor at each
    // step, subtracting the total at the end could give another result.
    for (NodeId at = document.parentElement(element); at != kNoNode && steps < kLongestChain;
         at = document.offsetParent(at), ++steps) {
      // Tested before subtracting, so the "relative" element's own offsets are not taken off.
      if (positionIs(document, at, "relative")) break;
      top = std::max<std::int64_t>(0, top - offset(document, at, "offsetTop"));
      left = std::max<std::int64_t>(0, left - offset(document, at, "offsetLeft"));
    }
  } else if (document.parentElement(element) != kNoNode) {
    for (NodeId at = document.offsetParent(element); at != kNoNode && steps < kLongestChain;
         at = document.offsetParent(at), ++steps) {
      top += offset(document, at, "offsetTop");
      left += offset(document, at, "offsetLeft");
    }
  }
  // Left comes first, in the order ElementOffsets declares its fields.
  return {clamped(left), clamped(top)};
}

std::string ElementIdFileNamePart(std::string_view id) {
  std::string part(id);
  for (char& c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return part;
}

std::string ElementImagePath(std::string_view cacheFolder, std::string_view pageUrl, std::string_view id) {
  std::string stem = convert::CacheFileName(pageUrl, "jpg", cacheFolder);
  // Takes off the four characters of ".jpg"; the minimum keeps the size from wrapping below zero
  // on a shorter name. A stem "page" and the id "a:b" give "page._a_b.jpg".
  stem.resize(stem.size() - std::min<std::size_t>(4, stem.size()));
  return stem + "._" + ElementIdFileNamePart(id) + ".jpg";
}

// The view and the store are kept by reference and must outlive the snapshot.
ElementSnapshot::ElementSnapshot(platform::PageView& browser, platform::PictureStore& pictures, std::string cacheFolder)
    : browser_(browser), pictures_(pictures), cacheFolder_(std::move(cacheFolder)) {}

bool ElementSnapshot::capture(const std::string& id) {
  // The page as it is now: an element emptied since the conversion has
  // moved what follows it.
  const std::shared_ptr<platform::Document> document = browser_.document();
  if (!document) return false;
  const NodeId element = elementById(*document, id);
  if (element == kNoNode) return false;
  const std::string path = ElementImagePath(cacheFolder_, document->url().value_or(std::string_view()), id);
  const int width = offset(*document, element, "offsetWidth");
  const int height = offset(*document, element, "offsetHeight");
  const ElementOffsets at = ElementPosition(*document, element);
  if (std::optional<platform::EncodedPicture> picture = browser_.drawPageArea(at.left, at.top, width, height))
    if (pictures_.saveJpeg(*picture, path).ok()) imagePath_ = path;
  return true;
}

void RequestHtmlImage(COVOnline& control, const std::string& id) {
  if (!control.pageBrowser()) return;
  ElementSnapshot snapshot(*control.pageBrowser(), control.platform().pictures, control.cacheFolder());
  const std::string reply = snapshot.capture(id) ? id + "|" + snapshot.imagePath() : id + std::string(kNotFound);
  control.findDisplayWindow();
  if (control.displayWindow() != platform::kNoWindow)
    control.platform().windows.postMessage(control.displayWindow(), platform::RegisteredMessage::HTMLElementImageURL,
                                           reply);
}

OpenableAddress CheckOpenableAddress(std::string_view address) {
  if (address.size() > kLongestAddress) return {std::nullopt, "the address is too long"};
  const std::size_t colon = address.find(':');
  const std::string scheme = lower(address.substr(0, colon == std::string_view::npos ? 0 : colon));
  const auto known = std::find_if(kOpenedSchemes.begin(), kOpenedSchemes.end(),
                                  [&](const Scheme& s) { return s.name == scheme; });
  if (colon == std::string_view::npos || known == kOpenedSchemes.end())
    return {std::nullopt, "only http, https and file addresses are opened"};
  std::string opened = scheme + ":";
  for (char c : address.substr(colon + 1)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    if (belongsInAddress(u)) {
      opened += c;
    } else {
      opened += '%';
      opened += kHex[u >> 4];
      opened += kHex[u & 0x0F];
    }
  }
  const std::string_view rest = std::string_view(opened).substr(scheme.size() + 1);
  if (!escapesAreWhole(rest)) return {std::nullopt, "a \"%\" is not followed by two hexadecimal digits"};
  if (!rest.starts_with("//")) return {std::nullopt, "the address has no \"//\" after its scheme"};
  const std::string_view afterSlashes = rest.substr(2);
  const std::size_t hostEnd = afterSlashes.find_first_of("/?#");
  const std::string host = lower(afterSlashes.substr(0, hostEnd));
  if (!known->page) {
    if (host.empty()) return {std::nullopt, "the address names no host"};
    return {opened, {}};
  }
  // Any other file would be opened by whatever program its type names.
  if (!host.empty() && host != "localhost") return {std::nullopt, "a file address of another machine is not opened"};
  if (hostEnd == std::string_view::npos) return {std::nullopt, "the file address names no file"};
  // The opener opens the path before any query or fragment; only that path
  // is handed on, with no host, in the one form every opener decodes alike.
  std::string_view path = afterSlashes.substr(hostEnd);
  path = path.substr(0, path.find_first_of("?#"));
  const DecodedPath file = decodedFilePath(path);
  if (!file.refusal.empty()) return {std::nullopt, std::string(file.refusal)};
  const std::string lowered = lower(file.path);
  if (std::none_of(kPageExtensions.begin(), kPageExtensions.end(),
                   [&](std::string_view extension) { return lowered.ends_with(extension); }))
    return {std::nullopt, "only pages (.html, .htm, .xhtml) are opened from files"};
  return {"file://" + std::string(path), {}};
}

void LaunchWebPage2d(const PageCommandServices& services, std::string_view address) {
  const OpenableAddress checked = CheckOpenableAddress(address);
  if (!checked.address) {
    if (services.report) services.report("launchwebpage2d: not opened: \"" + ShownInMessage(address) + "\": " + checked.refusal);
    return;
  }
  if (!services.launcher) return;
  const platform::Status started =
      services.launcher->startDetachedWithArguments(std::string(kOpener), {*checked.address}, std::string());
  if (!started && services.report)
    services.report("launchwebpage2d: " + std::string(kOpener) + " could not be started to open " +
                    ShownInMessage(*checked.address) + ": " + started.reason());
}

void InstallPageCommands(COVOnline& control, PageCommandServices services) {
  control.commandHandlers()["requesthtmlimage"] = [&control](const std::string& id) { RequestHtmlImage(control, id); };
  control.commandHandlers()["launchwebpage2d"] = [services = std::move(services)](const std::string& address) {
    LaunchWebPage2d(services, address);
  };
}

}  // namespace orvessa::host
