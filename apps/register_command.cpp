#include "apps/register_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "host/install_settings.h"
#include "host/registration.h"
#include "adapters/posix/file_registry.h"
#include "adapters/posix/posix_file_system.h"

// POSIX leaves this declaration to the program. posix_spawnp passes it on, so the tool it starts
// sees the same environment as this process.
extern char** environ;

namespace orvessa::app {

namespace {

namespace fs = std::filesystem;

// The scene types "ovonline view" shows as they are.
// VRML (.wrl, and .wrz, gzip-compressed VRML, which is the same type), X3D,
// KMZ and COLLADA: every scene file the view opens.
constexpr std::string_view kSceneMimeTypes =
    "model/vrml;x-world/x-vrml;model/x3d+vrml;model/x3d+xml;application/vnd.google-earth.kmz;model/vnd.collada+xml;";

// The file names of the scene types, for a MIME database that lacks them
// (shared-mime-info knows .wrl and .kmz, but not .wrz, .x3d, .x3dv or .dae).
// A package only adds names to a type that the system already has.
const struct {
  std::string_view type;
  std::string_view comment;
  std::string_view globs[2];
} kSceneFileNames[] = {
    {"model/vrml", "VRML scene", {"*.wrl", "*.wrz"}},
    {"model/x3d+vrml", "X3D scene (classic encoding)", {"*.x3dv", "*.x3dvz"}},
    {"model/x3d+xml", "X3D scene", {"*.x3d", "*.x3dz"}},
    {"application/vnd.google-earth.kmz", "KMZ file", {"*.kmz", {}}},
    {"model/vnd.collada+xml", "COLLADA scene", {"*.dae", {}}},
};

// The program's icon: a cube seen from a corner, in the colours of the
// start scene.
constexpr std::string_view kIconSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <polygon points=\"32,4 58,18 32,32 6,18\" fill=\"#7fb2e5\"/>\n"
    "  <polygon points=\"6,18 32,32 32,60 6,46\" fill=\"#2f6fb0\"/>\n"
    "  <polygon points=\"58,18 58,46 32,60 32,32\" fill=\"#1d4a7a\"/>\n"
    "  <polyline points=\"32,4 58,18 58,46 32,60 6,46 6,18 32,4\" fill=\"none\" stroke=\"#10243d\" stroke-width=\"2\"/>\n"
    "</svg>\n";

// Linux keeps a link to the running executable here, so the result is absolute however the program
// was started. If the link cannot be read, the bare name remains, which an Exec line looks up in
// PATH.
std::string programPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string("ovonline") : self.string();
}

// A value of the string type: a backslash is the one character of an
// absolute path (no control characters) that needs its escape.
std::string stringValue(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

// One argument of an Exec line: quoted where the desktop entry rules
// reserve a character, then with the string escape of the file format.
std::string execArgument(std::string_view argument) {
  // One of these characters anywhere puts the whole argument in quotes: /opt/my app/ovonline
  // becomes "/opt/my app/ovonline". A percent sign is not among them, as the second pass deals
  // with it.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (argument.find_first_of(kReserved) == std::string_view::npos) {
    quoted = argument;
  } else {
    quoted = "\"";
    for (const char c : argument) {
      // Inside double quotes these four still have a meaning and need a backslash; for the other
      // reserved characters the quotes are enough.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  // This pass must come second, because it also has to double the backslashes that quoting added:
  // a$b becomes "a\$b" and then "a\\$b", and a single backslash in the path ends as four. A
  // percent sign would start a field code, so it is doubled.
  std::string escaped;
  for (const char c : quoted) {
    if (c == '%') escaped += "%%";
    else if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

// Writes the file under a temporary name in its folder and renames it, so a
// desktop never reads half an entry; the temporary file is a new one of a
// name no one can guess, never opened through a symlink.
platform::Status writeFileAtomically(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return platform::Status::Failure("cannot create " + path.parent_path().string() + ": " + error.message());
  if (const platform::Status written = platform::posix::PosixFileSystem().writeWholeFile(path.string(), text); !written)
    return platform::Status::Failure("cannot write " + path.string() + ": " + written.reason(), written.code());
  return {};
}

// Runs a tool that refreshes a cache of the desktop's and waits for it; a
// system without the tool has no such cache to refresh.
void runCacheTool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void updateDesktopDatabase(const fs::path& folder) { runCacheTool({"update-desktop-database", "-q", folder.string()}); }

// The data home the desktop entry is under ($XDG_DATA_HOME, else
// ~/.local/share).
fs::path dataHome(const platform::posix::Environment& environment) {
  return platform::posix::PosixFileSystem(environment).applicationDataFolder();
}
fs::path iconPath(const platform::posix::Environment& environment) {
  return dataHome(environment) / "icons/hicolor/scalable/apps" / (std::string(kIconName) + ".svg");
}
fs::path mimePackagePath(const platform::posix::Environment& environment) {
  return dataHome(environment) / "mime/packages" / std::string(kMimePackageName);
}

// The icon and the MIME package beside the entry; why not when one cannot
// be written.
platform::Status writeIconAndFileNames(const platform::posix::Environment& environment, std::ostream& out) {
  const fs::path icon = iconPath(environment), package = mimePackagePath(environment);
  if (platform::Status written = writeFileAtomically(icon, std::string(kIconSvg)); !written) return written;
  if (platform::Status written = writeFileAtomically(package, MimePackageText()); !written) return written;
  runCacheTool({"update-mime-database", package.parent_path().parent_path().string()});
  out << "icon " << icon.string() << "\n"
      << "scene file names " << package.string() << "\n";
  return {};
}

int runRegister(platform::posix::FileRegistry& registry, const RegistryCommands& commands,
                const platform::posix::Environment& environment, std::ostream& out, std::ostream& err) {
  const std::string program = programPath();
  if (const platform::Status done = host::Register(registry, program); !done) {
    err << "ovonline: registering failed: " << done.reason() << "\n";
    return 1;
  }
  out << "registered the Orvessa control (" << host::kProgId << ") in " << registry.hivePath(platform::RegistryHive::ClassesRoot) << "\n";
  if (commands.noDesktopEntry) return 0;
  const auto text = DesktopEntryText(program);
  if (!text) {
    err << "ovonline: the program's path cannot be named in a desktop entry\n";
    return 1;
  }
  const fs::path entry = DesktopEntryPath(environment);
  platform::Status written = writeIconAndFileNames(environment, out);
  if (written) written = writeFileAtomically(entry, *text);
  if (!written) {
    err << "ovonline: " << written.reason() << "\n";
    return 1;
  }
  updateDesktopDatabase(entry.parent_path());
  out << "desktop entry " << entry.string() << "\n";
  return 0;
}

int runUnregister(platform::posix::FileRegistry& registry, const RegistryCommands& commands,
                  const platform::posix::Environment& environment, std::ostream& out, std::ostream& err) {
  int status = 0;
  if (const platform::Status done = host::Unregister(registry); !done) {
    err << "ovonline: unregistering failed: " << done.reason() << "\n";
    status = 1;
  } else {
    out << "unregistered the Orvessa control (" << host::kProgId << ") from " << registry.hivePath(platform::RegistryHive::ClassesRoot) << "\n";
  }
  if (commands.noDesktopEntry) return status;
  const fs::path entry = DesktopEntryPath(environment), package = mimePackagePath(environment);
  for (const fs::path& written : {entry, iconPath(environment), package}) {
    std::error_code error;
    if (fs::remove(written, error)) {
      if (written == entry) updateDesktopDatabase(entry.parent_path());
      if (written == package) runCacheTool({"update-mime-database", package.parent_path().parent_path().string()});
      out << "removed " << written.string() << "\n";
    } else if (error) {
      err << "ovonline: cannot remove " << written.string() << ": " << error.message() << "\n";
      status = 1;
    }
  }
  return status;
}

int runInstall(platform::posix::FileRegistry& registry, std::ostream& out, std::ostream& err) {
  if (const platform::Status done = host::InstallVersion(registry, ProgramVersion()); !done) {
    err << "ovonline: recording the installation failed: " << done.reason() << "\n";
    return 1;
  }
  out << "Version " << ProgramVersion() << " in " << registry.hivePath(platform::RegistryHive::LocalMachine) << "\n";
  return 0;
}

}  // namespace

// The view points at the macro's text, which therefore needs static storage, as a string literal
// has.
std::string_view ProgramVersion() { return ORVESSA_VERSION; }

std::optional<std::string> DesktopEntryText(std::string_view programPath) {
  for (const char c : programPath)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  const std::string program = execArgument(programPath);
  // TryExec is a plain path, not a command line: no quotes, no "%%".
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=Orvessa\n"
         "GenericName=3D Scene Viewer\n"
         "Comment=Show VRML and X3D scenes and web pages in 3D\n"
         "TryExec=" + stringValue(programPath) + "\n"
         "Exec=" + program + " view %u\n"
         "Terminal=false\n"
         "Categories=Graphics;3DGraphics;Viewer;\n"
         "MimeType=" + std::string(kSceneMimeTypes) + "\n"
         "Icon=" + std::string(kIconName) + "\n";
}

std::string MimePackageText() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const auto& row : kSceneFileNames) {
    text += "  <mime-type type=\"" + std::string(row.type) + "\">\n";
    text += "    <comment>" + std::string(row.comment) + "</comment>\n";
    for (const std::string_view glob : row.globs)
      if (!glob.empty()) text += "    <glob pattern=\"" + std::string(glob) + "\"/>\n";
    text += "  </mime-type>\n";
  }
  return text + "</mime-info>\n";
}

std::string DesktopEntryPath(const platform::posix::Environment& environment) {
  return platform::posix::PosixFileSystem(environment).applicationDataFolder() + "/applications/" +
         std::string(kDesktopEntryName);
}

// CLI11 writes the parsed values straight into the fields bound here. The object is on the heap so
// that its address holds when the pointer is returned.
std::unique_ptr<RegistryCommands> AddRegistryCommands(CLI::App& app) {
  auto commands = std::make_unique<RegistryCommands>();
  const std::string registryHelp =
      "Registry folder (default $ORVESSA_REGISTRY, else $XDG_CONFIG_HOME/orvessa/registry, else "
      "~/.config/orvessa/registry)";
  commands->registerCommand = app.add_subcommand(
      "register", "Register the control's class (registry HKEY_CLASSES_ROOT) and add the desktop entry " +
                      std::string(kDesktopEntryName) + " that opens scene files with 'ovonline view'.");
  commands->unregisterCommand =
      app.add_subcommand("unregister", "Remove what register wrote: the class entries (the CLSID and AppID keys stay) and the desktop entry.");
  commands->installCommand = app.add_subcommand(
      "install", "Record this installation: its version (" + std::string(ProgramVersion()) +
                     ") as \"Version\" under HKEY_LOCAL_MACHINE\\Software\\Orvessa, which scripts read with getVersion.");
  // The three --registry options share one field, so RunRegistryCommand need not know which
  // subcommand filled it.
  for (CLI::App* command : {commands->registerCommand, commands->unregisterCommand, commands->installCommand}) {
    command->add_option("--registry", commands->registryRoot, registryHelp)->type_name("DIR");
    command->footer("Exit status: 0 done, 1 the registry or the desktop entry could not be written, 2 a usage error.");
  }
  for (CLI::App* command : {commands->registerCommand, commands->unregisterCommand})
    command->add_flag("--no-desktop-entry", commands->noDesktopEntry,
                      "Leave the desktop entry ($XDG_DATA_HOME/applications/" + std::string(kDesktopEntryName) + ") alone");
  return commands;
}

// An absent result tells the caller that the command line asked for none of these jobs. The
// registry is not opened in that case.
std::optional<int> RunRegistryCommand(const RegistryCommands& commands, const platform::posix::Environment& environment,
                                      std::ostream& out, std::ostream& err) {
  const bool any = commands.registerCommand->parsed() || commands.unregisterCommand->parsed() || commands.installCommand->parsed();
  if (!any) return std::nullopt;
  platform::posix::FileRegistry registry(commands.registryRoot.empty() ? platform::posix::RegistryRootPath(environment)
                                                                       : commands.registryRoot);
  // If more than one subcommand were parsed, just the first in this order would run.
  if (commands.registerCommand->parsed()) return runRegister(registry, commands, environment, out, err);
  if (commands.unregisterCommand->parsed()) return runUnregister(registry, commands, environment, out, err);
  return runInstall(registry, out, err);
}

}  // namespace orvessa::app
