/*
 * Builds the menu bar model and keeps its items in step with later commands. build_app_menu has to
 * run first: it places the same shared item objects in the bar and in the registries of AppState.
 * The sync functions and set_menu_accelerators find items there by id and change them in place, so
 * the bar need not be rebuilt. Clicks travel the other way: a few ids are handled natively, and
 * the rest are sent to one window as an event. Registry access goes through lock(), and an item
 * that is not registered is skipped.
 */
#include "menu.hpp"

#include <utility>

#include "open_files.hpp"
#include "state.hpp"
#include "window_lifecycle.hpp"

namespace zv {
namespace {

using Entries = std::vector<MenuEntry>;

MenuItemRef check_item(std::string id, std::string label, bool checked) {
  return std::make_shared<MenuItem>(MenuItemKind::Check, std::move(id), std::move(label), checked);
}

}  // namespace

MenuItemRef add_menu_item(AppState& state, std::string id, std::string label) {
  // id is copied here because the next statement moves it into the registry key. Bar and registry
  // share this one object, so a change made through the registry reaches the bar's item.
  auto item = std::make_shared<MenuItem>(MenuItemKind::Plain, id, std::move(label));
  (*state.menu_items.lock())[std::move(id)] = item;
  return item;
}

// Starts unchecked; sync_view_menu_items sets the real mark later.
MenuItemRef add_check_item(AppState& state, std::string id, std::string label) {
  auto item = check_item(id, std::move(label), false);
  (*state.check_items.lock())[std::move(id)] = item;
  return item;
}

MenuBarModel build_app_menu(AppState& state, const AboutMetadata& about) {
  // Each call also registers the item under its id, which is what lets set_menu_accelerators find
  // it.
  auto item = [&](const char* id, const char* label) { return MenuEntry::of(add_menu_item(state, id, label)); };
  auto sep = [] { return MenuEntry::separator(); };

  Entries export_as{item("export-pdf", "PDF…"), item("export-html", "HTML…"), item("export-png", "PNG Image…")};
  Entries file{item("new-tab", "New Tab"),
               item("new-window", "New Window"),
               item("open-file", "Open…"),
               item("open-path", "Open Path…"),
               sep(),
               item("save", "Save"),
               item("save-as", "Save As…"),
               MenuEntry::submenu("Export As", std::move(export_as)),
               sep(),
               item("close-tab", "Close Tab"),
               item("reopen-last-tab", "Reopen Closed Tab")};
  file.push_back(sep());
  file.push_back(item("settings", "Settings…"));
  file.push_back(item("keyboard-shortcuts", "Keyboard Shortcuts…"));
  file.push_back(sep());
  // Exit is the one key bound natively: it must work whatever the page does.
  file.push_back(MenuEntry::of(std::make_shared<MenuItem>(MenuItemKind::Plain, "quit-app", "Exit", false,
                                                          parse_accelerator("CmdOrCtrl+Q"), true)));

  Entries edit{MenuEntry::standard(PredefinedItem::Undo),
               MenuEntry::standard(PredefinedItem::Redo),
               sep(),
               MenuEntry::standard(PredefinedItem::Cut),
               MenuEntry::standard(PredefinedItem::Copy),
               MenuEntry::standard(PredefinedItem::Paste),
               MenuEntry::standard(PredefinedItem::SelectAll),
               sep(),
               item("find", "Find…"),
               item("find-replace", "Find and Replace…"),
               item("find-next", "Find Next"),
               item("find-previous", "Find Previous"),
               sep(),
               item("goto-line", "Go to Line…")};

  // Made with check_item, not add_check_item, so these three stay out of check_items and cannot be
  // given accelerators by id. They live in theme_items as a named set instead. Dark is marked
  // until a click or sync_theme_menu says otherwise.
  ThemeMenuItems theme{check_item("set-theme-light", "Light", false), check_item("set-theme-dark", "Dark", true),
                       check_item("set-theme-system", "System", false)};
  Entries theme_menu{MenuEntry::of(theme.light), MenuEntry::of(theme.dark), MenuEntry::of(theme.system)};
  *state.theme_items.lock() = theme;

  Entries view{item("toggle-mode", "Toggle Plaintext/Markdown Mode"),
               item("toggle-preview", "Toggle Preview (Read-Only)"),
               sep(),
               MenuEntry::of(add_check_item(state, "toggle-word-wrap", "Word Wrap")),
               MenuEntry::of(add_check_item(state, "toggle-ruler", "Column Guide")),
               sep(),
               item("zoom-in", "Zoom In"),
               item("zoom-out", "Zoom Out"),
               item("zoom-reset", "Actual Size"),
               sep(),
               MenuEntry::submenu("Theme", std::move(theme_menu))};

  Entries window{MenuEntry::standard(PredefinedItem::Minimize), MenuEntry::standard(PredefinedItem::Maximize), sep(),
                 item("next-tab", "Show Next Tab"), item("previous-tab", "Show Previous Tab")};

  // Built directly and left unregistered; handle_menu_event returns at once for its id.
  Entries help{MenuEntry::of(std::make_shared<MenuItem>(MenuItemKind::Plain, "help", "Zorvane Help"))};
  help.push_back(sep());
  help.push_back(item("check-for-updates", "Check for Updates…"));
  help.push_back(MenuEntry::about_box("About " + about.name, about));

  MenuBarModel bar;
  bar.menus.push_back(MenuEntry::submenu("File", std::move(file)));
  bar.menus.push_back(MenuEntry::submenu("Edit", std::move(edit)));
  bar.menus.push_back(MenuEntry::submenu("View", std::move(view)));
  bar.menus.push_back(MenuEntry::submenu("Window", std::move(window)));
  bar.menus.push_back(MenuEntry::submenu("Help", std::move(help)));
  return bar;
}

// All three marks are written each time, so the previous choice need not be known. The comparison
// is exact and case-sensitive.
void set_theme_checks(const ThemeMenuItems& items, std::string_view theme) {
  items.light->set_checked(theme == "light");
  items.dark->set_checked(theme == "dark");
  items.system->set_checked(theme == "system");
}

// The order of the tests matters: the first three ids return before any event is sent, while a
// theme id updates the marks and then carries on to the emit below.
void handle_menu_event(AppHandle& app, AppState& state, const std::string& id, const std::string& clicked_window) {
  if (id == "help") return;
  if (id == "quit-app") return start_quit(app, state);
  if (id == "new-window") {
    (void)open_editor_window(app, state, std::nullopt);
    return;
  }
  constexpr std::string_view kThemePrefix = "set-theme-";
  if (id.size() >= kThemePrefix.size() && id.starts_with(kThemePrefix)) {
    // "set-theme-dark" is cut to "dark". The set is empty until build_app_menu has stored it,
    // hence the test. The lock ends with this block, before the event is sent.
    auto items = state.theme_items.lock();
    if (*items) set_theme_checks(**items, std::string_view(id).substr(kThemePrefix.size()));
  }
  // The focused window wins over the one whose bar was clicked. "main" is only a last resort and
  // may no longer exist, so the final has_window test drops the click in that case.
  std::string target = app.focused_window();
  if (target.empty() && app.has_window(clicked_window)) target = clicked_window;
  if (target.empty()) target = "main";
  if (!app.has_window(target)) return;
  app.emit_to(target, kMenuActionEvent, to_json_text(Json(id)));
}

Result<void> sync_theme_menu(AppState& state, std::string_view theme) {
  auto items = state.theme_items.lock();
  if (*items) set_theme_checks(**items, theme);
  return {};
}

Result<void> sync_view_menu_items(AppState& state, bool word_wrap, bool ruler, std::uint32_t ruler_column) {
  auto items = state.check_items.lock();
  // These ids must match the ones registered in build_app_menu; a mismatch would silently leave
  // the item unchanged.
  if (auto it = items->find("toggle-word-wrap"); it != items->end()) it->second->set_checked(word_wrap);
  if (auto it = items->find("toggle-ruler"); it != items->end()) {
    it->second->set_checked(ruler);
    // The label is rewritten even when the guide is off: column 80 gives "Column Guide at 80".
    it->second->set_label("Column Guide at " + std::to_string(ruler_column));
  }
  return {};
}

Result<Json> set_menu_accelerators(AppState& state, const AcceleratorRequest& accelerators) {
  // Both registries stay locked for the whole loop. Other code that needs both at once must take
  // them in this order, or the two could deadlock.
  auto plain = state.menu_items.lock();
  auto checks = state.check_items.lock();
  Json rejected = Json::array();
  for (const auto& [id, text] : accelerators) {
    auto p = plain->find(id);
    auto c = checks->find(id);
    // An id may be present in both registries, in which case both items get the accelerator.
    MenuItem* items[] = {p != plain->end() ? p->second.get() : nullptr, c != checks->end() ? c->second.get() : nullptr};
    // Ids in neither registry, such as "quit-app" and the theme ids, are skipped and not reported,
    // even if their text would not parse. This keeps the native Exit key fixed.
    if (!items[0] && !items[1]) continue;
    // Stays empty both for an id without text and for text that does not parse. A rejected id
    // therefore loses its earlier accelerator as well.
    std::optional<Accelerator> acc;
    if (text) {
      acc = parse_accelerator(*text);
      if (!acc) rejected.push_back(id);
    }
    for (MenuItem* item : items)
      if (item) item->set_accelerator(acc);
  }
  return rejected;
}

}  // namespace zv
