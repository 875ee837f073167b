#include "commands/bridge.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <memory>

#include "app.hpp"
#include "commands/app_commands.hpp"
#include "commands/default_app_commands.hpp"
#include "commands/export_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/save_commands.hpp"
#include "commands/lang_commands.hpp"
#include "commands/menu_commands.hpp"
#include "commands/path_commands.hpp"
#include "commands/search_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/syntax_commands.hpp"
#include "commands/update_commands.hpp"
#include "state.hpp"
#include "platform/append_file.hpp"
#include "platform/system.hpp"
#include "util/task_pool.hpp"

namespace zv {

CommandContext::CommandContext(ManagedState& ms, CommandCall& call)
    : ms(ms), call(call), args(call.name, call.args) {}

CommandContext::~CommandContext() {
  if (!answered_) fail("command " + call.name + " gave no answer");
}

void CommandContext::reply(Result<Json> r) {
  if (answered_ || !call.reply) return;
  answered_ = true;
  if (r) {
    call.reply->resolve(to_json_text(*r));
  } else {
    call.reply->reject(to_json_text(Json(r.error())));
  }
}

void CommandContext::reply_text(Result<std::string> r) {
  if (!r) return fail(r.error());
  if (answered_ || !call.reply) return;
  answered_ = true;
  call.reply->resolve(std::move(*r));
}

void CommandContext::reply_empty(Result<void> r) {
  if (r) {
    reply(Json(nullptr));
  } else {
    fail(r.error());
  }
}

void CommandContext::fail(const std::string& message) {
  if (answered_ || !call.reply) return;
  answered_ = true;
  call.reply->reject(to_json_text(Json(message)));
}

namespace {

// ---- Rows. Each decodes its parameters in the table's order, then calls the
// work and answers. Implicit parameters (app, caller, state, inbox, manager)
// cannot fail and are taken where their turn comes.

void run_take_pending_open_files(CommandContext& ctx) {
  ctx.reply(take_pending_open_files_command(ctx.ms, ctx.caller()));
}

void run_open_new_window(CommandContext& ctx) {
  ZV_ARG(restore_index, ctx.args.optional_u64("restoreIndex"));
  ctx.reply(open_new_window_command(ctx.app(), ctx.ms, restore_index));
}

void run_report_window_state(CommandContext& ctx) {
  ZV_ARG(label, ctx.args.text("label"));
  ZV_ARG(tabs, ctx.args.record("tabs", read_tab_states));
  ZV_ARG(active_tab_index, ctx.args.u64("activeTabIndex"));
  ctx.reply_empty(report_window_state_command(ctx.app(), ctx.ms, std::move(label), std::move(tabs), active_tab_index));
}

void run_save_session(CommandContext& ctx) { ctx.reply_empty(save_session_command(ctx.app(), ctx.ms)); }

void run_load_session(CommandContext& ctx) { ctx.reply(load_session_command(ctx.ms, ctx.caller())); }

void run_quit_cancelled(CommandContext& ctx) { ctx.reply_empty(quit_cancelled_command(ctx.app(), ctx.ms)); }

void run_open_file(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ctx.reply(open_file_command(ctx.app(), ctx.ms.state.documents, path, ctx.caller()));
}

void run_get_line_range(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ZV_ARG(start_line, ctx.args.u64("startLine"));
  ZV_ARG(end_line, ctx.args.u64("endLine"));
  ctx.reply(get_line_range_command(ctx.ms.state.documents, path, start_line, end_line, ctx.caller()));
}

void run_release_document(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ctx.reply(release_document_command(ctx.ms.state.documents, path, ctx.caller()));
}

void run_read_document(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ctx.reply(read_document_command(path));
}

void run_save_file(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ZV_ARG(content, ctx.args.text("content"));
  ZV_ARG(window, ctx.args.optional_record("window", read_save_window));
  ZV_ARG(format, ctx.args.optional_record("format", read_save_format));
  ZV_ARG(options, ctx.args.optional_record("options", read_save_options));
  ZV_ARG(expected_baseline, ctx.args.optional_record("expectedBaseline", read_document_baseline));
  ctx.reply(save_file_command(ctx.app(), ctx.ms.state.documents, path, content, window, format, options,
                              expected_baseline));
}

void run_detect_language(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ZV_ARG(override_language, ctx.args.optional_text("override"));
  ctx.reply(detect_language_work(path, override_language));
}

void run_resolve_open_path(CommandContext& ctx) {
  ZV_ARG(input, ctx.args.text("input"));
  ctx.reply(resolve_open_path_work(input));
}

void run_complete_path(CommandContext& ctx) {
  ZV_ARG(input, ctx.args.text("input"));
  ctx.reply(complete_path_work(input));
}

void run_search_file(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.path("path"));
  ZV_ARG(query, ctx.args.text("query"));
  ZV_ARG(options, ctx.args.record("options", read_search_options));
  ZV_ARG(start_offset, ctx.args.u64("startOffset"));
  ZV_ARG(max_matches, ctx.args.u64("maxMatches"));
  ZV_ARG(resume, ctx.args.optional_record("resume", read_search_resume));
  ctx.reply(search_file_work(path, query, options, start_offset, max_matches, resume));
}

void run_replace_in_buffer(CommandContext& ctx) {
  ZV_ARG(content, ctx.args.text("content"));
  ZV_ARG(query, ctx.args.text("query"));
  ZV_ARG(options, ctx.args.record("options", read_search_options));
  ZV_ARG(replacement, ctx.args.text("replacement"));
  ZV_ARG(start_at, ctx.args.u64("startAt"));
  ZV_ARG(replace_all, ctx.args.flag("replaceAll"));
  ctx.reply(replace_in_buffer_work(std::move(content), query, options, replacement, start_at, replace_all));
}

void run_get_syntax_highlights(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.text("path"));
  ZV_ARG(source, ctx.args.text("source"));
  ZV_ARG(start_byte, ctx.args.optional_u64("startByte"));
  ZV_ARG(end_byte, ctx.args.optional_u64("endByte"));
  ZV_ARG(language_override, ctx.args.optional_text("languageOverride"));
  ctx.reply_text(send_highlight_reply(
      compute_highlights(ctx.ms.syntax, path, std::move(source), start_byte, end_byte, language_override)));
}

void run_apply_syntax_edit(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.text("path"));
  ZV_ARG(new_source, ctx.args.text("newSource"));
  ZV_ARG(edit, ctx.args.record("edit", read_syntax_edit));
  auto r = apply_syntax_edit_work(ctx.ms.syntax, path, std::move(new_source), edit);
  if (!r) return ctx.fail(r.error());
  ctx.reply_text(send_highlight_reply(*r));
}

void run_forget_syntax_state(CommandContext& ctx) {
  ZV_ARG(path, ctx.args.text("path"));
  forget_syntax_state_work(ctx.ms.syntax, path);
  ctx.reply(Json(nullptr));
}

void run_export_document(CommandContext& ctx) {
  ExportRequest req;
  {
    ZV_ARG(source, ctx.args.text("source"));
    ZV_ARG(title, ctx.args.text("title"));
    ZV_ARG(mode, ctx.args.text("mode"));
    ZV_ARG(format, ctx.args.text("format"));
    ZV_ARG(out_path, ctx.args.text("outPath"));
    ZV_ARG(code_font, ctx.args.optional_text("codeFont"));
    ZV_ARG(locale, ctx.args.optional_text("locale"));
    ZV_ARG(table_widths, ctx.args.optional_record("tableWidths", read_table_widths));
    req = ExportRequest{std::move(source),    std::move(title),  std::move(mode),
                        std::move(format),    std::move(out_path), std::move(code_font),
                        std::move(locale),    table_widths ? std::move(*table_widths) : TableWidths{}};
  }
  ctx.reply(export_document_work(ctx.ms.export_views, req));
}

void run_default_app_status(CommandContext& ctx) { ctx.reply(default_app_status_command()); }

void run_make_default_app(CommandContext& ctx) {
  ZV_ARG(ids, ctx.args.record("ids", read_type_ids));
  ctx.reply(make_default_app_command(ids));
}

void run_update_check(CommandContext& ctx) {
  ZV_ARG(manual, ctx.args.flag("manual"));
  ctx.reply(update_check_command(ctx.ms, manual));
}

void run_update_download(CommandContext& ctx) {
  ZV_ARG(sink, ctx.args.channel("onEvent", ctx.call.open_channel));
  ctx.reply_empty(update_download_command(ctx.ms, sink.get()));
}

void run_update_install_and_restart(CommandContext& ctx) {
  ctx.reply_empty(update_install_and_restart_command(ctx.app(), ctx.ms));
}

// ---- The table. To add a command: write its run_ function above (decode
// with ZV_ARG in the documented order, then ctx.reply / ctx.reply_empty), and
// add one line here. Runs::Main for synchronous commands, Runs::Task for the
// asynchronous ones.
constexpr CommandRow kCommands[] = {
    {"open_file", Runs::Main, run_open_file},
    {"get_line_range", Runs::Main, run_get_line_range},
    {"release_document", Runs::Main, run_release_document},
    {"read_document", Runs::Task, run_read_document},
    {"save_file", Runs::Task, run_save_file},
    {"take_pending_open_files", Runs::Main, run_take_pending_open_files},
    {"open_new_window", Runs::Main, run_open_new_window},
    {"report_window_state", Runs::Main, run_report_window_state},
    {"quit_cancelled", Runs::Main, run_quit_cancelled},
    {"save_session", Runs::Main, run_save_session},
    {"load_session", Runs::Main, run_load_session},
    {"detect_language", Runs::Main, run_detect_language},
    {"resolve_open_path", Runs::Task, run_resolve_open_path},
    {"complete_path", Runs::Task, run_complete_path},
    {"search_file", Runs::Task, run_search_file},
    {"replace_in_buffer", Runs::Task, run_replace_in_buffer},
    {"sync_theme_menu", Runs::Main, run_sync_theme_menu},
    {"sync_view_menu", Runs::Main, run_sync_view_menu},
    {"set_menu_accelerators", Runs::Main, run_set_menu_accelerators},
    {"get_syntax_highlights", Runs::Keyed, run_get_syntax_highlights},
    {"apply_syntax_edit", Runs::Keyed, run_apply_syntax_edit},
    {"forget_syntax_state", Runs::Keyed, run_forget_syntax_state},
    {"export_document", Runs::Task, run_export_document},
    {"default_app_status", Runs::Task, run_default_app_status},
    {"make_default_app", Runs::Task, run_make_default_app},
    {"update_check", Runs::Task, run_update_check},
    {"update_download", Runs::Task, run_update_download},
    {"update_install_and_restart", Runs::Task, run_update_install_and_restart},
};

// Rows grouped by name length, built at compile time, so that a lookup
// compares the name only with the names of its own length.
constexpr std::size_t kMaxNameLength = 32;
constexpr std::size_t kMaxPerLength = 8;
struct LengthIndex {
  std::array<std::array<std::uint8_t, kMaxPerLength>, kMaxNameLength + 1> rows{};
  std::array<std::uint8_t, kMaxNameLength + 1> count{};
};

constexpr LengthIndex make_length_index() {
  LengthIndex ix;
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    std::size_t n = kCommands[i].name.size();
    if (n > kMaxNameLength || ix.count[n] == kMaxPerLength) throw "command table index overflow";
    ix.rows[n][ix.count[n]++] = static_cast<std::uint8_t>(i);
  }
  return ix;
}
constexpr LengthIndex kByLength = make_length_index();

// When ZORVANE_COMMAND_TRACE names a file, each command's handling is
// appended to it as "command NAME BEGIN END" (wall clock, microseconds), so a
// benchmark can line it up with the page's own clock. Read once; no cost
// otherwise.
class CommandTrace {
 public:
  CommandTrace() : out_(platform::env_or_empty("ZORVANE_COMMAND_TRACE")) {}
  bool on() const { return out_.on(); }
  static std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void write(const std::string& name, std::int64_t begin, std::int64_t end) {
    out_.append_line("command " + name + " " + std::to_string(begin) + " " + std::to_string(end));
  }

 private:
  platform::AppendFile out_;
};

// The keyed runner's queues: one where keyed calls have their arguments read,
// and one per path (the prefix keeps any path apart from the reading queue).
constexpr std::string_view kReadingKey = "r";
constexpr std::string_view kPathKeyPrefix = "p";

CommandTrace& command_trace() {
  static CommandTrace trace;
  return trace;
}

// A call whose argument text does not read: answered with the reader's
// refusal, and the row never runs.
void refuse(CommandContext& ctx, const std::string& message, CommandTrace& trace, std::int64_t begin) {
  ctx.fail(message);
  if (trace.on()) trace.write(ctx.call.name, begin, CommandTrace::now_us());
}

void run_row_here(const CommandRow& row, ManagedState& ms, CommandCall& call) {
  CommandTrace& trace = command_trace();
  const std::int64_t begin = trace.on() ? CommandTrace::now_us() : 0;
  {
    CommandContext ctx(ms, call);
    try {
      if (auto read = read_call_args(call); !read) return refuse(ctx, read.error(), trace, begin);
      row.run(ctx);
    } catch (const std::exception& e) {
      // Nothing may escape into the event loop or a worker; the call still gets its one answer.
      ctx.fail(e.what());
    } catch (...) {
      ctx.fail("command " + call.name + " failed");
    }
  }
  if (trace.on()) trace.write(call.name, begin, CommandTrace::now_us());
}

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

const CommandRow* find_command(std::string_view name) {
  if (name.size() > kMaxNameLength) return nullptr;
  const auto& bucket = kByLength.rows[name.size()];
  for (std::size_t k = 0; k < kByLength.count[name.size()]; ++k) {
    const CommandRow& row = kCommands[bucket[k]];
    if (row.name == name) return &row;
  }
  return nullptr;
}

void run_command_row(const CommandRow& row, ManagedState& ms, CommandCall&& call) {
  if (row.runs == Runs::Main) {
    run_row_here(row, ms, call);
    return;
  }
  if (row.runs == Runs::Keyed) {
    // The key is the "path" argument, so its text is read first, off the main
    // loop: one call after the other in order of arrival, so that calls of
    // one key still reach their queue in that order.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    run_keyed(std::string(kReadingKey), [row, &ms, shared] {
      if (auto read = read_call_args(*shared); !read) {
        CommandTrace& trace = command_trace();
        const std::int64_t begin = trace.on() ? CommandTrace::now_us() : 0;
        CommandContext ctx(ms, *shared);
        return refuse(ctx, read.error(), trace, begin);
      }
      // The key is read again by the row; a call without a string path still runs (and fails there).
      std::string key(kPathKeyPrefix);
      if (const auto* args = std::get_if<Json>(&shared->args))
        if (const Json* path = find_member(*args, "path"); path && path->is_string()) key += path->get<std::string>();
      run_keyed(key, [row, &ms, shared] { run_row_here(row, ms, *shared); });
    });
    return;
  }
  // Moved, not copied: arguments can be a whole document's text, read by the task.
  auto owned = std::make_unique<CommandCall>(std::move(call));
  async_pool().post([row, &ms, owned = std::move(owned)]() mutable { run_row_here(row, ms, *owned); });
}

bool dispatch_command(ManagedState& ms, CommandCall&& call) {
  const CommandRow* row = find_command(call.name);
  if (!row) return false;  // the shell rejects it with "Command {} not found"
  run_command_row(*row, ms, std::move(call));
  return true;
}

}  // namespace zv
