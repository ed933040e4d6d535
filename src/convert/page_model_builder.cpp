#include "convert/page_model_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <set>
#include <unordered_map>

#include "convert/page_converter.h"
#include "model/tag_names.h"
#include "writers/colors.h"

namespace orvessa::convert {

using model::StyleProperty;
using model::Tag;
using platform::Document;
using platform::kNoNode;
using platform::ModelMesh;
using platform::ModelNode;
using platform::NodeId;
using platform::PageModel;

namespace {

// What an element draws, as the node set's layout decides it.
enum class Draws { Nothing, Front, Image, Slab };

struct KindRow {
  std::string_view tag;  // as the page reports it
  Draws draws;           // Nothing: decided by its style (a background or a border)
  bool hidden;           // never shown, nor anything inside it
};

constexpr KindRow kKinds[] = {
    {"HEAD", Draws::Nothing, true},    {"SCRIPT", Draws::Nothing, true},   {"META", Draws::Nothing, true},
    {"LINK", Draws::Nothing, true},    {"TITLE", Draws::Nothing, true},    {"COMMENT", Draws::Nothing, true},
    {"BASE", Draws::Nothing, true},    {"BASEFONT", Draws::Nothing, true}, {"PARAM", Draws::Nothing, true},
    {"NOSCRIPT", Draws::Nothing, true}, {"OPTION", Draws::Nothing, true},  {"STYLE", Draws::Nothing, true},
    {"TEMPLATE", Draws::Nothing, true}, {"INPUT", Draws::Slab, false},     {"TEXTAREA", Draws::Slab, false},
    {"SELECT", Draws::Slab, false},    {"BUTTON", Draws::Slab, false},     {"IMG", Draws::Image, false},
    {"HR", Draws::Front, false},       {"FRAME", Draws::Front, false},     {"IFRAME", Draws::Front, false},
};

const KindRow* KindOf(std::string_view tag) {
  for (const KindRow& row : kKinds)
    if (row.tag == tag) return &row;
  return nullptr;
}

struct Colour {
  float r = 0, g = 0, b = 0;
};

// The scene file's neutral grey, which stands for "transparent" and for a
// colour it could not read.
constexpr float kTransparentGrey = 0.501961f;

std::optional<Colour> ParseTriple(const std::string& triple) {
  Colour c;
  float* parts[] = {&c.r, &c.g, &c.b};
  const char* at = triple.data();
  const char* end = triple.data() + triple.size();
  for (float* part : parts) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, *part);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  return c;
}

std::string_view StyleText(const Document& document, NodeId node, StyleProperty property) {
  return document.currentStyle(node, property).text().value_or(std::string_view());
}

// A colour of the element's style as the scene writes it; absent for the
// neutral grey (transparent) and for what is not a colour.
std::optional<Colour> StyleColour(const Document& document, NodeId node, StyleProperty property) {
  const platform::TextView text = document.currentStyle(node, property).text();
  if (!text) return std::nullopt;
  const std::optional<Colour> c = ParseTriple(writers::ColorTriple(text));
  if (!c || (std::abs(c->r - kTransparentGrey) < 0.002f && c->g == c->r && c->b == c->r)) return std::nullopt;
  return c;
}

// Leading number of a CSS length ("2px" is 2); 0 for keywords.
float Pixels(std::string_view text) {
  float value = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && std::isfinite(value) ? value : 0;
}

struct BorderSide {
  StyleProperty width, style, colour;
};
constexpr BorderSide kBorderSides[] = {
    {StyleProperty::borderTopWidth, StyleProperty::borderTopStyle, StyleProperty::borderTopColor},
    {StyleProperty::borderRightWidth, StyleProperty::borderRightStyle, StyleProperty::borderRightColor},
    {StyleProperty::borderBottomWidth, StyleProperty::borderBottomStyle, StyleProperty::borderBottomColor},
    {StyleProperty::borderLeftWidth, StyleProperty::borderLeftStyle, StyleProperty::borderLeftColor},
};

// The colour of the first visible border side; absent without one.
std::optional<Colour> BorderColour(const Document& document, NodeId node, bool& visible) {
  visible = false;
  for (const BorderSide& side : kBorderSides) {
    const std::string_view kind = StyleText(document, node, side.style);
    if (Pixels(StyleText(document, node, side.width)) > 0 && kind != "none" && kind != "hidden" && !kind.empty()) {
      visible = true;
      return StyleColour(document, node, side.colour);
    }
  }
  return std::nullopt;
}

bool IsHiddenType(std::string_view type) {
  constexpr std::string_view kHidden = "hidden";
  return type.size() == kHidden.size() &&
         std::equal(type.begin(), type.end(), kHidden.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

std::string CollapsedText(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// A node name that stays readable: long texts are cut at a character
// boundary.
constexpr std::size_t kLongestName = 200;
std::string ShortName(std::string text) {
  if (text.size() <= kLongestName) return text;
  std::size_t cut = kLongestName;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

class ModelBuilder {
 public:
  ModelBuilder(const Document& document, const PageModelInput& input)
      : page_(document),
        current_(&document),
        width_(static_cast<float>(input.pageWidth > 0 ? input.pageWidth : 1024)),
        height_(static_cast<float>(input.pageHeight > 0 ? input.pageHeight : 768)) {
    model_.pictureJpeg = input.pictureJpeg;
    const platform::ModelPicture& closeUp = input.closeUp;
    if (!closeUp.jpeg.empty() && closeUp.width > 0 && closeUp.height > 0) model_.closeUp = closeUp;
    model_.meshes.resize(3);
    fronts().name = "fronts";
    fronts().look = ModelMesh::Look::Picture;
    sides().name = "sides";
    sides().look = ModelMesh::Look::Colour;
    closeUps().name = "close-up fronts";
    closeUps().look = ModelMesh::Look::CloseUp;
    model_.root = addNode(input.title.empty() ? "PAGE" : ShortName(CollapsedText(input.title)), {});
    // The page picture at z = 0, the size of the whole document.
    addFront(0, 0, width_, height_, 0);
    addMeshNode("fronts", 0);
    addMeshNode("sides", 1);
    addMeshNode("close-up fronts", 2);
  }

  PageModel build() {
    if (page_.documentElement() != kNoNode) walk();
    dropEmptyMeshes();
    return std::move(model_);
  }

 private:
  struct Pending {
    NodeId node;
    float z;             // the depth of the nearest drawing ancestor
    std::size_t parent;  // the model node it hangs below
    std::array<float, 3> parentPlace;
    const Document* document;     // the page's, or a frame's inside it
    std::array<float, 2> origin;  // where that document's page starts
  };

  ModelMesh& fronts() { return model_.meshes[0]; }
  ModelMesh& sides() { return model_.meshes[1]; }
  ModelMesh& closeUps() { return model_.meshes[2]; }

  // glTF asks for at least one vertex in every mesh a node names: an empty
  // mesh goes, and so does the node that shows it.
  void dropEmptyMeshes() {
    std::vector<std::optional<std::size_t>> kept(model_.meshes.size());
    std::vector<ModelMesh> meshes;
    for (std::size_t m = 0; m < model_.meshes.size(); ++m)
      if (!model_.meshes[m].positions.empty()) {
        kept[m] = meshes.size();
        meshes.push_back(std::move(model_.meshes[m]));
      }
    std::vector<std::size_t>& children = model_.nodes[model_.root].children;
    for (const std::size_t node : meshNodes_) {
      const std::size_t mesh = *model_.nodes[node].mesh;
      model_.nodes[node].mesh = kept[mesh];
      if (!kept[mesh]) children.erase(std::remove(children.begin(), children.end(), node), children.end());
    }
    model_.meshes = std::move(meshes);
  }

  std::size_t addNode(std::string name, std::array<float, 3> translation) {
    model_.nodes.push_back(ModelNode{.name = std::move(name), .translation = translation, .mesh = {}, .children = {}});
    return model_.nodes.size() - 1;
  }
  void addMeshNode(const char* name, std::size_t mesh) {
    const std::size_t node = addNode(name, {});
    model_.nodes[node].mesh = mesh;
    model_.nodes[model_.root].children.push_back(node);
    meshNodes_.push_back(node);
  }
  std::size_t addChild(std::size_t parent, std::string name, std::array<float, 3> place,
                       std::array<float, 3> parentPlace) {
    const std::size_t node = addNode(std::move(name), {place[0] - parentPlace[0], place[1] - parentPlace[1],
                                                        place[2] - parentPlace[2]});
    model_.nodes[parent].children.push_back(node);
    return node;
  }

  // A rectangle facing +z at depth z, textured with the picture at its
  // place: the close-up where it lies inside it, the page picture elsewhere.
  void addFront(float x, float y, float w, float h, float z) {
    const platform::ModelPicture& near = model_.closeUp;
    if (near.jpeg.empty()) return addQuad(fronts(), x, y, w, h, z, 0, 0, width_, height_);
    const float left = static_cast<float>(near.left), top = static_cast<float>(near.top);
    const float right = left + static_cast<float>(near.width), bottom = top + static_cast<float>(near.height);
    const float x0 = std::max(x, left), x1 = std::min(x + w, right);
    const float y0 = std::max(y, top), y1 = std::min(y + h, bottom);
    if (x0 >= x1 || y0 >= y1) return addQuad(fronts(), x, y, w, h, z, 0, 0, width_, height_);
    addQuad(closeUps(), x0, y0, x1 - x0, y1 - y0, z, left, top, right - left, bottom - top);
    // What is left of the rectangle around the close-up's part: above and
    // below it the whole width, beside it its rows.
    const struct {
      float x, y, w, h;
    } rest[] = {{x, y, w, y0 - y}, {x, y1, w, y + h - y1}, {x, y0, x0 - x, y1 - y0}, {x1, y0, x + w - x1, y1 - y0}};
    for (const auto& part : rest)
      if (part.w > 0 && part.h > 0) addQuad(fronts(), part.x, part.y, part.w, part.h, z, 0, 0, width_, height_);
  }

  // A rectangle of a picture mesh; the picture shows the page's rectangle
  // (px, py, pw, ph).
  void addQuad(ModelMesh& m, float x, float y, float w, float h, float z, float px, float py, float pw, float ph) {
    const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (const auto& corner : corners) {
      m.positions.insert(m.positions.end(), {corner[0], -corner[1], z});
      m.normals.insert(m.normals.end(), {0, 0, 1});
      m.texCoords.insert(m.texCoords.end(), {std::clamp((corner[0] - px) / pw, 0.0f, 1.0f),
                                             std::clamp((corner[1] - py) / ph, 0.0f, 1.0f)});
    }
    m.indices.insert(m.indices.end(), {base, base + 3, base + 2, base, base + 2, base + 1});
  }

  // The four sides of a box from depth z0 to z1, in one colour, facing out.
  void addSides(float x, float y, float w, float h, float z0, float z1, Colour c) {
    ModelMesh& m = sides();
    struct Side {
      float ax, ay, bx, by, nx, ny;  // from a to b, seen from outside: counter-clockwise
    };
    const float left = x, right = x + w, top = -y, bottom = -(y + h);
    const Side faces[] = {
        {left, top, right, top, 0, 1},         {right, top, right, bottom, 1, 0},
        {right, bottom, left, bottom, 0, -1},  {left, bottom, left, top, -1, 0},
    };
    for (const Side& s : faces) {
      const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
      m.positions.insert(m.positions.end(), {s.ax, s.ay, z0, s.bx, s.by, z0, s.bx, s.by, z1, s.ax, s.ay, z1});
      for (int i = 0; i < 4; ++i) {
        m.normals.insert(m.normals.end(), {s.nx, s.ny, 0});
        m.colors.insert(m.colors.end(), {c.r, c.g, c.b});
      }
      m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  }

  // The element's top-left corner on the page: offsets are measured from the
  // offset parent's padding edge, and from the page itself where the offset
  // parent is the body or there is none.
  std::array<float, 2> pagePlace(NodeId node) {
    const std::array<float, 2> place = documentPlace(node);
    return {place[0] + origin_[0], place[1] + origin_[1]};
  }
  std::array<float, 2> documentPlace(NodeId node) {
    std::unordered_map<NodeId, std::array<float, 2>>& places_ = placesIn_[current_];
    if (const auto found = places_.find(node); found != places_.end()) return found->second;
    std::vector<NodeId> chain;
    std::array<float, 2> place{0, 0};
    for (NodeId at = node; at != kNoNode;) {
      if (const auto found = places_.find(at); found != places_.end()) {
        place = found->second;
        break;
      }
      chain.push_back(at);
      const NodeId parent = current_->offsetParent(at);
      if (parent == kNoNode || current_->nodeName(parent) == model::TagName(Tag::Body)) break;
      at = parent;
      if (chain.size() > 100000) break;  // a cycle in a broken document
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const NodeId at = *it;
      const NodeId parent = current_->offsetParent(at);
      std::array<float, 2> own{static_cast<float>(current_->property(at, "offsetLeft").number()),
                               static_cast<float>(current_->property(at, "offsetTop").number())};
      if (parent != kNoNode && current_->nodeName(parent) != model::TagName(Tag::Body)) {
        const std::array<float, 2> base = places_.count(parent) ? places_[parent] : place;
        own[0] += base[0] + Pixels(StyleText(*current_, parent, StyleProperty::borderLeftWidth));
        own[1] += base[1] + Pixels(StyleText(*current_, parent, StyleProperty::borderTopWidth));
      }
      places_[at] = own;
      place = own;
    }
    return places_[node];
  }

  std::string elementName(NodeId node, std::string_view tag) {
    std::string name(tag);
    if (const platform::TextView id = current_->attribute(node, "id"); id && !id->empty()) name += "#" + std::string(*id);
    if (const platform::TextView classes = current_->attribute(node, "class"))
      for (std::string_view rest = *classes; !rest.empty();) {
        const std::size_t space = rest.find_first_of(" \t\n");
        const std::string_view one = rest.substr(0, space);
        if (!one.empty()) name += "." + std::string(one);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
      }
    return ShortName(std::move(name));
  }

  bool shown(NodeId node, const KindRow* kind) {
    if (kind && kind->hidden) return false;
    if (kind && kind->tag == "INPUT")
      if (const platform::TextView type = current_->attribute(node, "type"); type && IsHiddenType(*type)) return false;
    if (!current_->hasCurrentStyle(node)) return true;
    return StyleText(*current_, node, StyleProperty::display) != "none" &&
           StyleText(*current_, node, StyleProperty::visibility) != "hidden";
  }

  void walk() {
    std::vector<Pending> stack{{page_.documentElement(), 0, model_.root, {0, 0, 0}, &page_, {0, 0}}};
    while (!stack.empty()) {
      const Pending at = stack.back();
      stack.pop_back();
      current_ = at.document;
      origin_ = at.origin;
      const int type = current_->nodeType(at.node);
      if (type == platform::kTextNode) {
        addText(at);
        continue;
      }
      if (type != platform::kElementNode) continue;
      const std::string_view tagName = current_->nodeName(at.node).value_or(std::string_view());
      const std::optional<Tag> tag = model::TagFromName(tagName);
      const KindRow* kind = KindOf(tagName);
      if (!shown(at.node, kind)) continue;
      Pending inside = visit(at, tagName, tag, kind);
      // Children pushed in reverse so that they are taken in document order.
      std::vector<NodeId> children;
      for (NodeId child = current_->firstChild(at.node); child != kNoNode; child = current_->nextSibling(child))
        children.push_back(child);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        inside.node = *it;
        stack.push_back(inside);
      }
      // A frame's page stands inside the frame's border, after the frame's own children.
      if (const Document* framed = frameContent(at.node, tag); framed && framed->documentElement() != kNoNode &&
                                                               framedDocuments_.insert(framed).second) {
        const auto [x, y] = pagePlace(at.node);
        Pending page = inside;
        page.node = framed->documentElement();
        page.document = framed;
        page.origin = {x + Pixels(StyleText(*current_, at.node, StyleProperty::borderLeftWidth)),
                       y + Pixels(StyleText(*current_, at.node, StyleProperty::borderTopWidth))};
        stack.insert(stack.end() - static_cast<std::ptrdiff_t>(children.size()), page);
      }
    }
  }

  // The document a FRAME or IFRAME shows: served directly, or for a page of
  // another site through the frame's own browser; null for other elements.
  const Document* frameContent(NodeId node, std::optional<Tag> tag) {
    if (tag != Tag::Frame && tag != Tag::IFrame) return nullptr;
    const platform::FrameDocument frame = current_->frameDocument(node);
    if (frame.access == platform::FrameAccess::Reached) return frame.document;
    if (frame.access != platform::FrameAccess::Denied) return nullptr;
    if (tag == Tag::Frame) return current_->frameBrowserDocument(node);
    const platform::TextView uniqueId = current_->property(node, "uniqueID").text();
    if (!uniqueId) return nullptr;
    for (const platform::EmbeddedBrowser& browser : page_.embeddedBrowsers())
      if (browser.document && browser.elementUniqueId == uniqueId) return browser.document;
    return nullptr;
  }

  // Draws the element and names it; what its children hang below and stand
  // out of.
  Pending visit(const Pending& at, std::string_view tagName, std::optional<Tag> tag, const KindRow* kind) {
    const auto [x, y] = pagePlace(at.node);
    const auto w = static_cast<float>(current_->property(at.node, "offsetWidth").number());
    const auto h = static_cast<float>(current_->property(at.node, "offsetHeight").number());
    bool bordered = false;
    const std::optional<Colour> border =
        current_->hasCurrentStyle(at.node) ? BorderColour(*current_, at.node, bordered) : std::nullopt;
    const std::optional<Colour> background =
        current_->hasCurrentStyle(at.node) ? StyleColour(*current_, at.node, StyleProperty::backgroundColor)
                                           : std::nullopt;
    Draws draws = kind ? kind->draws : Draws::Nothing;
    if (draws == Draws::Nothing && (background || bordered) && tag != Tag::Html) draws = Draws::Front;
    const bool link = tag == Tag::A && current_->attribute(at.node, "href");
    Pending inside = at;
    if (draws != Draws::Nothing && w > 0 && h > 0) {
      const float z1 = at.z + kModelDepthStep + (draws == Draws::Slab ? kModelSlabDepth : 0);
      addFront(x, y, w, h, z1);
      const Colour grey{0.6f, 0.6f, 0.6f};
      const Colour slab{0.94f, 0.94f, 0.94f};
      Colour side = border.value_or(background.value_or(grey));
      if (draws == Draws::Slab) side = background.value_or(slab);
      addSides(x, y, w, h, at.z, z1, side);
      inside.z = z1;
      inside.parent = addChild(at.parent, elementName(at.node, tagName), {x, -y, z1}, at.parentPlace);
      inside.parentPlace = {x, -y, z1};
    } else if (link) {
      inside.parent = addChild(at.parent, elementName(at.node, tagName), {x, -y, at.z}, at.parentPlace);
      inside.parentPlace = {x, -y, at.z};
    }
    if (link) {
      // The address the link leads to, as the scene's link names it: resolved
      // against the page's base where the document resolves it.
      const platform::TextView resolved = current_->property(at.node, "href").text();
      const std::string href(resolved && !resolved->empty() ? *resolved : *current_->attribute(at.node, "href"));
      const std::size_t named = addChild(inside.parent, ShortName("href " + href), {x, -y, inside.parentPlace[2]},
                                         inside.parentPlace);
      if (w > 0 && h > 0) model_.nodes[named].box = {w, h};
    }
    return inside;
  }

  void addText(const Pending& at) {
    const platform::TextView value = current_->nodeValue(at.node);
    if (!value) return;
    std::string text = CollapsedText(*value);
    if (text.empty()) return;
    const NodeId parent = current_->parentElement(at.node);
    std::array<float, 3> place = at.parentPlace;
    if (parent != kNoNode) {
      const auto [x, y] = pagePlace(parent);
      place = {x, -y, at.z + 1};
    }
    addChild(at.parent, ShortName(std::move(text)), place, at.parentPlace);
  }

  const Document& page_;
  const Document* current_;  // the document being walked
  std::array<float, 2> origin_{0, 0};
  float width_, height_;
  PageModel model_;
  std::vector<std::size_t> meshNodes_;  // the root's children that show the meshes
  // Each element's place within its own document, by document.
  std::unordered_map<const Document*, std::unordered_map<NodeId, std::array<float, 2>>> placesIn_;
  // Frames shown once each: a page cannot frame itself into a loop.
  std::set<const Document*> framedDocuments_;
};

}  // namespace

PageModel BuildPageModel(const Document& document, const PageModelInput& input) {
  return ModelBuilder(document, input).build();
}

std::optional<PageArea> CloseUpArea(std::string_view pageUrl, int pageWidth, int pageHeight) {
  if (pageWidth <= 0 || pageHeight <= 0) return std::nullopt;
  // The scene draws the text itself below this scale of the picture.
  constexpr double kReadableScale = 0.99;
  const PictureSize picture = ComputePictureSize(pageUrl, pageWidth, pageHeight);
  if (static_cast<double>(picture.boundsWidth) >= kReadableScale * pageWidth &&
      static_cast<double>(picture.boundsHeight) >= kReadableScale * pageHeight)
    return std::nullopt;
  const int width = std::min(pageWidth, kCloseUpWidest);
  return PageArea{0, 0, width, std::min(pageHeight, kCloseUpPixels / width)};
}

platform::ModelPicture DrawCloseUp(platform::PageView& view, platform::PictureStore& pictures,
                                   std::string_view pageUrl, int pageWidth, int pageHeight) {
  const std::optional<PageArea> area = CloseUpArea(pageUrl, pageWidth, pageHeight);
  if (!area) return {};
  const std::optional<platform::EncodedPicture> drawn = view.drawPageArea(area->left, area->top, area->width, area->height);
  if (!drawn) return {};
  platform::Result<std::vector<unsigned char>> jpeg = pictures.encodeJpeg(*drawn);
  if (!jpeg) return {};
  return {.jpeg = std::move(*jpeg), .left = area->left, .top = area->top, .width = area->width, .height = area->height};
}

std::string ModelPathForScene(const std::string& scenePath) {
  const std::size_t dot = scenePath.rfind('.');
  const std::size_t slash = scenePath.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? scenePath.substr(0, dot) : scenePath) + ".glb";
}

platform::Status WritePageModel(const Document& document, PageModelInput input, const std::string& picturePath,
                                platform::PageModelEncoder& encoder, platform::FileSystem& files,
                                const std::string& modelPath) {
  // A model without its picture still shows the page's boxes.
  if (input.pictureJpeg.empty() && !picturePath.empty())
    if (const platform::Result<std::string> picture = files.readFile(picturePath))
      input.pictureJpeg.assign(picture->begin(), picture->end());
  const platform::Result<std::vector<unsigned char>> bytes = encoder.encodeBinary(BuildPageModel(document, input));
  platform::Status written = bytes.status();
  if (bytes)
    written = files.writeWholeFile(modelPath,
                                   std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // No model of an earlier conversion stays beside the new scene.
  if (!written) (void)files.removeFile(modelPath);
  return written;
}

}  // namespace orvessa::convert
