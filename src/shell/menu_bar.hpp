#pragma once
// The menu bar in GTK: one GtkMenuBar per editor window, all showing the same
// shared items. A change to an item (mark, label, accelerator) is applied to
// its widget in every window. Accelerators are only shown, and the page's own
// key handler dispatches them, except for items marked native (Exit's
// Ctrl+Q), whose key GTK binds itself. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "api/menu_items.hpp"

namespace zv::shell {

struct WindowRec;

class MenuBar {
 public:
  // on_activate gets the id of a clicked item (plain or check) and the label
  // of the window whose bar holds it.
  using OnActivate = std::function<void(const std::string& id, const std::string& window)>;
  MenuBar(std::shared_ptr<const MenuBarModel> model, OnActivate on_activate);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // A fresh copy of the bar for one window, with its accelerator group added
  // to the window. The predefined items act on that window and its view.
  GtkWidget* create_for(const std::weak_ptr<WindowRec>& rec, GtkWindow* window);

  // Activates the item with this id in the given window's bar, as a click does
  // (for tests driving the real widgets). False when there is no such item.
  bool activate_item(GtkWidget* bar, const std::string& id);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::shell
