/*
 * Passes the shared state, with the app or the caller's label, to the session functions and
 * returns their results unchanged.
 */
#include "commands/session_commands.hpp"

#include "session.hpp"
#include "state.hpp"

namespace zv {

Result<void> save_session_command(AppHandle& app, ManagedState& ms) { return save_session(app, ms.state); }

Result<Json> load_session_command(ManagedState& ms, const std::string& caller_label) {
  return load_session(ms.state, caller_label);
}

}  // namespace zv
