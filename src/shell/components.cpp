/*
 * Runs the page's "plugin:" commands for events, window closing and file dialogs.
 * run_component_command checks the calling window's permission, then the argument depth, then
 * looks up the row by name and runs its function on a ComponentCall. Row functions with arguments
 * read them through member or required_arg, and answer a bad one with an error before changing
 * anything.
 */
#include "shell/components.hpp"

#include <string>
#include <utility>

#include "shell/dialog_options.hpp"
#include "shell/file_dialog.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_transport.hpp"
#include "shell/shell_core.hpp"
#include "shell/windows.hpp"
#include "util/error_excerpt.hpp"
#include "util/json_read.hpp"

namespace zv::shell {
namespace {

// The value under key; nullptr for an optional key that is absent.
Result<const Json*> member(const ComponentCall& c, std::string_view key, bool required) {
  // A byte body has no keys, so even an optional key is an error here rather than absent.
  if (std::holds_alternative<RawBody>(c.args))
    return make_error(arg_error_text(key, c.name, bytes_payload_reason(c.name, key)));
  const Json* v = find_member(std::get<Json>(c.args), key);
  if (!v && required) return make_error(arg_error_text(key, c.name, missing_key_reason(c.name, key)));
  return v;
}

template <class T, class Reader>
Result<T> required_arg(const ComponentCall& c, std::string_view key, Reader read) {
  // With required set, a successful result is never nullptr, which makes the double dereference
  // below valid.
  auto v = member(c, key, true);
  if (!v) return std::move(v).take_error();
  auto r = read(**v);
  if (!r) return make_error(arg_error_text(key, c.name, r.error()));
  return std::move(*r);
}

// Decode one argument or answer its error and return from the row.
#define ZV_COMPONENT_ARG(var, expr)                                   \
  auto var##_decoded = (expr);                                        \
  if (!var##_decoded) return c.reply->reject_with(var##_decoded.error()); \
  auto& var = *var##_decoded

void run_listen(ComponentCall& c) {
  ZV_COMPONENT_ARG(event, required_arg<std::string>(c, "event", read_json_string));
  ZV_COMPONENT_ARG(handler, required_arg<std::uint64_t>(c, "handler", read_json_u64));
  c.rec.listeners[event].insert(handler);
  // The handler number doubles as the event id: run_unlisten erases the number it gets as
  // "eventId" from this same set.
  c.reply->resolve(std::to_string(handler));
}

void run_unlisten(ComponentCall& c) {
  ZV_COMPONENT_ARG(event, required_arg<std::string>(c, "event", read_json_string));
  ZV_COMPONENT_ARG(id, required_arg<std::uint64_t>(c, "eventId", read_json_u64));
  // An unknown event or id is no error and is answered with null as well. Dropping an emptied set
  // keeps the map to events that have listeners.
  if (auto it = c.rec.listeners.find(event); it != c.rec.listeners.end()) {
    it->second.erase(id);
    if (it->second.empty()) c.rec.listeners.erase(it);
  }
  c.reply->resolve("null");
}

// A page acts on its own window only; the window goes after the answer.
template <bool Destroy>
void run_window_close(ComponentCall& c) {
  c.reply->resolve("null");
  // Deferred so that the window is not torn down while this call still uses its record. The weak
  // pointer makes the task do nothing if the window has gone by then.
  post_to_main([weak = c.core.weak(c.rec)] {
    if (auto w = weak.lock()) Destroy ? destroy_window(*w) : request_window_close(*w);
  });
}

template <bool Save>
void run_file_dialog(ComponentCall& c) {
  auto v = member(c, "options", false);
  if (!v) return c.reply->reject_with(v.error());
  FileDialogOptions options;
  // Without "options" the dialog opens with the defaults of FileDialogOptions.
  if (*v) {
    auto read = read_file_dialog_options(**v);
    if (!read) return c.reply->reject_with(arg_error_text("options", c.name, read.error()));
    options = std::move(*read);
  }
  show_file_dialog(GTK_WINDOW(c.rec.window.get()), Save, options, c.reply);
}

constexpr ComponentRow kComponents[] = {
    {"plugin:event|listen", run_listen},
    {"plugin:event|unlisten", run_unlisten},
    {"plugin:window|close", run_window_close<false>},
    {"plugin:window|destroy", run_window_close<true>},
    {"plugin:dialog|open", run_file_dialog<false>},
    {"plugin:dialog|save", run_file_dialog<true>},
};

}  // namespace

std::span<const ComponentRow> component_table() { return kComponents; }

// Containers count as levels even when empty, scalars do not: with limit 1, [1] passes, while
// [[1]] and [[]] are too deep.
bool nested_deeper_than(const Json& v, std::size_t limit) {
  if (!v.is_structured()) return false;
  if (limit == 0) return true;
  // Recursion stops at the limit, so the stack stays shallow however deep v is.
  if (v.is_array()) {
    for (const Json& e : v)
      if (nested_deeper_than(e, limit - 1)) return true;
  } else {
    for (const auto& [k, e] : v.items())
      if (nested_deeper_than(e, limit - 1)) return true;
  }
  return false;
}

void run_component_command(ShellCore& core, WindowRec& rec, std::string_view name,
                           const std::variant<Json, RawBody>& args, std::shared_ptr<ReplyCore> reply) {
  // Checked before the lookup, so a refused name gets the permission error whether or not a row
  // exists for it.
  if (auto allowed = core.ctx.permissions.check(name, rec.label); !allowed) return reply->reject_with(allowed.error());
  if (const Json* j = std::get_if<Json>(&args); j && nested_deeper_than(*j, kMaxComponentArgDepth))
    return reply->reject_with("invalid args for command `" + std::string(name) + "`: nested more than " +
                              std::to_string(kMaxComponentArgDepth) + " levels deep");
  for (const ComponentRow& row : kComponents) {
    if (row.name != name) continue;
    // reply is moved only in the matching row, which returns at once; the "not found" answer after
    // the loop still has it.
    ComponentCall call{core, rec, name, args, std::move(reply)};
    return row.run(call);
  }
  reply->reject_with("Command " + error_excerpt(name) + " not found");
}

}  // namespace zv::shell
