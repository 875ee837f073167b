/*
 * Reads window and tab records from parsed JSON, stopping at the first failure and passing its
 * reason up unchanged. RecordFields checks a record's form first; the fields are then fetched by
 * their position in the name list, so the names and the index numbers below must change together.
 */
#include "window_state.hpp"

#include "util/json_read.hpp"

namespace zv {

Result<TabState> read_tab_state(const Json& v) {
  auto f = RecordFields::read(v, "struct TabState",
                              {"path", "cursorLine", "cursorColumn", "scrollTop", "mode"});
  if (!f) return std::move(f).take_error();
  TabState t;
  // The path is optional: left out or null, it keeps the default of TabState. In the array form
  // its place must still be filled, with null if there is no path.
  if (const Json* p = f->get(0); p && !p->is_null()) {
    auto s = read_json_string(*p);
    if (!s) return std::move(s).take_error();
    t.path = std::move(*s);
  }
  auto line = f->required(1);
  if (!line) return std::move(line).take_error();
  // The first star unwraps the Result, the second follows the pointer to the JSON value.
  auto line_v = read_json_u64(**line);
  if (!line_v) return std::move(line_v).take_error();
  t.cursor_line = *line_v;

  auto col = f->required(2);
  if (!col) return std::move(col).take_error();
  auto col_v = read_json_u64(**col);
  if (!col_v) return std::move(col_v).take_error();
  t.cursor_column = *col_v;

  auto top = f->required(3);
  if (!top) return std::move(top).take_error();
  auto top_v = read_json_f64(**top);
  if (!top_v) return std::move(top_v).take_error();
  t.scroll_top = *top_v;

  auto mode = f->required(4);
  if (!mode) return std::move(mode).take_error();
  auto mode_v = read_json_string(**mode);
  if (!mode_v) return std::move(mode_v).take_error();
  t.mode = std::move(*mode_v);
  return t;
}

// One bad tab refuses the whole list; an empty array gives an empty list.
Result<std::vector<TabState>> read_tab_states(const Json& v) {
  if (!v.is_array()) return make_error(invalid_type_reason(v, "a sequence"));
  std::vector<TabState> tabs;
  tabs.reserve(v.size());
  for (const Json& item : v) {
    auto t = read_tab_state(item);
    if (!t) return std::move(t).take_error();
    tabs.push_back(std::move(*t));
  }
  return tabs;
}

Result<WindowState> read_window_state(const Json& v) {
  auto f = RecordFields::read(v, "struct WindowState", {"tabs", "activeTabIndex"});
  if (!f) return std::move(f).take_error();
  WindowState w;
  auto tabs = f->required(0);
  if (!tabs) return std::move(tabs).take_error();
  // The tabs are converted before activeTabIndex is looked up, so a bad tab is reported ahead of a
  // missing index.
  auto tabs_v = read_tab_states(**tabs);
  if (!tabs_v) return std::move(tabs_v).take_error();
  w.tabs = std::move(*tabs_v);

  auto active = f->required(1);
  if (!active) return std::move(active).take_error();
  auto active_v = read_json_u64(**active);
  if (!active_v) return std::move(active_v).take_error();
  w.active_tab_index = *active_v;
  return w;
}

}  // namespace zv
