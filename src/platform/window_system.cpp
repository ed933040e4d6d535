/*
 * Gives each registered message its name as a string literal, which the caller need not free.
 */
#include "platform/window_system.h"

namespace orvessa::platform {

const char* registeredMessageName(RegisteredMessage message) {
  switch (message) {
    case RegisteredMessage::SetOVBrowserURL: return "SetOVBrowserURL";
    case RegisteredMessage::NotifyTransmogStart: return "NotifyTransmogStart";
    case RegisteredMessage::HTMLElementImageURL: return "HTMLElementImageURL";
    case RegisteredMessage::SavePageURL: return "SavePageURL";
    case RegisteredMessage::SavePageError: return "SavePageError";
  }
  // Reached only by a value that is no enumerator; the result is never null.
  return "";
}

}  // namespace orvessa::platform
