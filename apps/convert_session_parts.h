#pragma once
// What a ConvertSession is made of, for the session itself and for tests
// that look inside it: the Chromium launcher, the services every control
// shares, and the batch that runs the controls.

#include <memory>

#include "apps/convert_command.h"
#include "apps/site_search_setup.h"
#include "host/convert_batch.h"
#include "host/ov_online.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/curl/curl_web_client.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/gltf/model_encoder.h"
#include "adapters/headless/headless_scene_view.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/posix/posix_file_system.h"
#include "adapters/posix/thread_worker.h"
#include "server/builtin_server.h"

namespace orvessa::app {

struct ConvertSession::Parts {
  Parts(const platform::Settings& settings, const ConvertOptions& options);

  platform::chromium::ChromiumLauncher launcher;
  // One per endpoint of a browser elsewhere, when any is given.
  std::vector<std::unique_ptr<platform::chromium::ChromiumEndpointLauncher>> endpoints;
  platform::posix::PosixFileSystem files;
  platform::curl::CurlWebClient web;
  platform::freeimage::FreeImagePictureStore pictures;
  platform::gltf::TinyGltfModelEncoder models;
  platform::posix::ThreadWorker worker;  // after web: its fetches go first
  // The built-in server's search, where SearchEndpoint is not set; null otherwise.
  std::unique_ptr<server::BuiltInServer> searchServer;
  std::unique_ptr<SiteSearchSetup> search;  // after searchServer: it posts there
  std::unique_ptr<host::ConvertBatch> batch;  // last: goes first
};

}  // namespace orvessa::app
