/*
 * Turns a call's arguments into typed values, one key at a time. Readers go through lookup, which
 * hands back a pointer into the call's own argument storage, then check the JSON type and move a
 * string out or pass the value to a JSON reader. The variant is held by pointer, so it must
 * outlive this object.
 */
#include "commands/args.hpp"

#include <charconv>

#include "util/error_excerpt.hpp"
#include "util/json_read.hpp"

namespace zv {

// "__CHANNEL__:7" gives 7; a sign, a space or an empty id gives nothing, and so does 4294967296,
// which from_chars reports as out of range for 32 bits.
std::optional<std::uint32_t> parse_channel_value(std::string_view value) {
  if (value.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  std::string_view digits = value.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t id = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return id;
}

// A bytes payload has no keys, so it fails even for an optional key. A key holding null counts as
// present: the caller gets a pointer to the null value, not nullptr.
Result<Json*> CommandArgs::lookup(std::string_view key, bool required) {
  if (std::holds_alternative<RawBody>(*args_)) return wrap(key, bytes_payload_reason(command_, key));
  Json& obj = std::get<Json>(*args_);
  if (obj.is_object()) {
    for (auto& [k, v] : obj.items()) {
      if (k == key) return &v;
    }
  }
  if (!required) return static_cast<Json*>(nullptr);
  return wrap(key, missing_key_reason(command_, key));
}

Result<std::string> CommandArgs::text(std::string_view key) {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return wrap(key, invalid_type_reason(**v, "a string"));
  // The emptied value stays a JSON string, so a second read would pass the type check and return
  // whatever the move left.
  return std::move((*v)->get_ref<std::string&>());
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) {
  auto v = lookup(key, false);
  if (!v) return std::move(v).take_error();
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return wrap(key, invalid_type_reason(**v, "a string"));
  return std::optional<std::string>(std::move((*v)->get_ref<std::string&>()));
}

Result<std::string> CommandArgs::path(std::string_view key) {
  auto t = text(key);
  if (t && t->find('\0') != std::string::npos) return wrap(key, kNulInPathReason);
  return t;
}

Result<bool> CommandArgs::flag(std::string_view key) { return record(key, read_json_bool); }

Result<std::uint32_t> CommandArgs::u32(std::string_view key) { return record(key, read_json_u32); }

Result<std::uint64_t> CommandArgs::u64(std::string_view key) { return record(key, read_json_u64); }

Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) {
  return optional_record(key, read_json_u64);
}

namespace {
class NullChannel final : public ChannelSink {
 public:
  void send(std::string) override {}
};
}  // namespace

Result<std::unique_ptr<ChannelSink>> CommandArgs::channel(
    std::string_view key, const std::function<std::unique_ptr<ChannelSink>(std::uint32_t)>& open_channel) {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return wrap(key, invalid_type_reason(**v, "a string"));
  // Borrowed, not moved, because the refusal below quotes the text.
  const std::string& s = (*v)->get_ref<const std::string&>();
  auto id = parse_channel_value(s);
  if (!id) {
    return make_error("invalid channel value `" + error_excerpt(s) + "`, expected a string in the `" +
                      std::string(kChannelPrefix) + "ID` format");
  }
  // Calling an empty std::function would throw, hence the test first.
  std::unique_ptr<ChannelSink> sink = open_channel ? open_channel(*id) : nullptr;
  // Callers can use the sink without a null check.
  if (!sink) sink = std::make_unique<NullChannel>();
  return sink;
}

}  // namespace zv
