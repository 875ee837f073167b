#pragma once
// Small OS facts the shell and the engine ask for.
#include <string>

namespace zv::platform {

// Online processors; 0 when the system cannot tell.
unsigned processor_count();
// The process's current folder, "" when it cannot be read.
std::string current_dir();
// $name when set and not empty, else "".
std::string env_or_empty(const char* name);
// The user's home folder ($HOME, else the password database), "" when unknown.
std::string home_dir();
// XDG base folders with their defaults under the home folder; "" when neither
// the variable nor a home folder is known.
std::string xdg_data_home();
std::string xdg_cache_home();

}  // namespace zv::platform
