#include "platform/xite/scene_page_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace orvessa::platform::xite {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPagePrefix = "/.orvessa/sceneview";
constexpr const char* kXitePrefix = "/.orvessa/x_ite";
constexpr const char* kKeyCookie = "orvessa-scene-key";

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

// Goes by the last extension, in lower case and without its dot: World.WRL gives wrl and so
// model/vrml, scene.x3d.gz gives gz. A name without an extension or with an unknown one is sent as
// plain bytes.
std::string contentTypeOf(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const ContentType& row : kContentTypes)
    if (extension == row.extension) return row.type;
  return "application/octet-stream";
}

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
  // A path such as /srv/cache/ ends in an empty component, which inside could not match with a
  // file name, so it is cut off; the root folder stays itself.
  if (clean.has_parent_path() && clean.filename().empty()) clean = clean.parent_path();
  return clean;
}

// Compares whole components, so /srv/cache2/a is not inside /srv/cache, and a folder is not inside
// itself. The test is on the text alone: both paths must be canonical already, or a link or a ..
// part would mislead it.
bool inside(const fs::path& file, const fs::path& folder) {
  auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return folderEnd == folder.end() && fileAt != file.end();
}

bool cookieHasKey(const std::string& cookies, const std::string& key) {
  const std::string wanted = std::string(kKeyCookie) + "=" + key;
  std::size_t start = 0;
  while (start < cookies.size()) {
    std::size_t end = cookies.find(';', start);
    if (end == std::string::npos) end = cookies.size();
    std::size_t first = cookies.find_first_not_of(' ', start);
    // A blank entry puts first at end, or at npos, where compare would throw. The whole entry must
    // match, so a longer value that begins with the key does not pass.
    if (first < end && cookies.compare(first, end - first, wanted) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string PercentEncoded(std::string_view text, std::string_view keep) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

SceneViewFiles SceneViewFiles::Under(const std::string& root) {
  return {(fs::path(root) / "share/sceneview").string(), (fs::path(root) / "node_modules/x_ite/dist").string()};
}

SceneViewFiles SceneViewFiles::Near(const std::string& start) {
  std::error_code ignored;
  for (fs::path folder = fs::absolute(start, ignored); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(folder / "share/sceneview/index.html", ignored)) return Under(folder.string());
    // The root is its own parent, so without this stop the climb would never end.
    if (folder == folder.parent_path()) break;
  }
  return {};
}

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

struct ScenePageServer::Impl {
  SceneViewFiles files;
  std::string key = randomKey();
  httplib::Server server;
  std::thread thread;
  int port = -1;
  // Guards granted only. The method granting locks it itself, so its caller must not hold it
  // already.
  std::mutex mutex;
  std::vector<fs::path> granted;

  // The shipped folders, canonical, under their address prefixes.
  std::vector<std::pair<std::string, fs::path>> areas;

  bool granting(const fs::path& file) {
    std::lock_guard lock(mutex);
    return std::any_of(granted.begin(), granted.end(), [&](const fs::path& folder) { return inside(file, folder); });
  }

  // The file a request names, when it may be served: one of a shipped folder
  // or a local file of a granted folder.
  std::optional<fs::path> fileFor(const std::string& requestPath, bool& local) {
    std::error_code error;
    for (const auto& [prefix, folder] : areas) {
      if (!requestPath.starts_with(prefix + "/")) continue;
      local = false;
      // Resolved before the test, so .. parts and links count for where they lead. A rest that
      // begins with a slash replaces the folder in this join, and inside then judges the result.
      fs::path file = fs::weakly_canonical(folder / requestPath.substr(prefix.size() + 1), error);
      if (error || !inside(file, folder)) return std::nullopt;
      return file;
    }
    local = true;
    fs::path file = fs::weakly_canonical(fs::path(requestPath), error);
    if (error || !granting(file)) return std::nullopt;
    return file;
  }

  void serve(const httplib::Request& request, httplib::Response& response) {
    bool local = false;
    std::optional<fs::path> file = fileFor(request.path, local);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error)) {
      response.status = 404;
      return;
    }
    const std::uintmax_t size = fs::file_size(*file, error);
    // Shared because the content provider outlives this call and is stored as a copyable function,
    // which a stream held by value would not allow.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (error || !*in) {
      response.status = 404;
      return;
    }
    // Scene files of the cache are written anew under the same name.
    if (local) response.set_header("Cache-Control", "no-cache");
    // Sent as it is on disk, in pieces: compressing on the loopback only
    // costs time (the library's brotli takes seconds for X_ITE's script).
    response.set_content_provider(
        static_cast<std::size_t>(size), contentTypeOf(*file),
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // At most 65536 bytes a call: a file of 150000 goes out as 65536, 65536 and 18928.
          std::vector<char> piece(std::min<std::size_t>(length, 1 << 16));
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
          const std::streamsize got = in->gcount();
          // A file cut short after its size was taken ends up here; false makes the library drop
          // the answer instead of waiting for the rest.
          if (got <= 0) return false;
          sink.write(piece.data(), static_cast<std::size_t>(got));
          return true;
        });
  }
};

ScenePageServer::ScenePageServer(SceneViewFiles files) : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(files);
}

// The handlers and the thread hold references into Impl, so the thread must end before impl_ goes.
// Without a started thread there is nothing to stop.
ScenePageServer::~ScenePageServer() {
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
  }
}

bool ScenePageServer::start() {
  Impl& impl = *impl_;
  impl.areas = {{kPagePrefix, cleanFolder(impl.files.pageFolder)}, {kXitePrefix, cleanFolder(impl.files.xiteFolder)}};
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("key") && request.get_param_value("key") == impl.key) {
      // The path is / because local files are asked for under their own paths, where a cookie of a
      // narrower path would not be sent.
      response.set_header("Set-Cookie", std::string(kKeyCookie) + "=" + impl.key + "; Path=/; HttpOnly; SameSite=Strict");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (cookieHasKey(request.get_header_value("Cookie"), impl.key)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve(request, response);
  });
  // Stopping waits for idle kept-alive connections: keep that wait short.
  impl.server.set_keep_alive_timeout(1);
  // Bound here rather than in the thread, so that the port is known, and a failure reported,
  // before start returns.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) return false;
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  return true;
}

std::string ScenePageServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// The domain is encoded so that an & or # in it cannot end the parameter.
std::string ScenePageServer::pageUrl(const std::string& urnDomain) const {
  return origin() + kPagePrefix + "/index.html?key=" + impl_->key + "&domain=" + PercentEncoded(urnDomain);
}

void ScenePageServer::grantFolder(const std::string& folder) {
  // Cleaned before the lock is taken, so request threads do not wait on the disk meanwhile, and
  // /srv/cache and /srv/cache/ count as one folder.
  fs::path clean = cleanFolder(folder);
  std::lock_guard lock(impl_->mutex);
  if (std::find(impl_->granted.begin(), impl_->granted.end(), clean) == impl_->granted.end())
    impl_->granted.push_back(std::move(clean));
}

}  // namespace orvessa::platform::xite
