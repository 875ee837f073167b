/*
 * Turns the stored window states into JSON text and back, and moves that text to and from disk.
 * Saving goes from the locked window_states through a sorted SessionState to an atomic file
 * replacement; loading goes through the UTF-8 check, the strict parser and the record reader, then
 * adds "exists" to each tab. What "main" loads stays in session_snapshots, where
 * hand_session_to_window assigns it to a label for that window's first load_session. So "main" has
 * to load before the hand-over; otherwise the new window reads the file itself.
 */
#include "session.hpp"

#include <algorithm>
#include <cmath>

#include "fileio/encoding.hpp"
#include "platform/app_files.hpp"
#include "platform/file.hpp"
#include "platform/app_paths.hpp"
#include "state.hpp"
#include "util/json_read.hpp"
#include "util/strict_json.hpp"
#include "window_lifecycle.hpp"

namespace zv {
namespace {

Json tab_json(const TabState& t) {
  Json j = Json::object();
  j["path"] = t.path ? Json(*t.path) : Json(nullptr);
  j["cursorLine"] = t.cursor_line;
  j["cursorColumn"] = t.cursor_column;
  j["scrollTop"] = t.scroll_top;
  j["mode"] = t.mode;
  return j;
}

// A tab without a path has no file that could be missing, so it counts as existing. A folder or a
// failed stat gives false.
bool tab_exists(const TabState& t) {
  if (!t.path) return true;
  auto info = platform::stat_path_info(*t.path);
  return info && info->kind == platform::FileKind::Regular;
}

// {"windows": [{"tabs": [...], "activeTabIndex": n}, ...]}, each tab as `tab` writes it.
template <class TabJson>
Json windows_json(const SessionState& session, TabJson tab) {
  Json windows = Json::array();
  for (const WindowState& w : session.windows) {
    Json tabs = Json::array();
    for (const TabState& t : w.tabs) tabs.push_back(tab(t));
    Json wj = Json::object();
    wj["tabs"] = std::move(tabs);
    wj["activeTabIndex"] = w.active_tab_index;
    windows.push_back(std::move(wj));
  }
  Json root = Json::object();
  root["windows"] = std::move(windows);
  return root;
}

}  // namespace

std::string session_file_path() {
  std::string dir = app_data_dir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "session.json";
}

// A strict order, as std::sort requires: "main" against "main" is false. Labels compare as text,
// not by number: "main", "w-10", "w-2".
bool session_label_before(const std::string& a, const std::string& b) {
  if (a == "main") return b != "main";
  if (b == "main") return false;
  return a < b;  // std::string compares bytes as unsigned char
}

std::string session_text(const SessionState& session) {
  // With the replace handler, invalid UTF-8 in a path becomes U+FFFD; the default handler would
  // throw and nothing would be saved.
  return windows_json(session, tab_json).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<SessionState> read_session_state(const Json& v) {
  auto f = RecordFields::read(v, "struct SessionState", {"windows"});
  if (!f) return std::move(f).take_error();
  auto windows = f->required(0);
  if (!windows) return std::move(windows).take_error();
  const Json& list = **windows;
  if (!list.is_array()) return make_error(invalid_type_reason(list, "a sequence"));
  SessionState s;
  s.windows.reserve(list.size());
  // One unreadable window refuses the whole session; no partial list is returned.
  for (const Json& item : list) {
    auto w = read_window_state(item);
    if (!w) return std::move(w).take_error();
    s.windows.push_back(std::move(*w));
  }
  return s;
}

Result<SessionState> parse_session_text(std::string_view text) {
  if (!is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
    return make_error("stream did not contain valid UTF-8");
  // The byte-order mark is no JSON; the file is refused as written.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("expected value at line 1, column 1");
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::move(parsed).take_error();
  return read_session_state(*parsed);
}

Result<void> check_window_report(const AppHandle& app, const std::string& label, const std::vector<TabState>& tabs) {
  if (is_export_window(label) || !app.has_window(label))
    return make_error("no editor window is labelled \"" + label + "\"");
  // JSON has no NaN or infinity, and nlohmann would write either as null. One such tab refuses the
  // whole report.
  for (const TabState& t : tabs)
    if (!std::isfinite(t.scroll_top)) return make_error("scrollTop must be a finite number");
  return {};
}

Result<void> save_session(AppHandle& app, AppState& state) {
  const std::vector<std::string> open = app.window_labels();
  // Held until the file is replaced, so two saves cannot overlap and leave the older state on
  // disk.
  auto states = state.window_states.lock();
  // Windows disappear one after another during a quit; pruning then would drop them from the
  // session the next start restores.
  if (!state.quitting.load()) {
    for (auto it = states->begin(); it != states->end();) {
      if (std::find(open.begin(), open.end(), it->first) == open.end())
        it = states->erase(it);
      else
        ++it;
    }
  }
  // Pointers into the map spare a copy while sorting. They stay valid because nothing is inserted
  // or erased under the lock after this point.
  std::vector<const std::pair<const std::string, WindowState>*> entries;
  for (const auto& e : *states) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return session_label_before(a->first, b->first); });
  SessionState session;
  for (const auto* e : entries) session.windows.push_back(e->second);

  if (auto made = platform::create_folders(app_data_dir()); !made) return made;
  return platform::replace_file_atomically(session_file_path(), session_text(session));
}

Json restored_session_json(const SessionState& session) {
  return windows_json(session, [](const TabState& t) {
    Json j = tab_json(t);
    if (!std::isfinite(t.scroll_top)) j["scrollTop"] = 0.0;  // a file written by hand
    j["exists"] = tab_exists(t);
    return j;
  });
}

Result<Json> load_session(AppState& state, const std::string& caller_label) {
  {
    // This scope frees the lock before the file is read and before the same lock is taken again
    // below for "main".
    auto snaps = state.session_snapshots.lock();
    auto it = snaps->by_window.find(caller_label);
    if (it != snaps->by_window.end()) {
      // Once only: a reload of this window reads the file like any page.
      std::shared_ptr<const SessionState> mine = std::move(it->second);
      snaps->by_window.erase(it);
      return restored_session_json(*mine);
    }
  }
  const std::string path = session_file_path();
  // With no file yet, as on a first start, the reply is an empty window list. A file that is there
  // but does not read or parse is an error.
  if (!platform::stat_path_info(path)) return Json::parse(R"({"windows":[]})");
  auto text = platform::read_whole_file(path);
  if (!text) return std::move(text).take_error();
  auto session = parse_session_text(*text);
  if (!session) return std::move(session).take_error();
  auto shared = std::make_shared<const SessionState>(std::move(*session));
  if (caller_label == "main") state.session_snapshots.lock()->read_by_main = shared;
  return restored_session_json(*shared);
}

void hand_session_to_window(AppState& state, const std::string& label) {
  auto snaps = state.session_snapshots.lock();
  // Shares the pointer, so a later load by "main" replaces read_by_main but not what this window
  // will get.
  if (snaps->read_by_main) snaps->by_window[label] = snaps->read_by_main;
}

}  // namespace zv
