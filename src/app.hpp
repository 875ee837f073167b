#pragma once
// The program's hooks into the window shell: start-up, second launch, run and
// window events, and the command handler. The shell's run() (src/lib.cpp)
// creates ManagedState once and calls these on the main thread.
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "commands/call.hpp"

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
// True when the name is a command of the table (the call is then answered, now
// or by its task); false leaves the call unanswered for the shell to reject.
bool dispatch_command(ManagedState& ms, CommandCall&& call);

}  // namespace zv
