/*
 * Builds the windows and handles the GTK and WebKit signals that steer their life. create_window()
 * sets up the view and its toplevel, connects the signals, puts the record in core.windows and
 * only then starts the load. Callbacks that need a window's record look it up there by widget or
 * view, and do nothing when it is no longer listed. A close either asks the page through an event
 * or destroys the window at once; in both cases the destroy signal is what removes the record.
 */
#include "shell/windows.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/render_node.hpp"
#include "shell/command_bridge.hpp"
#include "shell/drop.hpp"
#include "shell/page_transport.hpp"
#include "shell/shell_core.hpp"
#include "shell/startup_probe.hpp"
#include "shell/wire.hpp"
#include "platform/startup_trace.hpp"

namespace zv::shell {
namespace {

constexpr const char* kCloseRequested = "zorvane://close-requested";

// Asking makes sense only if something can answer: a page without the bridge, with a dead process
// or with no listener would never destroy its window, and the close would hang.
bool page_decides_close(const WindowRec& rec) {
  return rec.bridge && !rec.page_gone && has_listener(rec, kCloseRequested);
}

WindowRec* rec_of_view(ShellCore* core, WebKitWebView* view) {
  return core->find_by([&](const WindowRec& w) { return w.view.get() == view; });
}

gboolean cb_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  WindowRec* rec = core->find_by([&](const WindowRec& w) { return w.window.get() == widget; });
  // FALSE lets GTK go on with its default, which destroys the window and so leads to cb_destroy().
  if (!rec || !page_decides_close(*rec)) return FALSE;
  send_event(*rec, kCloseRequested, "null", true);
  return TRUE;  // the page destroys the window when it agrees
}

void cb_destroy(GtkWidget* widget, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  auto it = std::find_if(core->windows.begin(), core->windows.end(),
                         [&](const auto& w) { return w->window.get() == widget; });
  if (it == core->windows.end()) return;
  // The record leaves the list before the hook runs, so the hook no longer finds this window,
  // while the local pointer keeps the label valid until the hook returns.
  std::shared_ptr<WindowRec> rec = std::move(*it);
  core->windows.erase(it);
  if (!is_export_label(rec->label) && core->hooks.window_destroyed) core->hooks.window_destroyed(rec->label);
}

void cb_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  if (ev == WEBKIT_LOAD_STARTED) {
    auto* core = static_cast<ShellCore*>(data);
    if (WindowRec* rec = rec_of_view(core, view); rec && !is_export_label(rec->label) && core->hooks.page_loading)
      core->hooks.page_loading(rec->label);
    return;
  }
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  if (WindowRec* rec = rec_of_view(static_cast<ShellCore*>(data), view)) {
    // A new document: its subscriptions and channels start afresh.
    rec->listeners.clear();
    rec->channel_next.clear();
    // Channels are made for one page generation; the new number is what tells those of the
    // previous document from those of this one.
    ++rec->page_gen;
    rec->page_gone = false;
  }
}

void cb_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (WindowRec* rec = rec_of_view(static_cast<ShellCore*>(data), view)) {
    // Stays set until another document commits, so until then a close destroys the window without
    // asking.
    rec->page_gone = true;
    rec->listeners.clear();
    std::fprintf(stderr, "zorvane: the page of window %s stopped (%s)\n", rec->label.c_str(),
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  }
}

gboolean cb_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves a decision to WebKit's default handling; TRUE means it was settled here.
  // Responses have to be sorted out first, because the cast below is valid only for navigation
  // decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string_view u = uri ? uri : "";
  // The page stays on its own origin: no navigation to dropped files, links
  // or anything else.
  if (u.starts_with(page_origin()) || u == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no view refuses the page's request for a new window.
GtkWidget* cb_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A remote image that asks for a login gets none: the page sends no user's
// credentials anywhere, and no login dialog opens for an image.
gboolean cb_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

}  // namespace

// Both error returns come before the toplevel is made and the record is listed, so a failed call
// leaves no window behind.
Result<void> create_window(ShellCore& core, const WindowConfig& cfg) {
  if (core.find(cfg.label)) return make_error("a window labelled " + cfg.label + " already exists");
  auto rec = std::make_shared<WindowRec>();
  rec->label = cfg.label;
  rec->bridge = !is_export_label(cfg.label);

  auto ucm = adopt(webkit_user_content_manager_new());
  if (rec->bridge) {
    if (auto r = connect_command_bridge(core, ucm.get()); !r) return r;
    std::string js = wire::label_script(cfg.label);
    WebKitUserScript* script =
        webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The script runs in the top frame at document start, before the page's own scripts. The
    // manager takes its own reference, so ours is dropped right after.
    webkit_user_content_manager_add_script(ucm.get(), script);
    webkit_user_script_unref(script);
  }
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // Without a GPU render node, GL compositing falls to a software rasteriser
  // that compiles shaders on first use and holds frames for hundreds of ms;
  // painting on the CPU is then much faster.
  if (!platform::has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.web.get(),
                                            "user-content-manager", ucm.get(), "settings", settings.get(),
                                            "is-controlled-by-automation",
                                            static_cast<gboolean>(core.opts.automation), nullptr));
  rec->ucm = ucm.get();  // the view holds it from here
  rec->view = retain(view);
  startup_trace::step("view_created");

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->window = retain(win);
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  // The minimum belongs to the page area, so it sits on the view.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(cfg.min_width), static_cast<int>(cfg.min_height));
  int bar_height = 0;
  if (rec->bridge && core.menu_bar) {
    // The configured size is the page's: the bar above it comes on top.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(win), box);
    rec->menu_bar = core.menu_bar->create_for(rec, GTK_WINDOW(win));
    gtk_box_pack_start(GTK_BOX(box), rec->menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    // Hidden items add nothing to the bar's size, so it has to be shown before it is measured.
    gtk_widget_show_all(rec->menu_bar);
    gtk_widget_get_preferred_height(rec->menu_bar, nullptr, &bar_height);
  } else {
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  }
  // With a configured height of 800 and a bar of 30 the window opens 830 high, leaving the page
  // its 800; without a bar, bar_height stays 0.
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(cfg.width),
                              static_cast<int>(cfg.height) + bar_height);

  // The handlers keep the core as a plain pointer, so it must outlive the window.
  g_signal_connect(win, "delete-event", G_CALLBACK(cb_delete_event), &core);
  g_signal_connect(win, "destroy", G_CALLBACK(cb_destroy), &core);
  // The view asks to close (window.close(), an automation session ending):
  // the window goes; the connection goes with whichever ends first.
  g_signal_connect_object(view, "close", G_CALLBACK(gtk_widget_destroy), win, G_CONNECT_SWAPPED);
  g_signal_connect(view, "load-changed", G_CALLBACK(cb_load_changed), &core);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(cb_web_process_terminated), &core);
  g_signal_connect(view, "decide-policy", G_CALLBACK(cb_decide_policy), &core);
  g_signal_connect(view, "create", G_CALLBACK(cb_create), &core);
  g_signal_connect(view, "authenticate", G_CALLBACK(cb_authenticate), nullptr);
  if (rec->bridge) {
    connect_file_drops(core, view);
    probe_first_view(ucm.get(), view);
  }

  // Read now, since the move on the next line leaves rec empty.
  bool show = rec->bridge;
  // The record must be listed before the load begins: cb_load_changed() finds it through this
  // list, and without it the page_loading hook would not be called.
  core.windows.push_back(std::move(rec));
  std::string url = page_origin() + cfg.url;
  webkit_web_view_load_uri(view, url.c_str());
  startup_trace::step("load_started");
  // Export windows are created and loaded but not shown here.
  if (show) {
    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
    startup_trace::step("window_shown");
  }
  return {};
}

// Destroying emits the signal that runs cb_destroy(), which drops the list's reference to the
// record. Unless the caller holds its own, rec may be gone when this returns and must not be used
// again.
void destroy_window(WindowRec& rec) {
  if (rec.window) gtk_widget_destroy(rec.window.get());
}

// Makes the same choice as cb_delete_event(), for closes that come from the program. It has to be
// made here because gtk_widget_destroy() does not emit delete-event, so a listening page would not
// be asked.
void request_window_close(WindowRec& rec) {
  if (page_decides_close(rec))
    send_event(rec, kCloseRequested, "null", true);
  else
    destroy_window(rec);
}

}  // namespace zv::shell
