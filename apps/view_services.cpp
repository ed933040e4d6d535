#include "apps/view_services.h"

#include "host/ov_online.h"

namespace orvessa::app {

std::unique_ptr<ViewServices> ViewServices::start(platform::Settings& settings, const ViewServicesOptions& options,
                                                  platform::FileSystem& files, std::ostream& err,
                                                  std::string& error) {
  std::unique_ptr<ViewServices> services(new ViewServices());
  // Scenes converted now name the built-in server's node set: it runs while
  // the view does, and the view maps that name onto it. Without the shipped
  // node set the view still shows scenes, only without their prototypes; a
  // folder the user named must be there. It also answers the related-site
  // search where SearchEndpoint is not set, takes the uploads where
  // ScriptHost or PrintHost is not, and serves the messenger's rooms where
  // CommunityHost is not.
  const bool builtInTemplates = NamesBuiltInTemplates(settings);
  const bool servesRooms = !settings.isSet("CommunityHost");
  if (NeedsBuiltInServer(settings) || SearchesBuiltIn(settings) || servesRooms) {
    std::string why;
    BuiltInServerOptions serving{.port = 0,
                                 .nodeSetFolder = options.nodeSetFolder,
                                 .nodeSet = builtInTemplates,
                                 .siteCategoryTables = {},
                                 .spaceDatabase = SpaceDatabaseIn(options.dataFolder),
                                 .objectHost = settings.objectHost,
                                 .urnDomain = settings.urnDomain};
    // The same prefix on every start: the users' cookies are scoped to it.
    if (const platform::Result<std::string> prefix = KeptServerPrefix(options.dataFolder); prefix)
      serving.prefix = *prefix;
    else
      err << "ovonline: the built-in server's address: " << prefix.reason()
          << "; a name picked in the messenger lasts only until the view closes" << std::endl;
    if (servesRooms) {
      // A new user may have no application-data folder yet: every level. One
      // that cannot be made is told by the room database that cannot open.
      (void)host::InstallDataFolders(files, options.dataFolder);
      serving.roomDatabase = RoomDatabaseIn(options.dataFolder);
    }
    if (platform::Result<std::unique_ptr<BuiltInServices>> started = StartBuiltInServices(serving); started)
      services->builtIn_ = std::move(*started);
    else
      why = started.reason();
    BuiltInServices* builtIn = services->builtIn_.get();
    if (builtIn) NameBuiltInServerHosts(settings, *builtIn->server);
    if (!builtIn && options.nodeSetFolder && builtInTemplates) {
      error = why;
      return nullptr;
    }
    if (!builtIn)
      err << "ovonline: " << why
          << (builtInTemplates ? "; scenes will load without their prototypes" : "; pages get no site category")
          << std::endl;
    if (builtIn && builtIn->room) settings.communityHost = builtIn->communityHost();
    if (builtIn && builtInTemplates) services->templatesBase_ = builtIn->server->base();
  }
  services->search_ = std::make_unique<SiteSearchSetup>(
      settings, services->builtIn_ ? services->builtIn_->server.get() : nullptr, options.dataFolder,
      options.loopbackOnly);
  if (const auto& warning = services->search_->warning()) err << "ovonline: " << *warning << std::endl;
  return services;
}

std::string KeptCookiesFileIn(const std::string& dataFolder) { return dataFolder + "/browser-cookies.json"; }

std::optional<std::string> ViewServices::serverPrefix() const {
  if (!builtIn_) return std::nullopt;
  return builtIn_->server->prefix();
}

}  // namespace orvessa::app
