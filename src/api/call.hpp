#pragma once
// One call of a named command from a page, as the window shell hands it to the
// command handler. The reply is answered exactly once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "util/json.hpp"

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

struct CommandCall {
  std::string name;
  std::variant<Json, RawBody> args;  // a JSON value (normally an object) or a raw byte body
  std::string caller_label;          // the calling window's label
  AppHandle* app = nullptr;          // lives until exit
  std::unique_ptr<ReplyHandle> reply;
  // Opens the channel of id for the calling page; nullptr when the page is gone.
  std::function<std::unique_ptr<ChannelSink>(std::uint32_t id)> open_channel;
};

}  // namespace zv
