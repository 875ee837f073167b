/*
 * Forwards the application's calls to the window functions and the GTK main loop, all over one
 * shared ShellCore. build() makes the web context that create_window() hands to each view, so it
 * has to succeed before any window is created, and a menu bar set later reaches only windows
 * created after it. Events are not sent directly: they are queued for the main thread with a weak
 * reference to the core. run() and exit() work together through the exit code and flags kept in
 * the core.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>

#include "shell/automation.hpp"
#include "shell/desktop_theme.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_transport.hpp"
#include "shell/shell_core.hpp"
#include "shell/windows.hpp"

namespace zv::shell {

Shell::Shell(const AppContext& ctx, ShellHooks hooks, ShellOptions opts)
    : core_(std::make_shared<ShellCore>(this, ctx, std::move(hooks), std::move(opts))) {}

Shell::~Shell() = default;

Result<void> Shell::build() {
  ShellCore& s = *core_;
  // The property list ends at the final nullptr. An empty directory option is passed as null,
  // which leaves WebKit to use its own default location.
  auto dm = adopt(webkit_website_data_manager_new(
      "base-data-directory", s.opts.data_dir.empty() ? nullptr : s.opts.data_dir.c_str(), "base-cache-directory",
      s.opts.cache_dir.empty() ? nullptr : s.opts.cache_dir.c_str(), nullptr));
  if (!dm) return make_error("cannot create the website data manager");
  // The page keeps its state in local storage; cookies would only let the
  // hosts of remote images in documents follow the user.
  webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(dm.get()),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
  s.web = adopt(webkit_web_context_new_with_website_data_manager(dm.get()));
  if (!s.web) return make_error("cannot create the web context");
  register_page_scheme(s, s.web.get());
  if (s.opts.automation) allow_automation(s, s.web.get());
  follow_desktop_theme();
  return {};
}

void Shell::set_menu(std::shared_ptr<const MenuBarModel> model) {
  // The callback holds a plain pointer because the core owns the menu bar; a shared pointer here
  // would make the core keep itself alive.
  core_->menu_bar = std::make_unique<MenuBar>(
      std::move(model), [core = core_.get()](const std::string& id, const std::string& window) {
        if (core->hooks.menu_activated) core->hooks.menu_activated(id, window);
      });
}

Result<void> Shell::create_configured_windows() {
  // The first failure ends the loop and is returned; windows created before it stay open.
  for (const auto& w : core_->ctx.config.windows)
    if (auto r = create_window(*core_, w); !r) return r;
  warm_page_files(core_->ctx);
  return {};
}

int Shell::run(std::function<void()> on_ready) {
  post_to_main(std::move(on_ready));
  core_->loop_running = true;
  // An exit() that came before this point has already set the flag, so the loop is not entered and
  // its code is returned at once.
  if (!core_->exit_requested) gtk_main();
  core_->loop_running = false;
  return core_->exit_code;
}

void Shell::emit_all(const std::string& event, std::string payload_json) {
  post_to_main([weak = std::weak_ptr<ShellCore>(core_), event, p = std::move(payload_json)] {
    if (auto core = weak.lock())
      for (auto& w : core->windows) send_event(*w, event, p, false);
  });
}

void Shell::emit_to(const std::string& label, const std::string& event, std::string payload_json) {
  // The label is looked up when the task runs, not when it is queued: a window closed in between
  // gets nothing, and one opened in between under that label gets the event.
  post_to_main([weak = std::weak_ptr<ShellCore>(core_), label, event, p = std::move(payload_json)] {
    if (auto core = weak.lock())
      if (WindowRec* w = core->find(label)) send_event(*w, event, p, true);
  });
}

void Shell::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> out;
  for (auto& w : core_->windows)
    if (w->bridge) out.push_back(w->label);
  return out;
}

// Counts export windows too, unlike window_labels() and focused_window(), which skip windows
// without a bridge.
bool Shell::has_window(const std::string& label) const { return core_->find(label) != nullptr; }

std::string Shell::focused_window() const {
  for (auto& w : core_->windows)
    if (w->bridge && gtk_window_is_active(GTK_WINDOW(w->window.get()))) return w->label;
  return {};
}

Result<void> Shell::create_editor_window(const std::string& label, const std::string& url) {
  // create_window() decides from the label alone whether a window gets the bridge, so an export
  // label here would give an editor window without one.
  if (is_export_label(label)) return make_error("the label " + label + " is kept for export windows");
  return create_window(*core_, editor_window_config(label, url));
}

void Shell::request_close(const std::string& label) {
  if (WindowRec* w = core_->find(label)) request_window_close(*w);
}

void Shell::focus_window(const std::string& label) {
  if (WindowRec* w = core_->find(label)) {
    gtk_window_deiconify(GTK_WINDOW(w->window.get()));
    gtk_window_present(GTK_WINDOW(w->window.get()));
  }
}

void Shell::exit(int code) {
  core_->exit_code = code;
  core_->exit_requested = true;
  // The level check covers the gap between run() setting loop_running and GTK entering its loop,
  // where gtk_main_quit() has no loop to end.
  if (core_->loop_running && gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace zv::shell
