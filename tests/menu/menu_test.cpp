// The menu model: the bar's entries, the registries, clicks and the commands
// that keep marks, labels and accelerators in step with the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../core/fake_app.hpp"
#include "../support/dispatch_call.hpp"
#include "menu.hpp"
#include "state.hpp"

namespace zv {
namespace {

using testing::FakeApp;
using testing_support::call;

// The constructor fills the registries inside ms.state as a side effect of building the bar, so
// both halves come from the same build_app_menu call. A bare ManagedState, as before_menu uses
// further down, has had no menu built.
struct Built {
  ManagedState ms;
  MenuBarModel bar;
  Built() { bar = build_app_menu(ms.state, {"Zorvane", "0.1.8"}); }

  // The temporary lock ends with this statement, so the reference is used unlocked. It stays valid
  // because the registry shares ownership of the item. An id that is not registered makes at()
  // throw, which fails the test.
  MenuItem& plain(const std::string& id) { return *ms.state.menu_items.lock()->at(id); }
  MenuItem& check(const std::string& id) { return *ms.state.check_items.lock()->at(id); }
  // The first star reaches what the lock guards, the second the theme items stored in it. Those
  // are set while the menu is built, so this needs a built menu.
  ThemeMenuItems themes() { return **ms.state.theme_items.lock(); }
  // The order is light, dark, system: {false, true, false} means that Dark alone is marked.
  std::vector<bool> theme_marks() {
    auto t = themes();
    return {t.light->checked(), t.dark->checked(), t.system->checked()};
  }
};

// One line per entry: "item ID LABEL", "check ID LABEL [x]", "---", "undo", "sub LABEL(n)".
std::vector<std::string> describe(const std::vector<MenuEntry>& entries) {
  // Indexed by the numeric value of e.predefined, so the names must stay in the enumerators'
  // order. A new predefined kind needs its name at the same position, or the lookup shifts or runs
  // past the end.
  static const char* kNames[] = {"---", "undo", "redo", "cut", "copy", "paste", "select-all", "minimize", "maximize", "about"};
  std::vector<std::string> out;
  for (const auto& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::Item:
        // The kind decides the prefix and the mark adds the suffix, so a checked theme item reads
        // "check set-theme-dark Dark [x]" and a plain one "item save Save".
        out.push_back(std::string(e.item->kind() == MenuItemKind::Check ? "check " : "item ") + e.item->id() + " " +
                      e.item->label() + (e.item->checked() ? " [x]" : ""));
        break;
      case MenuEntry::Kind::Predefined:
        // A label is appended when the entry has one, which gives "about About Zorvane" but a bare
        // "undo".
        out.push_back(kNames[static_cast<int>(e.predefined)] + (e.label.empty() ? "" : " " + e.label));
        break;
      case MenuEntry::Kind::Submenu:
        // The number counts direct entries, separators included. File has 11 items, 4 separators
        // and 1 submenu, hence "sub File(16)"; what the submenu holds is not added.
        out.push_back("sub " + e.label + "(" + std::to_string(e.entries.size()) + ")");
        break;
    }
  }
  return out;
}

// Walks depth first, so the export items land between "save-as" and "close-tab". Predefined
// entries have no item and are skipped. The pointers do not own anything and are good for as long
// as the bar is.
std::vector<MenuItem*> all_items(const std::vector<MenuEntry>& entries) {
  std::vector<MenuItem*> out;
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Item) out.push_back(e.item.get());
    if (e.kind == MenuEntry::Kind::Submenu) {
      auto sub = all_items(e.entries);
      out.insert(out.end(), sub.begin(), sub.end());
    }
  }
  return out;
}

// Compares whole id sets, so an item registered by mistake fails just like a missing one. "help"
// and "quit-app" are in the bar but in neither registry, which is why later commands can't reach
// them by id. The three theme items sit in a slot of their own.
TEST(MenuBuild, RegistriesHoldExactlyTheChangeableItems) {
  Built b;
  std::set<std::string> plain, checks;
  for (auto& [id, item] : *b.ms.state.menu_items.lock()) {
    plain.insert(id);
    EXPECT_EQ(item->id(), id);
  }
  for (auto& [id, item] : *b.ms.state.check_items.lock()) checks.insert(id);
  EXPECT_EQ(plain, (std::set<std::string>{"export-pdf", "export-html", "export-png", "new-tab", "new-window", "open-file",
                                          "open-path", "save", "save-as", "close-tab", "reopen-last-tab", "settings",
                                          "keyboard-shortcuts", "find", "find-replace", "find-next", "find-previous",
                                          "goto-line", "toggle-mode", "toggle-preview", "zoom-in", "zoom-out",
                                          "zoom-reset", "next-tab", "previous-tab", "check-for-updates"}));
  EXPECT_EQ(checks, (std::set<std::string>{"toggle-word-wrap", "toggle-ruler"}));
  auto t = b.themes();
  EXPECT_EQ(t.light->id(), "set-theme-light");
  EXPECT_EQ(t.dark->id(), "set-theme-dark");
  EXPECT_EQ(t.system->id(), "set-theme-system");
  // Dark is marked straight after the build, before the page has sent any theme.
  EXPECT_EQ(b.theme_marks(), (std::vector<bool>{false, true, false}));

  // The registries hold the very items the bar shows.
  auto shown = all_items(b.bar.menus);
  // Compares addresses, not ids: a copy with the right id would pass an id check, yet changing it
  // through the registry would leave the visible entry as it was.
  for (auto& [id, item] : *b.ms.state.menu_items.lock())
    EXPECT_NE(std::find(shown.begin(), shown.end(), item.get()), shown.end()) << id;
}

// The top level is an ASSERT because the checks after it index menus[0] to menus[4] directly.
TEST(MenuBuild, EntriesLabelsAndOrder) {
  Built b;
  ASSERT_EQ(describe(b.bar.menus), (std::vector<std::string>{"sub File(16)", "sub Edit(14)", "sub View(11)",
                                                              "sub Window(5)", "sub Help(4)"}));
  EXPECT_EQ(describe(b.bar.menus[0].entries),
            (std::vector<std::string>{"item new-tab New Tab", "item new-window New Window", "item open-file Open…",
                                      "item open-path Open Path…", "---", "item save Save", "item save-as Save As…",
                                      "sub Export As(3)", "---", "item close-tab Close Tab",
                                      "item reopen-last-tab Reopen Closed Tab", "---", "item settings Settings…",
                                      "item keyboard-shortcuts Keyboard Shortcuts…", "---", "item quit-app Exit"}));
  // Separators count towards the index: four items, a separator, Save and Save As come first, so
  // Export As is entry 7.
  EXPECT_EQ(describe(b.bar.menus[0].entries[7].entries),
            (std::vector<std::string>{"item export-pdf PDF…", "item export-html HTML…", "item export-png PNG Image…"}));
  EXPECT_EQ(describe(b.bar.menus[1].entries),
            (std::vector<std::string>{"undo", "redo", "---", "cut", "copy", "paste", "select-all", "---",
                                      "item find Find…", "item find-replace Find and Replace…",
                                      "item find-next Find Next", "item find-previous Find Previous", "---",
                                      "item goto-line Go to Line…"}));
  EXPECT_EQ(describe(b.bar.menus[2].entries),
            (std::vector<std::string>{"item toggle-mode Toggle Plaintext/Markdown Mode",
                                      "item toggle-preview Toggle Preview (Read-Only)", "---",
                                      "check toggle-word-wrap Word Wrap", "check toggle-ruler Column Guide", "---",
                                      "item zoom-in Zoom In", "item zoom-out Zoom Out", "item zoom-reset Actual Size",
                                      "---", "sub Theme(3)"}));
  // Theme is entry 10, the last of the View menu, again counting the separators at 2, 5 and 9.
  EXPECT_EQ(describe(b.bar.menus[2].entries[10].entries),
            (std::vector<std::string>{"check set-theme-light Light", "check set-theme-dark Dark [x]",
                                      "check set-theme-system System"}));
  EXPECT_EQ(describe(b.bar.menus[3].entries),
            (std::vector<std::string>{"minimize", "maximize", "---", "item next-tab Show Next Tab",
                                      "item previous-tab Show Previous Tab"}));
  EXPECT_EQ(describe(b.bar.menus[4].entries),
            (std::vector<std::string>{"item help Zorvane Help", "---", "item check-for-updates Check for Updates…",
                                      "about About Zorvane"}));
  // Name and version are the two strings that Built hands to build_app_menu, carried through
  // unchanged.
  const auto& about = b.bar.menus[4].entries[3].about;
  EXPECT_EQ(about.name, "Zorvane");
  EXPECT_EQ(about.version, "0.1.8");

  // Only Exit has an accelerator, and it is the one bound natively.
  for (MenuItem* item : all_items(b.bar.menus)) {
    // The other items start without a key and get one later through set_menu_accelerators, so one
    // found here would have been set by the build.
    if (item->id() == "quit-app") {
      EXPECT_EQ(item->accelerator(), (Accelerator{.ctrl = true, .keysym = "q"}));
      EXPECT_TRUE(item->native_accelerator());
    } else {
      EXPECT_FALSE(item->accelerator()) << item->id();
      EXPECT_FALSE(item->native_accelerator()) << item->id();
    }
  }
}

TEST(MenuBuild, AddingAnIdAgainReplacesTheRegisteredItem) {
  Built b;
  // Holding the first item here keeps it alive, so the new item can't reuse its address and make
  // the inequality below fail by chance.
  auto old = b.ms.state.menu_items.lock()->at("save");
  auto fresh = add_menu_item(b.ms.state, "save", "Save Again");
  EXPECT_NE(old, fresh);
  EXPECT_EQ(b.ms.state.menu_items.lock()->at("save"), fresh);
  // There are 26 plain ids after the build. The count stays at 26 because the second "save" takes
  // over the existing key instead of adding one.
  EXPECT_EQ(b.ms.state.menu_items.lock()->size(), 26u);
}

// The target is the focused window, else the clicked one if it is open, else "main" if it is open,
// else nobody. Row 2 shows focus winning over the click: "window-1" has focus, "main" was clicked,
// and "window-1" gets the action.
TEST(MenuClick, WhereEachIdGoes) {
  struct Case {
    std::string id, focused;
    std::vector<std::string> windows;
    std::string target;         // "" = no menu-action at all
    std::string clicked = "";   // the window whose bar was clicked
  };
  // Row 5 clicks "window-1" when just "main" is open, so the action falls back to "main". Row 6
  // has no focus and no "main", so nothing is sent. "tab-3" is in no registry and is still passed
  // on, while the last three ids are not sent to the page as a menu-action.
  const Case cases[] = {
      {"zoom-in", "window-1", {"main", "window-1"}, "window-1"},
      {"zoom-in", "window-1", {"main", "window-1"}, "window-1", "main"},
      {"zoom-in", "", {"main", "window-1"}, "main"},
      {"zoom-in", "", {"main", "window-1"}, "window-1", "window-1"},
      {"zoom-in", "", {"main"}, "main", "window-1"},
      {"zoom-in", "", {"window-1"}, ""},
      {"toggle-word-wrap", "main", {"main"}, "main"},
      {"set-theme-dark", "main", {"main"}, "main"},
      {"tab-3", "main", {"main"}, "main"},
      {"help", "main", {"main"}, ""},
      {"quit-app", "main", {"main"}, ""},
      {"new-window", "main", {"main"}, ""},
  };
  for (const auto& c : cases) {
    // A fresh menu and app for each row, because a click such as "set-theme-dark" changes marks
    // and emits would pile up from row to row.
    Built b;
    FakeApp app;
    app.windows = c.windows;
    app.focused = c.focused;
    handle_menu_event(app, b.ms.state, c.id, c.clicked);
    std::vector<std::string> actions;
    // Other events may be emitted too, so they are filtered out. The payload is JSON text, which
    // is why the expected string has quotes around the id.
    for (const auto& e : app.emits)
      if (e.event == "menu-action") actions.push_back(e.target + " " + e.payload);
    if (c.target.empty())
      EXPECT_TRUE(actions.empty()) << c.id;
    else
      EXPECT_EQ(actions, std::vector<std::string>{c.target + " \"" + c.id + "\""}) << c.id;
  }
}

// Three separate setups, so that the windows and marks of one action can't influence the next.
TEST(MenuClick, QuitNewWindowAndThemeDoTheirOwnPart) {
  Built b;
  FakeApp app;
  app.windows = {"main", "window-1"};
  handle_menu_event(app, b.ms.state, "quit-app");
  // Quitting is a flag plus a close request to each open window, in window order. Both parts are
  // checked, since close requests alone would not tell a quit from closing windows one by one.
  EXPECT_TRUE(b.ms.state.quitting.load());
  EXPECT_EQ(app.close_requests, (std::vector<std::string>{"main", "window-1"}));

  Built b2;
  FakeApp app2;
  app2.windows = {"main"};
  handle_menu_event(app2, b2.ms.state, "new-window");
  // Must stop the test on failure, as the next line reads created[0].
  ASSERT_EQ(app2.created.size(), 1u);
  EXPECT_EQ(app2.created[0].second, "index.html");

  Built b3;
  FakeApp app3;
  app3.windows = {"main"};
  // The click moves the mark itself, with no sync_theme_menu call from the page in between.
  handle_menu_event(app3, b3.ms.state, "set-theme-system");
  EXPECT_EQ(b3.theme_marks(), (std::vector<bool>{false, false, true}));
  // "set-theme-" alone names no theme: all marks go.
  handle_menu_event(app3, b3.ms.state, "set-theme-");
  EXPECT_EQ(b3.theme_marks(), (std::vector<bool>{false, false, false}));
}

TEST(MenuCommands, SyncThemeMenu) {
  // Names match exactly: "Dark" with a capital and "dark " with a trailing space are unknown. An
  // unknown name is no error; it clears the three marks and the command still answers null.
  const std::pair<std::string, std::vector<bool>> cases[] = {
      {"light", {true, false, false}}, {"dark", {false, true, false}}, {"system", {false, false, true}},
      {"Dark", {false, false, false}}, {"", {false, false, false}},    {"dark ", {false, false, false}},
  };
  for (const auto& [theme, marks] : cases) {
    Built b;
    auto a = call(b.ms, "sync_theme_menu", Json{{"theme", theme}});
    EXPECT_TRUE(a.ok) << theme;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(b.theme_marks(), marks) << theme;
  }
  // With no menu built the command has nothing to mark and still succeeds. A theme of the wrong
  // type is refused even then, because arguments are decoded before the command runs.
  ManagedState before_menu;
  EXPECT_EQ(call(before_menu, "sync_theme_menu", Json{{"theme", "dark"}}).json, "null");
  EXPECT_FALSE(call(before_menu, "sync_theme_menu", Json{{"theme", 1}}).ok);
}

TEST(MenuCommands, SyncViewMenuSetsMarksAndRelabelsTheGuide) {
  Built b;
  // The guide is off in this call and its label still takes the column, so the text follows
  // rulerColumn and not the mark.
  auto a = call(b.ms, "sync_view_menu", Json{{"wordWrap", true}, {"ruler", false}, {"rulerColumn", 120}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  EXPECT_TRUE(b.check("toggle-word-wrap").checked());
  EXPECT_FALSE(b.check("toggle-ruler").checked());
  EXPECT_EQ(b.check("toggle-ruler").label(), "Column Guide at 120");

  // Flips both marks and the column, so a command that could set a mark but not clear it would
  // fail here.
  call(b.ms, "sync_view_menu", Json{{"wordWrap", false}, {"ruler", true}, {"rulerColumn", 80}});
  EXPECT_FALSE(b.check("toggle-word-wrap").checked());
  EXPECT_TRUE(b.check("toggle-ruler").checked());
  EXPECT_EQ(b.check("toggle-ruler").label(), "Column Guide at 80");

  // Bad arguments are the bridge's errors and change nothing.
  for (const Json& bad : {Json{{"wordWrap", true}, {"ruler", false}, {"rulerColumn", -1}},
                          Json{{"wordWrap", "yes"}, {"ruler", false}, {"rulerColumn", 10}},
                          Json{{"wordWrap", true}, {"ruler", false}, {"rulerColumn", 4294967296ull}},
                          Json{{"wordWrap", true}, {"ruler", false}}}) {
    // The column is refused below zero and at 4294967296, one past the largest unsigned 32-bit
    // value. The other two rows have a string for a boolean and a missing key.
    auto r = call(b.ms, "sync_view_menu", bad);
    EXPECT_FALSE(r.ok) << bad.dump();
    EXPECT_NE(r.json.find("invalid args"), std::string::npos) << r.json;
  }
  // The refused calls carried columns such as 10, so a label still at 80 shows that none of them
  // got as far as relabelling.
  EXPECT_EQ(b.check("toggle-ruler").label(), "Column Guide at 80");

  ManagedState before_menu;
  EXPECT_TRUE(call(before_menu, "sync_view_menu", Json{{"wordWrap", true}, {"ruler", true}, {"rulerColumn", 1}}).ok);
}

TEST(MenuCommands, SetMenuAcceleratorsMixedRequest) {
  Built b;
  // Gives both items a key first; otherwise the checks that they end up without one would pass
  // even if the command did nothing.
  b.plain("find").set_accelerator(parse_accelerator("Control+KeyF"));
  b.plain("zoom-in").set_accelerator(parse_accelerator("Control+Equal"));
  auto a = call(b.ms, "set_menu_accelerators",
                Json{{"accelerators",
                      {{"save", "Control+KeyS"},
                       {"find", nullptr},
                       {"zoom-in", "Control+NoSuchKey"},
                       {"quit-app", "Control+KeyX"},
                       {"no-such-item", "Bogus+Bogus"},
                       {"toggle-word-wrap", "Alt+KeyZ"},
                       {"bold", "Control+KeyB"}}}});
  ASSERT_TRUE(a.ok) << a.json;
  // The reply lists ids that exist but whose text can't be parsed. "no-such-item" has bad text as
  // well and is not listed, since an unknown id is skipped whatever its text. The null for "find"
  // is a request to clear, not a failure.
  EXPECT_EQ(a.json, "[\"zoom-in\"]");
  EXPECT_EQ(b.plain("save").accelerator(), (Accelerator{.ctrl = true, .keysym = "s"}));
  EXPECT_FALSE(b.plain("find").accelerator());
  // A text that fails to parse also removes the old key, so Control+Equal does not linger on
  // "zoom-in".
  EXPECT_FALSE(b.plain("zoom-in").accelerator());
  EXPECT_EQ(b.check("toggle-word-wrap").accelerator(), (Accelerator{.alt = true, .keysym = "z"}));
  // Exit keeps its own key.
  auto quit = b.bar.menus[0].entries[15].item;
  // Exit is taken from the bar by position because it is in no registry; the id check guards
  // against the position shifting.
  EXPECT_EQ(quit->id(), "quit-app");
  EXPECT_EQ(quit->accelerator(), (Accelerator{.ctrl = true, .keysym = "q"}));
}

TEST(MenuCommands, SetMenuAcceleratorsRefusesBadShapesAndChangesNothing) {
  Built b;
  b.plain("save").set_accelerator(parse_accelerator("Control+KeyS"));
  // An empty request is valid and leaves "save" alone: leaving an id out does not clear its key,
  // null does.
  EXPECT_EQ(call(b.ms, "set_menu_accelerators", Json{{"accelerators", Json::object()}}).json, "[]");
  EXPECT_TRUE(b.plain("save").accelerator());
  for (const Json& bad : {Json::array({"save"}), Json{{"save", 5}}, Json{{"find", nullptr}, {"save", {{"a", "b"}}}},
                          Json("save"), Json(nullptr)}) {
    // The third shape mixes a valid null for "find" with an object for "save". One bad value makes
    // the whole request fail, so the map must be decoded completely before any item is touched.
    auto a = call(b.ms, "set_menu_accelerators", Json{{"accelerators", bad}});
    EXPECT_FALSE(a.ok) << bad.dump();
    EXPECT_NE(a.json.find("invalid args `accelerators` for command `set_menu_accelerators`"), std::string::npos)
        << a.json;
    EXPECT_TRUE(b.plain("save").accelerator()) << bad.dump();
  }
  EXPECT_FALSE(call(b.ms, "set_menu_accelerators", Json::object()).ok);
}

// A text that failed here would come back in the reply of set_menu_accelerators and leave its menu
// item with no key.
TEST(MenuCommands, EveryPageAcceleratorOfTheDefaultTableParses) {
  // What the page sends for its default bindings on Linux.
  for (const char* text : {"Control+KeyT", "Control+KeyN", "Control+KeyO", "Control+Alt+KeyO", "Control+KeyS",
                           "Control+Shift+KeyS", "Control+KeyW", "Control+Shift+KeyT", "Control+Comma",
                           "Control+KeyF", "Control+KeyH", "F3", "Shift+F3", "Control+KeyG", "Control+Shift+KeyM",
                           "Control+Shift+KeyP", "Alt+KeyZ", "Control+Equal", "Control+Minus", "Control+Digit0",
                           "Control+Tab", "Control+Shift+Tab", "Control+Digit1", "Control+Digit9",
                           "Control+Alt+Digit1", "Control+Shift+Digit8", "Control+Shift+Period", "Alt+Super+KeyO",
                           "Control+PageDown", "Control+F4", "Super+BracketLeft"})
    EXPECT_TRUE(parse_accelerator(text)) << text;
}

TEST(MenuAccelerators, Grammar) {
  // Zero or more modifiers come first, then exactly one key. Modifier names ignore case, and
  // repeating one changes nothing. Function keys run from F1 to F24 with no leading zero. Page key
  // names turn into keysyms, so "KeyO" gives "o" and "PageDown" gives "Page_Down".
  const std::pair<const char*, std::optional<Accelerator>> cases[] = {
      {"CmdOrCtrl+Q", Accelerator{.ctrl = true, .keysym = "q"}},
      {"Control+Shift+Equal", Accelerator{.ctrl = true, .shift = true, .keysym = "equal"}},
      {"Alt+Super+KeyO", Accelerator{.alt = true, .super = true, .keysym = "o"}},
      {"shift+f3", Accelerator{.shift = true, .keysym = "F3"}},
      {"F24", Accelerator{.keysym = "F24"}},
      {"Control+PageDown", Accelerator{.ctrl = true, .keysym = "Page_Down"}},
      {"Control+Numpad5", Accelerator{.ctrl = true, .keysym = "KP_5"}},
      {"Control+Quote", Accelerator{.ctrl = true, .keysym = "apostrophe"}},
      {"Control+Control+KeyA", Accelerator{.ctrl = true, .keysym = "a"}},
      {"Control+NoSuchKey", std::nullopt},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
      {"F01", std::nullopt},
      {"Control+", std::nullopt},
      {"+KeyA", std::nullopt},
      {"Control++KeyA", std::nullopt},
      {"Control", std::nullopt},
      {"KeyA+KeyB", std::nullopt},
      {"Hyper+KeyA", std::nullopt},
      {"", std::nullopt},
      {"Control+Key", std::nullopt},
      {"Control+KeyAB", std::nullopt},
      {"Control+Key\xc3\xa9", std::nullopt},
      {"Ctrl+S", Accelerator{.ctrl = true, .keysym = "s"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_accelerator(text), expected) << text;
  // The length 10 is spelled out because a plain C string would end at the NUL and test "Control+"
  // again, which is already refused for lacking a key.
  EXPECT_FALSE(parse_accelerator(std::string_view("Control+\0A", 10)));
}

TEST(MenuItems, EveryChangeThroughARegistryReachesTheShellHook) {
  Built b;
  std::vector<std::string> seen;
  // The hook sits on the guide item alone, so the word wrap update made by the same call is not
  // recorded.
  b.check("toggle-ruler").set_on_change([&](const MenuItem& item) {
    seen.push_back(item.label() + (item.checked() ? " [x]" : ""));
  });
  ASSERT_TRUE(sync_view_menu_items(b.ms.state, false, true, 72));
  // The hook runs once per change, and the mark is set before the label. The first entry therefore
  // has the new mark with the old text.
  EXPECT_EQ(seen, (std::vector<std::string>{"Column Guide [x]", "Column Guide at 72 [x]"}));
}

}  // namespace
}  // namespace zv
