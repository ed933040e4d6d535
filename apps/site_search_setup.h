#pragma once
// The related-site search of one run of the program: where it is posted
// (SearchEndpoint when set, else the built-in server's search), which
// request template it fills, and the search the controls ask.

#include <optional>
#include <string>
#include <vector>

#include "convert/page_converter.h"
#include "adapters/curl/curl_http_poster.h"
#include "adapters/libxml2/libxml2_documents.h"
#include "adapters/posix/posix_file_system.h"
#include "platform/settings.h"
#include "server/builtin_server.h"

namespace orvessa::app {

// The shipped folder share/NAME of the checkout holding the program (a build
// folder in it) or the current folder, else of the install (share/ beside
// bin/); empty when there is none.
std::string FindShareFolder(const std::string& name);

// The site category tables the built-in search reads, in order: the user's
// ($XDG_CONFIG_HOME/orvessa/site-categories, else ~/.config/...), then the
// shipped share/search/site-categories.
std::vector<std::string> SiteCategoryTables();

// The request templates, in order: the data folder's "doGoogleSearch.xml",
// then the shipped share/search/doGoogleSearch.xml.
std::vector<std::string> SearchTemplateFiles(const std::string& dataFolder);

// Whether the search of these settings is the built-in server's
// (SearchEndpoint not set).
bool SearchesBuiltIn(const platform::Settings& settings);

class SiteSearchSetup {
 public:
  // `builtIn` is the running built-in server, used when SearchEndpoint is
  // not set (null: there is no search then); borrowed, it must outlive the
  // search. `loopbackOnly` as the run's other downloads (offline runs).
  SiteSearchSetup(const platform::Settings& settings, const server::BuiltInServer* builtIn,
                  const std::string& dataFolder, bool loopbackOnly);
  SiteSearchSetup(const SiteSearchSetup&) = delete;
  SiteSearchSetup& operator=(const SiteSearchSetup&) = delete;

  // The search for ControlPlatform::siteCategory; empty when there is none.
  convert::SiteCategorySearch search();
  // A line for the user when the search cannot work as set (the key would
  // go in the clear); never holds the key.
  const std::optional<std::string>& warning() const { return warning_; }

 private:
  platform::libxml2::Libxml2Documents xml_;
  platform::curl::CurlHttpPoster http_;
  platform::posix::PosixFileSystem files_;
  std::optional<std::string> endpoint_;
  std::string key_;
  std::chrono::milliseconds timeout_;
  std::vector<std::string> templates_;
  std::optional<std::string> warning_;
};

}  // namespace orvessa::app
