/*
 * Serves the files of one folder, read-only, as the tree below the server's prefix. A request's
 * path goes through NodeSetFile, which turns it into a real file inside the folder or into
 * nothing; serveFile then opens that file, checks it again through its descriptor and sends it in
 * pieces. The containment check compares canonical paths, so the root has to be canonical too,
 * which AddNodeSetRoutes sees to.
 */
#include "server/node_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace orvessa::server {

namespace fs = std::filesystem;

namespace {

struct ContentType {
  const char* ending;
  const char* type;
};

// Scene formats by their registered types, and what scenes draw, play and run.
// No page types: nothing served here runs as a page of this origin.
constexpr ContentType kContentTypes[] = {
    {"wrl", "model/vrml"},        {"wrz", "model/vrml"},         {"x3d", "model/x3d+xml"},
    {"x3dz", "model/x3d+xml"},    {"x3dv", "model/x3d+vrml"},    {"x3dvz", "model/x3d+vrml"},
    {"x3dj", "model/x3d+json"},   {"gltf", "model/gltf+json"},   {"glb", "model/gltf-binary"},
    {"gz", "application/gzip"},   {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
    {"png", "image/png"},         {"gif", "image/gif"},          {"svg", "image/svg+xml"},
    {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},          {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},         {"js", "text/javascript"},     {"json", "application/json"},
    {"txt", "text/plain"},        {"md", "text/plain"},
};

// Compares part by part, so "/srv/nodeset2/a" is not taken as inside "/srv/nodeset", as a plain
// string prefix would be. The folder itself does not count as inside.
bool inside(const fs::path& file, const fs::path& folder) {
  auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return folderEnd == folder.end() && fileAt != file.end();
}

// An open file, closed when the last answer piece is sent.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

void serveFile(const fs::path& root, httplib::Response& response, const std::string& path) {
  const std::optional<fs::path> file = NodeSetFile(root, path);
  if (!file) {
    response.status = 404;
    return;
  }
  // The last part is not followed: a link put there since the check is refused.
  auto open = std::make_shared<OpenFile>();
  // O_NONBLOCK keeps the open from hanging on a pipe; fstat then looks at the very file that will
  // be read and turns away what is not a regular one.
  open->fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (open->fd < 0 || ::fstat(open->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    response.status = 404;
    return;
  }
  // Node implementations change while their author works on them.
  response.set_header("Cache-Control", "no-cache");
  response.set_content_provider(
      static_cast<std::size_t>(info.st_size), NodeSetContentType(*file),
      [open](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // At most 64 KiB a call: a file of 150000 bytes goes out as 65536, 65536 and 18928. If the
        // file has shrunk meanwhile, the read past its new end gives no bytes and the answer is
        // cut off there.
        std::vector<char> piece(std::min<std::size_t>(length, 1 << 16));
        const ssize_t got = ::pread(open->fd, piece.data(), piece.size(), static_cast<off_t>(offset));
        if (got <= 0) return false;
        sink.write(piece.data(), static_cast<std::size_t>(got));
        return true;
      });
}

}  // namespace

std::string BuiltInTemplateHost(std::string_view urnDomain) {
  return "urn:inet:" + std::string(urnDomain) + ":templates:";
}

std::string NodeSetFolderNear(const std::string& start) {
  std::error_code ignored;
  // Made absolute so that a relative start has parents to climb. The root is its own parent, which
  // ends the search.
  for (fs::path folder = fs::absolute(start, ignored); !folder.empty(); folder = folder.parent_path()) {
    if (fs::is_directory(folder / "share/nodeset", ignored)) return (folder / "share/nodeset").string();
    if (folder == folder.parent_path()) break;
  }
  return {};
}

std::optional<fs::path> NodeSetFile(const fs::path& root, std::string_view path) {
  // A path ending in "/" names a folder, which is never listed.
  if (!path.starts_with("/") || path.ends_with("/") || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path relative;
  // "/3ss/DIV.wrl" has 12 characters: the first part starts at 1 and ends before 4, the next
  // starts at 5 and runs to the end, and then start is 13, which stops the loop. Doubled slashes
  // give empty parts, which are dropped.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.starts_with(".")) return std::nullopt;
    if (!part.empty()) relative /= std::string(part);
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;
  std::error_code error;
  const fs::path file = fs::canonical(root / relative, error);
  if (error || !inside(file, root) || !fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string NodeSetContentType(const fs::path& file) {
  // Only the last ending counts, without its dot and in lower case: "a.WRL" gives "wrl",
  // "a.wrl.gz" gives "gz".
  std::string ending = file.extension().string();
  if (!ending.empty()) ending.erase(0, 1);
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const ContentType& row : kContentTypes)
    if (ending == row.ending) return row.type;
  return "application/octet-stream";
}

bool AddNodeSetRoutes(BuiltInServer& server, const std::string& folder) {
  std::error_code error;
  fs::path root = fs::canonical(folder, error);
  if (error || !fs::is_directory(root, error)) return false;
  server.addRoute("GET", "/",
                  [root](const httplib::Request&, httplib::Response& response, const std::string& path) {
                    serveFile(root, response, path);
                  });
  return true;
}

}  // namespace orvessa::server
