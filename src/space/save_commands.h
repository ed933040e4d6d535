#pragma once
// The three save commands of the personal space, on what the control gives
// them (SpaceHost): "newsave" uploads the page's changed objects as its
// decoration set and answers the scene with "SavePageURL", or with
// "SavePageError" and the reason when nothing was stored; "giftsave" sends
// the new changed objects as a gift; "save" uploads the whole space as a
// scene to the print host. The answers of the last two open in new windows.
// The user is told when an upload stores nothing, and where a whole space
// was stored.
// The scene is read through its DEF names: "_CONTACT_UI" holding
// "theDecorationsController", "BookmarkingNodes" holding
// "WSDropObjectsRoot", and "theX3DINLINE"; a scene without them makes the
// commands do nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/document.h"
#include "platform/new_window.h"
#include "platform/page_view.h"
#include "platform/scene_view.h"
#include "space/decoration_set.h"

namespace orvessa::space {

// Where a new window's navigation ended, as a blocking navigator tells it.
struct NewWindowAnswer {
  std::string address;  // the final address, after redirects
  long status = 0;      // its HTTP status; 0: no answer came
  std::string failure;  // why none came
};

// The last whole space that was stored, kept between commands: the same
// space saved again (a second click) is not sent again.
struct SavedSpace {
  std::string page;
  std::vector<unsigned char> body;
  std::string address;  // where the stored scene is
};

// What the commands use of the control; all borrowed, any may be absent.
struct SpaceHost {
  platform::SceneView* scene = nullptr;       // the control's sceneDispatch
  platform::PageView* pageView = nullptr;     // its pageBrowser: the shown page's address
  platform::NewWindowNavigator* newWindow = nullptr;  // the page browser's new windows; none: not shown
  std::function<std::string()> SRC;           // the control's SRC
  // The document the messenger's browser shows; null without one.
  std::function<std::shared_ptr<platform::Document>()> messengerDocument;
  // Posts "SavePageURL" with the text to the display window (when found).
  std::function<void(const std::string& text)> postSavePageURL;
  // Posts "SavePageError" with why a "newsave" stored nothing.
  std::function<void(const std::string& text)> postSavePageError;
  std::function<void(std::int32_t status)> setLastResult;
  // Tells the user how an upload went (a line, and a box on a display).
  std::function<void(const std::string& text)> tell;
  // The answer to the navigation newWindow was just given; none: unknown.
  std::function<std::optional<NewWindowAnswer>()> newWindowAnswer;
  SavedSpace* savedSpace = nullptr;  // the last space stored; none: not kept
  ScriptServer script;
  std::string scriptHost;  // the setting as given: the gift's address
  std::string printHost;
  std::string objectHost;
  std::string urnDomain;
};

// SRC when not empty, else the page view's address, else empty.
std::string PageAddress(const SpaceHost& host);
// The page a whole space is saved for: the page view's address, else SRC;
// "about:blank" (where the page view goes while a scene file is shown) is
// no page, and SRC then names the scene.
std::string SpacePageAddress(const SpaceHost& host);
// The cookie of the messenger's document; empty without one.
std::string CommunityCookie(const SpaceHost& host);

void NewSave(SpaceHost& host);
void GiftSave(SpaceHost& host);
void Save(SpaceHost& host);

// The print page of PrintHost, and the header line the space upload is sent
// with (the body is a key=value form).
std::string PrintAddress(const std::string& printHost);
inline constexpr const char* kSpaceUploadHeaders = "Content-Type: application/x-www-form-urlencoded\n";

}  // namespace orvessa::space
