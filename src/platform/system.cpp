/*
 * Answers small questions about the machine and user from sysconf, getcwd, the environment and the
 * password database, turning failure into 0 or an empty string.
 */
#include "platform/system.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zv::platform {

unsigned processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}

std::string current_dir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // Only a buffer that is too small is worth another try; sizes double from 4096 to 2 MiB, and a
    // failure at that size gives up.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_dir() {
  std::string h = env_or_empty("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

static std::string xdg_or(const char* var, const char* under_home) {
  std::string v = env_or_empty(var);
  if (!v.empty() && v[0] == '/') return v;  // relative values are invalid by the XDG rules
  std::string h = home_dir();
  // An unknown home must give an empty string, not "/.cache" at the root.
  return h.empty() ? std::string() : h + "/" + under_home;
}

std::string xdg_data_home() { return xdg_or("XDG_DATA_HOME", ".local/share"); }
std::string xdg_cache_home() { return xdg_or("XDG_CACHE_HOME", ".cache"); }

}  // namespace zv::platform
