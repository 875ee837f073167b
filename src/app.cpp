// The program's hooks into the window shell.
#include "app.hpp"

#include "open_files.hpp"
#include "open_item.hpp"
#include "state.hpp"
#include "window_lifecycle.hpp"

namespace zv {

void setup_app(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv, const std::string& cwd) {
  // The event loop has not reported ready yet and no page has asked, so every
  // launch item waits in the inbox for the page of main.
  route_open_items(app, ms.state, ms.inbox, collect_launch_items(argv, cwd));
}

void on_run_ready(AppHandle& app, ManagedState& ms) { ms.inbox.app_ready.exchange(true); }

void on_second_instance(AppHandle& app, ManagedState& ms, const std::vector<std::string>& argv,
                        const std::string& cwd) {
  handle_second_instance(app, ms, argv, cwd);
}

void on_window_destroyed(AppHandle& app, ManagedState& ms, const std::string& label) {
  handle_window_destroyed(app, ms, label);
}

}  // namespace zv
