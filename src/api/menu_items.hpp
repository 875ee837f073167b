#pragma once
// Native menu items as the menu model and the window shell share them: the
// model builds the bar and keeps items in registries; the shell shows one copy
// of the bar in every editor window and follows each item's changes, so that
// all copies show the same marks, labels and accelerators.
//
// Everything here is used on the main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

// One parsed accelerator: modifiers and the key as an X key-symbol name
// ("s", "equal", "F3", "Page_Down"), which the shell turns into its key value.
struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string keysym;
  bool operator==(const Accelerator&) const = default;
};

// The menu's accelerator grammar: modifier names and one key joined by "+",
// names case-insensitive. Modifiers: CmdOrCtrl, CommandOrControl, Control,
// Ctrl, Alt, Option, Shift, Super, Meta, Cmd, Command (the last three mean
// Super here). Keys: KeyA..KeyZ or A..Z, Digit0..Digit9 or 0..9, F1..F24,
// Numpad0..Numpad9 and the Numpad operators, Equal, Plus, Minus, Comma, Period,
// Slash, Backslash, BracketLeft, BracketRight, Semicolon, Quote, Backquote,
// Space, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End, PageUp,
// PageDown and ArrowUp/Down/Left/Right (or Up/Down/Left/Right). Anything else,
// an empty piece or a text without exactly one key does not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);

enum class MenuItemKind { Plain, Check };

class MenuItem {
 public:
  // native_accelerator: the key is bound by the toolkit itself (it then never
  // reaches the page); otherwise the accelerator is only shown and the page's
  // own key handler dispatches it.
  MenuItem(MenuItemKind kind, std::string id, std::string label, bool checked = false,
           std::optional<Accelerator> accelerator = std::nullopt, bool native_accelerator = false)
      : kind_(kind),
        id_(std::move(id)),
        label_(std::move(label)),
        checked_(checked),
        accelerator_(std::move(accelerator)),
        native_accelerator_(native_accelerator) {}
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  MenuItemKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  bool enabled() const { return true; }
  bool checked() const { return checked_; }
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }
  bool native_accelerator() const { return native_accelerator_; }

  void set_checked(bool checked) {
    checked_ = checked;
    changed();
  }
  void set_label(std::string label) {
    label_ = std::move(label);
    changed();
  }
  void set_accelerator(std::optional<Accelerator> accelerator) {
    accelerator_ = std::move(accelerator);
    changed();
  }

  // The shell's hook, called after every change.
  void set_on_change(std::function<void(const MenuItem&)> on_change) { on_change_ = std::move(on_change); }

 private:
  void changed() {
    if (on_change_) on_change_(*this);
  }

  MenuItemKind kind_;
  std::string id_;
  std::string label_;
  bool checked_;
  std::optional<Accelerator> accelerator_;
  bool native_accelerator_;
  std::function<void(const MenuItem&)> on_change_;
};

// Shared: the menu and a registry hold the same item.
using MenuItemRef = std::shared_ptr<MenuItem>;

// Entries the toolkit carries out itself.
enum class PredefinedItem { Separator, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, About };

struct AboutMetadata {
  std::string name;
  std::string version;
};

struct MenuEntry {
  enum class Kind { Item, Predefined, Submenu };
  Kind kind = Kind::Predefined;
  MenuItemRef item;                                   // Item
  PredefinedItem predefined = PredefinedItem::Separator;  // Predefined
  std::string label;         // Submenu label; a Predefined label of our own ("" = the toolkit's)
  AboutMetadata about;       // Predefined About
  std::vector<MenuEntry> entries;  // Submenu

  static MenuEntry of(MenuItemRef item) {
    MenuEntry e;
    e.kind = Kind::Item;
    e.item = std::move(item);
    return e;
  }
  static MenuEntry standard(PredefinedItem kind) {
    MenuEntry e;
    e.predefined = kind;
    return e;
  }
  static MenuEntry separator() { return standard(PredefinedItem::Separator); }
  static MenuEntry about_box(std::string label, AboutMetadata about) {
    MenuEntry e = standard(PredefinedItem::About);
    e.label = std::move(label);
    e.about = std::move(about);
    return e;
  }
  static MenuEntry submenu(std::string label, std::vector<MenuEntry> entries) {
    MenuEntry e;
    e.kind = Kind::Submenu;
    e.label = std::move(label);
    e.entries = std::move(entries);
    return e;
  }
};

// The bar: its top-level submenus in order.
struct MenuBarModel {
  std::vector<MenuEntry> menus;
};

}  // namespace zv
