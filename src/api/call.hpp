#pragma once
// One call of a named command from a page, as the window shell hands it to the
// command handler. The reply is answered exactly once.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

class AppHandle;

// One-shot answer to the page. Implementations post to the main thread when
// called from another thread; answering twice is a programming error.
class ReplyHandle {
 public:
  virtual ~ReplyHandle() = default;
  virtual void resolve(std::string json_text) = 0;  // the page's promise resolves with the parsed value
  virtual void reject(std::string json_text) = 0;   // rejects with the parsed value (always a JSON string here)
};

// Channels named by "__CHANNEL__:<id>" arguments; bound to the calling page.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::string json_text) = 0;  // any thread; delivered in order
};

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

// Argument text as the page sent it: NUL-terminated, freed by the deleter of
// whoever received it, so that a whole document is handed on, not copied.
class ArgsText {
 public:
  ArgsText() = default;
  ArgsText(char* text, void (*free_text)(void*)) : text_(text, free_text) {}

  explicit operator bool() const { return text_ != nullptr; }
  std::string_view view() const { return text_ ? std::string_view(text_.get()) : std::string_view(); }

 private:
  std::unique_ptr<char, void (*)(void*)> text_{nullptr, &std::free};
};

struct CommandCall {
  std::string name;
  std::variant<Json, RawBody> args;  // a JSON value (normally an object) or a raw byte body
  std::string caller_label;          // the calling window's label
  AppHandle* app = nullptr;          // lives until exit
  std::unique_ptr<ReplyHandle> reply;
  // Opens the channel of id for the calling page; nullptr when the page is gone.
  std::function<std::unique_ptr<ChannelSink>(std::uint32_t id)> open_channel;
  // When set, the arguments are still this text: read_call_args makes args of
  // it where the command runs, so an asynchronous command's arguments are read
  // on its worker and not on the main loop.
  ArgsText args_text;
};

// Parses args_text into args; nothing to do when it is unset. A text that does
// not read is the whole answer: "invalid args for command `{name}`: {reason}".
Result<void> read_call_args(CommandCall& call);

}  // namespace zv
