// Start-up: single instance first, then the managed state, the compiled-in
// context (built on its own thread with an 8 MiB stack), the window shell and
// its event loop. argv never reaches GTK's option parser, so a file named like
// a GTK option still opens; "--automation" is the one flag of our own.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "commands/bridge.hpp"
#include "menu.hpp"
#include "open_files.hpp"
#include "platform/process.hpp"
#include "platform/mimeapps.hpp"
#include "platform/single_instance.hpp"
#include "platform/update_install.hpp"
#include "platform/system.hpp"
#include "platform/thread.hpp"
#include "shell/config.hpp"
#include "shell/display.hpp"
#include "shell/export_view.hpp"
#include "shell/main_queue.hpp"
#include "shell/shell.hpp"
#include "state.hpp"
#include "platform/startup_trace.hpp"

namespace zv {
namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

// Worker threads of the command pool may still run; static destructors
// would race them, so leave without running them.
[[noreturn]] void finish(int code) { platform::exit_now(code); }

[[noreturn]] void stop(const std::string& message, int code = 101) {
  std::fprintf(stderr, "%s\n", message.c_str());
  finish(code);
}

AppContext build_context_on_big_stack() {
  std::optional<Result<AppContext>> result;
  auto ran = platform::run_on_thread_with_stack(
      kContextStack, [&] { result.emplace(build_app_context(EmbeddedAssetStore(compiled_asset_table()))); });
  if (!ran) stop("unable to create thread with 8MiB stack");
  if (!result || !result->ok())
    stop("zorvane: the compiled-in configuration is broken: " + (result ? result->error() : std::string("no result")));
  return std::move(*result).value();
}

// The export driver's view port on the shell's hidden export views: every
// step is posted to the main loop in order.
class ShellExportPort final : public ExportViewPort {
 public:
  explicit ShellExportPort(shell::ExportViews& views) : views_(views) {}
  Result<void> post(std::function<void()> fn) override {
    shell::post_to_main(std::move(fn));
    return {};
  }
  Result<std::uint64_t> open_view(const std::string& label, const std::string& url, double width, double height,
                                  std::function<void()> on_loaded) override {
    return views_.open_view(label, url, width, height, std::move(on_loaded));
  }
  void close_view(std::uint64_t id) override { views_.close_view(id); }
  void run_script(std::uint64_t id, const std::string& script, StepReply<std::string> reply) override {
    views_.run_script(id, script, std::move(reply));
  }
  void resize(std::uint64_t id, double scale, std::uint32_t width, std::uint32_t height,
              StepReply<void> reply) override {
    views_.resize(id, scale, width, height, std::move(reply));
  }
  void capture_png(std::uint64_t id, StepReply<std::string> reply) override {
    views_.capture_png(id, std::move(reply));
  }
  void print_pdf(std::uint64_t id, const std::string& pdf_path, bool letter, StepReply<void> reply) override {
    views_.print_pdf(id, pdf_path, letter, std::move(reply));
  }

 private:
  shell::ExportViews& views_;
};

}  // namespace

[[noreturn]] void run(int argc, char** argv) {
  std::vector<std::string> args;
  bool automation = false;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (i > 0 && a == "--automation") {
      automation = true;
      continue;
    }
    args.push_back(std::move(a));
  }
  const std::string cwd = platform::current_dir();

  // 1. Single instance: a second launch hands over and ends here, before any
  //    window or display connection.
  std::unique_ptr<platform::InstanceServer> instance;
  if (auto dir = platform::instance_dir(); dir) {
    auto claim = platform::claim_single_instance(*dir, kAppIdentifier, {args, cwd});
    if (claim.kind == platform::InstanceClaim::Kind::HandedOver) finish(0);
    if (claim.kind == platform::InstanceClaim::Kind::Primary)
      instance = std::move(claim.server);
    else
      std::fprintf(stderr, "zorvane: running without single instance: %s\n", claim.note.c_str());
  } else {
    std::fprintf(stderr, "zorvane: running without single instance: %s\n", dir.error().c_str());
  }
  startup_trace::step("single_instance");

  // Hand-overs are accepted from here on, so that a second launch never waits
  // for this one's start-up; those that come before the event loop is ready
  // are kept and routed right after the ready event, in order.
  struct EarlyHandovers {
    std::mutex mu;
    bool ready = false;
    std::vector<platform::LaunchMessage> held;
  };
  auto* early = new EarlyHandovers();
  shell::Shell* app = nullptr;
  ManagedState* ms = nullptr;
  if (instance)
    instance->start([early, &app, &ms](platform::LaunchMessage m) {
      std::lock_guard lk(early->mu);
      if (!early->ready) {
        early->held.push_back(std::move(m));
        return;
      }
      shell::post_to_main([a = app, s = ms, m = std::move(m)] { on_second_instance(*a, *s, m.argv, m.cwd); });
    });

  // 2. Managed state; alive until the process ends (never freed: tasks may
  //    still hold it while the process exits).
  ms = new ManagedState();
  // After an update (or a failed one): the single-instance claim goes first,
  // so that the new process becomes the primary one.
  const std::string exe = platform::running_executable();
  ms->manager.restart = [&instance, exe] {
    instance.reset();
    if (auto r = platform::spawn_process(exe, {exe}); !r)
      std::fprintf(stderr, "zorvane: couldn't start again: %s\n", r.error().c_str());
    platform::exit_now(0);
  };

  // 3. The compiled-in context.
  AppContext* ctx = new AppContext(build_context_on_big_stack());
  startup_trace::step("context");

  // 4. The window shell.
  if (auto display = shell::open_display(); !display) stop("error while building Zorvane: " + display.error(), 1);
  startup_trace::step("gtk_init");
  std::string data_home = platform::xdg_data_home();
  std::string cache_home = platform::xdg_cache_home();
  shell::ShellOptions opts;
  opts.automation = automation;
  if (!data_home.empty()) opts.data_dir = data_home + "/Zorvane/webdata";
  if (!cache_home.empty()) opts.cache_dir = cache_home + "/Zorvane/webcache";

  shell::ShellHooks hooks;
  hooks.dispatch = [ms](CommandCall&& call) { return dispatch_command(*ms, std::move(call)); };
  hooks.window_destroyed = [ms, &app](const std::string& label) { on_window_destroyed(*app, *ms, label); };
  hooks.menu_activated = [ms, &app](const std::string& id, const std::string& window) {
    handle_menu_event(*app, ms->state, id, window);
  };
  // A reloading page takes its pending items again once it is ready; until
  // then they wait in the inbox.
  hooks.page_loading = [ms](const std::string& label) { forget_ready_window(ms->inbox, label); };
  app = new shell::Shell(*ctx, std::move(hooks), std::move(opts));
  if (auto built = app->build(); !built) stop("error while building Zorvane: " + built.error(), 1);
  startup_trace::step("web_context");
  // The menu bar, built once; every editor window shows it.
  app->set_menu(std::make_shared<MenuBarModel>(
      build_app_menu(ms->state, AboutMetadata{ctx->config.product_name, ctx->config.version})));
  ms->export_views = new ShellExportPort(*new shell::ExportViews());
  startup_trace::step("menu");

  // 5. When the loop runs: the configured window, the setup hook, then ready.
  int code = app->run([app, ms, early, &args, &cwd] {
    startup_trace::step("loop_ready");
    if (auto made = app->create_configured_windows(); !made)
      stop("error while building Zorvane: " + made.error(), 1);
    startup_trace::step("windows_created");
    setup_app(*app, *ms, args, cwd);
    on_run_ready(*app, *ms);
    std::vector<platform::LaunchMessage> held;
    {
      std::lock_guard lk(early->mu);
      early->ready = true;
      held.swap(early->held);
    }
    for (auto& m : held) on_second_instance(*app, *ms, m.argv, m.cwd);
  });
  finish(code);
}

}  // namespace zv
