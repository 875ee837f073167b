#pragma once
// Private XDG folders under one temporary folder, for code that reads the
// user's configuration and data folders. None of them exists until a test
// writes into it, so a test also sees what the code creates.
#include <string>
#include <vector>

#include "platform/mimeapps.hpp"
#include "temp_files.hpp"

namespace zv::testing_support {

struct TempXdg {
  TempDir root{"zv-xdg"};
  platform::XdgDirs dirs;

  TempXdg() {
    dirs.config_home = (root.path() / "config").string();
    dirs.config_dirs = {(root.path() / "etc-xdg").string()};
    dirs.data_home = (root.path() / "data").string();
    dirs.data_dirs = {(root.path() / "usr-share").string()};
  }

  // The variables that point the process at these folders, with no desktop
  // named; for a ScopedEnv.
  std::vector<ScopedEnv::Setting> environment() const {
    return {{"XDG_CONFIG_HOME", dirs.config_home},
            {"XDG_CONFIG_DIRS", dirs.config_dirs[0]},
            {"XDG_DATA_HOME", dirs.data_home},
            {"XDG_DATA_DIRS", dirs.data_dirs[0]},
            {"XDG_CURRENT_DESKTOP", std::nullopt}};
  }
};

}  // namespace zv::testing_support
