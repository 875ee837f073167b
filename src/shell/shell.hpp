#pragma once
// The window shell on GTK 3 + WebKitGTK: editor windows by label, each a web
// view showing the compiled-in page from zorvane://localhost/, the command
// bridge (a script-message handler with replies), events and channels to
// pages, the close request the page intercepts, file drops, native file
// dialogs and the local-image host. Everything here runs on the main thread;
// the AppHandle methods marked "any thread" post to it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/app_handle.hpp"
#include "api/call.hpp"
#include "api/menu_items.hpp"
#include "shell/config.hpp"

namespace zv::shell {

struct ShellCore;

struct ShellHooks {
  // Takes every command that is not a component command; false = unknown name.
  std::function<bool(CommandCall&&)> dispatch;
  // An editor window is gone (export windows are not reported).
  std::function<void(const std::string& label)> window_destroyed;
  // A plain or check item of the menu bar was clicked in the bar of the
  // window labelled window (main thread).
  std::function<void(const std::string& id, const std::string& window)> menu_activated;
  // An editor window's page starts loading (again): until the new page is
  // listening, events sent to the old one would be lost.
  std::function<void(const std::string& label)> page_loading;
};

struct ShellOptions {
  bool automation = false;  // allow WebDriver sessions (--automation only)
  std::string data_dir;     // persistent website data (local storage)
  std::string cache_dir;
};

class Shell final : public AppHandle {
 public:
  Shell(const AppContext& ctx, ShellHooks hooks, ShellOptions opts);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Sets up the web context (after gtk_init); an error describes what failed.
  Result<void> build();
  // Runs the event loop: on_ready runs first, from the loop; returns the exit code.
  int run(std::function<void()> on_ready);
  // The menu bar of every editor window created from now on.
  void set_menu(std::shared_ptr<const MenuBarModel> model);
  // Creates the windows of the configuration.
  Result<void> create_configured_windows();

  // AppHandle
  void emit_all(const std::string& event, std::string payload_json) override;
  void emit_to(const std::string& label, const std::string& event, std::string payload_json) override;
  void run_on_main(std::function<void()> fn) override;
  std::vector<std::string> window_labels() const override;
  bool has_window(const std::string& label) const override;
  std::string focused_window() const override;
  Result<void> create_editor_window(const std::string& label, const std::string& url) override;
  void request_close(const std::string& label) override;
  void focus_window(const std::string& label) override;
  void exit(int code) override;

 private:
  std::shared_ptr<ShellCore> core_;
};

}  // namespace zv::shell
