/*
 * Answers the scene page's requests from shipped files, from local files the layers' grants cover,
 * and from web content fetched on its behalf. A request first passes the pre-routing handler,
 * which checks method and key cookie, and then goes to relay(), templated() or serve(), whichever
 * route matches first. Grants and the templates base are shared between the host's calls and the
 * server's threads under one mutex, while the foreign flag is atomic. Paths are made canonical
 * before they are compared, because the comparisons work on names alone. start() fills the shipped
 * folders and binds the port before the listening thread exists, and the destructor stops and
 * joins that thread.
 */
#include "adapters/xite/scene_page_server.h"

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/scene_addresses.h"
#include "adapters/xite/web_relay.h"

namespace orvessa::platform::xite {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPagePrefix = "/.orvessa/sceneview";
constexpr const char* kXitePrefix = "/.orvessa/x_ite";
// Ends in a slash, unlike the two prefixes above: templated() cuts exactly this length off the
// target, while fileFor() adds the slash itself.
constexpr const char* kTemplatesPrefix = "/.orvessa/templates/";
constexpr const char* kKeyCookie = ScenePageServer::kKeyCookie;
// Shipped files do not change while the server runs: the page loads anew
// for every scene, and X_ITE is compiled once.
constexpr const char* kShippedCaching = "max-age=86400";

// Extensions are written in lower case without the dot, the form contentTypeOf() brings a path's
// extension into before it compares.
struct ContentType {
  const char* extension;
  const char* type;
};

// Scene formats by their registered types; X_ITE also reads the content itself.
constexpr ContentType kContentTypes[] = {
    {"wrl", "model/vrml"},         {"wrz", "model/vrml"},
    {"x3d", "model/x3d+xml"},      {"x3dz", "model/x3d+xml"},
    {"x3dv", "model/x3d+vrml"},    {"x3dvz", "model/x3d+vrml"},
    {"x3dj", "model/x3d+json"},    {"gz", "application/gzip"},
    {"kmz", "application/vnd.google-earth.kmz"},
    {"dae", "model/vnd.collada+xml"},
    {"gltf", "model/gltf+json"},   {"glb", "model/gltf-binary"},
    {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
    {"png", "image/png"},          {"gif", "image/gif"},
    {"svg", "image/svg+xml"},      {"html", "text/html"},
    {"js", "text/javascript"},     {"mjs", "text/javascript"},
    {"css", "text/css"},           {"json", "application/json"},
    {"wasm", "application/wasm"},  {"txt", "text/plain"},
    {"md", "text/plain"},
};

// Only the last extension counts, in any case: "A.WRL" gives "wrl" and so model/vrml, "a.wrl.gz"
// gives "gz" and so application/gzip. A name without an extension matches no row and goes out as
// plain bytes.
std::string contentTypeOf(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const ContentType& row : kContentTypes)
    if (extension == row.extension) return row.type;
  return "application/octet-stream";
}

// Joins four draws of the random device in hex. The numbers are not padded, so the length of the
// key varies and nothing may rely on it.
std::string randomKey() {
  std::random_device device;
  std::ostringstream key;
  for (int i = 0; i < 4; ++i) key << std::hex << device();
  return key.str();
}

// The folder itself, without a trailing separator, its links resolved.
fs::path cleanFolder(const std::string& folder) {
  std::error_code ignored;
  fs::path clean = fs::weakly_canonical(fs::absolute(folder), ignored).lexically_normal();
  // "/a/b/" has an empty last component that inside() would compare with a real name and never
  // match, so it becomes "/a/b". The root "/" is its own parent and stays as it is.
  if (clean.has_parent_path() && clean.filename().empty()) clean = clean.parent_path();
  return clean;
}

// Compares whole path components, so "/a/b" holds "/a/b/c" but not "/a/bc". The folder itself is
// not inside: something of the file must be left once the folder's components are used up. Both
// paths must be canonical already, since links and ".." are not resolved here.
bool inside(const fs::path& file, const fs::path& folder) {
  auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return folderEnd == folder.end() && fileAt != file.end();
}

// Walks the pieces between semicolons and compares each one whole, so a longer value that merely
// begins with the key does not pass. In "a=1; orvessa-scene-key=K" the first piece ends at 3, the
// next starts at 4, and its blank is skipped to 5.
bool cookieHasKey(const std::string& cookies, const std::string& key) {
  const std::string wanted = std::string(kKeyCookie) + "=" + key;
  std::size_t start = 0;
  while (start < cookies.size()) {
    std::size_t end = cookies.find(';', start);
    if (end == std::string::npos) end = cookies.size();
    std::size_t first = cookies.find_first_not_of(' ', start);
    // For a piece of blanks only, the first other character lies past its end or nowhere; the test
    // of first against end keeps the length from wrapping around.
    if (first < end && cookies.compare(first, end - first, wanted) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// The file need not exist: weakly_canonical resolves the part that does and keeps the rest. A path
// that cannot be resolved counts as outside.
bool LiesInFolder(const std::string& path, const std::string& folder) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::path(path), error);
  return !error && inside(file, cleanFolder(folder));
}

// Works byte by byte, so a UTF-8 character becomes several escapes. "a b/c" gives "a%20b%2Fc", and
// with "/" in `keep` it gives "a%20b/c".
std::string PercentEncoded(std::string_view text, std::string_view keep) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char may be negative, which std::isalnum does not accept and which would index
    // kDigits out of range.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      // The high four bits come first, then the low four: a space, 0x20, gives '2' and '0'.
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

// Only puts the paths together; whether anything is there is for missing() to tell.
SceneViewFiles SceneViewFiles::Under(const std::string& root) {
  return {(fs::path(root) / "share/sceneview").string(), (fs::path(root) / "node_modules/x_ite/dist").string()};
}

SceneViewFiles SceneViewFiles::Near(const std::string& start) {
  std::error_code ignored;
  for (fs::path folder = fs::absolute(start, ignored); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(folder / "share/sceneview/index.html", ignored)) return Under(folder.string());
    // The root is its own parent, so without this the climb would never end.
    if (folder == folder.parent_path()) break;
  }
  return {};
}

// Reports one gap at a time, the page before X_ITE, so a second message may follow once the first
// gap is closed.
std::string SceneViewFiles::missing() const {
  std::error_code ignored;
  if (pageFolder.empty() || !fs::exists(fs::path(pageFolder) / "index.html", ignored))
    return "The scene view page (share/sceneview/index.html) was not found" +
           (pageFolder.empty() ? std::string() : " in " + pageFolder) + ".";
  if (xiteFolder.empty() || !fs::exists(fs::path(xiteFolder) / "x_ite.js", ignored))
    return "X_ITE (node_modules/x_ite/dist/x_ite.js) was not found: run ./setup.sh, which installs it with "
           "npm ci.";
  return {};
}

// What the request handlers work with. `mutex` guards `layers` and `templates`, which the host may
// replace while requests run. `areas` is read without it, because start() fills it before the
// listening thread exists.
struct ScenePageServer::Impl {
  SceneViewFiles files;
  std::string key = randomKey();
  httplib::Server server;
  std::thread thread;
  int port = -1;
  mutable std::mutex mutex;
  struct Grant {
    std::vector<fs::path> folders, files, stems;
  };
  std::map<std::string, Grant> layers;
  std::string templates;  // the built-in server's base
  WebFetchLimits webLimits;
  std::atomic<bool> foreign = false;

  static bool within(const fs::path& file, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) { return inside(file, folder); });
  }
  // A stem covers direct entries of its own folder only: "/c/page." does not open
  // "/c/page.d/x.png", whose parent is another folder.
  static bool ofStem(const fs::path& file, const std::vector<fs::path>& stems) {
    return std::any_of(stems.begin(), stems.end(), [&](const fs::path& stem) {
      return file.parent_path() == stem.parent_path() && file.filename().string().starts_with(stem.filename().string());
    });
  }
  // One layer's grant is enough, whichever it is. `file` must be canonical, as the grants are
  // stored with resolved folders. Takes the mutex itself, so a caller that already holds it would
  // deadlock.
  bool granting(const fs::path& file) const {
    std::lock_guard lock(mutex);
    return std::any_of(layers.begin(), layers.end(), [&](const auto& layer) {
      const Grant& grant = layer.second;
      return within(file, grant.folders) || ofStem(file, grant.stems) ||
             std::find(grant.files.begin(), grant.files.end(), file) != grant.files.end();
    });
  }

  // The shipped folders, canonical, under their address prefixes.
  std::vector<std::pair<std::string, fs::path>> areas;

  // The file a request names, when it may be served: one of a shipped folder
  // or a local file of a folder served now.
  std::optional<fs::path> fileFor(const std::string& requestPath, bool& local) {
    std::error_code error;
    for (const auto& [prefix, folder] : areas) {
      // The added slash keeps a longer name that only begins like the prefix from being taken for
      // it.
      if (!requestPath.starts_with(prefix + "/")) continue;
      local = false;
      fs::path file = fs::weakly_canonical(folder / requestPath.substr(prefix.size() + 1), error);
      // Checked after links and ".." are resolved, so a rest that climbs out of the folder, or is
      // absolute and replaces it, is refused. A request under a shipped prefix ends here and is
      // not tried as a local path.
      if (error || !inside(file, folder)) return std::nullopt;
      return file;
    }
    local = true;
    fs::path file = fs::weakly_canonical(fs::path(requestPath), error);
    if (error || !granting(file)) return std::nullopt;
    return file;
  }

  void relay(const httplib::Request& request, httplib::Response& response) {
    // Takes the raw target instead of the decoded path, so that the query and the percent escapes
    // reach the other site unchanged.
    const std::optional<std::string> address = WebAddressOf(request.target);
    if (!address) {
      response.status = 404;
      return;
    }
    // Set before the fetch, so the flag is already up when the first byte reaches the page. A
    // fetch that fails counts too.
    foreign = true;
    WebAnswer answer = FetchFromWeb(*address, request.get_header_value("Range"), webLimits);
    if (!answer.error.empty()) {
      response.status = answer.status;
      response.set_content(answer.error, "text/plain");
      return;
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    // An answer such as 404 passes on its status and kept headers, but its body is dropped without
    // being classified.
    if (answer.status < 200 || answer.status >= 300) return;
    switch (ClassifyWebContent(answer.contentType, answer.body)) {
      case WebContent::Scene:
        response.set_content(std::move(answer.body), answer.contentType.empty() ? "application/octet-stream"
                                                                              : answer.contentType);
        return;
      case WebContent::Page:
        // Only the type: X_ITE hands a page on as a navigation.
        response.set_content("", answer.contentType);
        return;
      case WebContent::Other:
        response.status = 403;
        response.set_content(*address + " is not scene content.", "text/plain");
        return;
    }
  }

  // The built-in server's files, fetched here: its address is a secret of
  // the program. The node set is the program's own; anything else below it
  // was uploaded.
  void templated(const httplib::Request& request, httplib::Response& response) {
    std::string base;
    {
      // The base is copied and the mutex released at once: holding it through a web fetch would
      // block setTemplates(), new grants and the local file requests.
      std::lock_guard lock(mutex);
      base = templates;
    }
    // Puts back the slash that the prefix took along: "/.orvessa/templates/objects/a.wrl" becomes
    // "/objects/a.wrl".
    const std::string path = "/" + request.target.substr(std::string_view(kTemplatesPrefix).size());
    if (base.empty() || path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) {
      response.status = 404;
      return;
    }
    const bool own = IsNodeSetPath(path);
    if (!own && !path.starts_with("/objects/")) {
      response.status = 404;
      return;
    }
    // Only uploaded content marks the page as foreign; the program's own node set does not.
    if (!own) foreign = true;
    WebAnswer answer = FetchFromWeb(base + path, request.get_header_value("Range"), webLimits);
    // The text of the error is held back, because FetchFromWeb() writes the address into it and
    // the page would learn the secret base.
    response.status = answer.error.empty() ? answer.status : 502;
    if (!answer.error.empty() || answer.status < 200 || answer.status >= 300) return;
    // A stored file must be scene content. Here a web page is refused as well, where relay() would
    // pass its type on.
    if (!own && ClassifyWebContent(answer.contentType, answer.body) != WebContent::Scene) {
      response.status = 403;
      return;
    }
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(std::move(answer.body),
                         answer.contentType.empty() ? "application/octet-stream" : answer.contentType);
  }

  void serve(const httplib::Request& request, httplib::Response& response) {
    bool local = false;
    std::optional<fs::path> file = fileFor(request.path, local);
    std::error_code error;
    // A file that is absent, not granted or a folder gets the same 404, so the answer does not
    // tell which it was.
    if (!file || !fs::is_regular_file(*file, error)) {
      response.status = 404;
      return;
    }
    const std::uintmax_t size = fs::file_size(*file, error);
    // Shared because the content provider below runs after serve() has returned and needs the
    // stream open until the last piece. A std::function must also be copyable, which a stream is
    // not.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (error || !*in) {
      response.status = 404;
      return;
    }
    // Scene files of the cache are written anew under the same name.
    response.set_header("Cache-Control", local ? "no-cache" : kShippedCaching);
    // Sent as it is on disk, in pieces: compressing on the loopback only
    // costs time (the library's brotli takes seconds for X_ITE's script).
    response.set_content_provider(
        static_cast<std::size_t>(size), contentTypeOf(*file),
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // At most 65536 bytes a call, and the library calls again from the new offset: a file of
          // 200000 bytes takes three full pieces and one of 3392.
          std::vector<char> piece(std::min<std::size_t>(length, 1 << 16));
          // A range request may begin anywhere, so the position comes from the offset and not from
          // the read before.
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
          const std::streamsize got = in->gcount();
          // The size was announced before the first read. If the file has become shorter since,
          // nothing is left to read, and false breaks the transfer off.
          if (got <= 0) return false;
          sink.write(piece.data(), static_cast<std::size_t>(got));
          return true;
        });
  }
};

ScenePageServer::ScenePageServer(SceneViewFiles files) : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(files);
}

// The listening thread uses Impl by reference, so it must have ended before impl_ is destroyed.
// Without a successful start() there is no thread to stop.
ScenePageServer::~ScenePageServer() {
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
  }
}

bool ScenePageServer::start() {
  Impl& impl = *impl_;
  // Before the server's threads make web requests.
  static std::once_flag curlStarted;
  // Once for the whole process, however many servers are started.
  std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl.areas = {{kPagePrefix, cleanFolder(impl.files.pageFolder)}, {kXitePrefix, cleanFolder(impl.files.xiteFolder)}};
  // Runs before the routes: Handled sends the response as it stands, Unhandled lets routing go on.
  // A request with a wrong method therefore gets 405 even without the key.
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
    // Reading is all the page does here.
    if (request.method != "GET" && request.method != "HEAD") {
      response.status = 405;
      response.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A service worker would serve later scenes' pages as the scene that
    // registered it pleased.
    if (request.has_header("Service-Worker")) {
      response.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (cookieHasKey(request.get_header_value("Cookie"), impl.key)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  impl.server.Get(std::string(kWebRelayPrefix) + ".*", [&impl](const httplib::Request& request,
                                                                httplib::Response& response) {
    impl.relay(request, response);
  });
  impl.server.Get(std::string(kTemplatesPrefix) + ".*", [&impl](const httplib::Request& request,
                                                                  httplib::Response& response) {
    impl.templated(request, response);
  });
  // Matches every path, and routes are tried in the order they were added, so it must stay last or
  // it would swallow the relay's and the templates' requests.
  impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve(request, response);
  });
  // The page, and any document a scene opens, is sandboxed: no popups (a
  // window of its own would outlive the scene), no forms, no plug-ins.
  impl.server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    // allow-same-origin keeps the page in this server's origin; without it the page would get an
    // opaque one and be a stranger to its own files.
    response.set_header("Content-Security-Policy", "sandbox allow-scripts allow-same-origin");
  });
  // Stopping waits for idle kept-alive connections: keep that wait short.
  impl.server.set_keep_alive_timeout(1);
  // Binding apart from listening makes the port known before the thread starts, so origin() and
  // pageUrl() are usable as soon as start() returns true.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) return false;
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  return true;
}

std::string ScenePageServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Both values are encoded with nothing kept, so a "&" or "=" in them cannot start another
// parameter: "a&b" becomes "a%26b".
std::string ScenePageServer::pageUrl(const std::string& urnDomain, const std::string& document) const {
  return origin() + kPagePrefix + "/index.html?domain=" + PercentEncoded(urnDomain) +
         "&document=" + PercentEncoded(document);
}

const std::string& ScenePageServer::key() const { return impl_->key; }

// Holds for requests that come later; one that has already copied the old base finishes with it.
void ScenePageServer::setTemplates(const std::string& base) {
  std::lock_guard lock(impl_->mutex);
  impl_->templates = base;
}

void ScenePageServer::setLoopbackOnly(bool loopbackOnly) { impl_->webLimits.loopbackOnly = loopbackOnly; }

// Replaces the layer's whole grant, so an empty one takes its access away. The paths are resolved
// before the mutex is taken, to keep disk work from holding up requests.
void ScenePageServer::setLayerGrant(const std::string& layer, LocalGrant grant) {
  Impl::Grant clean;
  for (const std::string& folder : grant.folders)
    if (!folder.empty()) clean.folders.push_back(cleanFolder(folder));
  // A file, or the start of names, in a folder whose links are resolved.
  const auto inFolder = [](const std::string& text, std::vector<fs::path>& into) {
    const fs::path path(text);
    // Only the folder part is resolved, since a stem need not name anything on disk: with "/c" a
    // link to "/d", "/c/page." is stored as "/d/page.". A text ending in a separator has no file
    // name and is left out.
    if (!path.filename().empty()) into.push_back(cleanFolder(path.parent_path().string()) / path.filename());
  };
  for (const std::string& file : grant.files) inFolder(file, clean.files);
  for (const std::string& stem : grant.stems) inFolder(stem, clean.stems);
  std::lock_guard lock(impl_->mutex);
  impl_->layers[layer] = std::move(clean);
}

// Stops the next check in granting(); a file already being sent goes on to its end.
void ScenePageServer::revokeAll() {
  std::lock_guard lock(impl_->mutex);
  impl_->layers.clear();
}

// Asks the same question as a local request does, but not whether the file exists: a granted path
// with nothing there gives true.
bool ScenePageServer::serves(const std::string& path) const {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::path(path), error);
  return !error && impl_->granting(file);
}

bool ScenePageServer::foreignServed() const { return impl_->foreign; }

void ScenePageServer::resetForeign() { impl_->foreign = false; }

}  // namespace orvessa::platform::xite
