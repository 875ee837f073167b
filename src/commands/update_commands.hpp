/*
 * Declares the calls that check for, download and install an update, with ManagedState left
 * incomplete because they take it by reference.
 */
#pragma once
// The updater's three commands.
#include "api/app_handle.hpp"
#include "api/call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct ManagedState;

Result<Json> update_check_command(ManagedState& ms, bool manual);
Result<void> update_download_command(ManagedState& ms, ChannelSink* sink);
Result<void> update_install_and_restart_command(AppHandle& app, ManagedState& ms);

}  // namespace zv
