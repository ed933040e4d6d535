/*
 * Finds the folders and files the related-site search reads, and gathers what one run needs to ask
 * it. The two path lists put the user's own copy before the shipped one, which is found by
 * climbing from the program's folder and then from the current one. SiteSearchSetup settles its
 * endpoint, key and templates once, on construction, and search() later hands them on with the
 * XML, HTTP and file adapters it owns.
 */
#include "apps/site_search_setup.h"

#include <filesystem>

#include "convert/site_category.h"
#include "adapters/posix/environment.h"
#include "adapters/posix/settings_file.h"
#include "server/site_search.h"

namespace orvessa::app {

namespace fs = std::filesystem;

namespace {

// The first of `start` and its parents that holds share/NAME.
std::string shareFolderNear(const fs::path& start, const std::string& name) {
  std::error_code ignored;
  // Made absolute so that the climb can reach the root. For NAME "search", a start of /src/build
  // tries /src/build/share/search, /src/share/search, then /share/search.
  for (fs::path folder = fs::absolute(start, ignored); !folder.empty(); folder = folder.parent_path()) {
    if (fs::is_directory(folder / "share" / name, ignored)) return (folder / "share" / name).string();
    // The root is its own parent, so without this the loop would never end.
    if (folder == folder.parent_path()) break;
  }
  return {};
}

}  // namespace

std::string FindShareFolder(const std::string& name) {
  std::error_code ignored;
  // An unreadable link gives an empty path, which leaves only the current folder to climb from.
  const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
  std::string folder;
  if (!program.empty()) folder = shareFolderNear(program.parent_path(), name);
  if (folder.empty()) folder = shareFolderNear(fs::current_path(ignored), name);
  if (folder.empty() && !program.empty()) {
    const fs::path installed = program.parent_path().parent_path() / "share" / name;
    if (fs::is_directory(installed, ignored)) folder = installed.string();
  }
  return folder;
}

std::vector<std::string> SiteCategoryTables() {
  std::vector<std::string> tables;
  const fs::path settings = platform::posix::SettingsFilePath(platform::posix::SystemEnvironment());
  // Listed whether or not it exists; the shipped table is listed only when its folder is found.
  if (!settings.empty()) tables.push_back((settings.parent_path() / "site-categories").string());
  if (const std::string shipped = FindShareFolder("search"); !shipped.empty())
    tables.push_back(shipped + "/site-categories");
  return tables;
}

std::vector<std::string> SearchTemplateFiles(const std::string& dataFolder) {
  std::vector<std::string> files = {dataFolder + "/doGoogleSearch.xml"};
  if (const std::string shipped = FindShareFolder("search"); !shipped.empty())
    files.push_back(shipped + "/doGoogleSearch.xml");
  return files;
}

bool SearchesBuiltIn(const platform::Settings& settings) { return !settings.isSet("SearchEndpoint"); }

// The key and the time-out are copied, so later changes to `settings` do not reach this search.
SiteSearchSetup::SiteSearchSetup(const platform::Settings& settings, const server::BuiltInServer* builtIn,
                                 const std::string& dataFolder, bool loopbackOnly)
    : http_({.loopbackOnly = loopbackOnly}),
      key_(settings.searchKey),
      timeout_(settings.networkTimeout),
      templates_(SearchTemplateFiles(dataFolder)) {
  // With neither a set endpoint nor a running server, endpoint_ stays empty, which search()
  // answers with an empty search.
  if (!SearchesBuiltIn(settings)) endpoint_ = settings.searchEndpoint;
  else if (builtIn) endpoint_ = builtIn->base() + server::kSiteSearchPath;
  // Without a key there is nothing to keep secret, so no warning is made.
  if (endpoint_ && !key_.empty() && !platform::curl::MayCarrySecretTo(*endpoint_))
    warning_ = "SearchEndpoint is neither https nor on this machine: the search key is never sent there, so "
               "pages get no site category";
}

convert::SiteCategorySearch SiteSearchSetup::search() {
  if (!endpoint_) return {};
  return convert::SiteCategorySearchWith(convert::SiteSearch{.xml = xml_,
                                                             .http = http_,
                                                             .files = files_,
                                                             .endpoint = *endpoint_,
                                                             .key = key_,
                                                             .timeout = timeout_,
                                                             .templateFiles = templates_});
}

}  // namespace orvessa::app
