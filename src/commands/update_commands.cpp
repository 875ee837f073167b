/*
 * Hands the update commands to the updater, passing each the manager held in the managed state;
 * the check adds the data folder and clock, the install the app's state.
 */
#include "commands/update_commands.hpp"

#include "platform/app_paths.hpp"
#include "state.hpp"
#include "updater.hpp"

namespace zv {

Result<Json> update_check_command(ManagedState& ms, bool manual) {
  return check_for_update(ms.manager, manual, updater_config(), app_data_dir(), now_unix_seconds);
}

Result<void> update_download_command(ManagedState& ms, ChannelSink* sink) {
  return download_update(ms.manager, updater_config(), sink);
}

Result<void> update_install_and_restart_command(AppHandle& app, ManagedState& ms) {
  return install_update_and_restart(app, ms.manager, ms.state);
}

}  // namespace zv
