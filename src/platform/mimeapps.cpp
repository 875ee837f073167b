/*
 * Finds and sets the program that opens a MIME type, by way of mimeapps.list and .desktop files.
 * An XdgDirs taken from the environment says where to look, and the lookups go through its folders
 * in order until the first match. Writing is confined to set_default_apps and
 * install_desktop_file, which work in the user's own folders and replace a file whole. Install a
 * desktop file before making it the default, since default_app_for passes over ids whose file it
 * cannot find.
 */
#include "platform/mimeapps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>

#include "platform/app_files.hpp"
#include "platform/system.hpp"

namespace zv::platform {
namespace {

// Empty pieces are dropped, so "a::b:" gives a and b. absolute_dirs relies on this when it looks
// at the first character of each piece.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The casts are needed because isspace is undefined for negative values, which bytes of UTF-8 text
// are where char is signed. Text of blanks alone becomes empty.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Only absolute entries count: a relative XDG folder is to be ignored.
std::vector<std::string> absolute_dirs(const std::string& value, std::vector<std::string> fallback) {
  std::vector<std::string> out;
  for (auto& d : split(value, ':'))
    if (d[0] == '/') out.push_back(d);
  // The fallback also applies when the variable is set but holds no absolute folder.
  return out.empty() ? fallback : out;
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lists and desktop files are small; anything larger is not one of them.
constexpr off_t kMaxKeyFileBytes = 4 << 20;

// A missing, oversized, unreadable or non-regular file all give nullopt, so a search simply goes
// on to the next place. The kind is checked before reading because a FIFO could block.
std::optional<std::string> read_key_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFileBytes) return std::nullopt;
  auto r = read_whole_file(path);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The value of key in group of a key file, if present.
std::optional<std::string> key_file_value(const std::string& text, const std::string& group, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      // Set anew at each header, so a group that appears twice is searched in both places.
      in_group = t == "[" + group + "]";
      continue;
    }
    if (!in_group) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The first match wins. Keys are compared whole, so Name[de] does not answer for Name, and
    // only the first = divides: "k=a=b" gives "a=b".
    if (trim(t.substr(0, eq)) == key) return trim(t.substr(eq + 1));
  }
  return std::nullopt;
}

// An empty dir would yield a path at the root, which is why callers test config_home and data_home
// for empty first.
std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

XdgDirs XdgDirs::from_environment() {
  XdgDirs d;
  std::string home = home_dir();
  std::string ch = env_or_empty("XDG_CONFIG_HOME");
  // A relative value counts as unset. With no home folder either, the result is empty, which the
  // functions below take to mean that there is no such folder.
  d.config_home = !ch.empty() && ch[0] == '/' ? ch : (home.empty() ? "" : home + "/.config");
  d.config_dirs = absolute_dirs(env_or_empty("XDG_CONFIG_DIRS"), {"/etc/xdg"});
  d.data_home = xdg_data_home();
  d.data_dirs = absolute_dirs(env_or_empty("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"});
  // The names become file name prefixes in lower case: "Foo:Bar" leads to foo-mimeapps.list and
  // then bar-mimeapps.list.
  for (auto& name : split(env_or_empty("XDG_CURRENT_DESKTOP"), ':')) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    d.desktops.push_back(lower);
  }
  return d;
}

// The order is the precedence. With the desktop foo and config_home /h/.config, the list starts
// with /h/.config/foo-mimeapps.list and /h/.config/mimeapps.list; the other configuration folders
// follow, then the applications folders.
std::vector<std::string> mimeapps_list_paths(const XdgDirs& dirs) {
  std::vector<std::string> folders;
  if (!dirs.config_home.empty()) folders.push_back(dirs.config_home);
  for (auto& d : dirs.config_dirs) folders.push_back(d);
  if (!dirs.data_home.empty()) folders.push_back(join_path(dirs.data_home, "applications"));
  for (auto& d : dirs.data_dirs) folders.push_back(join_path(d, "applications"));
  std::vector<std::string> out;
  for (auto& f : folders) {
    for (auto& desk : dirs.desktops) out.push_back(join_path(f, desk + "-mimeapps.list"));
    out.push_back(join_path(f, "mimeapps.list"));
  }
  return out;
}

std::optional<std::string> find_desktop_file(const XdgDirs& dirs, const std::string& desktop_id) {
  // An id is a bare file name here; a slash could lead out of the applications folder.
  if (desktop_id.empty() || desktop_id.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> roots;
  if (!dirs.data_home.empty()) roots.push_back(dirs.data_home);
  for (auto& d : dirs.data_dirs) roots.push_back(d);
  for (auto& r : roots) {
    std::string p = join_path(join_path(r, "applications"), desktop_id);
    if (is_regular(p)) return p;
  }
  return std::nullopt;
}

// An id without a desktop file is skipped, first within the value and then by going on to the next
// list. "a.desktop;b.desktop;" gives b.desktop when only b is installed.
std::optional<std::string> default_app_for(const XdgDirs& dirs, const std::string& mime) {
  for (auto& list : mimeapps_list_paths(dirs)) {
    auto text = read_key_file(list);
    if (!text) continue;
    auto value = key_file_value(*text, "Default Applications", mime);
    if (!value) continue;
    for (auto& id : split(*value, ';')) {
      std::string t = trim(id);
      if (find_desktop_file(dirs, t)) return t;
    }
  }
  return std::nullopt;
}

std::string desktop_app_name(const XdgDirs& dirs, const std::string& desktop_id) {
  if (auto path = find_desktop_file(dirs, desktop_id)) {
    if (auto text = read_key_file(*path)) {
      if (auto name = key_file_value(*text, "Desktop Entry", "Name"); name && !name->empty()) return *name;
    }
  }
  const std::string suffix = ".desktop";
  // The id must be longer than the suffix, so foo.desktop becomes foo but a bare ".desktop" is not
  // cut down to nothing.
  if (desktop_id.size() > suffix.size() && desktop_id.compare(desktop_id.size() - suffix.size(), suffix.size(), suffix) == 0)
    return desktop_id.substr(0, desktop_id.size() - suffix.size());
  return desktop_id;
}

// Edits text only and touches no file. Comments, other groups and the order of lines are kept; the
// work is done in the first [Default Applications] group, and each line of the result ends in a
// newline.
std::string with_default_apps(const std::string& list_text, const std::vector<std::string>& mimes,
                              const std::string& desktop_id) {
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char c : list_text) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    // Keeps a last line that lacks its newline; text that ends in one gains no extra empty line.
    if (!cur.empty()) lines.push_back(cur);
  }
  // The group's first and past-the-end line.
  std::size_t begin = 0, end = lines.size();
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string t = trim(lines[i]);
    if (t.empty() || t[0] != '[') continue;
    if (!found) {
      if (t == "[Default Applications]") {
        found = true;
        begin = i + 1;
      }
    } else {
      // The next header of whatever name ends the group; without one, end stays at the number of
      // lines.
      end = i;
      break;
    }
  }
  if (!found) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[Default Applications]");
    // The new group is empty and last, so the entries below are appended behind its header.
    begin = end = lines.size();
  }
  std::vector<std::string> seen;
  for (const auto& mime : mimes) {
    if (std::find(seen.begin(), seen.end(), mime) != seen.end()) continue;
    seen.push_back(mime);
    std::string entry = mime + "=" + desktop_id + ";";
    bool replaced = false;
    for (std::size_t i = begin; i < end; ++i) {
      std::string t = trim(lines[i]);
      auto eq = t.find('=');
      if (t.empty() || t[0] == '#' || eq == std::string::npos) continue;
      if (trim(t.substr(0, eq)) == mime) {
        // The whole line goes, along with other ids it listed for this type.
        lines[i] = entry;
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // After the group's last entry, before the blank lines that end it.
    std::size_t at = end;
    while (at > begin && trim(lines[at - 1]).empty()) --at;
    // With the lines "[Default Applications]", "a=x;", "" and "[Other]", begin is 1 and end is 3.
    // A new entry goes in at 2, before the blank line, and end grows to 4 so that the next type
    // still sees the whole group.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    ++end;
  }
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

Result<void> set_default_apps(const XdgDirs& dirs, const std::vector<std::string>& mimes,
                              const std::string& desktop_id) {
  if (dirs.config_home.empty()) return make_error("No configuration folder is known for this user.");
  std::string path = join_path(dirs.config_home, "mimeapps.list");
  std::string text;
  struct stat st {};
  // lstat finds a link even when its target is gone, so text stays empty only when the name itself
  // cannot be looked up. What is there must be read first: going on after a failed read would
  // replace the user's other choices with these entries alone.
  if (::lstat(path.c_str(), &st) == 0) {
    auto r = read_whole_file(path);
    if (!r) return std::move(r).take_error();
    text = std::move(*r);
  }
  if (auto r = create_folders(dirs.config_home); !r) return r;
  return replace_file_atomically(path, with_default_apps(text, mimes, desktop_id));
}

Result<std::string> install_desktop_file(const XdgDirs& dirs, const std::string& desktop_id,
                                         const std::string& contents) {
  // A file already in a system folder is used whatever it contains, and nothing is written.
  for (auto& d : dirs.data_dirs) {
    std::string p = join_path(join_path(d, "applications"), desktop_id);
    if (is_regular(p)) return p;
  }
  if (dirs.data_home.empty()) return make_error("No data folder is known for this user.");
  std::string folder = join_path(dirs.data_home, "applications");
  if (auto r = create_folders(folder); !r) return std::move(r).take_error();
  std::string path = join_path(folder, desktop_id);
  // Equal contents are left alone, so repeated calls do not rewrite the file.
  if (auto r = read_key_file(path); r && *r == contents) return path;
  if (auto r = replace_file_atomically(path, contents); !r) return std::move(r).take_error();
  return path;
}

std::string desktop_exec_argument(const std::string& path) {
  // Quoted for the Exec field ( " ` $ \ escaped), then backslashes doubled
  // again for the key file's string value.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  // The path /a$b is "/a\$b" after the first pass and "/a\\$b" after this one; a single backslash
  // ends up as four. Doubling has to come second so that it also covers the backslashes the
  // quoting added.
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The first call fixes the answer for the life of the process, so it has to come before an update
// replaces the file.
std::string running_executable() {
  // Read once: after an update has replaced the file, the link names the old
  // one as "(deleted)".
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no NUL, so the length comes from n. A failure gives an empty string, which
    // callers have to expect.
    return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }();
  return path;
}

}  // namespace zv::platform
