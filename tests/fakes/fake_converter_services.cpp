/*
 * Supplies the in-memory fakes as one bundle. The page view and injected text pointers are chosen
 * when services() runs, so set withPageView and injected before that call.
 */
#include "fakes/fake_converter_services.h"

namespace orvessa::fakes {

FakeConverterServices::FakeConverterServices() {
  files.addFolders(cacheFolder);
  settings.templateHost = "http://t.example";
  settings.textureHost = "http://x.example";
  settings.objectHost = "http://o.example";
  settings.bookmarkHost = "http://b.example";
  settings.urnDomain = "ov";
}

convert::ConversionServices FakeConverterServices::services() {
  return convert::ConversionServices{
      .settings = settings,
      .files = files,
      .web = web,
      .pictures = pictures,
      .windows = windows,
      .pageView = withPageView ? &page : nullptr,
      .siteCategory = siteCategory,
      .cacheFolder = cacheFolder,
      .injected = injected ? &*injected : nullptr,
      .notice = [this](const std::string& line) { notices.push_back(line); },
  };
}

void FakeConverterServices::category(std::optional<std::string> answer) {
  siteCategory = [this, answer](platform::TextView server) {
    // An absent server name is recorded as an empty string, so both look the same in
    // categoryQueries.
    categoryQueries.emplace_back(server.value_or(std::string_view()));
    return answer;
  };
}

}  // namespace orvessa::fakes
