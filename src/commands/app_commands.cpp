#include "commands/app_commands.hpp"

#include "open_files.hpp"
#include "session.hpp"
#include "state.hpp"
#include "window_lifecycle.hpp"

namespace zv {

Result<Json> take_pending_open_files_command(ManagedState& ms, const std::string& caller_label) {
  return take_pending_open_files(ms.inbox, caller_label);
}

Result<Json> open_new_window_command(AppHandle& app, ManagedState& ms, std::optional<std::uint64_t> restore_index) {
  auto label = open_new_window(app, ms.state, restore_index);
  // The new page restores its entry from the session "main" read, not from
  // a file "main" may have rewritten by then.
  if (label && restore_index && label->is_string()) hand_session_to_window(ms.state, label->get<std::string>());
  return label;
}

Result<void> report_window_state_command(AppHandle& app, ManagedState& ms, std::string label,
                                         std::vector<TabState> tabs, std::uint64_t active_tab_index) {
  if (auto ok = check_window_report(app, label, tabs); !ok) return ok;
  return store_window_state(ms.state, std::move(label), std::move(tabs), active_tab_index);
}

Result<void> quit_cancelled_command(AppHandle& app, ManagedState& ms) {
  return quit_cancelled(app, ms.manager, ms.state);
}

}  // namespace zv
