#pragma once
// The program's data folder (session.json, updater.json).
#include <string>

namespace zv {

// $XDG_CONFIG_HOME/Zorvane when that is an absolute path, else
// $HOME/.config/Zorvane (home from the password database when HOME is unset);
// ./Zorvane only when no home folder can be found. Creates nothing: its
// writers create it.
std::string app_data_dir();

}  // namespace zv
