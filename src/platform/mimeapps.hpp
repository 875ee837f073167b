#pragma once
// Default applications on freedesktop systems: the mimeapps.list files in
// their lookup order, the .desktop files they name, and writing our own
// entries into the user's list without touching anyone else's lines.
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zv::platform {

struct XdgDirs {
  std::string config_home;               // $XDG_CONFIG_HOME or ~/.config
  std::vector<std::string> config_dirs;  // $XDG_CONFIG_DIRS or /etc/xdg
  std::string data_home;                 // $XDG_DATA_HOME or ~/.local/share
  std::vector<std::string> data_dirs;    // $XDG_DATA_DIRS or /usr/local/share:/usr/share
  std::vector<std::string> desktops;     // $XDG_CURRENT_DESKTOP, lower-cased, in order

  static XdgDirs from_environment();
};

// The mimeapps.list files to consult, most important first: for each folder
// (config home, config dirs, data home's and data dirs' applications), the
// lists of the current desktops before the generic one.
std::vector<std::string> mimeapps_list_paths(const XdgDirs& dirs);

// The first existing applications/<id> in data home, then the data dirs.
std::optional<std::string> find_desktop_file(const XdgDirs& dirs, const std::string& desktop_id);

// The desktop id that opens mime now: the first installed id listed under
// [Default Applications] in lookup order; none when no list names one.
std::optional<std::string> default_app_for(const XdgDirs& dirs, const std::string& mime);

// The Name= of the app's .desktop file, else the id without ".desktop".
std::string desktop_app_name(const XdgDirs& dirs, const std::string& desktop_id);

// The user's mimeapps.list text with `mime=desktop_id;` for each mime in
// [Default Applications]; every other line stays as it was.
std::string with_default_apps(const std::string& list_text, const std::vector<std::string>& mimes,
                              const std::string& desktop_id);

// Writes those entries into $XDG_CONFIG_HOME/mimeapps.list (atomic replace).
Result<void> set_default_apps(const XdgDirs& dirs, const std::vector<std::string>& mimes,
                              const std::string& desktop_id);

// Writes data_home/applications/<id> unless a system data dir already has it;
// returns the path in use.
Result<std::string> install_desktop_file(const XdgDirs& dirs, const std::string& desktop_id,
                                         const std::string& contents);

// A path as one argument of a desktop entry's Exec key (quoted and escaped).
std::string desktop_exec_argument(const std::string& path);

// The running executable's path as it was at the first call (made at
// start-up), "" when it cannot be read.
std::string running_executable();

}  // namespace zv::platform
