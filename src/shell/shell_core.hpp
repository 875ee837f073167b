#pragma once
// What the parts of the window shell share: the open windows by label and
// the web context they live in. Main thread only; work posted from elsewhere
// holds a weak reference and checks it first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/command_bridge_upload.hpp"
#include "shell/drop.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/menu_bar.hpp"
#include "shell/shell.hpp"

namespace zv::shell {

struct WindowRec {
  std::string label;
  GObjectPtr<GtkWidget> window;  // our own reference; GTK destroys the toplevel
  GObjectPtr<WebKitWebView> view;
  WebKitUserContentManager* ucm = nullptr;  // the view's
  bool bridge = false;     // editor windows only; export windows get none
  bool page_gone = false;  // the web process ended: close without asking the page
  std::uint64_t page_gen = 0;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event → subscription ids
  std::map<std::uint32_t, std::uint64_t> channel_next;  // channel id → index of its next message
  std::map<std::uint32_t, ArgsUpload> uploads;  // argument texts coming in pieces, by the page's number
  std::map<std::uint32_t, PendingReply> replies;  // long replies the page takes in pieces
  std::uint32_t next_reply = 1;
  DropState drop;
  GtkWidget* menu_bar = nullptr;  // editor windows; owned by the window
};

struct ShellCore {
  ShellCore(AppHandle* app, const AppContext& ctx, ShellHooks hooks, ShellOptions opts)
      : app(app), ctx(ctx), hooks(std::move(hooks)), opts(std::move(opts)) {}

  AppHandle* app;
  const AppContext& ctx;
  ShellHooks hooks;
  ShellOptions opts;
  GObjectPtr<WebKitWebContext> web;
  std::unique_ptr<MenuBar> menu_bar;  // shown in every editor window once set
  std::vector<std::shared_ptr<WindowRec>> windows;  // creation order
  int exit_code = 0;
  bool loop_running = false;
  bool exit_requested = false;

  WindowRec* find(std::string_view label) const {
    for (const auto& w : windows)
      if (w->label == label) return w.get();
    return nullptr;
  }
  template <class P>
  WindowRec* find_by(P pred) const {
    for (const auto& w : windows)
      if (pred(*w)) return w.get();
    return nullptr;
  }
  std::weak_ptr<WindowRec> weak(const WindowRec& rec) const {
    for (const auto& w : windows)
      if (w.get() == &rec) return w;
    return {};
  }
};

}  // namespace zv::shell
