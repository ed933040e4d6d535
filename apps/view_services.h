#pragma once
// What the view runs of the built-in server while its scenes and windows
// name it: the server where a host setting it stands in for is not set (the
// node set as TemplateHost, the related-site search, the uploads, the
// community room), and the related-site search the control asks.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "apps/serve_command.h"
#include "apps/site_search_setup.h"
#include "platform/file_system.h"
#include "platform/settings.h"

namespace orvessa::app {

struct ViewServicesOptions {
  std::string dataFolder;                              // the server's databases go in it
  std::optional<std::string> nodeSetFolder = std::nullopt;  // instead of the shipped share/nodeset/
  bool loopbackOnly = false;                           // the search posts to this machine only (offline)
};

// Where the view's browsers keep the built-in server's cookies between
// runs: "browser-cookies.json" in the data folder.
std::string KeptCookiesFileIn(const std::string& dataFolder);

class ViewServices {
 public:
  // Starts what `settings` leave to the built-in server and names it in them
  // (the hosts it stands in for); null with `error` set only when a node set
  // the user named cannot be served. Any other failure is a line on `err`,
  // and the view goes on without it.
  static std::unique_ptr<ViewServices> start(platform::Settings& settings, const ViewServicesOptions& options,
                                             platform::FileSystem& files, std::ostream& err, std::string& error);
  ViewServices(const ViewServices&) = delete;
  ViewServices& operator=(const ViewServices&) = delete;

  // The base address of the node set as the built-in server serves it;
  // none when it does not (TemplateHost is set, or the server is not up).
  std::optional<std::string> templatesBase() const { return templatesBase_; }
  // The search for ControlPlatform::siteCategory; empty when there is none.
  convert::SiteCategorySearch search() { return search_->search(); }
  // The path the built-in server's cookies are scoped to ("/t-..."), kept
  // in the data folder; none without the server.
  std::optional<std::string> serverPrefix() const;

 private:
  ViewServices() = default;

  std::unique_ptr<BuiltInServices> builtIn_;  // goes after the search that posts to it
  std::unique_ptr<SiteSearchSetup> search_;
  std::optional<std::string> templatesBase_;
};

}  // namespace orvessa::app
