/*
 * Builds a GTK menu bar for each window from one shared model and keeps all the copies in step
 * with it. Creating a bar walks the entries recursively and records a weak reference to each
 * item's widget, so a later change to the item can be pushed to every copy that is still alive. A
 * click on an item puts the check mark back to the item's own state and reports the id and window
 * label to the owner, while predefined entries act directly on their window or its web view. Items
 * call back into the shared Impl through a raw pointer, which is why the destructor detaches them
 * first.
 */
#include "shell/menu_bar.hpp"

#include <webkit2/webkit2.h>

#include <map>
#include <vector>

#include "shell/shell_core.hpp"

namespace zv::shell {
namespace {

constexpr const char* kItemKey = "zv-menu-item";       // the MenuItem* of a widget
constexpr const char* kHandlerKey = "zv-activate-id";  // its activate handler id
constexpr const char* kWindowKey = "zv-window-label";  // the label of the window holding it

GdkModifierType modifiers_of(const Accelerator& a) {
  int m = 0;
  if (a.ctrl) m |= GDK_CONTROL_MASK;
  if (a.alt) m |= GDK_MOD1_MASK;
  if (a.shift) m |= GDK_SHIFT_MASK;
  if (a.super) m |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(m);
}

guint keyval_of(const Accelerator& a) { return gdk_keyval_from_name(a.keysym.c_str()); }

// GTK toggles a check item itself on activation; the mark shown is always the
// item's own, so the handler is held while it is put back.
void show_mark(GtkWidget* w, const MenuItem& item) {
  // Plain items pass through here too and have no mark to show.
  if (!GTK_IS_CHECK_MENU_ITEM(w)) return;
  auto* check = GTK_CHECK_MENU_ITEM(w);
  if (gtk_check_menu_item_get_active(check) == item.checked()) return;
  gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(w), kHandlerKey));
  // Setting the active state emits "activate" again. Unblocked, that would run the activated
  // handler a second time and report a click nobody made.
  if (id) g_signal_handler_block(w, id);
  gtk_check_menu_item_set_active(check, item.checked());
  if (id) g_signal_handler_unblock(w, id);
}

void show_item(GtkWidget* w, const MenuItem& item) {
  if (std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(w))) != item.label())
    gtk_menu_item_set_label(GTK_MENU_ITEM(w), item.label().c_str());
  show_mark(w, item);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
  if (child && GTK_IS_ACCEL_LABEL(child)) {
    const auto& acc = item.accelerator();
    // A key of 0 with no modifiers clears the shown shortcut when the item has none. This changes
    // the displayed text and binds no key.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), acc ? keyval_of(*acc) : 0,
                              acc ? modifiers_of(*acc) : static_cast<GdkModifierType>(0));
  }
}

// What a predefined item acts on: the window whose bar holds it.
struct WindowTarget {
  // Weak, because the closure holding this target lives in a widget of that same window; a strong
  // reference could keep the record alive through its own menu.
  std::weak_ptr<WindowRec> rec;
  PredefinedItem kind;
  AboutMetadata about;
};

// Editing cases set a command name and fall out of the switch to the shared call at the end;
// window cases finish inside the switch and return. Once the window's record is gone, a click does
// nothing.
void run_predefined(GtkMenuItem*, gpointer data) {
  auto* t = static_cast<WindowTarget*>(data);
  auto rec = t->rec.lock();
  if (!rec) return;
  GtkWindow* win = GTK_WINDOW(rec->window.get());
  WebKitWebView* view = rec->view.get();
  const char* editing = nullptr;
  switch (t->kind) {
    case PredefinedItem::Undo: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
    case PredefinedItem::Redo: editing = WEBKIT_EDITING_COMMAND_REDO; break;
    case PredefinedItem::Cut: editing = WEBKIT_EDITING_COMMAND_CUT; break;
    case PredefinedItem::Copy: editing = WEBKIT_EDITING_COMMAND_COPY; break;
    case PredefinedItem::Paste: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
    case PredefinedItem::SelectAll: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case PredefinedItem::Minimize: gtk_window_iconify(win); return;
    case PredefinedItem::Maximize:
      if (gtk_window_is_maximized(win))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
      return;
    case PredefinedItem::About: {
      GtkWidget* box = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(box), t->about.name.c_str());
      gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(box), t->about.version.c_str());
      gtk_window_set_transient_for(GTK_WINDOW(box), win);
      gtk_window_set_modal(GTK_WINDOW(box), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(box), TRUE);
      // The dialog runs without a nested loop, so any response, including closing it, has to
      // destroy it here.
      g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(box);
      return;
    }
    case PredefinedItem::Separator: return;
  }
  // The command goes to the web view of the window holding the bar, whichever window has the
  // focus.
  if (editing && view) webkit_web_view_execute_editing_command(view, editing);
}

void free_target(gpointer data, GClosure*) { delete static_cast<WindowTarget*>(data); }

// The underscore marks the mnemonic letter, as the t in "Cu_t". These texts are used when the
// entry brings no label of its own.
const char* predefined_label(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::Undo: return "_Undo";
    case PredefinedItem::Redo: return "_Redo";
    case PredefinedItem::Cut: return "Cu_t";
    case PredefinedItem::Copy: return "_Copy";
    case PredefinedItem::Paste: return "_Paste";
    case PredefinedItem::SelectAll: return "Select _All";
    case PredefinedItem::Minimize: return "_Minimize";
    case PredefinedItem::Maximize: return "Ma_ximize";
    case PredefinedItem::About: return "_About";
    case PredefinedItem::Separator: return "";
  }
  return "";
}

std::string label_of(const std::weak_ptr<WindowRec>& rec) {
  auto r = rec.lock();
  return r ? r->label : std::string();
}

}  // namespace

struct MenuBar::Impl {
  // Keeps the items alive: the widgets' item data and the keys of the map below are raw pointers
  // to them.
  std::shared_ptr<const MenuBarModel> model;
  OnActivate on_activate;
  // Every window's widget of each item; a widget that is gone reads as null.
  std::map<const MenuItem*, std::vector<std::unique_ptr<GWeakRef>>> widgets;

  // GTK has already toggled a check item by the time this runs. If the item says checked and the
  // click cleared the mark, show_mark sets it again, and it changes for good when the owner
  // updates the item and refresh runs.
  static void activated(GtkMenuItem* w, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* item = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(w), kItemKey));
    if (!item) return;
    show_mark(GTK_WIDGET(w), *item);  // the page or the back end decides the mark
    std::string id = item->id();  // the handler may change the item
    auto* window = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kWindowKey));
    if (self->on_activate) self->on_activate(id, window ? window : "");
  }

  void refresh(const MenuItem& item) {
    auto it = widgets.find(&item);
    if (it == widgets.end()) return;
    auto& list = it->second;
    for (auto w = list.begin(); w != list.end();) {
      // Getting a weak reference returns a strong one, which keeps the widget alive during
      // show_item and must be dropped afterwards. Entries of closed windows are removed here, on
      // the next change to their item.
      auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(w->get()));
      if (!widget) {
        g_weak_ref_clear(w->get());
        w = list.erase(w);
        continue;
      }
      show_item(widget, item);
      g_object_unref(widget);
      ++w;
    }
  }

  GtkWidget* make_item(const MenuItemRef& item, const std::string& window, GtkAccelGroup* accel) {
    GtkWidget* w = item->kind() == MenuItemKind::Check ? gtk_check_menu_item_new_with_label(item->label().c_str())
                                                       : gtk_menu_item_new_with_label(item->label().c_str());
    g_object_set_data(G_OBJECT(w), kItemKey, item.get());
    // The widget owns its copy of the label, taken when the bar is built.
    g_object_set_data_full(G_OBJECT(w), kWindowKey, g_strdup(window.c_str()), g_free);
    // Set before the handler is connected, so the starting mark is not reported as a click.
    if (item->kind() == MenuItemKind::Check)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item->checked());
    // The handler gets a raw Impl pointer, so a bar must not be activated after its MenuBar is
    // gone.
    gulong id = g_signal_connect(w, "activate", G_CALLBACK(&Impl::activated), this);
    g_object_set_data(G_OBJECT(w), kHandlerKey, GSIZE_TO_POINTER(id));
    if (item->native_accelerator() && item->accelerator())
      gtk_widget_add_accelerator(w, "activate", accel, keyval_of(*item->accelerator()),
                                 modifiers_of(*item->accelerator()), GTK_ACCEL_VISIBLE);
    show_item(w, *item);
    // Each weak reference has its own heap block because GObject remembers its address; stored
    // directly in the vector, it would move when the vector grows.
    auto ref = std::make_unique<GWeakRef>();
    g_weak_ref_init(ref.get(), w);
    widgets[item.get()].push_back(std::move(ref));
    return w;
  }

  GtkWidget* make_entry(const MenuEntry& e, const std::weak_ptr<WindowRec>& rec, GtkAccelGroup* accel) {
    switch (e.kind) {
      case MenuEntry::Kind::Item:
        return make_item(e.item, label_of(rec), accel);
      case MenuEntry::Kind::Submenu: {
        GtkWidget* w = gtk_menu_item_new_with_label(e.label.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const auto& child : e.entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_entry(child, rec, accel));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), menu);
        return w;
      }
      case MenuEntry::Kind::Predefined:
        break;
    }
    // Checked before the label, so a separator ignores any label its entry carries.
    if (e.predefined == PredefinedItem::Separator) return gtk_separator_menu_item_new();
    GtkWidget* w = e.label.empty() ? gtk_menu_item_new_with_mnemonic(predefined_label(e.predefined))
                                   : gtk_menu_item_new_with_label(e.label.c_str());
    // The target is freed with the signal connection, which goes when the widget does.
    g_signal_connect_data(w, "activate", G_CALLBACK(run_predefined), new WindowTarget{rec, e.predefined, e.about},
                          free_target, GConnectFlags(0));
    return w;
  }
};

MenuBar::MenuBar(std::shared_ptr<const MenuBarModel> model, OnActivate on_activate)
    : impl_(std::make_unique<Impl>()) {
  impl_->model = std::move(model);
  impl_->on_activate = std::move(on_activate);
  // Every item is followed once, for all windows.
  std::function<void(const std::vector<MenuEntry>&)> follow = [&](const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
      if (e.kind == MenuEntry::Kind::Item)
        e.item->set_on_change([impl = impl_.get()](const MenuItem& item) { impl->refresh(item); });
      if (e.kind == MenuEntry::Kind::Submenu) follow(e.entries);
    }
  };
  follow(impl_->model->menus);
}

MenuBar::~MenuBar() {
  // The model is shared and its items may outlive this object, so each callback holding the raw
  // Impl pointer is removed before Impl is destroyed.
  std::function<void(const std::vector<MenuEntry>&)> unfollow = [&](const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
      if (e.kind == MenuEntry::Kind::Item) e.item->set_on_change({});
      if (e.kind == MenuEntry::Kind::Submenu) unfollow(e.entries);
    }
  };
  unfollow(impl_->model->menus);
  // Widgets may still be alive here. Clearing unregisters each reference before its memory is
  // freed; otherwise GObject would later write to that memory when the widget goes.
  for (auto& [item, list] : impl_->widgets)
    for (auto& w : list) g_weak_ref_clear(w.get());
}

// The bar comes back with a floating reference, which the container it is added to takes over.
GtkWidget* MenuBar::create_for(const std::weak_ptr<WindowRec>& rec, GtkWindow* window) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& menu : impl_->model->menus)
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), impl_->make_entry(menu, rec, accel));
  g_object_unref(accel);  // the window holds it
  return bar;
}

namespace {
// Searches depth first and stops at the first match. Predefined entries and submenu headers carry
// no item data, so an id never matches them, but submenus are still searched.
GtkWidget* find_item(GtkWidget* shell, const std::string& id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (!GTK_IS_MENU_ITEM(w)) continue;
    if (auto* item = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(w), kItemKey)); item && item->id() == id)
      found = w;
    else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
      found = find_item(sub, id);
  }
  g_list_free(children);
  return found;
}
}  // namespace

bool MenuBar::activate_item(GtkWidget* bar, const std::string& id) {
  GtkWidget* w = find_item(bar, id);
  if (!w) return false;
  // Emits the same signal as a click, so the check mark and the callback take their usual path.
  gtk_menu_item_activate(GTK_MENU_ITEM(w));
  return true;
}

}  // namespace zv::shell
