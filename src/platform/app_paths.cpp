/*
 * Finds the data folder from the environment, then from the user's password entry, without
 * touching the folder itself.
 */
#include "platform/app_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zv {
namespace {

std::string home_folder() {
  // An empty HOME counts as unset.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long n = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(n > 0 ? static_cast<std::size_t>(n) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // The call can return 0 with found null when the user has no entry. pw_dir points into buf, so
  // it is copied into the returned string.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

std::string join(std::string base, const char* name) {
  if (!base.empty() && base.back() != '/') base += '/';
  return base + name;
}

}  // namespace

std::string app_data_dir() {
  // Relative values are ignored, as the base-directory rules ask.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return join(x, "Zorvane");
  std::string home = home_folder();
  if (!home.empty()) return join(join(home, ".config"), "Zorvane");
  return "./Zorvane";
}

}  // namespace zv
