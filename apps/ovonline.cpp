// ovonline: the Orvessa control on the command line.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include <unistd.h>

#include "apps/convert_command.h"
#include "apps/register_command.h"
#include "apps/serve_command.h"
#include "apps/view_command.h"
#include "host/ov_online.h"
#include "adapters/chromium/browser/warm_browsers.h"
#include "adapters/posix/environment.h"
#include "adapters/posix/posix_file_system.h"
#include "adapters/posix/settings_file.h"
#include "adapters/posix/stop_signals.h"

namespace {

// The start of this text is tested: ResolvesOnlyLoopback looks for "MAP * ~NOTFOUND" at its
// beginning to hold downloads outside the browser to loopback as well. Putting another rule first
// would leave only the browser offline.
constexpr const char* kOfflineRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";

// Exit statuses, as --help gives them.
constexpr int kExitPageFailed = 1;
// Also returned for settings and start-up errors. The help texts below write the statuses out as
// plain digits, so a changed constant needs a changed text.
constexpr int kExitUsage = 2;
constexpr const char* kExitStatusHelp =
    "Exit status: 0 every page converted, 1 a page failed, 2 a usage, settings or start-up error,\n"
    "130 stopped by SIGINT, 143 stopped by SIGTERM (the pages done are listed).\n";
constexpr const char* kViewExitStatusHelp =
    "With a display (DISPLAY or WAYLAND_DISPLAY set) the scene browser gets a window of its own, which takes\n"
    "the keyboard and the mouse; closing it ends the program. Failures are shown on the view and reported here.\n"
    "Exit status: 0 shown (the screenshot written, or the window closed), 1 the address failed to load\n"
    "(with --screenshot; the picture shows what did load), 2 a usage, settings or start-up error, or no\n"
    "display and no --screenshot, 130 stopped by SIGINT, 143 stopped by SIGTERM; with --ipc, 0 after \"quit\".\n";
constexpr const char* kServeHelp =
    "Serves the node set (share/nodeset/, or --node-set) read-only on 127.0.0.1 (or --listen), as the\n"
    "TemplateHost tree below a path prefix drawn at random on every start, and prints the address; give\n"
    "it to other runs with --set TemplateHost=ADDRESS. (convert and view, where TemplateHost is not set,\n"
    "name the built-in server in scenes as urn:inet:UrnDomain:templates: and the view runs one of its own.)\n"
    "It also takes the personal-space uploads (decoration sets, gifts, spaces; kept in the data folder's\n"
    "server/space.sqlite) as ScriptHost and PrintHost, with the stored sets below ObjectHost (give them to\n"
    "other runs: --set ScriptHost=ADDRESS --set PrintHost=ADDRESS); it serves the community room\n"
    "(CommunityHost): ADDRESS/login.php?NAM=ROOM is a live chat room per page, its messages kept in\n"
    "community.sqlite in the data folder (or --room-database FILE); and it answers the related-site search\n"
    "at ADDRESS/search (--set SearchEndpoint=ADDRESS/search) from the table ~/.config/orvessa/site-categories\n"
    "($XDG_CONFIG_HOME), else the shipped share/search/site-categories; convert and view, where\n"
    "SearchEndpoint is not set, search a server of their own.\n"
    "While it runs it keeps browsers started (--warm-browsers, default 2) that convert runs of the same user\n"
    "on the same data folder borrow instead of starting their own, over the socket run/browsers.sock in the\n"
    "data folder (the user's alone); each is lent once and replaced.\n"
    "Exit status: 2 the node set is missing, the port cannot be bound, or the personal-space store or the\n"
    "room database cannot be opened, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n";

// The parser's message with every argument value cut out: a value may be a
// secret given to the wrong option, and errors reach terminals and logs.
std::string withoutArgumentValues(std::string message, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Options stay readable so that the message still names the one that went wrong. An empty
    // argument has to be skipped: it would be found at every position and the search would fill
    // the message with dots.
    if (argument.empty() || argument.front() == '-') continue;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = message.find(argument); at != std::string::npos; at = message.find(argument, at)) {
      const std::size_t end = at + argument.size();
      // Only whole words: "a" is not cut out of "range".
      if ((at > 0 && word(message[at - 1])) || (end < message.size() && word(message[end]))) {
        at = end;
        continue;
      }
      message.replace(at, argument.size(), "...");
      // Goes on behind the three dots just written. Otherwise an argument "." would match its own
      // replacement for ever.
      at += 3;
    }
  }
  return message;
}

// The words the parse could not place, named as they were typed, except
// what may be a value: the part after "=" of an option, and the word right
// after an option no job has (a secret given to the wrong option).
std::string NotExpectedMessage(const std::vector<std::string>& extras) {
  // For "--token abc x" the result names "--token (the value after it) x", and for "--token=abc x"
  // it names "--token=... x": a value is hidden once, either in the option's own word or in the
  // next one.
  std::string named;
  bool afterUnknownOption = false;
  for (const std::string& word : extras) {
    std::string shown = word;
    const bool option = word.size() > 1 && word.front() == '-';
    if (option) {
      if (const auto equals = word.find('='); equals != std::string::npos) shown = word.substr(0, equals) + "=...";
    } else if (afterUnknownOption) {
      shown = "(the value after it)";
    }
    // Set anew for each word, so just the one word after an option is covered.
    afterUnknownOption = option && word.find('=') == std::string::npos;
    // 77 characters and three dots keep a word at 80 at the most; the cut comes after the value
    // was hidden.
    if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
    named += (named.empty() ? "" : " ") + shown;
  }
  return (extras.size() == 1 ? "this argument was not expected: " : "these arguments were not expected: ") + named;
}

// The job's options say what --timeout takes; "abc" is not out of range.
std::string MillisecondsProblem(const std::string& text) {
  // CLI11 takes an empty string as a pass and anything else as the error text. Only the digits 0
  // to 9 count, so "-5", "1.5" and "10s" get the message about whole numbers.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return "expected a whole number of milliseconds (1 to 86400000)";
  // The length is tested first: 86400000, a day in milliseconds, has 8 digits, so what reaches
  // stol is short enough not to overflow and throw. "0" fails on the lower bound.
  if (text.size() > 8 || std::stol(text) < 1 || std::stol(text) > 86400000)
    return "milliseconds are 1 to 86400000";
  return std::string();
}

// Builds the list from SettingNames, so a new setting shows up by itself. It runs on every start
// that reaches AddCommands, not just for --help, because the footer is set before the parse.
std::string settingsHelp() {
  std::string text = "Settings (file " + orvessa::platform::posix::SettingsFilePath(orvessa::platform::posix::SystemEnvironment()) +
                     ", then environment, then --set):\n";
  for (const auto& name : orvessa::platform::posix::SettingNames())
    text += "  " + std::string(name.name) + " (" + std::string(name.environmentVariable) + ")\n";
  text += "A setting given no value (or an empty one) is not set. TemplateHost not set: the built-in server,\n"
          "named in scenes as urn:inet:UrnDomain:templates: (see the serve command). SearchEndpoint not set:\n"
          "the built-in server's search, from the site table ~/.config/orvessa/site-categories, else the\n"
          "shipped one. SearchKey goes only over https or to this machine.\n";
  return text;
}

// Why a data folder cannot hold the cache: it must be an absolute path
// other than the root, or the cache would land somewhere unforeseen.
std::optional<std::string> DataFolderProblem(const std::string& folder, const std::string& source) {
  // Trailing slashes go but the last character stays, so "///" ends as "/" and is caught as the
  // root, while "/data/" is judged as "/data". Whether the folder exists is not asked.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return source + " is empty";
  if (trimmed.front() != '/') return source + " is not an absolute path: " + folder;
  if (trimmed == "/") return source + " is the root folder";
  return std::nullopt;
}

// What the command line gives, as its options fill it in.
struct CommandLine {
  // The Add functions below bind options to the fields of this struct by reference, so it must
  // stay in place from AddCommands until the parse is done; main keeps one and passes it on by
  // reference.
  CLI::App app{"Orvessa: turns web pages into VRML 2.0 scenes with a picture of each page, and shows them in 3D."};
  // Options of more than one job.
  std::string browser;
  // -1 stands for not given; ApplyRunOptions takes over only values above 0.
  long timeoutMs = -1;
  std::vector<std::string> overrides;
  bool showSettings = false;
  bool offline = false;
  // convert
  CLI::App* convert = nullptr;
  orvessa::app::ConvertOptions convertOptions;
  // view
  CLI::App* view = nullptr;
  orvessa::app::ViewOptions viewOptions;
  // Plain texts for the parser; FinishViewOptions copies them into viewOptions and leaves out an
  // empty address or screenshot.
  std::string viewAddress, screenshot, ipcPath;
  // Kept because ipcPath alone cannot tell "--ipc" without a PATH from no --ipc at all; the
  // option's count can.
  CLI::Option* ipcOption = nullptr;
  // serve
  CLI::App* serve = nullptr;
  orvessa::app::BuiltInServerOptions serveOptions;
  std::optional<std::string> serveDataFolder;
  std::size_t serveWarmBrowsers = orvessa::app::kServeWarmBrowsers;
  std::optional<std::string> listen;
  // register, unregister, install
  std::unique_ptr<orvessa::app::RegistryCommands> registry;
};

// Shares browser, timeoutMs, overrides, offline and showSettings with the view command. The two do
// not clash because a run takes exactly one subcommand, so just one of them writes these fields.
void AddConvertCommand(CommandLine& line) {
  orvessa::app::ConvertOptions& options = line.convertOptions;
  CLI::App* convert = line.app.add_subcommand("convert", "Convert each address (URL or local file) into a scene file and a JPEG picture in the cache.");
  convert->add_option("addresses", options.addresses, "Addresses (http://, https://, file://) or local files")->required();
  convert->add_option("--browser", line.browser, "The Chromium to run (setting BrowserPath)");
  // The check sees the typed text before it is turned into a number, so the messages of
  // MillisecondsProblem replace the parser's own for "abc".
  convert->add_option("--timeout", line.timeoutMs, "Milliseconds to wait for each page (setting PageTimeout)")->check(MillisecondsProblem, "MS");
  // One value a use: "--set NAME=VALUE ADDRESS" leaves the address alone.
  convert->add_option("--set", line.overrides, "NAME=VALUE: sets any setting; may be repeated")
      ->allow_extra_args(false);
  convert->add_option("--data-folder", options.dataFolder, "Data folder instead of $XDG_DATA_HOME/Orvessa (the cache goes under it)");
  convert->add_flag("--offline", line.offline, "Resolve no host names but localhost: pages' remote parts fail at once");
  convert->add_flag("--show-settings", line.showSettings, "Print the settings in effect on standard output before converting (the search key is never shown)");
  convert->add_flag("-q,--quiet", options.quiet,
                    "No progress lines (a single page's steps are shown only when standard error is a terminal)");
  convert->add_flag("--gltf", options.gltf,
                    "Also write each page as a glTF 2.0 model (NAME.glb beside its scene: the page's boxes and "
                    "picture, its elements, text and links as node names)");
  // The default is in place before the option is bound, and the parser leaves it alone when -j is
  // not given. hardware_concurrency may return 0 where the number is unknown; max makes that one
  // job.
  options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  convert->add_option("-j,--jobs", options.jobs, "Pages converted side by side, each on a browser of its own (default: the number of cores; never more than the pages)")
      ->check(CLI::Range(1, 64));
  convert->add_option("--browser-endpoint", options.browserEndpoints,
                      "ws://HOST:PORT/devtools/browser/ID (or wss://): convert on a Chromium that something else runs, "
                      "reached over its DevTools WebSocket; may be repeated, the jobs are spread over the endpoints. "
                      "Pages are read from it and written here; file addresses are refused")
      ->check([](const std::string& endpoint) {
        return endpoint.starts_with("ws://") || endpoint.starts_with("wss://")
                   ? std::string()
                   : std::string("a browser endpoint is a ws:// or wss:// address");
      });
  convert->add_option("--browsers", options.browsers,
                      "Browsers the jobs are spread over (default: one per job; 1: every job a page target of one browser)")
      ->check(CLI::Range(1, 64));
  convert->footer(kExitStatusHelp);
  line.convert = convert;
}

void AddViewCommand(CommandLine& line) {
  orvessa::app::ViewOptions& view = line.viewOptions;
  CLI::App* viewCommand =
      line.app.add_subcommand("view", "Show an address (page or scene file) in 3D: in a window, or as a PNG with --screenshot.");
  viewCommand->add_option("address", line.viewAddress,
                          "A page (http://, https://, a local .html file: converted, then its scene shown) or a scene "
                          "file (.wrl, .wrz, .kmz, .dae: URL or local file, shown as it is); none: the start scene");
  viewCommand->add_option("--screenshot", line.screenshot,
                          "Load ADDRESS headless, wait until it and its prototypes have loaded and are drawn, write a "
                          "PNG of the view to FILE, print its path and exit")
      ->type_name("FILE");
  viewCommand->add_flag("--headless", view.headless, "Show no window even where there is a display (needs --screenshot or --ipc)");
  // expected(0, 1) makes PATH optional, and a word right after --ipc is taken as PATH, not as the
  // address: "view --ipc page.html" would use page.html as the socket path. excludes looks the
  // other option up by name, so --screenshot must be added before this one.
  line.ipcOption =
      viewCommand
          ->add_option("--ipc", line.ipcPath,
                       "Local automation on a Unix-domain socket at PATH (mode 0600; default "
                       "$XDG_RUNTIME_DIR/orvessa-ipc.sock when PATH is left out, then put --ipc last or before "
                       "another option): one JSON request a line, such as {\"id\":1,\"call\":\"getTitle\"}, one "
                       "JSON answer a line; {\"call\":\"quit\"} ends the program. Runs until quit or a signal")
          ->type_name("[PATH]")
          ->expected(0, 1)
          ->excludes("--screenshot");
  viewCommand
      ->add_option("--properties", view.propertiesFile,
                   "Saved properties: lines \"_cx = N\", \"_cy = N\" (the view's extent in HIMETRIC units, 0.01 mm; "
                   "26.46 a pixel) and \"SRC = ADDRESS\" (shown when no ADDRESS is given); written back by the "
                   "automation call saveProperties")
      ->type_name("FILE");
  // needs looks --properties up by name as well, so that option has to be added first.
  viewCommand->add_flag("--save-properties", view.saveProperties,
                        "Write the properties back to the --properties FILE at the end (made if it is not there)")
      ->needs("--properties");
  // FinishViewOptions asks for --width and --height by these names; renaming them here means
  // renaming them there, as counting an unknown option throws.
  viewCommand->add_option("--width", view.width, "Width of the window or view in pixels (default 1024)")->check(CLI::Range(64, 8192));
  viewCommand->add_option("--height", view.height, "Height of the window or view in pixels (default 768)")->check(CLI::Range(64, 8192));
  viewCommand->add_option("--browser", line.browser, "The Chromium to run (setting BrowserPath)");
  viewCommand->add_option("--timeout", line.timeoutMs, "Milliseconds to wait for the page and for its scene to load (setting PageTimeout)")
      ->check(MillisecondsProblem, "MS");
  viewCommand->add_option("--set", line.overrides, "NAME=VALUE: sets any setting; may be repeated")
      ->allow_extra_args(false);
  viewCommand->add_option("--data-folder", view.dataFolder, "Data folder instead of $XDG_DATA_HOME/Orvessa (the cache goes under it)");
  viewCommand->add_flag("--offline", line.offline, "Resolve no host names but localhost: remote parts of pages and scenes fail at once");
  viewCommand->add_flag("--show-settings", line.showSettings, "Print the settings in effect on standard output first (the search key is never shown)");
  viewCommand->add_flag("-q,--quiet", view.quiet, "No progress lines");
  viewCommand
      ->add_option("--warm-browsers", view.warmBrowsers,
                   "Browsers kept started, while a view without --screenshot is open, for convert runs of this user "
                   "on the same data folder (default 0: none, as a view is a browser of its own already; see serve --help)")
      ->check(CLI::Range(std::size_t{0}, orvessa::app::kMostWarmBrowsers))
      ->type_name("N");
  viewCommand->add_option("--go-answer", view.goAnswer,
                          "Without a display, answer the Go dialog with this address (else it is cancelled)")
      ->type_name("ADDRESS");
  viewCommand->add_option("--node-set", view.nodeSetFolder,
                          "Folder the built-in server serves as the TemplateHost tree instead of share/nodeset/ "
                          "(where TemplateHost is not set)")
      ->type_name("FOLDER");
  viewCommand->footer(kViewExitStatusHelp);
  line.view = viewCommand;
}

// Serve has no --set, --browser or --timeout, so LoadRunSettings finds overrides empty and the
// settings come from the file and the environment. Its data folder has a field of its own because
// ApplyRunOptions, which reads the others, is not run for this job.
void AddServeCommand(CommandLine& line) {
  orvessa::app::BuiltInServerOptions& serve = line.serveOptions;
  CLI::App* serveCommand =
      line.app.add_subcommand("serve", "Run the built-in server alone (the node set as TemplateHost, the personal-space "
                                       "uploads as ScriptHost and PrintHost, the community room as CommunityHost) until "
                                       "stopped.");
  serveCommand->add_option("--port", serve.port, "Port on 127.0.0.1 (default 0: a free one)")->check(CLI::Range(0, 65535));
  serveCommand->add_option("--node-set", serve.nodeSetFolder, "Folder to serve instead of share/nodeset/")
      ->type_name("FOLDER");
  serveCommand->add_option("--data-folder", line.serveDataFolder,
                           "Data folder instead of $XDG_DATA_HOME/Orvessa (the personal-space store goes under it, "
                           "in server/space.sqlite, and the community room's community.sqlite)")
      ->type_name("FOLDER");
  // --port is excluded because the address carries its own port; it is looked up by name and so
  // must be added above.
  serveCommand->add_option("--listen", line.listen,
                           "ADDRESS:PORT to listen on instead of 127.0.0.1 (a wider address lets other machines in)")
      ->type_name("ADDRESS:PORT")
      ->excludes("--port");
  serveCommand->add_option("--room-database", serve.roomDatabase,
                           "The community room's SQLite file instead of community.sqlite in the data folder")
      ->type_name("FILE");
  serveCommand
      ->add_option("--warm-browsers", line.serveWarmBrowsers,
                   "Browsers kept started for convert runs of this user on the same data folder, which then skip "
                   "starting their own (default 2; 0: none)")
      ->check(CLI::Range(std::size_t{0}, orvessa::app::kMostWarmBrowsers))
      ->type_name("N");
  serveCommand->footer(kServeHelp);
  line.serve = serveCommand;
}

// The subcommands in the order --help lists them.
void AddCommands(CommandLine& line) {
  // Exactly one subcommand: none, or two, is a usage error. Later code leans on this: whatever is
  // neither registry, serve nor view must be convert.
  line.app.require_subcommand(1);
  line.app.set_version_flag("--version", "ovonline " + std::string(orvessa::app::ProgramVersion()));
  line.app.footer(settingsHelp());
  AddConvertCommand(line);
  AddViewCommand(line);
  line.registry = orvessa::app::AddRegistryCommands(line.app);
  AddServeCommand(line);
}

// The parse; an exit status when the run ends here (help, or a usage error).
std::optional<int> Parse(CommandLine& line, int argc, char** argv) {
  // "ovonline help" is "ovonline --help"; a first word that names no job is
  // said as it was given.
  std::vector<char*> arguments(argv, argv + argc);
  static char helpFlag[] = "--help";
  if (argc >= 2 && std::string_view(argv[1]) == "help") arguments[1] = helpFlag;
  // Words starting with "-" are left to the parser. An empty first argument gets in here, its
  // first character being the terminating null, and is reported as "".
  if (argc >= 2 && argv[1][0] != '-' && std::string_view(argv[1]) != "help") {
    bool known = false;
    // With an empty filter get_subcommands gives every declared subcommand; without an argument it
    // would give just those parsed, and nothing has been parsed yet.
    for (const CLI::App* command : line.app.get_subcommands({})) known = known || command->check_name(argv[1]);
    if (!known) {
      std::cerr << "ovonline: \"" << argv[1] << "\" is not a subcommand; the subcommands are";
      for (const CLI::App* command : line.app.get_subcommands({})) std::cerr << " " << command->get_name();
      std::cerr << "\nRun with --help for more information.\n";
      return kExitUsage;
    }
  }
  try {
    // In CLI11 the version, help and extras exceptions derive from ParseError, so its handler has
    // to come last or it would take them all. app.exit prints the text asked for and returns the
    // status, 0 for help and version.
    line.app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::CallForVersion& e) {
    return line.app.exit(e);
  } catch (const CLI::CallForHelp& e) {
    return line.app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return line.app.exit(e);
  } catch (const CLI::ExtrasError&) {
    // true makes remaining collect the words left over in the subcommand too, where misplaced ones
    // of a job end up.
    std::cerr << "ovonline: " << NotExpectedMessage(line.app.remaining(true)) << "\nRun with --help for more information.\n";
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    std::cerr << "ovonline: " << withoutArgumentValues(e.what(), argc, argv) << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
  return std::nullopt;
}

// The settings file, the environment, then --set; the built-in server stands
// in where a host setting is not set. False when they cannot be read.
bool LoadRunSettings(const CommandLine& line, orvessa::platform::Settings& settings) {
  using namespace orvessa;
  if (auto error = platform::posix::LoadSettings(platform::posix::SystemEnvironment(), settings)) {
    std::cerr << "ovonline: " << error->message << "\n";
    return false;
  }
  // Read once: the browsers and programs this one starts inherit no search key.
  ::unsetenv("ORVESSA_SEARCH_KEY");
  // Applied in the order typed and after the file and the environment, so --set has the last word.
  // The first assignment refused ends the run.
  for (const auto& assignment : line.overrides)
    if (auto error = platform::posix::ApplySettingOverride(assignment, settings)) {
      std::cerr << "ovonline: " << error->message << "\n";
      return false;
    }
  // Comes last because it looks at what is still not set after the three sources.
  app::UseBuiltInServerWhereNotSet(settings);
  return true;
}

std::string DefaultDataFolder() {
  using namespace orvessa;
  return host::DataFolderFrom(
      platform::posix::PosixFileSystem(platform::posix::SystemEnvironment()).applicationDataFolder());
}

// Runs the server until it ends by itself or a signal comes. The options are completed first, from
// the listen address, data folder and settings; signals are caught before browsers are started, so
// a stop during their start is still seen by RunServe.
int RunServeJob(CommandLine& line, const orvessa::platform::Settings& settings) {
  using namespace orvessa;
  app::BuiltInServerOptions& serve = line.serveOptions;
  if (line.listen) {
    if (const platform::Status parsed = app::ParseListenAddress(*line.listen, serve); !parsed) {
      std::cerr << "ovonline: " << parsed.reason() << "\n";
      return kExitUsage;
    }
  }
  const std::string dataFolder = line.serveDataFolder ? *line.serveDataFolder : DefaultDataFolder();
  serve.spaceDatabase = app::SpaceDatabaseIn(dataFolder);
  const platform::Result<std::string> prefix = app::KeptServerPrefix(dataFolder);
  if (!prefix) {
    std::cerr << "ovonline: the server's address: " << prefix.reason() << "\n";
    return 2;
  }
  serve.prefix = *prefix;
  serve.objectHost = settings.objectHost;
  serve.urnDomain = settings.urnDomain;
  // The default database lies in the data folder, which may not be there on a first run. An error
  // in making it is passed over here; the path is set either way.
  if (!serve.roomDatabase) {
    std::error_code ignored;
    std::filesystem::create_directories(dataFolder, ignored);
    serve.roomDatabase = app::RoomDatabaseIn(dataFolder);
  }
  const platform::posix::StopSignals& stop = platform::posix::StopSignals::install();
  // Held here until the return, so the pool outlives RunServe, which is lent a raw pointer.
  const std::unique_ptr<platform::chromium::WarmBrowserPool> warm =
      app::StartWarmBrowsers(dataFolder, settings, std::string(), line.serveWarmBrowsers, std::cerr);
  const int status =
      app::RunServe(serve, [&stop] { return stop.requested(); }, stop.wakeFd(), std::cout, std::cerr, warm.get());
  // The signal's status replaces only a 0. If the server failed with, say, 2 and a signal came as
  // well, 2 is returned.
  return stop.requested() && status == 0 ? stop.exitStatus() : status;
}

// The options convert and view share, into the settings and the jobs'
// options; false when the data folder cannot hold the cache.
bool ApplyRunOptions(CommandLine& line, orvessa::platform::Settings& settings) {
  const bool viewing = line.view->parsed();
  const std::optional<std::string>& dataFolder = viewing ? line.viewOptions.dataFolder : line.convertOptions.dataFolder;
  // The default is judged as well, since it is built from the environment and can be as unusable
  // as a typed one.
  const std::optional<std::string> problem =
      dataFolder ? DataFolderProblem(*dataFolder, "--data-folder")
                 : DataFolderProblem(DefaultDataFolder(), "the data folder made from $XDG_DATA_HOME or $HOME");
  if (problem) {
    std::cerr << "ovonline: " << *problem << "\n";
    return false;
  }
  // Runs after LoadRunSettings, so --browser and --timeout win over the file, the environment and
  // a --set of the same setting.
  if (!line.browser.empty()) settings.browserPath = line.browser;
  if (line.timeoutMs > 0) settings.pageTimeout = std::chrono::milliseconds(line.timeoutMs);
  if (line.offline) line.convertOptions.hostResolverRules = line.viewOptions.hostResolverRules = kOfflineRules;
  return true;
}

// The settings in effect, on standard output. The built-in server's address
// is known only once it runs: the host settings it stands in for say so
// instead of showing defaults that nothing uses.
void ShowSettings(const orvessa::platform::Settings& settings, bool viewing, std::ostream& out) {
  const std::vector<std::string> hosts =
      viewing ? std::vector<std::string>{"ScriptHost", "PrintHost", "CommunityHost", "SearchEndpoint"}
              : std::vector<std::string>{"SearchEndpoint"};
  std::map<std::string, std::string> inEffect;
  for (const std::string& name : hosts)
    if (!settings.isSet(name)) inEffect[name] = "(not set: the built-in server stands in)";
  out << orvessa::platform::posix::DescribeSettings(settings, inEffect) << std::flush;
}

// The view's options the parse leaves as texts; false when --ipc has no path
// and no default.
bool FinishViewOptions(CommandLine& line) {
  orvessa::app::ViewOptions& view = line.viewOptions;
  if (!line.screenshot.empty()) view.screenshot = line.screenshot;
  if (!line.viewAddress.empty()) view.address = line.viewAddress;
  // Counts uses, not values: "--width 1024" is given though it equals the default.
  view.sizeGiven = line.view->count("--width") > 0 || line.view->count("--height") > 0;
  if (line.ipcOption->count() == 0) return true;
  if (line.ipcPath.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable is refused like a missing one, as the path would become /orvessa-ipc.sock
    // in the root folder. With /run/user/1000 it is /run/user/1000/orvessa-ipc.sock.
    if (!runtime || !*runtime) {
      std::cerr << "ovonline: --ipc without a PATH needs XDG_RUNTIME_DIR; give --ipc PATH\n";
      return false;
    }
    line.ipcPath = std::string(runtime) + "/orvessa-ipc.sock";
  }
  view.ipc = line.ipcPath;
  return true;
}

// The results on standard output, failures on standard error; the exit
// status.
int ReportConversions(const orvessa::app::ConvertSummary& summary, const std::vector<std::string>& addresses,
                      const orvessa::platform::posix::StopSignals& stop) {
  // No page was tried, so each address on the command line is listed as not converted. A stop
  // during the start gives the signal's status instead of 2.
  if (summary.setupError) {
    std::cerr << "ovonline: " << *summary.setupError << "\n";
    for (const auto& address : addresses) std::cerr << "ovonline: not converted: " << address << "\n";
    return stop.requested() ? stop.exitStatus() : kExitUsage;
  }
  // From here standard output gets only lines starting with "scene", "picture" or "model", in the
  // order of the addresses, so that a script can read them; messages for people go to standard
  // error.
  for (const auto& page : summary.pages) {
    if (page.error) {
      std::cerr << "ovonline: " << *page.error << "\n";
      continue;
    }
    std::cout << "scene " << page.scenePath << "\n";
    // A missing picture is told but does not fail the page: failures() counts page.error alone, so
    // the status can still be 0.
    if (page.pictureSaved) std::cout << "picture " << page.picturePath << "\n";
    else std::cerr << "ovonline: no picture could be saved for " << page.address << "\n";
    if (!page.modelPath.empty()) std::cout << "model " << page.modelPath << "\n";
  }
  // A lone failed page was already named above. With 5 pages and 2 errors this prints "2 of 5
  // pages failed:" and the two addresses.
  if (summary.pages.size() > 1 && summary.failures() > 0) {
    std::cerr << "ovonline: " << summary.failures() << " of " << summary.pages.size() << " pages failed:\n";
    for (const auto& page : summary.pages)
      if (page.error) std::cerr << "  " << page.address << "\n";
  }
  // Comes before the count of failures because a stop leaves pages marked as failed, which would
  // otherwise give 1 in place of 130 or 143.
  if (stop.requested()) return stop.exitStatus();
  return summary.failures() == 0 ? 0 : kExitPageFailed;
}

}  // namespace

// The order carries the rules: parse, registry commands, settings, serve, then what convert and
// view share. A stage that ends the run returns its exit status from here, and for convert and
// view signals are caught just before the work starts.
int main(int argc, char** argv) {
  using namespace orvessa;
  // Over a file-size limit a write fails with EFBIG, which every writer
  // reports (and removes its partial file), instead of the signal ending us.
  std::signal(SIGXFSZ, SIG_IGN);
  CommandLine line;
  AddCommands(line);
  if (const std::optional<int> status = Parse(line, argc, argv)) return *status;
  // Run before the settings are read, so a settings file with errors does not keep these commands
  // from working. No status comes back when another subcommand was given.
  if (auto status = app::RunRegistryCommand(*line.registry, platform::posix::SystemEnvironment(), std::cout, std::cerr))
    return *status;

  platform::Settings settings;
  if (!LoadRunSettings(line, settings)) return kExitUsage;
  if (line.serve->parsed()) return RunServeJob(line, settings);
  const bool viewing = line.view->parsed();
  // Must come before ShowSettings, or --browser and --timeout would be missing from what is
  // printed.
  if (!ApplyRunOptions(line, settings)) return kExitUsage;
  if (line.showSettings) ShowSettings(settings, viewing, std::cout);
  if (viewing && !FinishViewOptions(line)) return kExitUsage;

  // SIGINT and SIGTERM stop the run with its tear-down: what was done is
  // listed, the browser's profile and temporary files go.
  const platform::posix::StopSignals& stop = platform::posix::StopSignals::install();
  app::ConvertOptions& options = line.convertOptions;
  options.stopRequested = [&stop] { return stop.requested(); };
  options.wakeFd = stop.wakeFd();
  if (viewing) {
    line.viewOptions.stopRequested = options.stopRequested;
    line.viewOptions.wakeFd = options.wakeFd;
    const int status = app::RunView(line.viewOptions, settings, std::cout, std::cerr);
    // Unlike in serve, a signal overrides whatever status the view returned.
    return stop.requested() ? stop.exitStatus() : status;
  }
  // Progress goes to standard error, so that is the stream asked about: with a log file in its
  // place the step lines stay out. RunConvert narrows this further to one address without --quiet.
  options.steps = isatty(STDERR_FILENO) == 1;
  const app::ConvertSummary summary = app::RunConvert(options, settings, std::cerr);
  return ReportConversions(summary, options.addresses, stop);
}
