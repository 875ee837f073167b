#pragma once
// When the program ends, and the per-window state the session is saved from.
// Every editor window counts in AppState::open_windows; the last one destroyed
// ends the process. A whole-program quit asks every window to close, and each
// page either lets its window go or calls quit_cancelled.
#include <cstdint>
#include <string>
#include <vector>

#include "api/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "window_state.hpp"

namespace zv {

struct AppState;
struct ManagedState;
struct UpdateManager;

inline constexpr const char* kExportWindowPrefix = "zorvane-export-";
inline constexpr const char* kUpdateRestartCancelledEvent = "update-restart-cancelled";

// True for the hidden export windows, which are neither counted nor tracked.
bool is_export_window(const std::string& label);

// A window is gone: it leaves the ready set, its stored state goes (unless a
// quit is under way), the count falls, and at zero the process exits with 0.
void handle_window_destroyed(AppHandle& app, ManagedState& ms, const std::string& label);
// Drops the label's stored state unless a quit is under way.
void forget_window_state(AppState& state, const std::string& label);

// Sets quitting and sends every editor window a close request.
void start_quit(AppHandle& app, AppState& state);
// Command body: clears quitting, drops the states of windows that closed in the
// meantime and, when an update install was marked, clears the mark and tells
// every window.
Result<void> quit_cancelled(AppHandle& app, UpdateManager& manager, AppState& state);

// Command body of report_window_state.
Result<void> store_window_state(AppState& state, std::string label, std::vector<TabState> tabs,
                                std::uint64_t active_tab_index);

}  // namespace zv
