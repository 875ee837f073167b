#pragma once
// The command bridge: every named command of the page enters through
// dispatch_command, which finds it in one table by its exact name, decodes its
// arguments in a fixed order and answers exactly once.
// Synchronous commands run inside the handler on the main thread; the others
// run on the task pool and answer from there.
//
// A row is a name, where it runs, and a function that decodes and calls:
//
//   void run_open_new_window(CommandContext& ctx) {
//     ZV_ARG(restore_index, ctx.args.optional_u64("restoreIndex"));
//     ctx.reply(open_new_window(ctx.app(), ctx.ms.state, restore_index));
//   }
//
// Managed states are taken from ctx.ms (state, inbox, manager); they never fail.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/call.hpp"
#include "commands/args.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

struct ManagedState;
class AppHandle;

// One call being decoded and run. Answers at most once; a row that returns
// without answering is answered with an error so that no page waits forever.
class CommandContext {
 public:
  CommandContext(ManagedState& ms, CommandCall& call);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  ManagedState& ms;
  CommandCall& call;
  CommandArgs args;

  AppHandle& app() const { return *call.app; }
  const std::string& caller() const { return call.caller_label; }

  // The value as JSON text, or the error text as a JSON string.
  void reply(Result<Json> r);
  // A value already written as JSON text (large replies skip building a Json).
  void reply_text(Result<std::string> json_text);
  // reply_empty_result: done is null.
  void reply_empty(Result<void> r);
  void fail(const std::string& message);
  bool answered() const { return answered_; }

 private:
  bool answered_ = false;
};

// Decode one argument or answer its error and return from the row.
#define ZV_ARG(var, expr)                                   \
  auto var##_decoded = (expr);                              \
  if (!var##_decoded) return ctx.fail(var##_decoded.error()); \
  auto& var = *var##_decoded

// Keyed: on the task pool, one at a time per "path" argument, in arrival order.
enum class Runs { Main, Task, Keyed };

struct CommandRow {
  std::string_view name;
  Runs runs;
  void (*run)(CommandContext& ctx);
};

// The table, and lookup by exact name (no allocation).
std::span<const CommandRow> command_table();
const CommandRow* find_command(std::string_view name);

// True when the name is a command of the table (the call is then answered, now
// or by its task); false leaves the call untouched and unanswered for the shell
// to reject. A call's argument text (args_text) is read where its row runs: on
// the main thread for Runs::Main, on the pool for the others.
bool dispatch_command(ManagedState& ms, CommandCall&& call);

// Runs one row for a call: in place, or moved into a task. Always answers.
void run_command_row(const CommandRow& row, ManagedState& ms, CommandCall&& call);

}  // namespace zv
