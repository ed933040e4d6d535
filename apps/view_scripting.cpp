/*
 * Exposes one scripting object to two callers: the scene view's page and, once startAutomation
 * succeeds, a Unix socket. Each caller has its own AutomationRequests over the shared script_, so
 * the page's members-only limit does not touch the socket's. Both callbacks capture this, so the
 * destructor must unhook them before the members go.
 */
#include "apps/view_scripting.h"

#include <utility>

#include "apps/register_command.h"
#include "host/install_settings.h"

namespace orvessa::app {

// The hooks keep references to both arguments, so these must outlive every copy of the hooks.
host::InstallationSettingsHooks InstallationSettingsOn(platform::Registry& registry, std::ostream& out) {
  return {
      .getVersion = [&registry] { return host::getVersionOrBuilt(registry, ProgramVersion()); },
      .getIgnoreVersion = [&registry, &out] { return host::getIgnoreVersion(registry, out); },
      .setIgnoreVersion = [&registry, &out](const std::string& text) { host::putIgnoreVersionMakingKey(registry, text, out); },
  };
}

ViewScripting::ViewScripting(host::COVOnline& control, platform::Registry& registry, std::ostream& out,
                             std::function<std::optional<std::string>(const std::string& start)> goDialog,
                             platform::xite::XiteSceneView& scene)
    : scene_(scene), script_(control, InstallationSettingsOn(registry, out)), pageRequests_(script_) {
  script_.goDialog = std::move(goDialog);
  // The page's own ZEVOvozer object; the view refuses calls of other
  // documents and sites.
  pageRequests_.membersOnly = true;
  scene_.onScriptCall = [this](const std::string& request) { return pageRequests_.answer(request); };
}

ViewScripting::~ViewScripting() {
  // The server's callback dereferences requests_, so the server has to go first.
  automation_.reset();
  requests_.reset();
  scene_.onScriptCall = nullptr;
}

bool ViewScripting::startAutomation(const std::string& path, platform::EventLoop& loop, std::function<void()> onQuit,
                                    std::function<std::string()> saveProperties,
                                    std::function<host::AutomationLoad(const std::string& address)> load,
                                    LoadWatch loads, std::string& error) {
  // Filled in completely before the socket opens, because the server's callback reads requests_ on
  // each request.
  requests_ = std::make_unique<host::AutomationRequests>(script_);
  requests_->onQuit = std::move(onQuit);
  requests_->saveProperties = std::move(saveProperties);
  requests_->load = std::move(load);
  requests_->waitForLoad = std::move(loads.wait);
  requests_->onLoadStarted = std::move(loads.started);
  auto opened = platform::posix::UnixLineServer::open(
      path, loop, [this](const platform::RequestLine& request) { return requests_->answer(request); });
  // On failure requests_ stays allocated without a new server to use it; the page's calls still
  // work through pageRequests_.
  if (!opened) {
    error = opened.reason();
    return false;
  }
  automation_ = std::move(*opened);
  return true;
}

}  // namespace orvessa::app
