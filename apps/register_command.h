#pragma once
// The jobs that make the program known to the system:
//   register    the class entries in the registry, and a desktop entry that
//               opens scene files with "ovonline view", with its icon and
//               the file names of the scene types
//   unregister  removes what register wrote ("CLSID" and "AppID" stay)
//   install     stores the program's version as the installation's "Version"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "adapters/posix/environment.h"

namespace orvessa::app {

// The desktop entry's file name, in $XDG_DATA_HOME/applications.
inline constexpr std::string_view kDesktopEntryName = "orvessa-view.desktop";

// The desktop entry's icon name, drawn as a scalable icon in
// $XDG_DATA_HOME/icons/hicolor/scalable/apps/orvessa-view.svg.
inline constexpr std::string_view kIconName = "orvessa-view";
// The MIME package that names the scene files the system's own database may
// not know (gzip VRML .wrz, X3D, COLLADA .dae, KMZ), in
// $XDG_DATA_HOME/mime/packages/.
inline constexpr std::string_view kMimePackageName = "orvessa-view.xml";

// The version an installation records.
std::string_view ProgramVersion();

// The desktop entry for the program at `programPath` (absolute); absent
// when the path cannot be written in one (it holds a control character).
std::optional<std::string> DesktopEntryText(std::string_view programPath);

// $XDG_DATA_HOME/applications/orvessa-view.desktop (else under
// ~/.local/share).
std::string DesktopEntryPath(const platform::posix::Environment& environment);

// The MIME package's text: one type a row of the scene types, with the
// file names each has.
std::string MimePackageText();

struct RegistryCommands {
  CLI::App* registerCommand = nullptr;
  CLI::App* unregisterCommand = nullptr;
  CLI::App* installCommand = nullptr;
  std::string registryRoot;  // --registry; empty: from the environment
  bool noDesktopEntry = false;
};

// Adds the three subcommands to `app`; the result holds their options and
// must outlive the parse.
std::unique_ptr<RegistryCommands> AddRegistryCommands(CLI::App& app);

// Runs whichever of the three was given; its exit status (0 done, 1 the
// registry or the desktop entry could not be written), or absent when none
// was given. Reports what was written to `out`, failures to `err`.
std::optional<int> RunRegistryCommand(const RegistryCommands& commands, const platform::posix::Environment& environment,
                                      std::ostream& out, std::ostream& err);

}  // namespace orvessa::app
