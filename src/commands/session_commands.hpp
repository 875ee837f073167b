#pragma once
// Commands of the session file: writing the stored window states and
// reading them back at start.
#include <string>

#include "api/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct ManagedState;

Result<void> save_session_command(AppHandle& app, ManagedState& ms);
Result<Json> load_session_command(ManagedState& ms, const std::string& caller_label);

}  // namespace zv
