#pragma once
// What a page reports of its window: the tabs and which one is active. The
// back end keeps the last report per window label; the session is saved from
// these. Read from JSON as an object (members by name) or an array (fields in
// order).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct TabState {
  std::optional<std::string> path;  // none: a tab without a file
  std::uint64_t cursor_line = 0;
  std::uint64_t cursor_column = 0;
  double scroll_top = 0;
  std::string mode;  // an editor mode such as "code"
};

struct WindowState {
  std::vector<TabState> tabs;
  std::uint64_t active_tab_index = 0;  // not checked against tabs.size()
};

// Reasons name the records "struct TabState" and "struct WindowState".
Result<TabState> read_tab_state(const Json& v);
Result<std::vector<TabState>> read_tab_states(const Json& v);  // a JSON array of tabs
Result<WindowState> read_window_state(const Json& v);

}  // namespace zv
