#pragma once
// Commands that keep the native menu in step with the page: the theme marks,
// the view marks with the guide label, and the accelerators shown per item.
#include "commands/bridge.hpp"
#include "menu.hpp"

namespace zv {

// `accelerators`: an object whose values are strings or null.
Result<AcceleratorRequest> read_accelerator_request(const Json& v);

void run_sync_theme_menu(CommandContext& ctx);
void run_sync_view_menu(CommandContext& ctx);
void run_set_menu_accelerators(CommandContext& ctx);

}  // namespace zv
