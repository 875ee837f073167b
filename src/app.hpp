#pragma once
// The program's hooks into the window shell: start-up, second launch, run and
// window events; commands enter through dispatch_command (commands/bridge.hpp).
// The shell's run() (src/lib.cpp) creates ManagedState once and calls these on
// the main thread.
#include <string>
#include <vector>

#include "api/app_handle.hpp"

namespace zv {

struct ManagedState;  // AppState, OpenFilesInbox, UpdateManager, ... (src/state.hpp)

// argv as the process got it (argv[0] first); cwd "" when unreadable.
void setup_app(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv, const std::string& cwd);
// The event loop is ready (after `main` exists and setup_app ran).
void on_run_ready(AppHandle& app, ManagedState& ms);
// A second launch handed over its argv and working folder.
void on_second_instance(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv, const std::string& cwd);
// An editor window was destroyed (export windows are not reported).
void on_window_destroyed(AppHandle& app, ManagedState& ms, const std::string& label);

}  // namespace zv
