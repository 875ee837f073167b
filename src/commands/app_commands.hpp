#pragma once
// Commands of the application shell: pending open items, further windows,
// window-state reports and a cancelled quit. Decoded values in, reply out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "window_state.hpp"

namespace zv {

struct ManagedState;

Result<Json> take_pending_open_files_command(ManagedState& ms, const std::string& caller_label);
Result<Json> open_new_window_command(AppHandle& app, ManagedState& ms, std::optional<std::uint64_t> restore_index);
Result<void> report_window_state_command(AppHandle& app, ManagedState& ms, std::string label, std::vector<TabState> tabs,
                                         std::uint64_t active_tab_index);
Result<void> quit_cancelled_command(AppHandle& app, ManagedState& ms);

}  // namespace zv
