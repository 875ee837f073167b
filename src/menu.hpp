#pragma once
// The menu bar's model: its entries, the registries of the items that later
// commands change, the clicks that become page actions, and the menu state
// that the page keeps in step (theme marks, view marks and the guide label,
// accelerators).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/app_handle.hpp"
#include "api/menu_items.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct AppState;
struct ThemeMenuItems;

inline constexpr const char* kMenuActionEvent = "menu-action";

// Builds the whole bar, registering the plain items in menu_items, the two
// view check items in check_items and the three theme items in theme_items.
MenuBarModel build_app_menu(AppState& state, const AboutMetadata& about);

// An enabled plain (check) item without accelerator, entered in menu_items
// (check_items) under its id; an item already there under that id is replaced.
MenuItemRef add_menu_item(AppState& state, std::string id, std::string label);
MenuItemRef add_check_item(AppState& state, std::string id, std::string label);

// A click: "help" does nothing, "quit-app" starts the quit, "new-window" opens
// a window; the theme items also set the theme marks; every other id (and the
// theme ids) goes as menu-action to the focused window, else to the window
// whose bar was clicked (every window has its own), else to "main".
void handle_menu_event(AppHandle& app, AppState& state, const std::string& id, const std::string& clicked_window = "");

// Exactly the item named by theme is checked; any other text clears all three.
void set_theme_checks(const ThemeMenuItems& items, std::string_view theme);

// Command bodies.
Result<void> sync_theme_menu(AppState& state, std::string_view theme);
Result<void> sync_view_menu_items(AppState& state, bool word_wrap, bool ruler, std::uint32_t ruler_column);
// id → accelerator text or none. Reply: the ids whose text did not parse.
using AcceleratorRequest = std::map<std::string, std::optional<std::string>>;
Result<Json> set_menu_accelerators(AppState& state, const AcceleratorRequest& accelerators);

}  // namespace zv
