// Scene view benchmark: for each page, in one run, its conversion (as
// convert_bench times it), then the time from "SetOVBrowserURL" to the scene
// loaded in X_ITE and to its first drawn frame. The node types' prototypes
// come from a loopback template server (TemplateHost) that serves, for each
// declaration of the scene file, an implementation with the declared
// interface and an empty Group body: the real EXTERNPROTO path. A second load
// of the same scene points TemplateHost at a port nobody listens on (every
// url refused), then at one that takes connections and never answers: the
// "template server does not answer" cases. With --nodeset the server serves
// the default node set (share/nodeset/) instead, and the table also gives the
// time until its page layout has built the page (laid out). After the first
// frame the view turns, swinging 45 degrees to either side of the start view
// around its centre of rotation, one step a frame, 120 frames a swing: the
// frames per second of the second swing (fps; the first pays for what is
// drawn the first time, text bands built as the viewer moves among them).
// --served-only leaves out the refused and unanswered loads.
//
//   scene_bench [--pages DIR] [--only NAME[,NAME...]] [--timeout SECONDS] [--nodeset] [--served-only]

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_pages.h"
#include "convert/page_converter.h"
#include "convert/page_model_builder.h"
#include "adapters/gltf/model_encoder.h"
#include "convert/url_utilities.h"
#include "adapters/chromium/browser/chromium_browser.h"
#include "adapters/chromium/page/chromium_page_view.h"
#include "adapters/freeimage/freeimage_picture_store.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/posix/posix_file_system.h"
#include "adapters/xite/xite_scene_view.h"

namespace {

using namespace orvessa;
using Clock = std::chrono::steady_clock;

// Steady clock, so a change of the system time during a run cannot bend a result. The fraction of
// a millisecond is kept.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using bench::BenchPage;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, not
// an error, and prototypeFiles then finds no declarations in it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The default value a PROTO field of `type` is declared with.
std::string defaultValue(const std::string& type) {
  static const std::map<std::string, std::string> defaults = {
      {"SFBool", "FALSE"},       {"SFColor", "0 0 0"}, {"SFFloat", "0"},  {"SFDouble", "0"},
      {"SFImage", "0 0 0"},      {"SFInt32", "0"},     {"SFNode", "NULL"}, {"SFRotation", "0 0 1 0"},
      {"SFString", "\"\""},      {"SFTime", "0"},      {"SFVec2f", "0 0"}, {"SFVec3f", "0 0 0"},
  };
  // Multiple-value types share the empty list, so the table holds single-value types alone. A type
  // missing from it falls back to "0".
  if (type.starts_with("MF")) return "[]";
  const auto found = defaults.find(type);
  return found == defaults.end() ? "0" : found->second;
}

// For each EXTERNPROTO of a scene file, an implementation file: the declared
// interface and an empty Group body.
std::map<std::string, std::string> prototypeFiles(const std::string& scene) {
  std::map<std::string, std::string> files;
  // Group 1 is the node type's name, group 2 everything up to the first closing bracket: the
  // interface, which in an EXTERNPROTO carries no default values.
  static const std::regex declaration(R"(EXTERNPROTO\s+(\S+)\s*\[([^\]]*)\])");
  for (auto it = std::sregex_iterator(scene.begin(), scene.end(), declaration); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    std::istringstream fields((*it)[2]);
    std::string file = "#VRML V2.0 utf8\nPROTO " + name + " [\n";
    std::string kind, type, field;
    // Reads the interface as triples of words, so it relies on declarations with nothing else
    // between them. "field SFFloat size eventIn SFBool on" gives two turns of the loop: "field
    // SFFloat size 0", then "eventIn SFBool on".
    while (fields >> kind >> type >> field) {
      file += "  " + kind + " " + type + " " + field;
      // A PROTO must give its fields and exposedFields a default, which the EXTERNPROTO leaves
      // out; eventIn and eventOut take none.
      if (kind == "field" || kind == "exposedField") file += " " + defaultValue(type);
      file += "\n";
    }
    // A name declared twice keeps its last interface.
    files[name] = file + "] { Group {} }\n";
  }
  return files;
}

// A template server on 127.0.0.1: ".../N.wrl" is the implementation of N.
class TemplateServer {
 public:
  // The handlers run on the server's own threads while main changes what is served, so both sides
  // take mutex_. The port is bound here, before the thread starts, so origin() is right as soon as
  // the constructor returns. The thread starts in the body, not in the initializer list, because
  // mutex_, files_ and folder_ are declared after thread_ and must exist first.
  TemplateServer() {
    server_.Get(R"(.*/([^/]+)\.wrl)", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      // A folder, once set, wins over files_ for the rest of the run.
      if (!folder_.empty()) {
        serveFromFolder(request.path, response);
        return;
      }
      const auto found = files_.find(request.matches[1]);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second, "model/vrml");
    });
    // The node set's other files: the page layout's script and its font atlas.
    server_.Get(R"(/3ss/.*\.(js|png))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      if (folder_.empty()) {
        response.status = 404;
        return;
      }
      serveFromFolder(request.path, response, request.matches[1] == "js" ? "text/javascript" : "image/png");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return, which lets join() finish. A std::thread destroyed while
  // still joinable would end the program.
  ~TemplateServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces the whole set, so prototypes of the page before are no longer found.
  void serve(std::map<std::string, std::string> files) {
    std::lock_guard lock(mutex_);
    files_ = std::move(files);
  }
  // Serves the folder's common prototypes (/3ss/...) instead; other paths are not found.
  void serveFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards files_ and folder_, which are written from main and read in the handlers.
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::string folder_;

  // Takes no lock itself: both handlers call it with mutex_ held, and locking a std::mutex again
  // on the same thread is not allowed. The request path starts with a slash, so folder_ must not
  // end in one: "/3ss/a.wrl" is read from folder_ + "/3ss/a.wrl". Paths outside /3ss/, paths with
  // ".." and files that do not open give 404.
  void serveFromFolder(const std::string& path, httplib::Response& response,
                       const char* type = "model/vrml") const {
    std::ifstream in(folder_ + path, std::ios::binary);
    if (!path.starts_with("/3ss/") || path.find("..") != std::string::npos || !in) {
      response.status = 404;
      return;
    }
    std::stringstream text;
    text << in.rdbuf();
    response.set_content(text.str(), type);
  }
};

// An address on 127.0.0.1 that refuses connections: a port bound, then closed.
std::string refusingOrigin() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0, which asks the system for a free one; getsockname then writes the chosen
  // port back into this structure, where it can still be read after the socket is closed.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(socket);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// A server on 127.0.0.1 that takes connections and never answers.
class SilentServer {
 public:
  // Listens but never calls accept. The system completes the connections by itself, so a client
  // gets connected, sends its request and waits. The long backlog leaves room for the many
  // template requests a scene can make at once.
  SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(socket_, 1024);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Must stay open for the object's whole life: closing it would turn the silence into refused
  // connections.
  int socket_ = -1;
  int port_ = 0;
};

// The page size must match the 1024 by 768 that main resizes each page view to, so that the
// converter and the laid out page agree.
class BenchHost : public convert::ConverterHost {
 public:
  int pageWidth() const override { return 1024; }
  int pageHeight() const override { return 768; }
  void setTitle(platform::TextView) override {}
};

// The result of one load, filled in by show(). A time or rate of -1 was not reached or not
// measured and is printed as it is; an empty error means none was reported.
struct SceneTimes {
  double firstMs = -1, readyMs = -1, frameMs = -1, laidOutMs = -1, turnFps = -1;
  double heapMB = -1;  // the scene page's JavaScript heap held by the scene, after a collection
  std::size_t failed = 0;
  std::string error;
};

// One page's line in the table. A non-empty error means the page never got as far as its
// conversion, and the line then shows only that. The times nest: closeUpMs lies within modelMs,
// which lies within conversionMs.
struct Row {
  std::string name;
  std::size_t nodes = 0;
  double conversionMs = 0;
  double modelMs = 0;  // of conversionMs: the page's model beside the scene
  double closeUpMs = 0;  // of modelMs: its close-up drawn and encoded
  std::uintmax_t modelBytes = 0;
  SceneTimes served, refused, silent;
  std::string error;
};

}  // namespace

// Returns 0 after the table or the help text, even when single pages or loads failed, since those
// are reported in their rows. A bad option, or a browser or X_ITE that does not start, gives 2.
int main(int argc, char** argv) {
  std::string pagesFolder = ORVESSA_PAGES;
  std::string only;
  int timeoutSeconds = 900;
  bool nodeSet = false, servedOnly = false;
  std::string picturesFolder, profileFolder;
  const char* usage =
      "usage: scene_bench [--pages DIR] [--only NAME[,NAME...]] [--timeout SECONDS] [--nodeset] [--served-only]\n"
      "  --pages DIR        saved real-world pages beside the generated ones (default ../shared/pages)\n"
      "  --only NAMES       only pages whose name contains one of these texts\n"
      "  --timeout SECONDS  longest wait for one scene to load in X_ITE (default 900)\n"
      "  --nodeset          serve the default node set (share/nodeset/) instead of empty prototypes\n"
      "  --served-only      leave out the loads with template urls refused and unanswered\n"
      "  --first-pictures DIR  a PNG of each page's first frame (its model) in DIR\n"
      "  --profile DIR      a CPU profile of the scene page for each page's load (DIR/NAME.cpuprofile)\n";
  // Steps over an option and its value together.
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << usage;
      return 0;
    }
    if (option == "--nodeset" || option == "--served-only") {
      (option == "--nodeset" ? nodeSet : servedOnly) = true;
      // A flag has no value, so this takes back one of the loop's two steps: with the flag at 1, i
      // goes to 0 and then to 2, the next option.
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "scene_bench: " << option << " needs a value\n" << usage;
      return 2;
    }
    // A timeout that is not a number reads as 0 and becomes one second, the least allowed.
    if (option == "--pages") pagesFolder = argv[i + 1];
    else if (option == "--only") only = argv[i + 1];
    else if (option == "--first-pictures") picturesFolder = argv[i + 1];
    else if (option == "--profile") profileFolder = argv[i + 1];
    else if (option == "--timeout") timeoutSeconds = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::cerr << "scene_bench: unknown option " << option << "\n" << usage;
      return 2;
    }
  }

  // The process id keeps runs at the same time out of each other's files.
  const auto scratch = std::filesystem::temp_directory_path() / ("orvessa-scene-bench-" + std::to_string(::getpid()));
  std::vector<BenchPage> pages = bench::GeneratedPages(scratch / "pages", {1000, 10000}, false);
  for (BenchPage& page : bench::SavedPages(pagesFolder)) pages.push_back(page);
  if (!only.empty()) {
    std::vector<std::string> wanted;
    // Splits at commas and drops empty names: "a,,b" gives "a" and "b". The last name has no comma
    // after it, so the end of the text stands in for one, and start then passes the size and ends
    // the loop.
    for (std::size_t start = 0; start <= only.size();) {
      const std::size_t comma = std::min(only.find(',', start), only.size());
      if (comma > start) wanted.push_back(only.substr(start, comma - start));
      start = comma + 1;
    }
    // A page stays when its name contains at least one of the texts. Commas alone leave no texts,
    // and so no pages.
    std::erase_if(pages, [&](const BenchPage& p) {
      return std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return p.name.find(w) != std::string::npos; });
    });
  }

  // Created before the settings because the converter's templateHost is its origin, known only
  // once the port is bound. Declared before the browser, it also outlives it.
  TemplateServer templates;
  if (nodeSet) templates.serveFolder(std::string(ORVESSA_SOURCE_DIR) + "/share/nodeset");
  const std::string refused = refusingOrigin();
  SilentServer silent;
  platform::Settings settings;
  settings.pageTimeout = std::chrono::minutes(5);
  settings.templateHost = templates.origin();
  auto launch = platform::chromium::LaunchOptions::fromSettings(settings);
  // Lets no host name resolve except the loopback address, so pages cannot reach the network and a
  // run does not depend on it. The template server, the refusing port and the silent server are
  // all on that address.
  launch.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  auto launched = platform::chromium::ChromiumBrowser::launch(launch);
  if (!launched) {
    std::cerr << "scene_bench: " << launched.reason() << "\n";
    return 2;
  }
  auto& browser = *(*launched);
  platform::EventLoop& loop = browser.eventLoop();
  platform::headless::HeadlessWindowSystem windows(loop);
  platform::posix::PosixFileSystem files;
  platform::freeimage::FreeImagePictureStore pictures;
  // Answers each request of the conversion as not made, so conversion times hold no waiting for
  // the web.
  struct NoWeb : platform::WebClient {
    Outcome get(const Request&, const Receiver&) override { return Outcome::NotMade; }
  } web;
  const std::string cache = (scratch / "cache").string() + "/";
  std::filesystem::create_directories(cache);
  BenchHost host;

  const platform::WindowHandle hostWindow = windows.createWindow(platform::kNoWindow, "Browser - Orvessa");
  platform::xite::XiteSceneViewOptions viewOptions;
  viewOptions.files = platform::xite::SceneViewFiles::Under(ORVESSA_SOURCE_DIR);
  auto opened = platform::xite::XiteSceneView::open(browser, hostWindow, viewOptions);
  if (!opened) {
    std::cerr << "scene_bench: " << opened.reason() << "\n";
    return 2;
  }
  auto& sceneView = **opened;
  // Filled by the callback below while the event loop runs; show() empties it before each load and
  // waits for the first entry.
  std::vector<platform::xite::XiteSceneView::SceneLoad> loads;
  sceneView.onSceneLoaded = [&](const platform::xite::XiteSceneView::SceneLoad& load) { loads.push_back(load); };
  bool firstShown = false;
  sceneView.onFirstFrame = [&](const std::string&) { firstShown = true; };
  platform::gltf::TinyGltfModelEncoder models;
  // Names the picture and profile files, so it has to be set before show() is called for a page.
  std::string currentPage;
  // A reported page failure ends the wait early. The second test tells success apart from failure
  // and from 60 seconds without either.
  if (!loop.runUntil([&] { return sceneView.ready() || !sceneView.pageFailure().empty(); }, std::chrono::seconds(60)) ||
      !sceneView.ready()) {
    std::cerr << "scene_bench: X_ITE did not start: " << sceneView.pageFailure() << "\n";
    return 2;
  }

  // Loads a scene file in the view: ready when X_ITE reports it loaded,
  // drawn at its next frame after that.
  // The view swung to either side of its start around its centre of
  // rotation, a step a frame; frames per second.
  const std::string turn =
      "(async () => { const b = orvessaSceneView.layers.scene, vp = b.getActiveLayer().getViewpoint();"
      " const p0 = vp.getUserPosition().copy(), c = vp.getUserCenterOfRotation().copy(), o0 = vp.getUserOrientation().copy();"
      " const Rotation = o0.constructor, frames = 120; let t0 = 0; await b.nextFrame();"
      " for (let i = 1; i <= 2 * frames; ++i) { if (i === frames + 1) t0 = performance.now();"
      " const r = new Rotation(0, 1, 0, Math.sin(2 * Math.PI * i / frames) * Math.PI / 4);"
      " vp.setUserPosition(r.multVecRot(p0.copy().subtract(c)).add(c)); vp.setUserOrientation(o0.copy().multRight(r));"
      " await b.nextFrame(); }"
      " const fps = frames * 1000 / (performance.now() - t0); vp.setUserPosition(p0); vp.setUserOrientation(o0);"
      " await b.nextFrame(); return fps; })()";

  // The scene page's JavaScript heap in use after a full collection.
  auto heapInUse = [&] {
    // Collects first, so that garbage left by earlier scenes does not count as heap in use.
    browser.connection().call("HeapProfiler.collectGarbage", nlohmann::json::object(), sceneView.sessionId());
    const nlohmann::json usage = browser.connection().call("Runtime.getHeapUsage", nlohmann::json::object(), sceneView.sessionId());
    return usage.value("usedSize", 0.0);
  };
  // Each scene replaces the one before: what the page holds beyond this is
  // the scene's.
  const double heapWithoutScene = heapInUse();
  // Called in pairs by show(): true starts the profile, false stops it and writes it under
  // currentPage's name. Does nothing without --profile. The folder has to exist, as opening the
  // file does not create it.
  auto profiling = [&](bool on) {
    if (profileFolder.empty()) return;
    auto& connection = browser.connection();
    if (on) {
      connection.call("Profiler.enable", nlohmann::json::object(), sceneView.sessionId());
      // In microseconds, so two samples a millisecond. The protocol takes the interval only before
      // the profiler is started.
      connection.call("Profiler.setSamplingInterval", {{"interval", 500}}, sceneView.sessionId());
      connection.call("Profiler.start", nlohmann::json::object(), sceneView.sessionId());
      return;
    }
    const nlohmann::json profile = connection.call("Profiler.stop", nlohmann::json::object(), sceneView.sessionId());
    std::ofstream(profileFolder + "/" + currentPage + ".cpuprofile") << profile.value("profile", nlohmann::json()).dump();
  };

  // Loads one scene and measures it in the order things happen: first frame, loaded, laid out,
  // drawn, turned. Turning is true only for the served load, which alone gets the profile, the
  // picture, the heap size and the frame rate; the others leave those at -1.
  auto show = [&](const std::string& scenePath, bool turning) {
    SceneTimes times;
    // Emptied so that a non-empty list means this scene has loaded. firstShown is reset below for
    // the same reason, before the message that starts the load.
    loads.clear();
    if (turning) profiling(true);
    const auto start = Clock::now();
    firstShown = false;
    sceneView.receive(platform::RegisteredMessage::SetOVBrowserURL, scenePath);
    // Ends at whichever comes first. If the scene is reported loaded with no first frame seen by
    // then, firstMs stays -1.
    loop.runUntil([&] { return firstShown || !loads.empty(); }, std::chrono::seconds(timeoutSeconds));
    if (firstShown) {
      // Read before the picture is taken, so the capture is not part of it.
      times.firstMs = msSince(start);
      if (turning && !picturesFolder.empty())
        if (const auto png = sceneView.capturePng())
          std::ofstream(picturesFolder + "/" + currentPage + "-first.png", std::ios::binary)
              .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    // Returns at once when the load was what ended the wait above; otherwise the first frame came
    // first and the load is still to come.
    if (!loop.runUntil([&] { return !loads.empty(); }, std::chrono::seconds(timeoutSeconds))) {
      times.error = "not loaded after " + std::to_string(timeoutSeconds) + " s";
      return times;
    }
    times.readyMs = msSince(start);
    times.failed = loads.back().failedPrototypes.size();
    // A load reported as not ok keeps its times and is still measured to its next frame.
    if (!loads.back().ok) times.error = loads.back().error;
    // A ProtocolError ends the measuring of this load, not the run: times already read stay, later
    // ones remain -1, and the message goes into the row.
    try {
      // Only the node set has a page layout to wait for. With a failed prototype the wait is
      // skipped and laidOutMs stays -1.
      if (nodeSet && times.failed == 0) {
        // Looks every 5 ms, so the time can be late by about that much. A layout that reports an
        // error ends the wait too.
        const std::string laidOut =
            "new Promise(done => { const test = () => { const d = orvessaSceneView.layers.scene.currentScene.getNamedNode('ThisDocument');"
            " if (d.placed_changed > 0 || d.layoutError_changed) done(true); else setTimeout(test, 5); }; test(); })";
        sceneView.evaluate(laidOut, std::chrono::seconds(timeoutSeconds));
        times.laidOutMs = msSince(start);
      }
      // The profile is stopped here so that it covers loading and layout but not the turning. The
      // heap is read before the turn as well, so what is built while the view moves is not
      // counted.
      if (turning) {
        profiling(false);
        // Against the page's heap before any scene: 32,500,000 bytes with a baseline of 20,000,000
        // gives 12.5.
        times.heapMB = (heapInUse() - heapWithoutScene) / 1e6;
      }
      sceneView.evaluate("orvessaSceneView.layers.scene.nextFrame().then(() => true)", std::chrono::seconds(300));
      times.frameMs = msSince(start);
      // Step i turns by 45 degrees times sin(2π i / 120): 45 at step 30, 0 at 60, -45 at 90 and 0
      // again at 120. The clock starts at step 121, so 120 frames in 2000 ms give 60. It comes
      // last because it moves the view.
      if (turning) times.turnFps = sceneView.evaluate(turn, std::chrono::seconds(300)).get<double>();
    } catch (const platform::chromium::ProtocolError& error) {
      times.error = error.what();
    }
    return times;
  };

  std::vector<Row> rows;
  for (const BenchPage& page : pages) {
    Row row;
    row.name = page.name;
    // Progress goes to the error stream, so the table on standard output can be redirected alone.
    std::cerr << "bench: " << page.name << std::endl;
    auto view = browser.newPageView();
    bool complete = false;
    view->onDocumentComplete = [&](const platform::DocumentCompleteEvent& event) {
      // Frames within the page report completion too; only the top-level one means the whole page
      // is there.
      if (event.browser == view->topLevelBrowser()) complete = true;
    };
    view->navigate(page.url);
    if (!loop.runUntil([&] { return complete; }, std::chrono::seconds(120))) {
      row.error = "did not load";
      rows.push_back(row);
      continue;
    }
    convert::ConversionServices services{settings, files, web, pictures, windows, view.get(), {}, cache};
    const std::string scenePath = convert::CacheFileName(page.url, "wrl", cache);
    // Done before the clock starts, so the call is not counted in the conversion.
    view->resize(1024, 768);
    const auto start = Clock::now();
    std::shared_ptr<platform::Document> document = view->document();
    if (!document) {
      row.error = "no document";
      rows.push_back(row);
      continue;
    }
    {
      // The constructor is timed as the conversion proper: modelStart is taken right after it. The
      // block destroys the converter, which refers to the document, before the clock is read and
      // the view is dropped.
      convert::PageConverter converter(*document, page.url, services, scenePath, host);
      const auto modelStart = Clock::now();
      const writers::WriterContext& context = converter.writerContext();
      platform::ModelPicture closeUp =
          convert::DrawCloseUp(*view, pictures, page.url, context.pageWidth, context.pageHeight);
      row.closeUpMs = msSince(modelStart);
      (void)convert::WritePageModel(*document,
                                    {.pageWidth = context.pageWidth, .pageHeight = context.pageHeight,
                                     .closeUp = std::move(closeUp)},
                              converter.report().pictureSaved ? converter.report().picturePath : std::string(), models,
                              files, convert::ModelPathForScene(scenePath));
      row.modelMs = msSince(modelStart);
      std::error_code unknown;
      // With an error code the call does not throw but returns the largest value of its type,
      // which the next line turns into 0.
      row.modelBytes = std::filesystem::file_size(convert::ModelPathForScene(scenePath), unknown);
      if (unknown) row.modelBytes = 0;
    }
    row.conversionMs = msSince(start);
    currentPage = page.name;
    row.nodes = browser.lastSnapshot().nodes;
    // Closes the converted page before the scene is measured. The services hold a plain pointer to
    // this view, so nothing may convert with them from here on.
    view.reset();

    const std::string scene = readFile(scenePath);
    // Has to happen before show(), since the browser asks for the prototypes during the load.
    if (!nodeSet) templates.serve(prototypeFiles(scene));
    row.served = show(scenePath, true);

    // The same scene with every template url refused, then unanswered.
    auto elsewhere = [&](const std::string& origin) {
      // Works on a copy, as the scene is needed unchanged for the second origin.
      std::string moved = scene;
      // Moves past the text just written. With template port 4100 and new port 41000 the new
      // origin contains the old one, and searching again from the same place would never end.
      for (std::size_t at = 0; (at = moved.find(templates.origin(), at)) != std::string::npos; at += origin.size())
        moved.replace(at, templates.origin().size(), origin);
      // Both loads use this one path. The first show() has returned by the time the file is
      // written again.
      const std::string path = (scratch / "elsewhere.wrl").string();
      // The temporary stream closes at the end of the statement, so the file is complete before
      // its path is returned.
      std::ofstream(path, std::ios::binary) << moved;
      return path;
    };
    // Each rewritten file is made before show() starts its clock. When left out, both results keep
    // their -1 values.
    if (!servedOnly) {
      row.refused = show(elsewhere(refused), false);
      row.silent = show(elsewhere(silent.origin()), false);
    }
    rows.push_back(row);
  }

  // The widths here and in the row format below have to change together, or the columns drift
  // apart.
  std::printf("%-22s %7s %10s %6s %6s %6s %6s %8s %8s %8s %8s %6s %7s %6s | %6s %8s %8s | %6s %8s %8s\n", "page", "nodes",
              "conversion", "model", "close", "KB", "failed", "first", "ready", "laid out", "frame", "fps", "heapMB", "B/node", "failed", "ready", "frame", "failed", "ready",
              "frame");
  for (const Row& row : rows) {
    if (!row.error.empty()) {
      std::printf("%-22s %s\n", row.name.c_str(), row.error.c_str());
      continue;
    }
    // Sizes are cut to whole kilobytes, so 1023 bytes print as 0. Bytes per node come from the
    // heap: 12.5 MB over 10,000 nodes is 1250, and -1 stands for no nodes or no usable heap
    // figure.
    std::printf("%-22s %7zu %10.0f %6.0f %6.0f %6ju %6zu %8.0f %8.0f %8.0f %8.0f %6.1f %7.1f %6.0f | %6zu %8.0f %8.0f | %6zu %8.0f %8.0f",
                row.name.c_str(), row.nodes, row.conversionMs, row.modelMs, row.closeUpMs, row.modelBytes / 1024,
                row.served.failed, row.served.firstMs,
                row.served.readyMs, row.served.laidOutMs, row.served.frameMs,
                row.served.turnFps, row.served.heapMB,
                row.nodes && row.served.heapMB >= 0 ? row.served.heapMB * 1e6 / static_cast<double>(row.nodes) : -1.0,
                row.refused.failed,
                row.refused.readyMs,
                row.refused.frameMs, row.silent.failed, row.silent.readyMs, row.silent.frameMs);
    // Appends the errors of all three loads to the same line, in table order.
    for (const SceneTimes* times : {&row.served, &row.refused, &row.silent})
      if (!times->error.empty()) std::printf("  (%s)", times->error.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("ms: the page's completion to its scene file and its model beside it (conversion; model: of it,\n"
              "the model; close: of that, its close-up drawn; KB: the model's size); SetOVBrowserURL to the first frame (first: the page's model drawn), to the scene loaded\n"
              "(ready), built by the node set's page layout (laid out, --nodeset only) and drawn (frame),\n"
              "prototypes served (%s); frames per second while the view turns (fps); the scene page's\n"
              "JavaScript heap held by the scene once laid out, after a collection (heapMB, and per node); then with\n"
              "template urls refused and unanswered (failed: prototypes reported failed; -1: left out).\n",
              nodeSet ? "the node set" : "empty prototypes");
  // Takes an error code so that a folder that cannot be removed does not throw after the results
  // are printed.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
