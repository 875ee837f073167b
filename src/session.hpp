#pragma once
// The session: every editor window's last reported tabs, written to
// session.json in the data folder and read back at the next start. Windows
// restored at start get the session as "main" read it, whatever "main" has
// written since.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "window_state.hpp"

namespace zv {

struct AppState;

struct SessionState {
  std::vector<WindowState> windows;
};

// The session "main" last read, and the copy each window opened to restore
// an entry of it takes when its page asks.
struct SessionSnapshots {
  std::shared_ptr<const SessionState> read_by_main;
  std::unordered_map<std::string, std::shared_ptr<const SessionState>> by_window;
};

// app_data_dir joined with "session.json".
std::string session_file_path();

// The order of stored windows: "main" first, the other labels by bytes.
bool session_label_before(const std::string& a, const std::string& b);

// The file's text: indented by two spaces, no newline at the end.
std::string session_text(const SessionState& session);
// Reads the file's text: one SessionState, whitespace around it allowed.
Result<SessionState> parse_session_text(std::string_view text);
Result<SessionState> read_session_state(const Json& v);

// A window report is taken only from an existing editor window and only
// with finite scroll offsets, so the file never holds what its reader refuses.
Result<void> check_window_report(const AppHandle& app, const std::string& label, const std::vector<TabState>& tabs);

// Command bodies. save_session prunes vanished windows (not during a quit)
// and replaces the file whole; load_session gives every tab "exists".
Result<void> save_session(AppHandle& app, AppState& state);
Result<Json> load_session(AppState& state, const std::string& caller_label);
// Called when "main" opens a window to restore one of the stored windows.
void hand_session_to_window(AppState& state, const std::string& label);

// The load_session reply for a session: compact order, "exists" per tab.
Json restored_session_json(const SessionState& session);

}  // namespace zv
