/*
 * Turns a loaded page into a scene text and, when there is a page view, a picture of the page, all
 * within the constructor. convert() drives the steps in a fixed order: header, node declarations,
 * injected text, then the document itself. Output goes through one writer over one stream, which
 * is either opened here or lent by the caller. The page size and colours are settled while the
 * document's opening block is written, and the picture steps and the tree walk depend on that.
 * Plugins leave the document only after the walk and the picture are done with it.
 */
#include "convert/page_converter.h"

#include <algorithm>

#include "convert/node_declarations.h"
#include "convert/shared_fields.h"
#include "convert/url_utilities.h"
#include "convert/walker.h"
#include "writers/colors.h"

namespace orvessa::convert {

using platform::ElementInterface;
using platform::kNoNode;
using platform::NodeId;
using platform::TextView;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStylesheetTag = "X3D-STYLESHEET";
constexpr std::string_view kInjectAgent = "Microsoft Internet Explorer";
constexpr int kLongestPictureSide = 2048;

// Pages of these sites grow without end; only their top is pictured.
constexpr std::string_view kSocialNetworkDomains[] = {
    "facebook.com", "myspace.com", "twitter.com", "linkedin.com",
};

// The body's colour attributes and the converter colours they replace.
struct BodyColour {
  std::string_view property;
  // A pointer to member, applied with this->*, so one loop can set whichever colour the row names.
  std::string PageConverter::*colour;
};
constexpr BodyColour kBodyColours[] = {
    {"bgColor", &PageConverter::bgColor},   {"text", &PageConverter::fgColor},
    {"link", &PageConverter::linkColor},    {"aLink", &PageConverter::alinkColor},
    {"vLink", &PageConverter::vlinkColor},
};

// The body's computed colours, which win over its attributes.
struct StyleColour {
  platform::StyleProperty property;
  std::string PageConverter::*colour;
};
constexpr StyleColour kStyleColours[] = {
    {platform::StyleProperty::backgroundColor, &PageConverter::bgColor},
    {platform::StyleProperty::color, &PageConverter::fgColor},
};

// The ThisDocument colour lines, in order.
struct ColourLine {
  std::string_view prefix;
  std::string PageConverter::*colour;
};
// The prefix includes the opening quote; the loop in writeDocument adds the closing quote and the
// line feed.
constexpr ColourLine kColourLines[] = {
    {"\tbgColor \"", &PageConverter::bgColor},       {"\tfgColor \"", &PageConverter::fgColor},
    {"\tlinkColor \"", &PageConverter::linkColor},   {"\talinkColor \"", &PageConverter::alinkColor},
    {"\tvlinkColor \"", &PageConverter::vlinkColor},
};

constexpr std::string_view kImageMarker = "x3d-stylesheet=";
constexpr std::string_view kAltMarker = "x3dstylesheet=";

// Gives what follows the first marker, as a view into the given text. A text that ends with the
// marker gives an empty view, which still counts as found; only an absent text or marker gives
// nullopt.
std::optional<std::string_view> After(TextView text, std::string_view marker) {
  if (!text) return std::nullopt;
  const std::size_t at = text->find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return text->substr(at + marker.size());
}

std::string TextOrEmpty(TextView text) { return text ? std::string(*text) : std::string(); }

}  // namespace

PictureSize ComputePictureSize(std::string_view pageUrl, int pageWidth, int pageHeight) {
  // Here the picture height is fixed while the bounds keep the full page: 1000 x 9000 gives a
  // picture of 1000 x 2048 with bounds of 1000 x 9000.
  for (std::string_view domain : kSocialNetworkDomains)
    if (pageUrl.find(domain) != std::string_view::npos)
      return {pageWidth, kLongestPictureSide, pageWidth, pageHeight};
  const int longest = std::max(pageWidth, pageHeight);
  if (longest <= kLongestPictureSide) return {pageWidth, pageHeight, pageWidth, pageHeight};
  // Both sides are divided by the same factor, so the longer one comes to about 2048: 4096 x 1024
  // has factor 2 and gives 2048 x 512. For 10000 x 2 the height would truncate to 0 and is raised
  // to 1.
  const float factor = static_cast<float>(longest) / static_cast<float>(kLongestPictureSide);
  // A page thousands of times longer than wide would truncate to no pixel at
  // all, which no picture can have.
  const int width = std::max(1, static_cast<int>(static_cast<float>(pageWidth) / factor));
  const int height = std::max(1, static_cast<int>(static_cast<float>(pageHeight) / factor));
  return {width, height, width, height};
}

// stream_ refers to *ownStream_ and writer_ to stream_, so the class must keep declaring them in
// that order; members are built in declaration order, whatever this list says.
PageConverter::PageConverter(platform::Document& document, std::string_view pageUrl,
                             const ConversionServices& services, const std::string& scenePath,
                             ConverterHost& control)
    : document_(document),
      pageUrl_(pageUrl),
      services_(services),
      control_(control),
      ownStream_(std::make_unique<SceneStream>(services.files.openForWrite(scenePath))),
      stream_(*ownStream_),
      writer_(stream_) {
  convert();
}

// ownStream_ stays null here. The caller's stream must outlive the converter, and convert() closes
// it at the end.
PageConverter::PageConverter(platform::Document& document, std::string_view pageUrl,
                             const ConversionServices& services, SceneStream& stream, ConverterHost& control)
    : document_(document), pageUrl_(pageUrl), services_(services), control_(control), stream_(stream),
      writer_(stream_) {
  convert();
}

PageConverter::~PageConverter() = default;

void PageConverter::convert() {
  report_.sceneOpened = stream_.good();
  if (!report_.sceneOpened) return;
  const Clock::time_point start = Clock::now();

  writeHeader();

  const std::string server = UrlPart(pageUrl_, "server");
  std::string siteCategory;
  // An empty std::function throws when called, hence the test. A search without a result leaves
  // the category empty, just as having no search does.
  if (services_.siteCategory) siteCategory = services_.siteCategory(TextView(server)).value_or(std::string());

  std::string htmlNodes, inject;
  if (const std::vector<NodeId> sheets = document_.elementsByTagName(kStylesheetTag); !sheets.empty()) {
    htmlNodes = TextOrEmpty(document_.attribute(sheets.front(), "htmlnodes"));
    inject = TextOrEmpty(document_.attribute(sheets.front(), "inject"));
  }
  const std::string placesBase =
      htmlNodes.empty() ? services_.settings.templateHost + "/places/" + server + "/" : htmlNodes;

  WriteNodeDeclarations(writer_, services_.settings, siteCategory, placesBase);
  if (!inject.empty()) injectText(inject);
  writeDocument();

  report_.sceneComplete = stream_.close();
  // The picture steps run inside writeDocument, so their time lies within this span and is taken
  // out: 90 ms in all with 30 ms of picture work reports 60 ms.
  report_.writingTime = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start) -
                        report_.pictureTime;
}

void PageConverter::writeHeader() {
  stream_.writeBytes(kByteOrderMark);
  writer_ << "#VRML V2.0 utf8\n#Generated By Orvessa Application\n#";
  // WriteRawValue turns line breaks into blanks, so the address cannot run out of its comment
  // line.
  WriteRawValue(writer_, pageUrl_);
  writer_ << "\n";
}

void PageConverter::injectText(const std::string& url) {
  bool copying = false;
  platform::WebClient::Receiver receiver;
  receiver.onStatus = [&](std::string_view status) {
    copying = !status.empty() && (status.front() == '1' || status.front() == '2');
    return copying;
  };
  // Blocks go through the text stream as they come, never held whole.
  receiver.onBlock = [&](std::string_view block) {
    if (copying) writer_.write(block);
  };
  services_.web.get(url, std::string(kInjectAgent), receiver);
  // Ends the copied text's last line, so that the document block does not continue it.
  if (copying) writer_ << "\n";
}

void PageConverter::writeDocument() {
  const NodeId root = document_.documentElement();
  if (root == kNoNode) return;
  SceneWriter& out = writer_;
  const platform::Settings& settings = services_.settings;

  out << "DEF FONTT ImageTexture\n{\n\turl \"";
  WriteRawValue(out, settings.textureHost + "/3ss/images/font512emb.png");
  out << "\"\n\trepeatS FALSE\n\trepeatT FALSE\n}\n";

  // The path is fixed before anything is drawn, because the scene names the picture file here;
  // savePicture later stores to the same path.
  report_.picturePath = CacheFileName(pageUrl_, "jpg", services_.cacheFolder);
  out << "DEF PageImagePreview ImageTexture\n{\n\turl \"";
  WriteRawValue(out, report_.picturePath);
  out << "\"\n\trepeatS FALSE\n\trepeatT FALSE\n}\n";

  out << "DEF ThisDocument DOCUMENT\n{\n";
  if (!pageUrl_.empty()) {
    out << "\tURL \"";
    WriteTextValue(out, TextView(pageUrl_));
    out << "\"\n";
  }
  // Starting values from the control; the body's scroll size replaces them below when it can be
  // read. The view's resize and the picture size use whichever stands at the end.
  pageHeight = control_.pageHeight();
  pageWidth = control_.pageWidth();

  if (document_.hasHtmlDocument()) {
    const TextView title = document_.title();
    control_.setTitle(title);
    out << "\ttitle \"";
    WriteTextValue(out, title);
    out << "\"\n";

    const NodeId body = document_.body();
    if (body != kNoNode && document_.offers(body, ElementInterface::BodyElement)) {
      document_.setBodyScroll("no");
      // Attributes come first and computed colours second, so a later value overwrites an earlier
      // one; the lines are printed after both. A red bgColor attribute with a computed white
      // background prints white.
      for (const BodyColour& row : kBodyColours)
        if (const TextView value = document_.property(body, row.property).text())
          this->*row.colour = writers::ColorTriple(value);
      if (document_.hasCurrentStyle(body))
        for (const StyleColour& row : kStyleColours)
          if (const TextView value = document_.currentStyle(body, row.property).text())
            this->*row.colour = writers::ColorTriple(value);
      for (const ColourLine& line : kColourLines) out << line.prefix << this->*line.colour << "\"\n";

      if (document_.offers(body, ElementInterface::Element2)) {
        // A horizontal bar takes up height and a vertical one width, so each is added to the other
        // direction's size: a scrollHeight of 3000 and a bar of 17 give 3017.
        pageHeight = document_.property(body, "scrollHeight").number() + services_.windows.horizontalScrollBarHeight();
        pageWidth = document_.property(body, "scrollWidth").number() + services_.windows.verticalScrollBarWidth();
        out << "\theight " << pageHeight << "\n\twidth " << pageWidth << "\n";
      }
    }
  }
  out << "\ttexture USE FONTT\n}\n";

  const std::vector<NodeId> sheets = document_.elementsByTagName(kStylesheetTag);
  for (NodeId sheet : sheets) WriteStylesheetInline(*this, document_, sheet);

  // The browser draws the picture while the scene is written: the walk reads
  // the document only, never the page it was taken from.
  enlargePageView();
  Clock::time_point pictureStart = Clock::now();
  const bool drawing = beginPicture();
  // The picture time is the sum of two stretches, starting the drawing here and collecting it
  // below; the walk between them counts as writing.
  report_.pictureTime = Clock::now() - pictureStart;

  WalkNode(*this, document_, root);

  pictureStart = Clock::now();
  // Having no page view is not a failure, so the steps below still run. When a drawing was started
  // but yields no picture, they are skipped, and convert() still closes the scene.
  const bool drawn = !drawing || savePicture();
  report_.pictureTime += Clock::now() - pictureStart;
  if (!drawn) return;

  // Has to follow the walk, which would otherwise not meet the removed elements.
  removePlugins(root);
  if (sheets.empty()) writeImageStylesheet();
}

void PageConverter::enlargePageView() {
  if (services_.pageView) services_.pageView->resize(pageWidth, pageHeight);
}

bool PageConverter::beginPicture() {
  // Without a page view there is nothing to draw.
  if (!services_.pageView) return false;
  const PictureSize size = ComputePictureSize(pageUrl_, pageWidth, pageHeight);
  services_.pageView->beginDrawPage(size.width, size.height, size.boundsWidth, size.boundsHeight);
  return true;
}

bool PageConverter::savePicture() {
  // The page view is used without a test: call this only after beginPicture() has returned true.
  const std::optional<platform::EncodedPicture> picture = services_.pageView->takeDrawnPage();
  if (!picture) return false;
  // A picture that was drawn but could not be stored shows only in the report; the method still
  // returns true and the conversion goes on.
  report_.pictureSaved = services_.pictures.saveJpeg(*picture, report_.picturePath);
  return true;
}

void PageConverter::removePlugins(NodeId root) {
  // An explicit stack instead of recursion, so deeply nested pages do not use up the call stack.
  // The sibling is pushed before the child, so a node's content is visited before what follows it.
  std::vector<NodeId> pending{root};
  while (!pending.empty()) {
    const NodeId node = pending.back();
    pending.pop_back();
    // Taken before the node may go, so that the rest of the page is visited.
    const NodeId next = document_.nextSibling(node);
    if (next != kNoNode) pending.push_back(next);
    if (document_.nodeType(node) != platform::kElementNode) continue;
    const TextView name = document_.nodeName(node);
    if (name == TextView("OBJECT") || name == TextView("EMBED")) {
      // Its content goes with it.
      document_.removeElement(node);
      continue;
    }
    const NodeId first = document_.firstChild(node);
    if (first != kNoNode) pending.push_back(first);
  }
}

void PageConverter::writeImageStylesheet() {
  // Only the first image that yields an address is written. Its src is tried first, then its own
  // attribute, then its alt text: a src of "a.gif?x3d-stylesheet=b.wrl" gives "b.wrl". The tests
  // ask whether a value is present, so an empty one also ends the search.
  for (NodeId image : document_.elementsByTagName("IMG")) {
    std::optional<std::string_view> url;
    if (document_.offers(image, ElementInterface::ImgElement))
      url = After(document_.property(image, "src").text(), kImageMarker);
    if (!url) url = document_.attribute(image, "x3dstylesheet");
    if (!url) url = After(document_.attribute(image, "alt"), kAltMarker);
    if (!url) continue;
    writer_ << "DEF theX3DINLINE X3DINLINE\n{\n\n\turl \"";
    WriteRawValue(writer_, *url);
    writer_ << "\"\n\n}\n";
    return;
  }
}

}  // namespace orvessa::convert
