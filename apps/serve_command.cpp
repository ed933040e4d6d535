#include "apps/serve_command.h"

#include <poll.h>

#include <cerrno>
#include <filesystem>

#include "apps/site_search_setup.h"
#include "platform/libxml2/libxml2_documents.h"
#include "server/node_set.h"
#include "server/site_search.h"
#include "server/space_store.h"

namespace orvessa::app {

namespace fs = std::filesystem;

void UseBuiltInServerWhereNotSet(platform::Settings& settings) {
  if (!settings.isSet("TemplateHost")) settings.templateHost = server::BuiltInTemplateHost(settings.urnDomain);
  if (!settings.isSet("ObjectHost")) settings.objectHost = server::BuiltInTemplateHost(settings.urnDomain) + "/objects";
}

void NameBuiltInServerHosts(platform::Settings& settings, const server::BuiltInServer& server) {
  if (!settings.isSet("ScriptHost")) settings.scriptHost = server.base();
  if (!settings.isSet("PrintHost")) settings.printHost = server.base();
}

bool NeedsBuiltInServer(const platform::Settings& settings) {
  return NamesBuiltInTemplates(settings) || !settings.isSet("ScriptHost") || !settings.isSet("PrintHost");
}

std::string SpaceDatabaseIn(const std::string& dataFolder) { return dataFolder + "/server/space.sqlite"; }

bool NamesBuiltInTemplates(const platform::Settings& settings) {
  return settings.templateHost == server::BuiltInTemplateHost(settings.urnDomain);
}

std::string FindNodeSetFolder() {
  std::error_code ignored;
  const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
  std::string folder;
  if (!program.empty()) folder = server::NodeSetFolderNear(program.parent_path().string());
  if (folder.empty()) folder = server::NodeSetFolderNear(fs::current_path(ignored).string());
  if (folder.empty() && !program.empty()) {
    const fs::path installed = program.parent_path().parent_path() / "share/nodeset";
    if (fs::is_directory(installed, ignored)) folder = installed.string();
  }
  return folder;
}

std::unique_ptr<server::BuiltInServer> StartBuiltInServer(const BuiltInServerOptions& options, std::string& error) {
  auto server = std::make_unique<server::BuiltInServer>();
  server::AddSiteSearchRoutes(*server, std::make_shared<platform::libxml2::Libxml2Documents>(),
                              options.siteCategoryTables ? *options.siteCategoryTables : SiteCategoryTables());
  // The rooms' routes go before the node set's catch-all.
  if (options.spaceDatabase) {
    std::error_code ignored;
    fs::create_directories(fs::path(*options.spaceDatabase).parent_path(), ignored);
    std::string why;
    std::shared_ptr<server::SpaceStore> store = server::SpaceStore::Open(*options.spaceDatabase, why);
    if (!store) {
      error = "the personal-space store: " + why;
      return nullptr;
    }
    server::AddSpaceRoutes(*server, std::move(store), options.objectHost, options.urnDomain);
  }
  if (options.nodeSet) {
    const std::string folder = options.nodeSetFolder ? *options.nodeSetFolder : FindNodeSetFolder();
    if (folder.empty()) {
      error = "the node set (share/nodeset/) was not found beside the program, in the current folder or its parents";
      return nullptr;
    }
    if (!server::AddNodeSetRoutes(*server, folder)) {
      error = "the node set folder " + folder + " does not exist";
      return nullptr;
    }
  }
  std::string why;
  if (!server->start(options.port, why)) {
    error = "the built-in server cannot start: " + why;
    return nullptr;
  }
  return server;
}

int RunServe(const BuiltInServerOptions& options, const std::function<bool()>& stopRequested, int wakeFd,
             std::ostream& out, std::ostream& err) {
  std::string error;
  std::unique_ptr<server::BuiltInServer> server = StartBuiltInServer(options, error);
  if (!server) {
    err << "ovonline: " << error << "\n";
    return 2;
  }
  out << "serving " << server->base() << "/ (TemplateHost)" << std::endl;
  out << "serving " << server->base() << server::kSiteSearchPath << " (SearchEndpoint)" << std::endl;
  if (options.spaceDatabase)
    out << "serving " << server->base() << "/ (ScriptHost, PrintHost), keeping spaces in " << *options.spaceDatabase
        << std::endl;
  while (!stopRequested()) {
    pollfd wake{.fd = wakeFd, .events = POLLIN, .revents = 0};
    if (::poll(&wake, wakeFd >= 0 ? 1 : 0, 1000) < 0 && errno != EINTR) break;
  }
  server->stop();
  return 0;
}

}  // namespace orvessa::app
