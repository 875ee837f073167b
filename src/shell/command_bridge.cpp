#include "shell/command_bridge.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/components.hpp"
#include "shell/page_transport.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_core.hpp"
#include "shell/wire.hpp"
#include "util/error_excerpt.hpp"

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
// "body"; an error text for a body that does not read. The JSON text is left
// unread in args_text: the command reads it where it runs.
Result<void> take_args(JSCValue* value, CommandCall& call) {
  if (auto body = adopt(jsc_value_object_get_property(value, "body")); body && jsc_value_is_string(body.get())) {
    GCharPtr text(jsc_value_to_string(body.get()));
    auto bytes = wire::base64_decode(text.get());
    if (!bytes)
      return make_error("invalid args for command `" + error_excerpt(call.name) + "`: the byte body is not Base64 text");
    call.args = RawBody{std::move(*bytes)};
    return {};
  }
  call.args = Json(nullptr);
  auto a = adopt(jsc_value_object_get_property(value, "args"));
  // Taking the string is the one step that must be on the main thread: the
  // value belongs to the web view's context. Its buffer moves on as it is.
  if (a && jsc_value_is_string(a.get())) call.args_text = ArgsText(jsc_value_to_string(a.get()), &g_free);
  return {};
}

// A piece number from the page: an integer 1 to 2^32 - 1.
std::optional<std::uint32_t> piece_number(JSCValue* v) {
  const double n = jsc_value_is_number(v) ? jsc_value_to_double(v) : -1;
  if (!(n >= 1 && n <= 4294967295.0 && n == static_cast<double>(static_cast<std::uint32_t>(n)))) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// {cmd, take: n}: the next piece of a long reply (see PendingReply), as it is.
void take_reply_piece(WindowRec& rec, JSCValue* take, ReplyCore& reply) {
  auto id = piece_number(take);
  auto it = id ? rec.replies.find(*id) : rec.replies.end();
  if (it == rec.replies.end()) return reply.reject_with("no reply waits under this number");
  std::string piece = it->second.next_piece();
  if (it->second.done()) rec.replies.erase(it);
  reply.answer(std::move(piece));
}

// One piece of an argument text sent in pieces: {cmd, args, upload: n, more}.
// True when it was the last, and call then holds the whole text; false when
// more pieces are to come.
Result<bool> take_piece(WindowRec& rec, JSCValue* value, JSCValue* upload, CommandCall& call) {
  const auto number = piece_number(upload);
  if (!number) return make_error("a piece of an argument text without a valid upload number");
  const std::uint32_t id = *number;
  auto more_value = adopt(jsc_value_object_get_property(value, "more"));
  const bool more = more_value && jsc_value_is_boolean(more_value.get()) && jsc_value_to_boolean(more_value.get());
  auto a = adopt(jsc_value_object_get_property(value, "args"));
  auto it = rec.uploads.find(id);
  if (!a || !jsc_value_is_string(a.get())) {
    if (it != rec.uploads.end()) rec.uploads.erase(it);
    return make_error("a piece of the arguments of command `" + error_excerpt(call.name) + "` that is not text");
  }
  GCharPtr piece(jsc_value_to_string(a.get()));
  if (it != rec.uploads.end() && it->second.command() != call.name) {
    rec.uploads.erase(it);
    return make_error("the pieces of an argument text name different commands");
  }
  const auto too_large = [&] {
    return make_error("the arguments of command `" + error_excerpt(call.name) + "` do not fit in memory");
  };
  if (more) {
    if (it == rec.uploads.end()) it = rec.uploads.emplace(id, ArgsUpload(call.name, rec.page_gen)).first;
    if (!it->second.append(piece.get())) {
      rec.uploads.erase(it);
      return too_large();
    }
    return false;
  }
  call.args = Json(nullptr);
  if (it == rec.uploads.end()) {
    call.args_text = ArgsText(piece.release(), &g_free);
    return true;
  }
  call.args_text = it->second.finish(piece.get());
  rec.uploads.erase(it);
  if (!call.args_text) return too_large();
  return true;
}

void dispatch_to_program(ShellCore& core, WindowRec& rec, CommandCall call, const std::shared_ptr<ReplyCore>& reply) {
  const std::string cmd = call.name;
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
  if (handled) return;
  // Not taken, so the call is as it was: arguments that do not read are
  // refused as such, as for any command.
  if (auto read = read_call_args(call); !read) return reply->reject_with(read.error());
  reply->reject_with("Command " + error_excerpt(cmd) + " not found");
}

void on_message(ShellCore& core, WindowRec& rec, JSCValue* value, WebKitScriptMessageReply* reply) {
  CommandCall call;
  call.name = string_property(value, "cmd");
  const std::string& cmd = call.name;
  auto core_reply = std::make_shared<ReplyCore>(reply, jsc_value_get_context(value), cmd, core.weak(rec), rec.page_gen);
  if (cmd.empty()) return core_reply->reject_with("a command call without a command name");
  // Only the program's own page may call anything.
  const char* uri = webkit_web_view_get_uri(rec.view.get());
  if (!uri || !std::string_view(uri).starts_with(page_origin()))
    return core_reply->reject_with("Command " + error_excerpt(cmd) + " not allowed by ACL");
  // Pieces of a page that has since been replaced will never be taken or finished.
  if (!rec.replies.empty())
    std::erase_if(rec.replies, [&](const auto& r) { return r.second.page_gen() != rec.page_gen; });
  if (!rec.uploads.empty())
    std::erase_if(rec.uploads, [&](const auto& u) { return u.second.page_gen() != rec.page_gen; });
  if (auto take = adopt(jsc_value_object_get_property(value, "take")); take && !jsc_value_is_undefined(take.get()))
    return take_reply_piece(rec, take.get(), *core_reply);
  if (auto upload = adopt(jsc_value_object_get_property(value, "upload")); upload && !jsc_value_is_undefined(upload.get())) {
    // A piece of a long argument text: kept until its last piece comes.
    auto taken = take_piece(rec, value, upload.get(), call);
    if (!taken) return core_reply->reject_with(taken.error());
    if (!*taken) return core_reply->resolve("");
  } else if (auto taken = take_args(value, call); !taken) {
    return core_reply->reject_with(taken.error());
  }
  if (is_component_command(cmd)) {
    // The shell's own commands are small and read here.
    if (auto read = read_call_args(call); !read) return core_reply->reject_with(read.error());
    try {
      run_component_command(core, rec, cmd, call.args, core_reply);
    } catch (const std::exception& e) {
      core_reply->answer_if_open(
          wire::err(wire::json_string("Command " + error_excerpt(cmd) + " failed: " + e.what())));
    }
    return;
  }
  dispatch_to_program(core, rec, std::move(call), core_reply);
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
