#include "shell/command_bridge.hpp"

#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "shell/components.hpp"
#include "shell/page_transport.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_core.hpp"
#include "shell/wire.hpp"
#include "util/error_excerpt.hpp"
#include "util/strict_json.hpp"

namespace zv::shell {
namespace {

constexpr const char* kBridgeName = "zorvane";

std::string string_property(JSCValue* value, const char* name) {
  std::string out;
  auto v = adopt(jsc_value_object_get_property(value, name));
  if (v && jsc_value_is_string(v.get())) out = GCharPtr(jsc_value_to_string(v.get())).get();
  return out;
}

// The call's arguments: JSON text under "args", or a Base64 byte body under
// "body"; an error text for either that does not read.
Result<std::variant<Json, RawBody>> read_args(JSCValue* value, const std::string& cmd) {
  std::variant<Json, RawBody> args = Json(nullptr);
  if (auto body = adopt(jsc_value_object_get_property(value, "body")); body && jsc_value_is_string(body.get())) {
    GCharPtr text(jsc_value_to_string(body.get()));
    auto bytes = wire::base64_decode(text.get());
    if (!bytes)
      return make_error("invalid args for command `" + error_excerpt(cmd) + "`: the byte body is not Base64 text");
    return std::variant<Json, RawBody>(RawBody{std::move(*bytes)});
  }
  auto a = adopt(jsc_value_object_get_property(value, "args"));
  if (a && jsc_value_is_string(a.get())) {
    GCharPtr text(jsc_value_to_string(a.get()));
    auto parsed = parse_strict_json(text.get());
    if (!parsed) return make_error("invalid args for command `" + error_excerpt(cmd) + "`: " + parsed.error());
    args = std::move(*parsed);
  }
  return args;
}

void dispatch_to_program(ShellCore& core, WindowRec& rec, std::string cmd, std::variant<Json, RawBody> args,
                         const std::shared_ptr<ReplyCore>& reply) {
  CommandCall call;
  call.name = cmd;
  call.args = std::move(args);
  call.caller_label = rec.label;
  call.app = core.app;
  call.reply = reply_handle(reply);
  call.open_channel = [weak = core.weak(rec), gen = rec.page_gen](std::uint32_t id) -> std::unique_ptr<ChannelSink> {
    auto w = weak.lock();
    if (!w || w->page_gen != gen) return nullptr;
    return page_channel(weak, gen, id);
  };
  bool handled = false;
  try {
    handled = core.hooks.dispatch && core.hooks.dispatch(std::move(call));
  } catch (const std::exception& e) {
    // Nothing may unwind into GTK; the page still gets its one answer.
    reply->answer_if_open(wire::err(wire::json_string("Command " + error_excerpt(cmd) + " failed: " + e.what())));
    return;
  }
  if (!handled) reply->reject_with("Command " + error_excerpt(cmd) + " not found");
}

void on_message(ShellCore& core, WindowRec& rec, JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string cmd = string_property(value, "cmd");
  auto core_reply = std::make_shared<ReplyCore>(reply, jsc_value_get_context(value), cmd);
  if (cmd.empty()) return core_reply->reject_with("a command call without a command name");
  // Only the program's own page may call anything.
  const char* uri = webkit_web_view_get_uri(rec.view.get());
  if (!uri || !std::string_view(uri).starts_with(page_origin()))
    return core_reply->reject_with("Command " + error_excerpt(cmd) + " not allowed by ACL");
  auto args = read_args(value, cmd);
  if (!args) return core_reply->reject_with(args.error());
  if (is_component_command(cmd)) {
    try {
      run_component_command(core, rec, cmd, *args, core_reply);
    } catch (const std::exception& e) {
      core_reply->answer_if_open(
          wire::err(wire::json_string("Command " + error_excerpt(cmd) + " failed: " + e.what())));
    }
    return;
  }
  dispatch_to_program(core, rec, std::move(cmd), std::move(*args), core_reply);
}

gboolean cb_script_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  WindowRec* rec = core->find_by([&](const WindowRec& w) { return w.ucm == ucm; });
  if (!rec) return FALSE;
  on_message(*core, *rec, value, reply);
  return TRUE;
}

}  // namespace

Result<void> connect_command_bridge(ShellCore& core, WebKitUserContentManager* ucm) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeName, nullptr))
    return make_error("cannot register the command bridge");
  g_signal_connect(ucm, "script-message-with-reply-received::zorvane", G_CALLBACK(cb_script_message), &core);
  return {};
}

}  // namespace zv::shell
