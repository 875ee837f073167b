#pragma once
// Which window-shell component commands ("plugin:<component>|<command>") a
// page may call. The program's own commands are not looked up here: every
// editor window may call them. Only the component commands the page uses are
// granted, to the editor windows ("main", "window-*"); export windows get no
// bridge at all.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace zv {

struct GrantedCommand {
  std::vector<std::string> windows;  // label patterns; "*" matches any run of characters
};

struct PagePermissionSet {
  std::map<std::string, std::vector<GrantedCommand>, std::less<>> allowed;
  std::vector<std::string> components;  // components the shell has

  // Refusal texts: "plugin {} not found" for an unknown component, else
  // "Command {} not allowed by ACL" with the whole key.
  Result<void> check(std::string_view key, std::string_view window_label) const;
};

PagePermissionSet default_permission_set();

bool label_matches(std::string_view pattern, std::string_view label);
bool is_component_command(std::string_view name);  // begins with "plugin:"

}  // namespace zv
