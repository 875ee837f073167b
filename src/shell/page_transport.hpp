#pragma once
// The back end's side of the page transport: the one-shot reply slot of a
// page call, events to a window's page and numbered channel messages.
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/call.hpp"
#include "shell/gobject_ptr.hpp"

namespace zv::shell {

struct WindowRec;

// The page's reply slot: answered exactly once, from any thread; the WebKit
// objects are touched on the main thread only.
class ReplyCore {
 public:
  // name: the command's, as the page gave it (texts quote a short prefix).
  // A long answer waits in the window's replies for the page to take it in
  // pieces, when the page that called is still there.
  ReplyCore(WebKitScriptMessageReply* reply, JSCContext* jsc, std::string_view name, std::weak_ptr<WindowRec> rec = {},
            std::uint64_t page_gen = 0);
  ~ReplyCore();
  ReplyCore(const ReplyCore&) = delete;
  ReplyCore& operator=(const ReplyCore&) = delete;

  // Wire texts (shell/wire.hpp). A second answer ends the process.
  void answer(std::string wire_text);
  // For failure paths that cannot know whether the call was answered already.
  void answer_if_open(std::string wire_text);

  void resolve(std::string_view json_text);
  void reject_with(std::string_view message);  // the message as a JSON string

 private:
  void deliver(std::string text);

  std::atomic<bool> answered_{false};
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> jsc_;
  std::string name_;
  std::weak_ptr<WindowRec> rec_;
  std::uint64_t page_gen_;
};

// The command table's view of a reply slot.
std::unique_ptr<ReplyHandle> reply_handle(std::shared_ptr<ReplyCore> core);

// A channel to the page that the window shows now; a page loaded later, or a
// window gone, gets nothing. Messages are numbered per channel in posting order.
std::unique_ptr<ChannelSink> page_channel(std::weak_ptr<WindowRec> rec, std::uint64_t page_gen, std::uint32_t id);

bool has_listener(const WindowRec& rec, std::string_view event);
// To the window's page if it listens; targeted: sent to this window by label.
void send_event(WindowRec& rec, const std::string& event, const std::string& payload_json, bool targeted);

}  // namespace zv::shell
