#pragma once
// Decoding a command's explicit arguments from the call's JSON object, one key
// at a time in the command's order. Every failure is the whole answer text:
//   invalid args `{key}` for command `{command}`: {reason}
// with the reason "command {command} missing required key {key}", the bytes-
// payload reason, or the JSON reader's reason (util/json_read.hpp). Channels
// fail unwrapped with "invalid channel value `{}`, expected a string in the
// `__CHANNEL__:ID` format".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/call.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace zv {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// A parsed "__CHANNEL__:<id>" value; nothing for any other form.
std::optional<std::uint32_t> parse_channel_value(std::string_view value);

class CommandArgs {
 public:
  CommandArgs(std::string_view command, std::variant<Json, RawBody>& args)
      : command_(command), args_(&args) {}

  // Strings are moved out of the arguments: read each key once.
  Result<std::string> text(std::string_view key);
  Result<std::optional<std::string>> optional_text(std::string_view key);
  // A file path: text that holds no NUL, which would cut the name short at the
  // system's door while the command still names the whole string.
  Result<std::string> path(std::string_view key);
  Result<bool> flag(std::string_view key);
  Result<std::uint32_t> u32(std::string_view key);
  Result<std::uint64_t> u64(std::string_view key);
  // read_optional_index_arg: absent or null is none.
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key);

  // A record or list: the value (null included) goes to reader, a callable
  // `Result<T>(const Json&)`; what it refuses is wrapped as a type error.
  template <class Reader>
  auto record(std::string_view key, Reader&& reader) -> decltype(reader(std::declval<const Json&>())) {
    auto v = lookup(key, true);
    if (!v) return std::move(v).take_error();
    auto r = reader(static_cast<const Json&>(**v));
    if (!r) return wrap(key, r.error());
    return r;
  }
  // Absent or null is none; anything else goes to reader.
  template <class Reader>
  auto optional_record(std::string_view key, Reader&& reader)
      -> Result<std::optional<std::decay_t<decltype(*reader(std::declval<const Json&>()))>>> {
    using T = std::decay_t<decltype(*reader(std::declval<const Json&>()))>;
    auto v = lookup(key, false);
    if (!v) return std::move(v).take_error();
    if (*v == nullptr || (*v)->is_null()) return std::optional<T>();
    auto r = reader(static_cast<const Json&>(**v));
    if (!r) return wrap(key, r.error());
    return std::optional<T>(std::move(*r));
  }

  // A channel to the calling page. open_channel may be empty or give nullptr
  // (the page is gone): messages then go nowhere.
  Result<std::unique_ptr<ChannelSink>> channel(
      std::string_view key, const std::function<std::unique_ptr<ChannelSink>(std::uint32_t)>& open_channel);

  std::string_view command() const { return command_; }

 private:
  // The value under key; nullptr when an optional key is absent.
  Result<Json*> lookup(std::string_view key, bool required);
  Error wrap(std::string_view key, std::string_view reason) const {
    return make_error(arg_error_text(key, command_, reason));
  }

  std::string_view command_;
  std::variant<Json, RawBody>* args_;
};

}  // namespace zv
