#pragma once
// The scene commands that act on the page behind the scene:
// "requesthtmlimage" (a picture of one element, answered with
// "HTMLElementImageURL") and "launchwebpage2d" (the address in the user's
// own web browser). "domdeletenodeid" is the held document's own
// (HeldDocument::emptyElementById).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/document.h"
#include "platform/page_view.h"
#include "platform/picture_store.h"
#include "platform/process_launcher.h"

namespace orvessa::host {

class COVOnline;

// An element's position on the page, in pixels.
struct ElementOffsets {
  int left = 0;
  int top = 0;
  bool operator==(const ElementOffsets&) const = default;
};

// The element's offsetLeft and offsetTop, moved as the legacy engine
// placed it: an absolutely positioned element loses the offsets of the
// elements from its parent along the offsetParent chain up to the first
// "relative" one (each coordinate kept at 0 or more after every step);
// any other element with a parent element gains those of its whole
// offsetParent chain.
ElementOffsets ElementPosition(const platform::Document& document, platform::NodeId element);

// The id as a part of a file name: path separators ("/", "\"), the drive
// separator (":"), the other characters file names may not hold on any
// system (* ? " < > |) and control characters become "_".
std::string ElementIdFileNamePart(std::string_view id);

// The picture path of the element with that id on the page at `pageUrl`:
// the page picture's name in the cache folder without its ".jpg", then
// "._", the id as a file-name part and ".jpg".
std::string ElementImagePath(std::string_view cacheFolder, std::string_view pageUrl, std::string_view id);

// The picture of one element of the page a page view shows, made for one
// "requesthtmlimage".
class ElementSnapshot {
 public:
  ElementSnapshot(platform::PageView& browser, platform::PictureStore& pictures, std::string cacheFolder);

  // Finds the first element whose id attribute is `id` in the page view's
  // current document and stores its picture, at its own size, as a JPEG at
  // ElementImagePath. True when the element was found, whether or not the
  // picture was stored (imagePath() is then empty).
  bool capture(const std::string& id);
  const std::string& imagePath() const { return imagePath_; }

 private:
  platform::PageView& browser_;
  platform::PictureStore& pictures_;
  std::string cacheFolder_;
  std::string imagePath_;
};

// "requesthtmlimage": nothing without a page view; else posts
// "HTMLElementImageURL" to the display window, with id + "|" + the
// picture's path (empty when it was not stored), or id + "|error:notfound".
void RequestHtmlImage(COVOnline& control, const std::string& id);

// The address as it is handed to the user's web browser: an http or https
// address with a host, or a file address of a page (".html", ".htm",
// ".xhtml") on this machine; every byte that does not belong in an address
// is %-escaped. Absent, with the reason, for anything else, and for a "%"
// that is not followed by two hexadecimal digits. A file address is judged
// by its path as the opener decodes it, and handed on as "file://" and
// that path alone (no host, query or fragment, which the opener drops);
// a path whose escapes stand for a NUL, a "/", a backslash or a control
// character, or that has a "." or ".." segment, is refused.
struct OpenableAddress {
  std::optional<std::string> address;
  std::string refusal;
};
OpenableAddress CheckOpenableAddress(std::string_view address);

struct PageCommandServices {
  // Opens addresses through "xdg-open"; null: nothing is opened.
  platform::ProcessLauncher* launcher = nullptr;
  // Told a line for every refused address and every opener that did not start.
  std::function<void(const std::string& line)> report;
};

// "launchwebpage2d": the address, when CheckOpenableAddress takes it, goes
// as the one argument of "xdg-open", found on PATH.
void LaunchWebPage2d(const PageCommandServices& services, std::string_view address);

// Installs the handlers of "requesthtmlimage" and "launchwebpage2d" in the
// control's commandHandlers.
void InstallPageCommands(COVOnline& control, PageCommandServices services);

}  // namespace orvessa::host
