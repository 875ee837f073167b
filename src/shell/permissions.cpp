#include "shell/permissions.hpp"

#include <algorithm>

#include "util/error_excerpt.hpp"

namespace zv {

bool is_component_command(std::string_view name) { return name.starts_with("plugin:"); }

bool label_matches(std::string_view pat, std::string_view s) {
  // Iterative glob with backtracking to the last star.
  std::size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (p < pat.size() && pat[p] == s[i]) {
      ++p;
      ++i;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

Result<void> PagePermissionSet::check(std::string_view key, std::string_view label) const {
  std::string_view rest = key.substr(std::min(key.size(), std::string_view("plugin:").size()));
  std::string_view component = rest.substr(0, rest.find('|'));
  if (!is_component_command(key) || std::find(components.begin(), components.end(), component) == components.end())
    return make_error("plugin " + error_excerpt(component) + " not found");
  if (auto it = allowed.find(key); it != allowed.end()) {
    for (const auto& g : it->second)
      for (const auto& pat : g.windows)
        if (label_matches(pat, label)) return {};
  }
  return make_error("Command " + error_excerpt(key) + " not allowed by ACL");
}

PagePermissionSet default_permission_set() {
  PagePermissionSet set;
  set.components = {"app",     "event",  "image", "menu", "path", "resources", "tray",
                    "webview", "window", "dialog", "fs",  "opener", "updater"};
  const GrantedCommand editors{{"main", "window-*"}};
  // What the page calls: its event subscriptions (back-end events, the close
  // request, file drops), closing and destroying its own window, and the open
  // and save dialogs. Nothing else, and no file-system access at all.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
                          "plugin:window|destroy", "plugin:dialog|open", "plugin:dialog|save"})
    set.allowed[key].push_back(editors);
  return set;
}

}  // namespace zv
