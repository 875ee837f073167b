/*
 * Follows editor windows from closing to the end of the process, and keeps the stored window
 * states in step. The `quitting` flag links the functions: start_quit sets it, forget_window_state
 * then leaves states alone, and quit_cancelled clears it and removes what was kept for windows
 * that have since closed.
 */
#include "window_lifecycle.hpp"

#include <algorithm>
#include <cstring>

#include "fileio/document_open.hpp"
#include "open_files.hpp"
#include "state.hpp"

namespace zv {

bool is_export_window(const std::string& label) {
  const std::size_t n = std::strlen(kExportWindowPrefix);
  return label.size() >= n && label.compare(0, n, kExportWindowPrefix) == 0;
}

void forget_window_state(AppState& state, const std::string& label) {
  if (state.quitting.load()) return;  // the session written during the quit keeps it
  auto states = state.window_states.lock();
  states->erase(label);
}

void handle_window_destroyed(AppHandle& app, ManagedState& ms, const std::string& label) {
  if (is_export_window(label)) return;
  forget_ready_window(ms.inbox, label);
  forget_window_state(ms.state, label);
  release_window_documents(ms.state.documents, label);
  // fetch_sub returns the count before the decrement, so 1 means this was the last window. With
  // two open, the first call sees 2 and returns; the second sees 1 and goes on to exit.
  if (ms.state.open_windows.fetch_sub(1) != 1) return;
  // The last editor window is gone: a marked update is installed (or the
  // program restarted) here, and this call does not come back.
  install_pending_update_on_exit(ms.manager, updater_config());
  app.exit(0);
}

void start_quit(AppHandle& app, AppState& state) {
  // Set before any close request goes out, so that a window destroyed in response keeps its stored
  // state.
  state.quitting.exchange(true);
  for (const auto& label : app.window_labels()) app.request_close(label);
}

Result<void> quit_cancelled(AppHandle& app, UpdateManager& manager, AppState& state) {
  std::vector<std::string> open = app.window_labels();
  // Cleared before the pruning, so a window destroyed from here on erases its own state again.
  state.quitting.exchange(false);
  {
    auto states = state.window_states.lock();
    for (auto it = states->begin(); it != states->end();) {
      if (std::find(open.begin(), open.end(), it->first) == open.end()) {
        it = states->erase(it);
      } else {
        ++it;
      }
    }
  }
  // The exchange takes the mark and clears it in one step, so one mark leads to one event.
  if (manager.install_at_exit.exchange(false)) {
    bool installed;
    {
      std::lock_guard<std::mutex> lk(manager.downloaded_mutex);
      installed = manager.downloaded.installed;
    }
    Json payload = Json::object();
    payload["installed"] = installed;
    app.emit_all(kUpdateRestartCancelledEvent, to_json_text(payload));
  }
  return {};
}

// Replaces the label's earlier state as a whole, or adds an entry if there is none.
Result<void> store_window_state(AppState& state, std::string label, std::vector<TabState> tabs,
                                std::uint64_t active_tab_index) {
  auto states = state.window_states.lock();
  (*states)[std::move(label)] = WindowState{std::move(tabs), active_tab_index};
  return {};
}

}  // namespace zv
