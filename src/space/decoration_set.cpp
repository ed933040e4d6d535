/*
 * Gathers the changed WSMover children of a scene root into one content text and sends it, either
 * by posting it here or by handing it to the page browser. Both uploads first keep the page
 * address and the controller as members, because the form is built from those members and from the
 * content just collected. Collecting also lists the movers that have no identifier yet, in the
 * order of their blocks. After a posted upload the server's ids are matched to that list by
 * position alone, so the order is collect, exchange, assign.
 */
#include "space/decoration_set.h"

#include "space/form_text.h"

namespace orvessa::space {

using platform::SceneFieldRef;
using platform::SceneNodeRef;

namespace {

// Marker words inside identifier texts (substring tests, case-sensitive).
constexpr std::string_view kNoSave = "no_save";
constexpr std::string_view kToSave = "to_save";
constexpr std::string_view kCloneProto = "cloneProto";

bool holds(const std::string& text, std::string_view marker) { return text.find(marker) != std::string::npos; }

// None both when the node lacks the field and when the field has no value text, so a caller needs
// one fallback for the two cases.
std::optional<std::string> valueOf(const platform::SceneNode& node, const std::string& field) {
  const SceneFieldRef found = node.getField(field);
  return found ? found->getValueText() : std::nullopt;
}

// The controller's "siteID" as a string view; none when it has none.
std::shared_ptr<platform::SFStringView> siteIdOf(const SceneNodeRef& controller) {
  if (!controller) return nullptr;
  const SceneFieldRef field = controller->getField("siteID");
  return field ? field->asSFString() : nullptr;
}

}  // namespace

std::string ScriptServer::address(const std::string& page) const {
  return "http://" + hostName + (port == kHttpPort ? "" : ":" + std::to_string(port)) + path + "/" + page;
}

std::string ValueLine(const std::string& name, int type, const std::string& value) {
  if (type == platform::kTypeSFString) return name + " \"" + value + "\"\n";
  if (type == platform::kTypeMFString) return name + " [\"" + value + "\"]\n";
  return name + " " + value + "\n";
}

// Whether a mover has an identifier decides its block. True means only that there was a root to
// read: with nothing changed and nothing deleted the content is empty and the result is still
// true.
bool DecorationSet::collectMovers(const SceneNodeRef& root, bool forGift) {
  content_.clear();
  if (!root) return false;
  const SceneFieldRef childrenField = root->getField("children");
  const std::shared_ptr<platform::MFNodeView> children = childrenField ? childrenField->asMFNode() : nullptr;
  for (int i = 0; children && i < children->getCount(); ++i) {
    const SceneNodeRef child = children->getItem(i);
    if (!child || child->getTypeName() != "WSMover") continue;
    bool include = true;
    std::string url, identifier, lines;
    // A mover without the field, or without a value, carries no marker.
    if (holds(valueOf(*child, "WSMoverId").value_or(""), kNoSave)) continue;
    for (int j = 0; j < child->getFieldCount(); ++j) {
      const std::optional<platform::FieldInfo> info = child->getFieldInfo(j);
      if (!info) continue;
      const SceneFieldRef field = child->getField(info->name);
      if (!field) continue;
      const std::optional<std::string> value = field->getValueText();
      if (!value || value->empty()) continue;
      // Events are passed over: only fields and exposed fields hold a value that can be stored.
      if (info->kind != platform::kKindField && info->kind != platform::kKindExposedField) continue;
      if (info->name == "url") {
        url = *value;
      } else if (info->name == "WSMoverId") {
        // An identifier with one of these markers counts as none, so the mover goes out as a new
        // object, under its url.
        if (!holds(*value, kToSave) && !holds(*value, kCloneProto)) identifier = *value;
      } else if (info->name == "changed") {
        // Reset before the block is written: each change goes out once.
        if (*value == "FALSE") include = false;
        else field->setValueText("FALSE");
      } else {
        lines += ValueLine(info->name, info->type, *value);
      }
    }
    // A "changed" of FALSE takes effect only here, after all fields were read. A mover without
    // that field is written.
    if (child->getFieldCount() == 0 || !include) continue;
    if (!identifier.empty()) {
      if (!forGift) content_ += "setwsid " + identifier + "\n" + lines + "\n";
    } else {
      // Pushed together with its "url" block, so that the n-th entry belongs to the n-th new
      // block.
      newMovers_.push_back(child);
      content_ += "url [\"" + url + "\"]\n" + lines + "\n";
    }
  }
  // The deletion block depends on controller_, which the uploads set before collecting; without a
  // controller there is none.
  const SceneFieldRef deleteField = controller_ ? controller_->getField("DeleteIDs") : nullptr;
  const std::shared_ptr<platform::MFStringView> deleted = deleteField ? deleteField->asMFString() : nullptr;
  if (deleted && deleted->getCount() > 0) {
    const int count = deleted->getCount();
    content_ += "DEL[";
    for (int k = 0; k < count; ++k) {
      const std::optional<std::string> entry = deleted->getItem(k);
      // Skipped entries leave no gap in the middle: "7", "no_save1", "9" become "DEL[7 9]".
      if (!entry || holds(*entry, kNoSave) || holds(*entry, kToSave)) continue;
      content_ += *entry;
      if (k < count - 1) content_ += " ";
    }
    content_ += "]\n";
  }
  return true;
}

// The counts are compared before the first write, because with one id too many or too few none
// could be tied to its mover. On false the list stays as it was.
bool DecorationSet::assignMoverIds(const std::vector<std::string>& ids) {
  if (ids.size() != newMovers_.size()) return false;
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (const SceneFieldRef field = newMovers_[k]->getField("WSMoverId")) field->setValueText(ids[k]);
  newMovers_.clear();
  return true;
}

std::string DecorationSet::formBody() const {
  std::string siteId;
  if (const auto view = siteIdOf(controller_)) siteId = view->getValueText().value_or("");
  // Copies, since FormEncode changes its argument in place and the members must stay readable.
  std::string address = pageAddress_, content = content_;
  FormEncode(address);
  FormEncode(content);
  return "SET_ID=" + siteId + "&NAM=" + address + "&CONT=" + content;
}

namespace {

// A server's form-encoded reason as the user is shown it: "+" and "%XX"
// decoded, control characters shown as "?".
std::string ShownReason(const std::string& encoded) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string shown;
  // "Too+big%21" is shown as "Too big!". A "%" without two hex digits after it stays as it is, as
  // in "50%".
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    char c = encoded[at];
    if (c == '+') c = ' ';
    else if (c == '%' && at + 2 < encoded.size() && hex(encoded[at + 1]) >= 0 && hex(encoded[at + 2]) >= 0) {
      c = static_cast<char>(hex(encoded[at + 1]) * 16 + hex(encoded[at + 2]));
      at += 2;
    }
    // The cast keeps bytes from 0x80 up, the parts of UTF-8 characters, from counting as negative
    // and so as control characters. A decoded "%0A" is shown as "?".
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return shown;
}

}  // namespace

int DecorationSet::uploadDecorations(const ScriptServer& server, const std::string& pageAddress,
                                     const std::string& cookie, SceneNodeRef decorationsController,
                                     SceneNodeRef droppedObjectsRoot, std::string& result) {
  pageAddress_ = pageAddress;
  cookie_ = cookie;
  controller_ = std::move(decorationsController);
  const bool collected = collectMovers(droppedObjectsRoot, false);
  // The root is let go once it is read, so this call does not hold it through the exchange.
  droppedObjectsRoot.reset();
  if (!collected) {
    controller_.reset();
    failure_ = "the scene has no dropped objects to read";
    return 1;
  }
  const std::string body = formBody();
  // Each reason is set before the step that may fail, so that a bare return leaves the right one
  // behind.
  failure_ = "the script server (ScriptHost) is not a usable address";
  if (!server.http) return 1;

  client_ = std::make_unique<HttpClient>(*server.http);
  // The platform's cookie for the address: the result is not looked at.
  if (!cookie_.empty()) client_->setCookie(server.address(kDecorationPage), cookie_);
  std::optional<std::string> reply;
  // Each call runs only when the one before it returned kHttpOk.
  const bool exchanged = client_->open(kUploadAgent, server.hostName, server.port) == kHttpOk &&
                         client_->post(server.path + "/" + kDecorationPage, std::string(kFormContentType), body,
                                       std::vector<std::string>{"*/*"}) == kHttpOk &&
                         client_->readReply(reply) == kHttpOk;
  client_.reset();
  failure_ = "the script server at " + server.address(kDecorationPage) + " did not answer";
  if (!exchanged) return 1;

  const ReplyFields fields(reply.value_or(""));
  const std::string error = fields.get("ERROR");
  failure_ = "the script server's answer said nothing of the set";
  if (error.empty()) return 1;
  std::string url = fields.get("URL");
  FormDecode(url);
  // Only the exact text "FALSE" means stored; other text is the server's reason, and its URL still
  // reaches the caller.
  if (error != "FALSE") {
    failure_ = "the server refused it: " + ShownReason(error);
    result += url;
    return 1;
  }
  failure_.clear();
  if (const auto siteId = siteIdOf(controller_)) siteId->setValueText(fields.get("SETID"));
  assignMoverIds(SplitPieces(fields.get("SETWSID"), '|'));
  result += url;
  return 0;
}

// The browser gets the answer, so nothing is written back into the scene and the new movers get no
// ids here.
int DecorationSet::uploadGift(const std::string& scriptHost, const std::string& pageAddress,
                              SceneNodeRef decorationsController, SceneNodeRef droppedObjectsRoot,
                              platform::NewWindowNavigator* pageBrowser) {
  pageAddress_ = pageAddress;
  controller_ = std::move(decorationsController);
  const bool collected = collectMovers(droppedObjectsRoot, true);
  droppedObjectsRoot.reset();
  if (!collected) {
    controller_.reset();
    return 1;
  }
  const std::string body = formBody();
  if (pageBrowser)
    pageBrowser->navigate2({.url = scriptHost + "/" + kGiftPage,
                            .postData = std::vector<unsigned char>(body.begin(), body.end()),
                            .headers = kFormContentType,
                            .targetFrame = "_blank"});
  return 0;
}

}  // namespace orvessa::space
